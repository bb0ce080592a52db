// Compares builds of the library in one process, for changes too small to
// see across runs on a noisy machine: each build given on the command line
// is loaded on its own (RTLD_LOCAL, so their exports do not mix), trains a
// network of its own with the given worker count on one of the training
// sets (the digits unless SET says otherwise: digits, dense, random or
// images) with HIDDEN hidden units (32, or 128 for the images), and the
// builds take turns,
// each turn 8 untimed one-iteration calls (so that threads left asleep by
// the turn before are awake) and 12 timed ones. With ITERATIONS above 1
// (what happens between calls counts as much as what happens within one)
// the timed calls train that many iterations, and the turns are 12 times
// as many, each of 2 untimed calls and 1 timed: a call of 40 iterations
// takes as long as the host's fast and slow spells, and in turns of 12
// such calls the build that went first in a round was slower in either
// order. Prints each build's median time per iteration with its quartiles.
//
//   compare_builds WORKERS ROUNDS [--set=SET] [--hidden=HIDDEN] [--iterations=ITERATIONS]
//                  LIBTRELVOX.SO...
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "training_sets.h"

namespace {

struct TxNetwork;
using CreateFunction = TxNetwork* (*)(int, int, int, int, double, const int*, int, char*);
using SetPatternsFunction = int (*)(TxNetwork*, const double*, const double*);
using LearnFunction = double (*)(TxNetwork*, int, double, double, double);
using DeleteFunction = void (*)(TxNetwork*);

struct Build {
    std::string path;
    LearnFunction learn = nullptr;
    DeleteFunction remove = nullptr;
    TxNetwork* network = nullptr;
    std::vector<double> milliseconds;
};

template <typename Function>
Function Find(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s WORKERS ROUNDS [--set=SET] [--hidden=HIDDEN] "
                     "[--iterations=ITERATIONS] LIBTRELVOX.SO...\n",
                     argv[0]);
        return 2;
    }
    const int workers = std::atoi(argv[1]), rounds = std::atoi(argv[2]);
    int first = 3, hidden = 0, iterations = 1;
    TrainingSet (*make)() = DigitsSet;
    for (; first < argc && std::string(argv[first]).rfind("--", 0) == 0; ++first) {
        const std::string option = argv[first];
        if (option.rfind("--hidden=", 0) == 0) {
            hidden = std::atoi(option.c_str() + 9);
            continue;
        }
        if (option.rfind("--iterations=", 0) == 0) {
            iterations = std::atoi(option.c_str() + 13);
            if (iterations < 1) {
                std::fprintf(stderr, "%s: the iterations per call must be 1 or more\n",
                             option.c_str());
                return 2;
            }
            continue;
        }
        const std::string name = option.rfind("--set=", 0) == 0 ? option.substr(6) : "";
        make = name == "digits" ? DigitsSet : name == "dense" ? DenseDigitsSet
             : name == "random" ? RandomDenseSet : name == "images" ? ImagesSet : nullptr;
        if (make == nullptr) {
            std::fprintf(stderr,
                         "%s: not --set=digits, dense, random or images, --hidden=N or "
                         "--iterations=N\n",
                         option.c_str());
            return 2;
        }
    }
    const TrainingSet set = make();
    if (hidden < 1) hidden = set.inputs > 64 ? 128 : 32;
    std::vector<Build> builds;
    for (int a = first; a < argc; ++a) {
        void* library = dlopen(argv[a], RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        Build build;
        build.path = argv[a];
        build.learn = Find<LearnFunction>(library, "txLearn");
        build.remove = Find<DeleteFunction>(library, "txDelete");
        const auto create = Find<CreateFunction>(library, "txCreate");
        const auto setPatterns = Find<SetPatternsFunction>(library, "txSetPatterns");
        if (!build.learn || !build.remove || !create || !setPatterns) {
            std::fprintf(stderr, "%s: not a Trelvox library\n", argv[a]);
            return 1;
        }
        const int sizes[] = {hidden, set.outputs};
        build.network = create(set.inputs, 3, set.rows, workers, 0.1, sizes, 0, nullptr);
        setPatterns(build.network, set.inputValues.data(), set.targets.data());
        builds.push_back(build);
    }
    const int turns = iterations > 1 ? 12 * rounds : rounds;
    const int untimed = iterations > 1 ? 2 : 8, timed = iterations > 1 ? 1 : 12;
    for (int turn = 0; turn < turns; ++turn)
        for (Build& build : builds) {
            for (int i = 0; i < untimed; ++i) build.learn(build.network, 1, 0.5, 0, 0.001);
            for (int i = 0; i < timed; ++i) {
                const auto start = std::chrono::steady_clock::now();
                build.learn(build.network, iterations, 0.5, 0, 0.001);
                const std::chrono::duration<double, std::milli> elapsed =
                    std::chrono::steady_clock::now() - start;
                build.milliseconds.push_back(elapsed.count() / iterations);
            }
        }
    for (Build& build : builds) {
        std::vector<double>& t = build.milliseconds;
        std::sort(t.begin(), t.end());
        std::printf("%s: %d workers, %.4f ms per iteration (quartiles %.4f, %.4f)\n",
                    build.path.c_str(), workers, t[t.size() / 2], t[t.size() / 4], t[3 * t.size() / 4]);
        build.remove(build.network);
    }
    return 0;
}
