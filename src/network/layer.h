// One fully connected layer of sigmoid units: its parameters (the weight
// forms, the pattern count that divides its decay, the gradient of a step)
// and the scratch that a pass writes into it.
//
// Shapes, with U = unitCount and N = inputCount:
//   the weight forms        see weight_forms.h
//   gradient                U x (N+1), the shape of weights
//   gradientSumT            (N+1) x U, its transpose
//   activations, sums, deltas  U
//   input                   N+1 (first N used)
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

    // The forward step of a pass with the weights of with, a layer of this
    // shape: keeps x in input, the sums and the activations, and writes the
    // activations to out (room for U values, not overlapping x).
    // With readTransposed, the sums read with's weightsT, which the caller
    // knows to be the transpose of its weights: the same sums, faster.
    void Forward(const double* x, double* out, const WeightForms& with,
                 bool readTransposed = false);
    // The same, summing only the inputs listed in columns: for an input
    // whose other values are zero, with finite weights.
    void ForwardOver(const double* x, double* out, const uint32_t* columns,
                     uint32_t columnCount, const WeightForms& with, bool readTransposed = false);
    // One gradient-descent step with gradient, the decay divided by
    // patternCount; the forms are refreshed after it.
    void Update(double alpha, double lambda);

    int32_t number;
    int32_t patternCount;
    // The gradient of a step: a worker's pass sum, or in the network's own
    // layer the workers' sums averaged.
    CacheLineVector<double> gradient;

    // Scratch of a pass, holding the last pattern's values after it.
    CacheLineVector<double> activations;
    CacheLineVector<double> sums;
    CacheLineVector<double> input;
    CacheLineVector<double> deltas;
    // The gradient sum transposed, so that a pattern adds each input's
    // column as one contiguous run.
    CacheLineVector<double> gradientSumT;

    Layer* next = nullptr;  // the layer after, in the chain that owns both

private:
    void FinishForward(double* out);
};

}  // namespace trelvox
