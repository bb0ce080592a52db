#include "comparison_report.h"

#include <cstdio>

namespace {

class ComparingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
            // Work per second where the benchmark counts its work, else runs per second.
            const auto work = run.counters.find("MACs/s");
            rates[run.run_name.str()] =
                work != run.counters.end() ? double(work->second) : 1.0 / run.GetAdjustedRealTime();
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
        const auto subject = reporter.rates.find(c.subject);
        const auto baseline = reporter.rates.find(c.baseline);
        if (subject == reporter.rates.end() || baseline == reporter.rates.end()) continue;
        const double ratio = subject->second / baseline->second;
        if (c.target > 0)
            std::printf("%-58s %9.2fx %7.2fx  %s\n", c.what.c_str(), ratio, c.target,
                        ratio >= c.target ? "met" : "NOT MET");
        else
            std::printf("%-58s %9.2fx %8s\n", c.what.c_str(), ratio, "-");
    }
    benchmark::Shutdown();
    return 0;
}
