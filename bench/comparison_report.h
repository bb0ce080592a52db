// Runs the benchmarks and, after the usual table, prints how fast each
// subject is relative to its baseline measured in the same run (in MACs/s
// where both count them, else in runs per second), and whether the ratio
// meets its target.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

struct Comparison {
    // A benchmark's name, or NAME#SIDE for a side it timed itself (a counter
    // "ms SIDE": see alternating_sides.h).
    std::string subject;
    std::string baseline;
    double target;         // the ratio wanted, at least; 0 reports only
    std::string what;
    // When set, the ratio reported is subject/baseline over this pair's
    // ratio: a speed-up as a fraction of another speed-up.
    std::string otherSubject = {}, otherBaseline = {};
};

// Runs the registered benchmarks and prints the comparisons; returns 0.
int RunWithComparisons(int argc, char** argv, const std::vector<Comparison>& comparisons);
