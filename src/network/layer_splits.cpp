#include "network/layer_splits.h"

#include "kernel/vector_kernel.h"

namespace trelvox {

const WeightSplit* const* LayerSplits::Of(const LayerChain& chain) {
    splits_.resize(chain.Size());
    views_.resize(chain.Size());
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        const Layer& layer = chain[k];
        Split& split = splits_[k];
        const auto units = static_cast<uint32_t>(layer.unitCount);
        const auto inputs = static_cast<uint32_t>(layer.inputCount);
        split.quanta.resize(SplitQuantaSize(units));
        split.parts.resize(SplitPartsSize(units, inputs));
        const bool made = SplitWeights(UnitsHighInputsLow(units, inputs), layer.weightsT.data(),
                                       split.quanta.data(), split.parts.data());
        split.view = {split.quanta.data(), split.parts.data()};
        views_[k] = made ? &split.view : nullptr;
    }
    return views_.data();
}

}  // namespace trelvox
