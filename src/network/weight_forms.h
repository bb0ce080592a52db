// A layer's weights in the four forms that the passes and the model file
// use. Shapes, with U = unitCount and N = inputCount:
//   weights          U x (N+1), the bias weight first in every row
//   weightsNoBias    U x N, weights without the bias column
//   weightsT         (N+1) x U, the transpose of weights
//   weightsNoBiasT   N x U, the transpose of weightsNoBias
// The forms always agree: weights is set, Refresh derives the other three,
// and stored forms take all four whole. The backward pass reads
// rows of weightsT as columns of weights, the penalty reads weightsNoBias.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/cache_line_vector.h"

namespace trelvox {

class WeightForms {
public:
    WeightForms(int32_t unitCount, int32_t inputCount);

    // Derives weightsNoBias, weightsT and weightsNoBiasT from weights.
    void Refresh();
    // Refresh for the units first ... end - 1 alone: their rows of the
    // unbiased form and their columns of the transposed ones.
    void RefreshUnits(uint32_t first, uint32_t end);

    // The stored form is the four arrays in the order above, each as it lies
    // in memory: StoredBytes long.
    std::size_t StoredBytes() const;
    // sink.Write(data, size) receives the stored form in pieces.
    template <typename Sink>
    void WriteTo(Sink& sink) const {
        for (const CacheLineVector<double>* form : Forms())
            sink.Write(form->data(), form->size() * sizeof(double));
    }
    // Takes all four forms from StoredBytes bytes of the stored form.
    void ReadFrom(const unsigned char* stored);

    // sums[U] = weights . (1, x) over all N inputs, or over the inputs listed
    // in columns alone (see WeightedSumsOver).
    void Sums(const double* x, double* sums) const;
    void SumsOver(const double* x, const uint32_t* columns, uint32_t columnCount,
                  double* sums) const;
    // The units' outputs for x into out[U]; reads nothing but the weights.
    void Outputs(const double* x, double* out) const;
    // out[i] = 1 / (exp(-sums[i]) + 1) for i < U; out may be sums.
    void Activate(const double* sums, double* out) const;

    int32_t unitCount;
    int32_t inputCount;
    CacheLineVector<double> weights;
    CacheLineVector<double> weightsNoBias;
    CacheLineVector<double> weightsT;
    CacheLineVector<double> weightsNoBiasT;

private:
    // The four in their stored order.
    std::array<const CacheLineVector<double>*, 4> Forms() const {
        return {&weights, &weightsNoBias, &weightsT, &weightsNoBiasT};
    }
    std::array<CacheLineVector<double>*, 4> Forms() {
        return {&weights, &weightsNoBias, &weightsT, &weightsNoBiasT};
    }
};

}  // namespace trelvox
