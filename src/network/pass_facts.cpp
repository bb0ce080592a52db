#include "network/pass_facts.h"

#include <cstring>

#include "kernel/vector_kernel.h"

namespace trelvox {

namespace {

bool TransposesAgree(const LayerChain& chain) {
    for (std::size_t c = 0; c < chain.Size(); ++c) {
        const Layer& layer = chain[c];
        const std::size_t units = static_cast<std::size_t>(layer.unitCount);
        const std::size_t width = static_cast<std::size_t>(layer.inputCount) + 1;
        for (std::size_t i = 0; i < units; ++i)
            for (std::size_t k = 0; k < width; ++k)
                if (std::memcmp(&layer.weights[i * width + k], &layer.weightsT[k * units + i],
                                sizeof(double)) != 0)
                    return false;
    }
    return true;
}

}  // namespace

PassFacts PassFacts::Of(const LayerChain& weights) {
    const bool firstLayerFinite =
        weights.Size() > 0 && AllFinite(weights[0].weights.size(), weights[0].weights.data());
    return {firstLayerFinite, TransposesAgree(weights), nullptr};
}

PassFacts PassFacts::Of(const LayerChain& weights, LayerSplits* splits) {
    PassFacts facts = Of(weights);
    if (splits != nullptr && facts.transposesAgree) {
        facts.splits = splits->Of(weights);
        facts.backSplits = splits->BackViews(weights);
    }
    return facts;
}

}  // namespace trelvox
