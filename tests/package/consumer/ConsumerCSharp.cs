// A C# host of the installed library through the P/Invoke class that
// docs/windows.md declares: every export once, each argument placed where a
// wrong declaration would show. Exits 0 when everything behaved as
// documented.
using System;
using System.Runtime.InteropServices;

public static class ConsumerCSharp
{
    static int failures = 0;

    static void Check(bool ok, string what)
    {
        if (ok) return;
        Console.WriteLine("consumer_csharp: FAILED: " + what);
        ++failures;
    }

    // The log's bytes up to its zero, one char each: the log is
    // Windows-1251 and ASCII, which no platform's "ANSI" decoder promises.
    static string Text(IntPtr log)
    {
        var text = new System.Text.StringBuilder();
        for (int k = 0; Marshal.ReadByte(log, k) != 0; ++k) text.Append((char)Marshal.ReadByte(log, k));
        return text.ToString();
    }

    public static int Main()
    {
        double[] raw = { 0, 5, 10, 2, 2.25, 2.5 };
        IntPtr set = Trelvox.txdpCreate(2, 3, 7, raw);
        Check(Trelvox.txdpGetQnt(set) == 4, "txdpGetQnt gives rawWidth + 1");
        Check(Trelvox.txdpGetMin(set) == 0.0 && Trelvox.txdpGetMax(set) == 10.0,
              "txdpGetMin, txdpGetMax");
        double[] rows = new double[8];
        Trelvox.txdpGetX(set, rows);
        Check(rows[5] == 0.5 && rows[7] == 0.05, "txdpGetX gives the normalised rows");
        double[] row = new double[4];
        Check(Trelvox.txdpNormalyze(set, new double[] { 2, 2.25, 2.5 }, row) == 10.0,
              "txdpNormalyze returns the spread");
        Check(row[1] == 0.5 && row[2] == 1.0 && row[3] == 0.05, "txdpNormalyze gives the row");
        Trelvox.txdpDelete(set);

        const int capacity = 65536;
        IntPtr log = Marshal.AllocHGlobal(capacity);
        IntPtr network = Trelvox.txCreate(2, 3, 4, 2, 1.0, new[] { 4, 1 }, capacity, log);
        Check(Trelvox.txGetOutQnt(network) == 1, "txGetOutQnt gives the output count");
        Check(Text(log).Contains("Neural network for processor 2 is created"), "two workers");
        double[] inputs = { 0, 0, 0, 1, 1, 0, 1, 1 };
        Trelvox.txSetPatterns(network, inputs, new double[] { 0, 1, 1, 0 });
        // epsilon above any norma stops after the first of the 50 iterations.
        double norma = Trelvox.txLearn(network, 50, 0.5, 1e9, 0.0);
        Check(norma > 0.0 && norma < 4.0, "txLearn returns norma");
        Check(Text(log).Contains("Iteration 0:") && !Text(log).Contains("Iteration 1:"),
              "epsilon stops after one iteration");
        Trelvox.txLearn(network, 12, 0.5, 0.0, 0.001);
        Check(Text(log).Contains("Iteration 11:") && !Text(log).Contains("Iteration 12:"),
              "iterations runs them all and no more");

        Check(Trelvox.txSave(network, "consumer_csharp.bin") == 1, "txSave writes the model");
        Check(Text(log).Contains("consumer_csharp.bin"), "txSave logs the UTF-16 path");
        IntPtr loadLog = Marshal.AllocHGlobal(256);
        IntPtr loaded = Trelvox.txLoad("consumer_csharp.bin", 256, loadLog);
        Check(Trelvox.txGetOutQnt(loaded) == 1, "txLoad reads the model back");
        for (int p = 0; p < 4; ++p)
        {
            double[] input = { inputs[2 * p], inputs[2 * p + 1] };
            double[] output = new double[1], again = new double[1];
            Trelvox.txRecognize(network, input, output);
            Trelvox.txRecognize(loaded, input, again);
            Check(output[0] > 0.0 && output[0] < 1.0 && output[0] == again[0],
                  "txRecognize gives the same output after a load");
        }
        Trelvox.txDelete(loaded);
        Trelvox.txDelete(network);
        Trelvox.txDelete(IntPtr.Zero);
        Marshal.FreeHGlobal(loadLog);
        Marshal.FreeHGlobal(log);

        Console.WriteLine(failures == 0 ? "consumer_csharp: ok" : "consumer_csharp: FAILED");
        return failures == 0 ? 0 : 1;
    }
}
