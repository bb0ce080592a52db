// The same training job on Trelvox and on FANN: the digits (1797 patterns,
// 64 inputs scaled to 0..1, one-hot targets), networks 64-32-10 and
// 64-256-10, the same number of full-batch iterations per side. Every side
// runs in a child process of its own, so its peak memory is its own; the
// sides alternate over the repetitions and the medians are reported.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "digits_data.h"
#include "fann_side.h"
#include "trelvox.h"

namespace {

struct Side {
    std::string name;
    int workers;             // Trelvox workers, 0 for FANN
    std::string fannLibrary; // FANN's shared library
    bool fannFloat;
};

struct Result {
    double milliseconds;
    long peakKilobytes;
};

double TimeTrelvox(int workers, int hidden, int iterations) {
    const DigitsData& d = Digits();
    const int sizes[] = {hidden, DigitsData::kClasses};
    TxNetwork* network = txCreate(DigitsData::kInputs, 3, DigitsData::kRows, workers, 0.1, sizes, 0,
                                  nullptr);
    txSetPatterns(network, d.inputs.data(), d.targets.data());
    txLearn(network, 1, 0.7, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    txLearn(network, iterations, 0.7, 0, 0);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    txDelete(network);
    return elapsed.count() / iterations;
}

// Runs one side in a child process; its time comes back through a pipe,
// its peak resident memory from the kernel's accounting.
Result RunSide(const Side& side, int hidden, int iterations) {
    int channel[2];
    if (pipe(channel) != 0) return {0, 0};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const DigitsData& d = Digits();
        const double ms = side.workers > 0
                              ? TimeTrelvox(side.workers, hidden, iterations)
                              : TimeFannEpochs(side.fannLibrary, side.fannFloat, hidden, iterations,
                                               d.inputs, d.targets, DigitsData::kRows,
                                               DigitsData::kInputs, DigitsData::kClasses);
        if (write(channel[1], &ms, sizeof ms) != sizeof ms) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    double ms = 0;
    if (read(channel[0], &ms, sizeof ms) != sizeof ms) ms = 0;
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {ms, usage.ru_maxrss};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const std::vector<Side> sides = {
        {"FANN double", 0, "libdoublefann.so.2", false},
        {"FANN float", 0, "libfloatfann.so.2", true},
        {"Trelvox, 1 worker", 1, "", false},
        {"Trelvox, " + std::to_string(cores) + " workers", cores, "", false},
    };
    Digits();  // read once before the children fork
    std::printf("digits: %d patterns, %d inputs, %d outputs; %d repetitions, sides alternating; %d cores\n\n",
                DigitsData::kRows, DigitsData::kInputs, DigitsData::kClasses, repetitions, cores);
    std::printf("%-10s %-22s %14s %12s %14s\n", "network", "side", "ms/iteration", "vs FANN dbl",
                "peak memory");
    for (int hidden : {32, 256}) {
        const int iterations = hidden == 32 ? 40 : 8;
        std::vector<std::vector<double>> times(sides.size());
        std::vector<long> peaks(sides.size(), 0);
        for (int r = 0; r < repetitions; ++r) {
            for (std::size_t s = 0; s < sides.size(); ++s) {
                const Result result = RunSide(sides[s], hidden, iterations);
                times[s].push_back(result.milliseconds);
                peaks[s] = std::max(peaks[s], result.peakKilobytes);
            }
        }
        const double fannDouble = Median(times[0]);
        const std::string shape = "64-" + std::to_string(hidden) + "-10";
        for (std::size_t s = 0; s < sides.size(); ++s) {
            const double ms = Median(times[s]);
            std::printf("%-10s %-22s %14.3f %11.3fx %11.1f MB\n", shape.c_str(), sides[s].name.c_str(),
                        ms, ms / fannDouble, double(peaks[s]) / 1024.0);
        }
    }
    std::printf("\ntargets: 1 worker at most 0.70x FANN double; one worker per core at most 0.15x\n");
    return 0;
}
