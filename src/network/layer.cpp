#include "network/layer.h"

#include "frame/array_size.h"
#include "kernel/vector_kernel.h"
#include "platform/random15.h"

namespace trelvox {

Layer::Layer(int32_t number, int32_t unitCount, int32_t inputCount, int32_t patternCount,
             double initRange)
    : WeightForms(unitCount, inputCount), number(number), patternCount(patternCount) {
    const std::size_t biased = weights.size();
    const std::size_t units = ArraySize(unitCount);
    gradient.resize(biased);
    activations.resize(units);
    sums.resize(units);
    input.resize(ArraySize(int64_t{inputCount} + 1));
    deltas.resize(units);
    gradientSumT.resize(biased);

    // One draw per weight in storage order, also when initRange is 0.
    for (double& w : weights) {
        const int r = DrawRandom15();
        w = ((r / 32767.0) * 2) * initRange - initRange;
    }
    Refresh();
}

// out and sums are written whole by the step, so they need no clearing.
void Layer::Forward(const double* x, double* out, const WeightForms& with,
                    bool readTransposed) {
    CopyVector(static_cast<uint64_t>(inputCount), input.data(), x);
    if (readTransposed) {
        WeightedSumsTransposed(UnitsHighInputsLow(static_cast<uint32_t>(unitCount),
                                                  static_cast<uint32_t>(inputCount)),
                               sums.data(), x, with.weightsT.data(), nullptr, 0);
    } else {
        with.Sums(x, sums.data());
    }
    FinishForward(out);
}

void Layer::ForwardOver(const double* x, double* out, const uint32_t* columns,
                        uint32_t columnCount, const WeightForms& with, bool readTransposed) {
    CopyVector(static_cast<uint64_t>(inputCount), input.data(), x);
    if (readTransposed) {
        WeightedSumsTransposed(UnitsHighInputsLow(static_cast<uint32_t>(unitCount),
                                                  static_cast<uint32_t>(inputCount)),
                               sums.data(), x, with.weightsT.data(), columns, columnCount);
    } else {
        with.SumsOver(x, columns, columnCount, sums.data());
    }
    FinishForward(out);
}

void Layer::FinishForward(double* out) {
    Activate(sums.data(), activations.data());
    CopyVector(activations.size(), out, activations.data());
}

void Layer::Update(double alpha, double lambda) {
    const double m = patternCount;
    for (std::size_t l = 0; l < weights.size(); ++l) {
        const double w = weights[l];
        const double step = alpha * gradient[l];
        const double decay = (w * lambda) / m;
        weights[l] = w - (decay + step);
    }
    Refresh();
}

}  // namespace trelvox
