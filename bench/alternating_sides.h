// Times several sides of a comparison in turn within each benchmark
// iteration, so that the machine's drift falls on all of them alike: on a
// shared virtual machine a processor can run throughput-bound code half as
// fast for seconds at a time, which turns ratios of benchmarks measured
// seconds apart into noise. Each side's median over the iterations goes to a
// counter "ms <side>", which the comparison report reads as that side's
// time.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

class AlternatingSides {
public:
    // Runs work and adds its time, divided by perUnit (iterations, say), to
    // the side's record.
    template <typename Work>
    void Time(const std::string& side, Work&& work, int perUnit = 1) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        times_[side].push_back(elapsed.count() / perUnit);
    }

    void Report(benchmark::State& state) {
        for (const auto& [side, times] : times_) state.counters["ms " + side] = Median(times);
    }

    // The side's times so far, in the order they were taken.
    const std::vector<double>& Times(const std::string& side) const { return times_.at(side); }

    static double Median(std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> times_;
};
