#include "network/trelvox.h"

#include "frame/array_size.h"
#include "frame/messages.h"
#include "kernel/vector_kernel.h"

using trelvox::ArraySize;
using trelvox::CopyVector;
using trelvox::Layer;
using trelvox::ProcessorNetwork;
namespace messages = trelvox::messages;

Trelvox::Trelvox() { log.logLength = &logLength; }

Trelvox::Trelvox(int32_t inputCount, int32_t layerCount, int32_t patternCount,
                 int32_t workerCount, double initRange, const int32_t* layerSizes,
                 int32_t logCapacity, char* logText)
    : inputCount(inputCount),
      layerCount(layerCount),
      workerCount(workerCount),
      patternCount(patternCount),
      initRange(initRange),
      log{logText, logCapacity, &logLength} {
    workers.resize(ArraySize(workerCount > 0 ? workerCount : 0));
    log.Clear();
    chain = trelvox::LayerChain::Build(inputCount, layerCount, patternCount,
                                       initRange, layerSizes, log, true);
    outputCount = lastLayer() != nullptr ? lastLayer()->unitCount : inputCount;
    inputs.resize(ArraySize(patternCount, inputCount));
    targets.resize(ArraySize(patternCount, outputCount));
    log.Append(messages::kCreatingWorkers);

    // Workers 1 .. W-1 take base patterns each, the last one the rest.
    if (workerCount > 0) {
        const int32_t base = patternCount / workerCount;
        for (int32_t j = 0; j < workerCount; ++j) {
            const int32_t share = j == workerCount - 1 ? patternCount - j * base : base;
            if (share < 1) continue;
            workers[j] = std::make_unique<ProcessorNetwork>(
                inputCount, layerCount, share, initRange, layerSizes, log, j + 1);
        }
    }
    log.Append(messages::kCopyingWeights);
    ShareWeights();
    log.Append(messages::kNetworkCreated);
}

void Trelvox::ShareWeights() {
    ForEachWorker([this](ProcessorNetwork& worker) {
        for (std::size_t k = 0; k < chain.Size(); ++k) worker.chain[k].CopyFrom(chain[k]);
    });
}

void Trelvox::EnsurePatternBuffers() {
    inputs.resize(ArraySize(patternCount, inputCount));
    targets.resize(ArraySize(patternCount, outputCount));
    ForEachWorker([](ProcessorNetwork& worker) { worker.EnsurePatternBuffers(); });
}

void Trelvox::SetPatterns(const double* hostInputs, const double* hostTargets) {
    EnsurePatternBuffers();
    CopyVector(inputs.size(), inputs.data(), hostInputs);
    CopyVector(targets.size(), targets.data(), hostTargets);
    // Each worker's rows come from the network's own copies, in order.
    const double* nextInput = inputs.data();
    const double* nextTarget = targets.data();
    ForEachWorker([&](ProcessorNetwork& worker) {
        CopyVector(worker.inputs.size(), worker.inputs.data(), nextInput);
        CopyVector(worker.targets.size(), worker.targets.data(), nextTarget);
        nextInput += worker.inputs.size();
        nextTarget += worker.targets.size();
    });
}

void Trelvox::Recognize(const double* inputVector, double* outputVector) {
    if (lastLayer() == nullptr) return;
    std::vector<double> in;
    std::vector<double> out(inputVector, inputVector + inputCount);
    for (Layer* layer = firstLayer(); layer != nullptr; layer = layer->next) {
        in.swap(out);
        out.assign(static_cast<std::size_t>(layer->unitCount), 0.0);
        layer->Forward(in.data(), out.data(), *layer);
    }
    CopyVector(out.size(), outputVector, out.data());
}

int32_t Trelvox::OutputUnits() const {
    return lastLayer() != nullptr ? lastLayer()->unitCount : 0;
}
