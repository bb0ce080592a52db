// The same training job on Trelvox, FANN, numpy and PyTorch, the same
// number of full-batch iterations per side, on the sets of
// training_sets.h: the digits, the dense digits and random dense on
// 64-32-10 and 64-256-10, the images on 784-128-10.
// Every side runs in a child process of its own, so its peak memory is its
// own (the caller's copy of the data included, as a host would hold it);
// the sides alternate over the repetitions and the medians are reported.
// numpy and PyTorch (float64, array_peers.py) run at each thread count of
// kPeerThreads in one process per repetition; their best count is the one
// of the lowest median.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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
    int workers;             // Trelvox workers, 0 for the others
    std::string fannLibrary; // FANN's shared library
    bool fannFloat;
    std::string arrays;      // "numpy" or "torch" for array_peers.py
};

const std::vector<int> kPeerThreads = {1, 2, 4, 8, 15};

struct Result {
    std::vector<double> milliseconds;  // one, or one per thread count of kPeerThreads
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

// Runs array_peers.py for a numpy or PyTorch side on the data file; its
// lines come back through a pipe. OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE,
// which this machine kind sets for old OpenBLAS builds, are unset in the
// peer's own environment so that OpenBLAS picks its kernel for the
// processor (the kernel line says which).
Result RunArrays(const Side& side, const Job& job, const std::string& data, std::string& kernel) {
    int channel[2];
    if (pipe(channel) != 0) return {{}, 0};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        dup2(channel[1], STDOUT_FILENO);
        close(channel[1]);
        unsetenv("OPENBLAS_CORETYPE");
        unsetenv("OPENBLAS_L2_SIZE");
        std::vector<std::string> args = {"/usr/bin/python3", TRELVOX_ARRAY_PEERS, side.arrays, data,
                                         std::to_string(job.iterations)};
        for (int t : kPeerThreads) args.push_back(std::to_string(t));
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(channel[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Result result{{}, usage.ru_maxrss};
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        int threads = 0;
        double ms = 0;
        if (line.rfind("kernel ", 0) == 0) kernel = line.substr(7);
        else if (std::sscanf(line.c_str(), "threads %d ms %lf", &threads, &ms) == 2)
            result.milliseconds.push_back(ms);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.milliseconds.size() != kPeerThreads.size())
        result.milliseconds.clear();  // the side did not run: the report leaves it out
    return result;
}

// Runs one side in a child process; its time comes back through a pipe,
// its peak resident memory from the kernel's accounting.
Result RunSide(const Side& side, const Job& job) {
    int channel[2];
    if (pipe(channel) != 0) return {{}, 0};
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
    return {{ms}, usage.ru_maxrss};
}

// The job's data as array_peers.py reads it; false where it could not be written.
bool WriteData(const TrainingSet& d, int hidden, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const int32_t header[] = {d.rows, d.inputs, d.outputs, hidden};
    bool written = std::fwrite(header, sizeof header, 1, file) == 1 &&
                   std::fwrite(d.inputValues.data(), sizeof(double), d.inputValues.size(), file) ==
                       d.inputValues.size() &&
                   std::fwrite(d.targets.data(), sizeof(double), d.targets.size(), file) ==
                       d.targets.size();
    return std::fclose(file) == 0 && written;
}

std::string Threads(int count) { return std::to_string(count) + (count == 1 ? " thread" : " threads"); }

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
    std::vector<Side> sides = {
        {"FANN double", 0, "libdoublefann.so.2", false, ""},
        {"FANN float", 0, "libfloatfann.so.2", true, ""},
        {"Trelvox, 1 worker", 1, "", false, ""},
        {"Trelvox, 8 workers", 8, "", false, ""},
        {"Trelvox, " + std::to_string(cores) + " workers", cores, "", false, ""},
        {"numpy float64", 0, "", false, "numpy"},
        {"PyTorch float64", 0, "", false, "torch"},
    };
    if (cores == 8) sides.erase(sides.begin() + 3);
    const std::size_t fannDoubleSide = 0, oneWorker = 2, allWorkers = cores == 8 ? 3 : 4;
    const std::vector<Job> jobs = {
        {DigitsSet, 32, 40},      {DigitsSet, 256, 8},      {DenseDigitsSet, 32, 40},
        {DenseDigitsSet, 256, 8}, {RandomDenseSet, 32, 40}, {RandomDenseSet, 256, 8},
        {ImagesSet, 128, 2},
    };
    // Only the jobs whose data's name contains this, when given.
    const std::string only = argc > 2 ? argv[2] : "";
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trelvox-peers-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "%s: no temporary folder for the peers' data in %s\n", argv[0], folder.c_str());
        return 1;
    }
    const std::string data = folder + "/data.bin";
    std::printf("%d repetitions, sides alternating, medians; %d cores\n\n", repetitions, cores);
    std::printf("%-13s %-11s %-30s %14s %12s %14s\n", "data", "network", "side", "ms/iteration",
                "vs FANN dbl", "peak memory");
    std::map<std::string, std::string> kernels;
    int matched = 0;
    for (const Job& job : jobs) {
        // The parent keeps only the data's name and shape (and writes it for
        // the peers' processes): the children's peak memory would count the
        // pages it held at the fork.
        std::string name;
        int inputs, outputs;
        bool dataWritten;
        {
            const TrainingSet sample = job.make();
            name = sample.name;
            inputs = sample.inputs;
            outputs = sample.outputs;
            dataWritten = name.find(only) != std::string::npos && WriteData(sample, job.hidden, data);
        }
        if (name.find(only) == std::string::npos) continue;
        ++matched;
        // times[s][t][r]: side s, thread count t (0 alone for Trelvox and FANN), repetition r.
        std::vector<std::vector<std::vector<double>>> times(sides.size());
        std::vector<long> peaks(sides.size(), 0);
        std::vector<bool> missing(sides.size(), false);
        for (int r = 0; r < repetitions; ++r) {
            for (std::size_t s = 0; s < sides.size(); ++s) {
                if (missing[s]) continue;
                Result result;
                if (sides[s].arrays.empty()) {
                    result = RunSide(sides[s], job);
                } else if (dataWritten) {
                    result = RunArrays(sides[s], job, data, kernels[sides[s].name]);
                }
                if (result.milliseconds.empty()) {
                    missing[s] = true;
                    continue;
                }
                times[s].resize(result.milliseconds.size());
                for (std::size_t t = 0; t < result.milliseconds.size(); ++t)
                    times[s][t].push_back(result.milliseconds[t]);
                peaks[s] = std::max(peaks[s], result.peakKilobytes);
            }
        }
        const double fannDouble = Median(times[fannDoubleSide][0]);
        const std::string shape = std::to_string(inputs) + "-" + std::to_string(job.hidden) + "-" +
                                  std::to_string(outputs);
        // Per side its best thread count's times (the only ones of Trelvox and FANN).
        std::vector<std::vector<double>> best(sides.size());
        std::vector<int> bestThreads(sides.size(), 0);
        const auto row = [&](const std::string& label, const std::vector<double>& t, long peak) {
            const auto [low, high] = std::minmax_element(t.begin(), t.end());
            std::printf("%-13s %-11s %-30s %14.3f %11.3fx %11.1f MB   (%.3f to %.3f)\n", name.c_str(),
                        shape.c_str(), label.c_str(), Median(t), Median(t) / fannDouble,
                        double(peak) / 1024.0, *low / fannDouble, *high / fannDouble);
        };
        for (std::size_t s = 0; s < sides.size(); ++s) {
            if (missing[s]) {
                std::printf("%-13s %-11s %-30s did not run%s\n", name.c_str(), shape.c_str(),
                            sides[s].name.c_str(),
                            sides[s].arrays.empty() ? "" : " (see array_peers.py; needs python3-numpy, "
                                                           "python3-threadpoolctl and python3-torch)");
                continue;
            }
            std::size_t b = 0;
            for (std::size_t t = 1; t < times[s].size(); ++t)
                if (Median(times[s][t]) < Median(times[s][b])) b = t;
            best[s] = times[s][b];
            if (sides[s].arrays.empty()) {
                row(sides[s].name, best[s], peaks[s]);
                continue;
            }
            bestThreads[s] = kPeerThreads[b];
            row(sides[s].name + ", 1 thread", times[s][0], peaks[s]);
            row(sides[s].name + ", best: " + Threads(bestThreads[s]), best[s], peaks[s]);
        }
        std::printf("%-13s %-11s peak memory vs FANN double: %.2fx (1 worker), %.2fx (%d workers)\n",
                    "", "", double(peaks[oneWorker]) / double(peaks[fannDoubleSide]),
                    double(peaks[allWorkers]) / double(peaks[fannDoubleSide]), cores);
        // Trelvox against the array libraries: a ratio of medians, and in
        // brackets the range of the repetitions' own ratios.
        const auto ratio = [&](const std::string& what, const std::vector<double>& a,
                               const std::vector<double>& b, double target) {
            if (a.empty() || b.empty()) return;
            double low = 1e300, high = 0;
            for (std::size_t r = 0; r < std::min(a.size(), b.size()); ++r) {
                low = std::min(low, a[r] / b[r]);
                high = std::max(high, a[r] / b[r]);
            }
            const double value = Median(a) / Median(b);
            std::printf("%-13s %-11s %-58s %6.3fx (%.3f to %.3f)", "", "", what.c_str(), value, low, high);
            if (target > 0) std::printf("  target at most %.2fx: %s", target, value <= target ? "met" : "not met");
            std::printf("\n");
        };
        const std::size_t numpy = sides.size() - 2, torch = sides.size() - 1;
        std::size_t trelvoxBest = oneWorker;
        for (std::size_t s = oneWorker; s <= allWorkers; ++s)
            if (!missing[s] && Median(best[s]) < Median(best[trelvoxBest])) trelvoxBest = s;
        std::size_t peerBest = missing[torch] || (!missing[numpy] && Median(best[numpy]) <= Median(best[torch]))
                                   ? numpy : torch;
        const bool digits = name == "digits" && job.hidden == 32, images = name == "images";
        if (!missing[numpy]) {
            ratio("1 worker over numpy float64, 1 thread", times[oneWorker][0], times[numpy][0],
                  digits ? 1.2 : images ? 2.0 : 0);
            ratio(std::to_string(cores) + " workers over numpy's best (" + Threads(bestThreads[numpy]) + ")",
                  times[allWorkers][0], best[numpy], images ? 0.3 : 0);
        }
        if (!missing[peerBest])
            ratio(sides[trelvoxBest].name.substr(9) + " (best) over the best peer (" + sides[peerBest].arrays +
                      ", " + Threads(bestThreads[peerBest]) + ")",
                  best[trelvoxBest], best[peerBest], digits ? 0.15 : 0);
    }
    remove(data.c_str());
    rmdir(folder.c_str());
    if (matched == 0) {
        std::fprintf(stderr, "%s: no data's name contains \"%s\"\n", argv[0], only.c_str());
        return 2;
    }
    for (const auto& [side, kernel] : kernels)
        if (!kernel.empty()) std::printf("\n%s: %s", side.c_str(), kernel.c_str());
    std::printf(
        "\n\ntargets: 1 worker at most 0.5x FANN double on dense digits and random dense 64-32-10\n"
        "and 64-256-10, at most 0.45x on the digits (0.40 where AVX-512F exists); images\n"
        "784-128-10: 1 worker at most 0.3x, one worker per core at most 0.03x; peak memory\n"
        "at most 1.3x FANN double's\n");
    return 0;
}
