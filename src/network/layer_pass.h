// A worker's buffers for one layer of its pass: the values of the current
// pattern and the gradient sum of the share. The weights are not here: the
// pass reads the network's, which no one writes while passes run.
//
// Shapes, with U = unitCount and N = inputCount:
//   activations, sums, deltas  U
//   gradientSumT               (N+1) x U, the gradient's transpose, so that
//                              a pattern adds each input's column as one
//                              contiguous run
#pragma once

#include <cstdint>

#include "kernel/vector_kernel.h"
#include "network/weight_forms.h"
#include "platform/cache_line_vector.h"

namespace trelvox {

class LayerPass {
public:
    // The buffers come from arena where it is not null (a worker's).
    LayerPass(int32_t unitCount, int32_t inputCount, LineArena* arena = nullptr);

    // The forward step with the weights of with, a layer of this shape:
    // keeps the sums and the activations, points input at x, and writes the
    // activations to out where it is not null (room for U values, not
    // overlapping x). Sums only the inputs listed in columns (all where
    // columns is null): for an input whose other values are zero, with
    // finite weights.
    // With readTransposed, the sums read with's weightsT, which the caller
    // knows to be the transpose of its weights: the same sums, faster.
    // split, where not null, is the split of with's weightsT, read with them
    // (the pass splits its inputs into splitInputs for them); fit, the
    // fixed-point sums' verdict on x where the caller knows it (see
    // WeightedSumsTransposed).
    void ForwardOver(const double* x, double* out, const uint32_t* columns,
                     uint32_t columnCount, const WeightForms& with, bool readTransposed = false,
                     const WeightSplit* split = nullptr, double fit = kFitNotKnown);

    int32_t unitCount;
    int32_t inputCount;
    CacheLineVector<double> activations;
    CacheLineVector<double> sums;
    // The last forward step's x, read where it lies: the caller keeps it
    // unchanged while the pattern's gradient terms read it.
    const double* input = nullptr;
    CacheLineVector<double> deltas;
    CacheLineVector<double> gradientSumT;
    CacheLineVector<double> splitInputs;  // 3 N
    // The deltas split for the back split's sums (LayerSplits::BackViews).
    CacheLineVector<double> deltaParts;  // 3 U

private:
    void FinishForward(double* out, const WeightForms& with);
};

}  // namespace trelvox
