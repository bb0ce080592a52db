// The same training job on Trelvox and on FANN, the same number of
// full-batch iterations per side:
//   digits        the bundled digits (1797 patterns, 64 inputs 0..1, half
//                 of them 0), 64-32-10 and 64-256-10;
//   dense digits  the same plus 1/64, so that no input is 0;
//   random dense  1797 patterns of 64 uniform inputs in (0, 1), random
//                 classes;
//   images        10,000 random 784-pixel images, 30% of the pixels
//                 nonzero (k / 255), random classes, 784-128-10.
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
#include <random>
#include <string>
#include <vector>

#include "digits_data.h"
#include "fann_side.h"
#include "trelvox.h"

namespace {

struct Data {
    std::string name;
    int rows, inputs, outputs;
    std::vector<double> inputValues, targets;
};

struct Job {
    Data (*make)();  // called in each child, so no side holds another's data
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

Data DigitsSet(const std::string& name, double offset) {
    return {name, DigitsData::kRows, DigitsData::kInputs, DigitsData::kClasses,
            OffsetDigitsInputs(offset), Digits().targets};
}

// rows patterns of inputs values from value(), one-hot targets of random classes.
template <typename Value>
Data RandomSet(const std::string& name, int rows, int inputs, Value value) {
    std::mt19937_64 random(7);
    Data data{name, rows, inputs, DigitsData::kClasses, {}, {}};
    data.inputValues.resize(std::size_t(rows) * inputs);
    data.targets.assign(std::size_t(rows) * data.outputs, 0.0);
    for (double& v : data.inputValues) v = value(random);
    for (int r = 0; r < rows; ++r) data.targets[std::size_t(r) * data.outputs + random() % data.outputs] = 1;
    return data;
}

Data DigitsJob() { return DigitsSet("digits", 0); }
Data DenseDigitsJob() { return DigitsSet("dense digits", kDenseDigitsOffset); }
Data RandomDenseJob() {
    std::uniform_real_distribution<double> unit(0, 1);
    return RandomSet("random dense", DigitsData::kRows, DigitsData::kInputs,
                     [&](std::mt19937_64& r) { return 0.001 + 0.998 * unit(r); });
}
Data ImagesJob() {
    return RandomSet("images", 10000, 784, [](std::mt19937_64& r) {
        return r() % 10 < 3 ? double(1 + r() % 255) / 255 : 0.0;
    });
}

double TimeTrelvox(const Data& d, const Job& job, int workers) {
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
        const Data d = job.make();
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

}  // namespace

int main(int argc, char** argv) {
    // peers [repetitions [data]]
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const std::vector<Side> sides = {
        {"FANN double", 0, "libdoublefann.so.2", false},
        {"FANN float", 0, "libfloatfann.so.2", true},
        {"Trelvox, 1 worker", 1, "", false},
        {"Trelvox, " + std::to_string(cores) + " workers", cores, "", false},
    };
    const std::vector<Job> jobs = {
        {DigitsJob, 32, 40},      {DigitsJob, 256, 8},      {DenseDigitsJob, 32, 40},
        {DenseDigitsJob, 256, 8}, {RandomDenseJob, 32, 40}, {RandomDenseJob, 256, 8},
        {ImagesJob, 128, 2},
    };
    // Only the jobs whose data's name contains this, when given.
    const std::string only = argc > 2 ? argv[2] : "";
    std::printf("%d repetitions, sides alternating, medians; %d cores\n\n", repetitions, cores);
    std::printf("%-13s %-11s %-22s %14s %12s %14s\n", "data", "network", "side", "ms/iteration",
                "vs FANN dbl", "peak memory");
    for (const Job& job : jobs) {
        // The parent keeps only the data's name and shape: the children's
        // peak memory would count the pages it held at the fork.
        std::string name;
        int inputs, outputs;
        {
            const Data sample = job.make();
            name = sample.name;
            inputs = sample.inputs;
            outputs = sample.outputs;
        }
        if (name.find(only) == std::string::npos) continue;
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
    std::printf(
        "\ntargets: 1 worker at most 0.5x FANN double on dense digits and random dense 64-32-10\n"
        "and 64-256-10, at most 0.45x on the digits; images 784-128-10: 1 worker at most 0.3x,\n"
        "one worker per core at most 0.03x, peak memory at most 1.3x FANN double's\n");
    return 0;
}
