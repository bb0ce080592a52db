#include "network/layer_pass.h"

#include "frame/array_size.h"
#include "kernel/vector_kernel.h"

namespace trelvox {

LayerPass::LayerPass(int32_t unitCount, int32_t inputCount, LineArena* arena)
    : unitCount(unitCount),
      inputCount(inputCount),
      activations(CacheLineAllocator<double>(arena)),
      sums(CacheLineAllocator<double>(arena)),
      deltas(CacheLineAllocator<double>(arena)),
      gradientSumT(CacheLineAllocator<double>(arena)),
      splitInputs(CacheLineAllocator<double>(arena)),
      deltaParts(CacheLineAllocator<double>(arena)) {
    const std::size_t units = ArraySize(unitCount);
    activations.resize(units);
    sums.resize(units);
    deltas.resize(units);
    gradientSumT.resize(ArraySize(int64_t{inputCount} + 1, unitCount));
    splitInputs.resize(ArraySize(inputCount, 3));
    deltaParts.resize(ArraySize(unitCount, 3));
}

// out and sums are written whole by the step, so they need no clearing.
void LayerPass::ForwardOver(const double* x, double* out, const uint32_t* columns,
                            uint32_t columnCount, const WeightForms& with, bool readTransposed,
                            const WeightSplit* split, double fit) {
    input = x;
    if (readTransposed) {
        WeightedSumsTransposed(UnitsHighInputsLow(static_cast<uint32_t>(unitCount),
                                                  static_cast<uint32_t>(inputCount)),
                               sums.data(), x, with.weightsT.data(), columns, columnCount, split,
                               splitInputs.data(), fit);
    } else if (columns != nullptr) {
        with.SumsOver(x, columns, columnCount, sums.data());
    } else {
        with.Sums(x, sums.data());
    }
    FinishForward(out, with);
}

void LayerPass::FinishForward(double* out, const WeightForms& with) {
    with.Activate(sums.data(), activations.data());
    if (out != nullptr) CopyVector(activations.size(), out, activations.data());
}

}  // namespace trelvox
