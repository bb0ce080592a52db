#include "network/first_layer_split.h"

#include "kernel/vector_kernel.h"

namespace trelvox {

const WeightSplit* FirstLayerSplit::Of(const Layer& layer) {
    const auto units = static_cast<uint32_t>(layer.unitCount);
    const auto inputs = static_cast<uint32_t>(layer.inputCount);
    quanta_.resize(SplitQuantaSize(units));
    parts_.resize(SplitPartsSize(units, inputs));
    if (!SplitWeights(UnitsHighInputsLow(units, inputs), layer.weightsT.data(), quanta_.data(),
                      parts_.data()))
        return nullptr;
    split_ = {quanta_.data(), parts_.data()};
    return &split_;
}

}  // namespace trelvox
