/*
 * Makes each layer's split of weightsT and hands out a table of pointers to them. Of runs the
 * pieces in the order they need: Size, SplitUnits, Record, Views. The table and the splits live in
 * this object, so the next Size can invalidate them.
 */
#include "network/layer_splits.h"

#include "kernel/vector_kernel.h"

namespace trelvox {

const WeightSplit* const* LayerSplits::Of(const LayerChain& chain) {
    Size(chain);
    for (std::size_t k = 0; k < chain.Size(); ++k)
        Record(k, SplitUnits(chain, k, 0, static_cast<uint32_t>(chain[k].unitCount)));
    return Views();
}

void LayerSplits::Size(const LayerChain& chain) {
    splits_.resize(chain.Size());
    views_.resize(chain.Size());
    // Starts at 1 because Record only ands results in: one false run keeps the layer at 0 until
    // the next Size.
    made_.assign(chain.Size(), 1);
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        const auto units = static_cast<uint32_t>(chain[k].unitCount);
        const auto inputs = static_cast<uint32_t>(chain[k].inputCount);
        Split& split = splits_[k];
        split.quanta.resize(SplitQuantaSize(units));
        split.parts.resize(SplitPartsSize(units, inputs));
        split.view = {split.quanta.data(), split.parts.data()};
    }
}

bool LayerSplits::SplitUnits(const LayerChain& chain, std::size_t k, uint32_t first,
                             uint32_t end) {
    const Layer& layer = chain[k];
    const auto units = static_cast<uint32_t>(layer.unitCount);
    const auto inputs = static_cast<uint32_t>(layer.inputCount);
    // The result is returned, not recorded here, since runs of one layer on different threads
    // would race on made_[k].
    return SplitWeightUnits(UnitsHighInputsLow(units, inputs), layer.weightsT.data(), first, end,
                            splits_[k].quanta.data(), splits_[k].parts.data());
}

const WeightSplit* const* LayerSplits::Views() {
    for (std::size_t k = 0; k < splits_.size(); ++k)
        views_[k] = made_[k] ? &splits_[k].view : nullptr;
    return views_.data();
}

}  // namespace trelvox
