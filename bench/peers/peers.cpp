// The same training job on Trelvox and on FANN, the same number of
// full-batch iterations per side, on the sets of training_sets.h: the
// digits, the dense digits and random dense on 64-32-10 and 64-256-10, the
// images on 784-128-10.
// Every side runs in a child process of its own, so its peak memory is its
// own (the caller's copy of the data included, as a host would hold it);
// the sides alternate over the repetitions and the medians are reported.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fann_side.h"
#include "training_sets.h"
#include "trelvox.h"

namespace {

struct Job {
    TrainingSet (*make)();  // called in each child, so no side holds another's data
    int hidden;
    int iterations;
};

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

double TimeTrelvox(const TrainingSet& d, const Job& job, int workers) {
    const int sizes[] = {job.hidden, d.outputs};
    TxNetwork* network = txCreate(d.inputs, 3, d.rows, workers, 0.1, sizes, 0, nullptr);
    txSetPatterns(network, d.inputValues.data(), d.targets.data());
    txLearn(network, 1, 0.7, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    txLearn(network, job.iterations, 0.7, 0, 0);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    txDelete(network);
    return elapsed.count() / job.iterations;
}

// Runs one side in a child process; its time comes back through a pipe,
// its peak resident memory from the kernel's accounting.
Result RunSide(const Side& side, const Job& job) {
    int channel[2];
    if (pipe(channel) != 0) return {0, 0};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const TrainingSet d = job.make();
        const double ms = side.workers > 0
                              ? TimeTrelvox(d, job, side.workers)
                              : TimeFannEpochs(side.fannLibrary, side.fannFloat, job.hidden,
                                               job.iterations, d.inputValues, d.targets, d.rows,
                                               d.inputs, d.outputs);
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

// A repetition count of 1 or more, or 0 where text is not one.
int RepetitionsOf(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000) return 0;
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? RepetitionsOf(argv[1]) : 5;
    if (argc > 3 || repetitions == 0) {
        std::fprintf(stderr,
                     "usage: %s [REPETITIONS [DATA]]\n"
                     "  REPETITIONS  rounds of every side, 1 to 1000 (default 5)\n"
                     "  DATA         only the jobs whose data's name contains this\n"
                     "               (digits, dense, random, images)\n",
                     argv[0]);
        return 2;
    }
    const int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const std::vector<Side> sides = {
        {"FANN double", 0, "libdoublefann.so.2", false},
        {"FANN float", 0, "libfloatfann.so.2", true},
        {"Trelvox, 1 worker", 1, "", false},
        {"Trelvox, " + std::to_string(cores) + " workers", cores, "", false},
    };
    const std::vector<Job> jobs = {
        {DigitsSet, 32, 40},      {DigitsSet, 256, 8},      {DenseDigitsSet, 32, 40},
        {DenseDigitsSet, 256, 8}, {RandomDenseSet, 32, 40}, {RandomDenseSet, 256, 8},
        {ImagesSet, 128, 2},
    };
    // Only the jobs whose data's name contains this, when given.
    const std::string only = argc > 2 ? argv[2] : "";
    std::printf("%d repetitions, sides alternating, medians; %d cores\n\n", repetitions, cores);
    std::printf("%-13s %-11s %-22s %14s %12s %14s\n", "data", "network", "side", "ms/iteration",
                "vs FANN dbl", "peak memory");
    int matched = 0;
    for (const Job& job : jobs) {
        // The parent keeps only the data's name and shape: the children's
        // peak memory would count the pages it held at the fork.
        std::string name;
        int inputs, outputs;
        {
            const TrainingSet sample = job.make();
            name = sample.name;
            inputs = sample.inputs;
            outputs = sample.outputs;
        }
        if (name.find(only) == std::string::npos) continue;
        ++matched;
        std::vector<std::vector<double>> times(sides.size());
        std::vector<long> peaks(sides.size(), 0);
        for (int r = 0; r < repetitions; ++r) {
            for (std::size_t s = 0; s < sides.size(); ++s) {
                const Result result = RunSide(sides[s], job);
                times[s].push_back(result.milliseconds);
                peaks[s] = std::max(peaks[s], result.peakKilobytes);
            }
        }
        const double fannDouble = Median(times[0]);
        const std::string shape = std::to_string(inputs) + "-" + std::to_string(job.hidden) + "-" +
                                  std::to_string(outputs);
        for (std::size_t s = 0; s < sides.size(); ++s) {
            const double ms = Median(times[s]);
            const auto [low, high] = std::minmax_element(times[s].begin(), times[s].end());
            std::printf("%-13s %-11s %-22s %14.3f %11.3fx %11.1f MB   (%.3f to %.3f)\n",
                        name.c_str(), shape.c_str(), sides[s].name.c_str(), ms,
                        ms / fannDouble, double(peaks[s]) / 1024.0, *low / fannDouble,
                        *high / fannDouble);
        }
        std::printf("%-13s %-11s peak memory vs FANN double: %.2fx (1 worker), %.2fx (%d workers)\n",
                    "", "", double(peaks[2]) / double(peaks[0]), double(peaks[3]) / double(peaks[0]),
                    cores);
    }
    if (matched == 0) {
        std::fprintf(stderr, "%s: no data's name contains \"%s\"\n", argv[0], only.c_str());
        return 2;
    }
    std::printf(
        "\ntargets: 1 worker at most 0.5x FANN double on dense digits and random dense 64-32-10\n"
        "and 64-256-10, at most 0.45x on the digits; images 784-128-10: 1 worker at most 0.3x,\n"
        "one worker per core at most 0.03x, peak memory at most 1.3x FANN double's\n");
    return 0;
}
