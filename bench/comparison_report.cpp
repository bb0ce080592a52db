/*
 * Runs the registered benchmarks through a console reporter that also keeps one rate per benchmark
 * name, then divides those rates to print the comparison table. The rates are gathered while the
 * benchmarks run, so the table can only be built afterwards, and a comparison finds its figures by
 * exact name.
 */
#include "comparison_report.h"

#include <cstdio>

namespace {

class ComparingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, the median arrives after the single runs under the same run name
            // and so replaces their rates; the other aggregates are skipped.
            if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
            // Work per second where the benchmark counts its work, else runs per second.
            auto work = run.counters.find("MACs/s");
            if (work == run.counters.end()) work = run.counters.find("iterations/s");
            rates[run.run_name.str()] =
                work != run.counters.end() ? double(work->second) : 1.0 / run.GetAdjustedRealTime();
            // Sides timed within the run: "ms SIDE" becomes the rate of "NAME#SIDE".
            for (const auto& [counter, value] : run.counters)
                if (counter.rfind("ms ", 0) == 0 && double(value) > 0)
                    rates[run.run_name.str() + "#" + counter.substr(3)] = 1.0 / double(value);
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int RunWithComparisons(int argc, char** argv, const std::vector<Comparison>& comparisons) {
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-58s %10s %8s\n", "comparison (same run)", "speed", "target");
    for (const Comparison& c : comparisons) {
        const auto rate = [&](const std::string& name) {
            const auto found = reporter.rates.find(name);
            return found != reporter.rates.end() ? found->second : 0.0;
        };
        // A name that did not run, say because of a filter, has rate 0, which makes the ratio 0
        // and drops the comparison below.
        double ratio = rate(c.baseline) > 0 ? rate(c.subject) / rate(c.baseline) : 0;
        // Rates of 6 over 2 against 4 over 2 give 3 / 2 = 1.5.
        if (!c.otherSubject.empty())
            ratio = rate(c.otherBaseline) > 0 && rate(c.otherSubject) > 0
                        ? ratio / (rate(c.otherSubject) / rate(c.otherBaseline))
                        : 0;
        if (ratio == 0) continue;
        if (c.target > 0)
            std::printf("%-58s %9.2fx %7.2fx  %s\n", c.what.c_str(), ratio, c.target,
                        ratio >= c.target ? "met" : "NOT MET");
        else
            std::printf("%-58s %9.2fx %8s\n", c.what.c_str(), ratio, "-");
    }
    benchmark::Shutdown();
    return 0;
}
