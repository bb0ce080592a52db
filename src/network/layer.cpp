/*
 * Draws a layer's starting weights and steps them against its gradient, in both cases writing
 * weights first and refreshing the other forms last, since the passes read those too.
 */
#include "network/layer.h"

#include "frame/array_size.h"
#include "platform/random15.h"

namespace trelvox {

Layer::Layer(int32_t number, int32_t unitCount, int32_t inputCount, int32_t patternCount,
             double initRange)
    : WeightForms(unitCount, inputCount), number(number), patternCount(patternCount) {
    gradient.resize(weights.size());

    // One draw per weight in storage order, also when initRange is 0.
    for (double& w : weights) {
        const int r = DrawRandom15();
        // Spreads the draw over the range: r = 0 gives -initRange, r = 32767 gives +initRange.
        w = ((r / 32767.0) * 2) * initRange - initRange;
    }
    Refresh();
}

void Layer::Update(double alpha, double lambda) {
    UpdateUnits(alpha, lambda, 0, static_cast<uint32_t>(unitCount));
}

void Layer::UpdateUnits(double alpha, double lambda, uint32_t first, uint32_t end) {
    const double m = patternCount;
    const std::size_t width = static_cast<std::size_t>(inputCount) + 1;
    // With 3 inputs, first 2 and end 4, the width is 4 and l covers 8 to 15, bias column included,
    // so the bias decays too.
    for (std::size_t l = first * width; l < end * width; ++l) {
        const double w = weights[l];
        const double step = alpha * gradient[l];
        const double decay = (w * lambda) / m;
        weights[l] = w - (decay + step);
    }
    RefreshUnits(first, end);
}

void DrawLayerWeights(int32_t unitCount, int32_t inputCount) {
    const std::size_t count = ArraySize(int64_t{inputCount} + 1, unitCount);
    for (std::size_t k = 0; k < count; ++k) DrawRandom15();
}

}  // namespace trelvox
