// One fully connected layer of sigmoid units of the network: its parameters
// (the weight forms, the pattern count that divides its decay) and the
// gradient of a step. A worker's buffers for the pass are in LayerPass.
//
// Shapes, with U = unitCount and N = inputCount:
//   the weight forms        see weight_forms.h
//   gradient                U x (N+1), the shape of weights
#pragma once

#include <cstdint>

#include "network/weight_forms.h"
#include "platform/cache_line_vector.h"

namespace trelvox {

class Layer : public WeightForms {
public:
    // Draws the initial weights, U(N+1) values in storage order.
    Layer(int32_t number, int32_t unitCount, int32_t inputCount, int32_t patternCount,
          double initRange);

    // One gradient-descent step with gradient, the decay divided by
    // patternCount; the forms are refreshed after it.
    void Update(double alpha, double lambda);
    // Update for the rows of the units first ... end - 1 alone: each weight
    // steps on its own, so the rows may step on different threads.
    void UpdateUnits(double alpha, double lambda, uint32_t first, uint32_t end);

    int32_t number;
    int32_t patternCount;
    // The gradient of a step: the workers' pass sums averaged.
    CacheLineVector<double> gradient;

    Layer* next = nullptr;  // the layer after, in the chain that owns both
};

// Draws what constructing a layer of this shape draws, and discards it.
void DrawLayerWeights(int32_t unitCount, int32_t inputCount);

}  // namespace trelvox
