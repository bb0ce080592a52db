/*
 * Builds a chain in which each layer takes the size of the one before as its input count, and
 * tears it down from the last layer back.
 */
#include "network/layer_chain.h"

#include "frame/messages.h"

namespace trelvox {

LayerChain& LayerChain::operator=(LayerChain&& other) noexcept {
    // The old layers go first, from the last back; the vector's own move assignment promises no
    // such order.
    Release();
    layers_ = std::move(other.layers_);
    return *this;
}

LayerChain::~LayerChain() { Release(); }

void LayerChain::Release() {
    while (!layers_.empty()) layers_.pop_back();
}

LayerChain LayerChain::Build(int32_t inputCount, int32_t layerCount,
                             int32_t patternCount, double initRange,
                             const int32_t* layerSizes, LogSink log,
                             bool announce) {
    LayerChain chain;
    int32_t previousSize = inputCount;
    // layerCount 4 makes layers 2, 3 and 4 from layerSizes[0] to [2]; below 2 the chain stays
    // empty.
    for (int32_t k = 0; k + 2 <= layerCount; ++k) {
        if (announce) log.Append(messages::kCreatingLayer);
        chain.Append(k + 2, layerSizes[k], previousSize, patternCount, initRange);
        previousSize = layerSizes[k];
    }
    return chain;
}

Layer& LayerChain::Append(int32_t number, int32_t unitCount, int32_t inputCount,
                          int32_t patternCount, double initRange) {
    // Taken before the push makes another layer the last; growth moves the owning pointers, not
    // the layers, so it stays valid.
    Layer* previous = Last();
    layers_.reserve(layers_.size() + 1);
    layers_.push_back(
        std::make_unique<Layer>(number, unitCount, inputCount, patternCount, initRange));
    if (previous != nullptr) previous->next = layers_.back().get();
    return *layers_.back();
}

}  // namespace trelvox
