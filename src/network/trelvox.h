// The network: the handle of the tx functions. It owns its own chain of
// layers (the weights recognition reads and training updates), the whole
// training data and its workers, each holding the network's weights and
// passing over one share of the patterns, and the trainer that trains them
// (trainer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/log_sink.h"
#include "network/layer_chain.h"
#include "network/processor_network.h"
#include "network/trainer.h"

struct Trelvox {
    // An empty network: every count 0, no layers, no workers, a log that
    // never writes. txLoad starts from here.
    Trelvox();
    Trelvox(int32_t inputCount, int32_t layerCount, int32_t patternCount,
            int32_t workerCount, double initRange, const int32_t* layerSizes,
            int32_t logCapacity, char* logText);
    Trelvox(const Trelvox&) = delete;
    Trelvox& operator=(const Trelvox&) = delete;

    // Replaces this empty network by the model file's; a file that cannot
    // be opened or does not hold a sound model leaves it empty.
    void Load(const char* path, int32_t logCapacity, char* logText);
    // path: zero-terminated UTF-16. 1 when the model reached the file.
    int Save(const char16_t* path) const;

    // Makes every worker hold the network's weights, as a loaded worker
    // holds its file's until training starts.
    void ShareWeights();
    // Allocates the training data unless it exists and hands each worker
    // its rows; a loaded network gets it with its first patterns.
    void EnsurePatternBuffers();
    void SetPatterns(const double* hostInputs, const double* hostTargets);
    // May run on several threads at once while nothing changes the network.
    void Recognize(const double* inputVector, double* outputVector) const;
    int32_t OutputUnits() const;

    // Batch gradient descent; returns norma of the last iteration run, or
    // 0.0 when iterations is below 1.
    double Learn(int32_t iterations, double alpha, double epsilon, double lambda) {
        return trainer.Learn(iterations, alpha, epsilon, lambda);
    }

    trelvox::Layer* firstLayer() const { return chain.First(); }
    trelvox::Layer* lastLayer() const { return chain.Last(); }
    // The workers that exist: slots whose share came out below 1 stay empty.
    template <typename Visit>
    void ForEachWorker(Visit&& visit) const {
        for (const auto& worker : workers)
            if (worker) visit(*worker);
    }

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    int32_t layerCount = 0;
    int32_t patternCount = 0;
    int32_t logLength = 0;
    trelvox::LogSink log;  // points at logLength
    double cost = 0;  // J of the last iteration whose progress line could fit the log
    std::vector<double> inputs;   // patternCount rows of inputCount values
    std::vector<double> targets;  // patternCount rows of outputCount values
    trelvox::LayerChain chain;
    std::vector<std::unique_ptr<trelvox::ProcessorNetwork>> workers;
    // Last, so that its threads end before what they work on goes.
    trelvox::Trainer trainer{*this};
};
