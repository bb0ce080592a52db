#include "network/layer.h"

#include <cmath>

#include "frame/array_size.h"
#include "kernel/vector_kernel.h"
#include "platform/random15.h"

namespace trelvox {

Layer::Layer(int32_t number, int32_t unitCount, int32_t inputCount,
             int32_t patternCount, double initRange, Layer* previous,
             LogSink log)
    : number(number),
      unitCount(unitCount),
      inputCount(inputCount),
      patternCount(patternCount),
      initRange(initRange),
      log(log),
      previous(previous) {
    const std::size_t biased = ArraySize(int64_t{inputCount} + 1, unitCount);
    const std::size_t unbiased = ArraySize(inputCount, unitCount);
    const std::size_t units = ArraySize(unitCount);
    weights.resize(biased);
    weightsNoBias.resize(unbiased);
    weightsT.resize(biased);
    weightsNoBiasT.resize(unbiased);
    activations.resize(units);
    sums.resize(units);
    input.resize(ArraySize(int64_t{inputCount} + 1));
    deltas.resize(units);
    gradientSum.resize(biased);
    gradient.resize(biased);
    gradientTerm.resize(biased);

    // One draw per weight in storage order, also when initRange is 0.
    for (double& w : weights) {
        const int r = DrawRandom15();
        w = ((r / 32767.0) * 2) * initRange - initRange;
    }
    RefreshWeightsNoBias();
    RebuildTransposes();
}

void Layer::RefreshWeightsNoBias() {
    const std::size_t n = static_cast<std::size_t>(inputCount);
    for (std::size_t i = 0; i < static_cast<std::size_t>(unitCount); ++i)
        CopyVector(n, &weightsNoBias[i * n], &weights[i * (n + 1) + 1]);
}

void Layer::RebuildTransposes() {
    const std::size_t u = static_cast<std::size_t>(unitCount);
    const std::size_t n = static_cast<std::size_t>(inputCount);
    for (std::size_t i = 0; i < u; ++i) {
        for (std::size_t j = 0; j <= n; ++j) weightsT[j * u + i] = weights[i * (n + 1) + j];
        for (std::size_t j = 0; j < n; ++j) weightsNoBiasT[j * u + i] = weightsNoBias[i * n + j];
    }
}

void Layer::Forward(const double* x, double* out, const double* weightBlock) {
    BeginForward(x);
    WeightedSums(UnitsHighInputsLow(static_cast<uint32_t>(unitCount),
                                    static_cast<uint32_t>(inputCount)),
                 sums.data(), x, weightBlock != nullptr ? weightBlock : weights.data());
    FinishForward(out);
}

void Layer::ForwardOver(const double* x, double* out, const uint32_t* columns,
                        uint32_t columnCount, const double* weightBlock) {
    BeginForward(x);
    WeightedSumsOver(UnitsHighInputsLow(static_cast<uint32_t>(unitCount),
                                        static_cast<uint32_t>(inputCount)),
                     sums.data(), x, weightBlock != nullptr ? weightBlock : weights.data(),
                     columns, columnCount);
    FinishForward(out);
}

// out and sums are written whole by the step, so they need no clearing.
void Layer::BeginForward(const double* x) {
    CopyVector(static_cast<uint64_t>(inputCount), input.data(), x);
}

void Layer::FinishForward(double* out) {
    const std::size_t units = static_cast<std::size_t>(unitCount);
    for (std::size_t i = 0; i < units; ++i)
        activations[i] = 1.0 / (std::exp(-sums[i]) + 1.0);
    CopyVector(units, out, activations.data());
}

void Layer::Update(double alpha, double lambda) {
    const double m = patternCount;
    for (std::size_t l = 0; l < weights.size(); ++l) {
        const double w = weights[l];
        const double step = alpha * gradient[l];
        const double decay = (w * lambda) / m;
        weights[l] = w - (decay + step);
    }
    RefreshWeightsNoBias();
    RebuildTransposes();
}

}  // namespace trelvox
