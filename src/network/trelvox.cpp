#include "network/trelvox.h"

#include <algorithm>
#include <utility>

#include "frame/array_size.h"
#include "frame/messages.h"
#include "kernel/vector_kernel.h"

using trelvox::ArraySize;
using trelvox::CopyVector;
using trelvox::ProcessorNetwork;
namespace messages = trelvox::messages;

Trelvox::Trelvox() { log.logLength = &logLength; }

Trelvox::Trelvox(int32_t inputCount, int32_t layerCount, int32_t patternCount,
                 int32_t workerCount, double initRange, const int32_t* layerSizes,
                 int32_t logCapacity, char* logText)
    : inputCount(inputCount),
      layerCount(layerCount),
      patternCount(patternCount),
      log{logText, logCapacity, &logLength} {
    workers.resize(ArraySize(workerCount > 0 ? workerCount : 0));
    log.Clear();
    chain = trelvox::LayerChain::Build(inputCount, layerCount, patternCount,
                                       initRange, layerSizes, log, true);
    // Without layers there are no outputs, and the targets have rows of none.
    outputCount = lastLayer() != nullptr ? lastLayer()->unitCount : 0;
    inputs.resize(ArraySize(patternCount, inputCount));
    targets.resize(ArraySize(patternCount, outputCount));
    log.Append(messages::kCreatingWorkers);

    // Workers 1 .. W-1 take base patterns each, the last one the rest.
    if (workerCount > 0) {
        const int32_t base = patternCount / workerCount;
        for (int32_t j = 0; j < workerCount; ++j) {
            const int32_t share = j == workerCount - 1 ? patternCount - j * base : base;
            if (share < 1) continue;
            workers[j] = std::make_unique<ProcessorNetwork>(chain, inputCount, layerCount, share,
                                                            j * base, log, j + 1);
        }
    }
    log.Append(messages::kCopyingWeights);
    ShareWeights();
    log.Append(messages::kNetworkCreated);
}

void Trelvox::ShareWeights() {
    ForEachWorker([](ProcessorNetwork& worker) { worker.TakeNetworkWeights(); });
}

void Trelvox::EnsurePatternBuffers() {
    inputs.resize(ArraySize(patternCount, inputCount));
    targets.resize(ArraySize(patternCount, outputCount));
    ForEachWorker([this](ProcessorNetwork& worker) {
        worker.AttachPatterns(inputs.data(), targets.data());
    });
}

// The workers read their rows where the network keeps them.
void Trelvox::SetPatterns(const double* hostInputs, const double* hostTargets) {
    EnsurePatternBuffers();
    CopyVector(inputs.size(), inputs.data(), hostInputs);
    CopyVector(targets.size(), targets.data(), hostTargets);
    ForEachWorker([](ProcessorNetwork& worker) { worker.LearnRows(); });
}

// Reads the network and writes only outputVector and its own scratch, so
// that any number of threads may recognise with one network at once. The
// scratch, two vectors of the widest layer's units, lies on the stack up to
// kStackValues values (4 KiB, a small part of any thread's stack); only
// wider networks take it from the heap, where a layer of that width costs
// far more than the allocation.
void Trelvox::Recognize(const double* inputVector, double* outputVector) const {
    if (chain.Size() == 0) return;
    constexpr std::size_t kStackValues = 512;
    std::size_t width = 0;
    for (std::size_t k = 0; k < chain.Size(); ++k)
        width = std::max(width, static_cast<std::size_t>(chain[k].unitCount));
    double onStack[kStackValues];
    std::vector<double> onHeap;
    double* out = onStack;
    if (2 * width > kStackValues) {
        onHeap.resize(2 * width);
        out = onHeap.data();
    }
    double* spare = out + width;
    const double* in = inputVector;
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        chain[k].Outputs(in, out);
        in = out;
        std::swap(out, spare);
    }
    CopyVector(static_cast<uint64_t>(lastLayer()->unitCount), outputVector, in);
}

int32_t Trelvox::OutputUnits() const {
    return lastLayer() != nullptr ? lastLayer()->unitCount : 0;
}
