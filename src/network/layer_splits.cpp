#include "network/layer_splits.h"

#include "kernel/vector_kernel.h"

namespace trelvox {

const WeightSplit* const* LayerSplits::Of(const LayerChain& chain) {
    Size(chain);
    for (std::size_t k = 0; k < chain.Size(); ++k)
        Record(k, SplitUnits(chain, k, 0, static_cast<uint32_t>(chain[k].unitCount)));
    return Views();
}

void LayerSplits::SizeSplit(Split& split, uint32_t units, uint32_t inputs) {
    split.quanta.resize(SplitQuantaSize(units));
    split.parts.resize(SplitPartsSize(units, inputs));
    split.view = {split.quanta.data(), split.parts.data()};
}

void LayerSplits::Size(const LayerChain& chain) {
    splits_.resize(chain.Size());
    backSplits_.resize(chain.Size());
    views_.resize(chain.Size());
    backViews_.resize(chain.Size());
    made_.assign(chain.Size(), 1);
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        const auto units = static_cast<uint32_t>(chain[k].unitCount);
        const auto inputs = static_cast<uint32_t>(chain[k].inputCount);
        SizeSplit(splits_[k], units, inputs);
        // The inputs are the lanes, the units and the row of zeros the rows.
        if (k > 0) SizeSplit(backSplits_[k], inputs, units);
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

const WeightSplit* const* LayerSplits::BackViews(const LayerChain& chain) {
    for (std::size_t k = 0; k < backSplits_.size(); ++k) {
        backViews_[k] = nullptr;
        const Layer& layer = chain[k];
        if (k == 0 || layer.unitCount == 0) continue;
        const auto units = static_cast<uint32_t>(layer.unitCount);
        const auto inputs = static_cast<uint32_t>(layer.inputCount);
        Split& split = backSplits_[k];
        double* zeros = split.parts.data();
        const std::size_t row = SplitRowSize(inputs);
        for (std::size_t e = 0; e < row; ++e) zeros[e] = 0;
        // Rows 1 ... units of the parts: the weights without their bias
        // column, read where they lie (a model file's weightsNoBias may not
        // agree with them), as a block of inputs lanes and units rows.
        if (SplitStridedWeightUnits(UnitsHighInputsLow(inputs, units - 1), layer.weights.data() + 1,
                                    std::size_t{inputs} + 1, 0, inputs, split.quanta.data(),
                                    zeros + row))
            backViews_[k] = &split.view;
    }
    return backViews_.data();
}

const WeightSplit* const* LayerSplits::Views() {
    for (std::size_t k = 0; k < splits_.size(); ++k)
        views_[k] = made_[k] ? &splits_[k].view : nullptr;
    return views_.data();
}

}  // namespace trelvox
