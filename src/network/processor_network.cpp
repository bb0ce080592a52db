#include "network/processor_network.h"

#include <algorithm>

#include "frame/array_size.h"
#include "frame/messages.h"
#include "kernel/vector_kernel.h"

namespace trelvox {

ProcessorNetwork::ProcessorNetwork(const LayerChain& network, int32_t inputCount,
                                   int32_t layerCount, int32_t share, int32_t firstPattern,
                                   LogSink log, int32_t number)
    : inputCount(inputCount),
      layerCount(layerCount),
      patternCount(share),
      firstPattern(firstPattern),
      network_(network) {
    // Layer by layer as a chain of its own would be built: its buffers, then
    // its draws, so that the generator's sequence after building is the same.
    passes_.reserve(network.Size());
    for (std::size_t k = 0; k < network.Size(); ++k) {
        const Layer& layer = network[k];
        passes_.emplace_back(layer.unitCount, layer.inputCount, &arena_);
        DrawLayerWeights(layer.unitCount, layer.inputCount);
        records_.push_back({layer.number, share});
    }
    outputCount = network.Last() != nullptr ? network.Last()->unitCount : 0;
    nonzeroInputs.resize(ArraySize(int64_t{inputCount} + kListNonzeroSlack));
    log.AppendFormatted(messages::kLineBuffer, messages::kWorkerLine,
                        messages::kWorkerWords, number, messages::kIsCreated);
}

void ProcessorNetwork::AttachPatterns(const double* networkInputs, const double* networkTargets) {
    const std::size_t first = static_cast<std::size_t>(firstPattern);
    inputs_ = networkInputs + first * static_cast<std::size_t>(inputCount);
    targets_ = networkTargets + first * static_cast<std::size_t>(outputCount);
}

void ProcessorNetwork::HoldLoadedChain(LayerChain chain) {
    for (std::size_t k = 0; k < chain.Size(); ++k)
        records_[k] = {chain[k].number, chain[k].patternCount};
    loaded_ = std::move(chain);
}

void ProcessorNetwork::TakeNetworkWeights() { loaded_ = LayerChain(); }

}  // namespace trelvox
