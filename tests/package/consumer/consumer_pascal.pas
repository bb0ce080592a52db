{ A Free Pascal host of the installed library through the unit that
  docs/windows.md declares: every export once, each argument placed where a
  wrong declaration would show. Exits 0 when everything behaved as
  documented. }
program consumer_pascal;

{$mode objfpc}{$H+}

uses ctypes, sysutils, trelvox;

const
  Sizes: array[0..1] of cint = (4, 1);
  Inputs: array[0..7] of cdouble = (0, 0, 0, 1, 1, 0, 1, 1);
  Targets: array[0..3] of cdouble = (0, 1, 1, 0);
  Raw: array[0..5] of cdouble = (0, 5, 10, 2, 2.25, 2.5);
  { A typed constant: an untyped 0.05 would be an 80-bit Extended here. }
  Twentieth: cdouble = 0.05;

var
  Log: array[0..65535] of AnsiChar;
  LoadLog: array[0..255] of AnsiChar;
  Network, Loaded: PTxNetwork;
  PatternSet: PTxPatternSet;
  Output, Again: array[0..0] of cdouble;
  Row: array[0..3] of cdouble;
  Rows: array[0..7] of cdouble;
  Norma: cdouble;
  P, Failures: Integer;
  Path: UnicodeString;

procedure Check(Ok: Boolean; const What: string);
begin
  if not Ok then
  begin
    WriteLn('consumer_pascal: FAILED: ', What);
    Inc(Failures);
  end;
end;

begin
  Failures := 0;
  PatternSet := txdpCreate(2, 3, 7, @Raw[0]);
  Check(txdpGetQnt(PatternSet) = 4, 'txdpGetQnt gives rawWidth + 1');
  Check((txdpGetMin(PatternSet) = 0.0) and (txdpGetMax(PatternSet) = 10.0), 'txdpGetMin, txdpGetMax');
  txdpGetX(PatternSet, @Rows[0]);
  Check((Rows[5] = 0.5) and (Rows[7] = Twentieth), 'txdpGetX gives the normalised rows');
  Check(txdpNormalyze(PatternSet, @Raw[3], @Row[0]) = 10.0, 'txdpNormalyze returns the spread');
  Check((Row[1] = 0.5) and (Row[2] = 1.0) and (Row[3] = Twentieth), 'txdpNormalyze gives the row');
  txdpDelete(PatternSet);

  Network := txCreate(2, 3, 4, 2, 1.0, @Sizes[0], Length(Log), @Log[0]);
  Check(txGetOutQnt(Network) = 1, 'txGetOutQnt gives the output count');
  Check(Pos('Neural network for processor 2 is created', StrPas(@Log[0])) > 0, 'two workers');
  txSetPatterns(Network, @Inputs[0], @Targets[0]);
  { epsilon above any norma stops after the first of the 50 iterations }
  Norma := txLearn(Network, 50, 0.5, 1.0e9, 0.0);
  Check((Norma > 0.0) and (Norma < 4.0), 'txLearn returns norma');
  Check((Pos('Iteration 0:', StrPas(@Log[0])) > 0) and (Pos('Iteration 1:', StrPas(@Log[0])) = 0),
        'epsilon stops after one iteration');
  Norma := txLearn(Network, 12, 0.5, 0.0, 0.001);
  Check(Pos('Iteration 11:', StrPas(@Log[0])) > 0, 'iterations runs them all');
  Check(Pos('Iteration 12:', StrPas(@Log[0])) = 0, 'iterations runs no more');

  Path := 'consumer_pascal.bin';
  Check(txSave(Network, PWideChar(Path)) = 1, 'txSave writes the model');
  Check(Pos('consumer_pascal.bin', StrPas(@Log[0])) > 0, 'txSave logs the UTF-16 path');
  Loaded := txLoad('consumer_pascal.bin', Length(LoadLog), @LoadLog[0]);
  Check(txGetOutQnt(Loaded) = 1, 'txLoad reads the model back');
  for P := 0 to 3 do
  begin
    txRecognize(Network, @Inputs[2 * P], @Output[0]);
    txRecognize(Loaded, @Inputs[2 * P], @Again[0]);
    Check((Output[0] > 0.0) and (Output[0] < 1.0) and (Output[0] = Again[0]),
          'txRecognize gives the same output after a load');
  end;
  txDelete(Loaded);
  txDelete(Network);
  txDelete(nil);

  if Failures = 0 then WriteLn('consumer_pascal: ok') else Halt(1);
end.
