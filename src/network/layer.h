// One fully connected layer of sigmoid units and the weights that feed it.
//
// Shapes, with U = unitCount and N = inputCount:
//   weights, gradientSum, gradient, gradientTerm  U x (N+1), bias first
//   weightsNoBias                                 U x N
//   weightsT                                      (N+1) x U
//   weightsNoBiasT                                N x U
//   activations, sums, deltas                     U
//   input                                         N+1 (first N used)
//
// The four weight forms always agree; the backward pass reads weightsT rows
// as the columns of weights and weightsNoBias for the penalty.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/log_sink.h"
#include "platform/cache_line_vector.h"

namespace trelvox {

class Layer {
public:
    Layer(int32_t number, int32_t unitCount, int32_t inputCount,
          int32_t patternCount, double initRange, Layer* previous,
          LogSink log);

    // out: room for U values, not overlapping x (N values). weightBlock:
    // a block equal to weights (by default weights itself).
    void Forward(const double* x, double* out, const double* weightBlock = nullptr);
    // The same, summing only the inputs listed in columns: for an input
    // whose other values are zero, with finite weights.
    void ForwardOver(const double* x, double* out, const uint32_t* columns,
                     uint32_t columnCount, const double* weightBlock = nullptr);
    void Update(double alpha, double lambda);
    void RebuildTransposes();
    // Fills weightsNoBias from weights, dropping the bias column.
    void RefreshWeightsNoBias();

private:
    void BeginForward(const double* x);
    void FinishForward(double* out);

public:

    int32_t number;
    int32_t unitCount;
    int32_t inputCount;
    int32_t patternCount;
    double initRange;
    LogSink log;

    CacheLineVector<double> weights;
    CacheLineVector<double> weightsNoBias;
    CacheLineVector<double> weightsT;
    CacheLineVector<double> weightsNoBiasT;
    CacheLineVector<double> activations;
    CacheLineVector<double> sums;
    CacheLineVector<double> input;
    CacheLineVector<double> deltas;
    CacheLineVector<double> gradientSum;
    CacheLineVector<double> gradient;
    CacheLineVector<double> gradientTerm;
    // Scratch of the backpropagation pass: gradientSum transposed,
    // (N+1) x U, so a pattern adds each input's column as one contiguous run.
    CacheLineVector<double> gradientSumT;

    Layer* previous;
    Layer* next = nullptr;
};

}  // namespace trelvox
