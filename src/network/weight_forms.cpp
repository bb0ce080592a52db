/*
 * Sizes the four arrays of a layer, derives three of them from weights and runs the layer forward.
 * Code that changes weights must call Refresh, or RefreshUnits for the units it touched, before
 * the other three forms are read. The forward methods read weights alone, so they do not depend on
 * a refresh.
 */
#include "network/weight_forms.h"

#include <cmath>
#include <cstring>

#include "frame/array_size.h"
#include "kernel/vector_kernel.h"

namespace trelvox {

WeightForms::WeightForms(int32_t unitCount, int32_t inputCount)
    : unitCount(unitCount), inputCount(inputCount) {
    // The bias column is added in 64 bits, so an inputCount of INT32_MAX does not overflow in the
    // sum.
    const std::size_t biased = ArraySize(int64_t{inputCount} + 1, unitCount);
    const std::size_t unbiased = ArraySize(inputCount, unitCount);
    weights.resize(biased);
    weightsNoBias.resize(unbiased);
    weightsT.resize(biased);
    weightsNoBiasT.resize(unbiased);
}

// Pointers are formed from data() plus offsets, never by indexing, so that
// empty forms (no units or no inputs) stay defined.
void WeightForms::Refresh() { RefreshUnits(0, static_cast<uint32_t>(unitCount)); }

void WeightForms::RefreshUnits(uint32_t first, uint32_t end) {
    const std::size_t u = static_cast<std::size_t>(unitCount);
    const std::size_t n = static_cast<std::size_t>(inputCount);
    const double* w = weights.data();
    double* noBias = weightsNoBias.data();
    // The + 1 skips the bias: with n = 3, unit 2 copies from w + 9, just past its bias at w[8], to
    // noBias + 6.
    for (std::size_t i = first; i < end; ++i) CopyVector(n, noBias + i * n, w + i * (n + 1) + 1);
    double* t = weightsT.data();
    double* noBiasT = weightsNoBiasT.data();
    // Comes after the copies because noBiasT is filled from noBias. Each unit writes its own
    // column, so calls for disjoint ranges write disjoint elements.
    for (std::size_t i = first; i < end; ++i) {
        for (std::size_t j = 0; j <= n; ++j) t[j * u + i] = w[i * (n + 1) + j];
        for (std::size_t j = 0; j < n; ++j) noBiasT[j * u + i] = noBias[i * n + j];
    }
}

std::size_t WeightForms::StoredBytes() const {
    std::size_t bytes = 0;
    for (const CacheLineVector<double>* form : Forms()) bytes += form->size() * sizeof(double);
    return bytes;
}

void WeightForms::ReadFrom(const unsigned char* stored) {
    for (CacheLineVector<double>* form : Forms()) {
        const std::size_t bytes = form->size() * sizeof(double);
        // An empty form has no storage to copy into.
        if (bytes == 0) continue;
        // A byte copy lets stored have any alignment.
        std::memcpy(form->data(), stored, bytes);
        stored += bytes;
    }
}

void WeightForms::Sums(const double* x, double* sums) const {
    WeightedSums(UnitsHighInputsLow(static_cast<uint32_t>(unitCount),
                                    static_cast<uint32_t>(inputCount)),
                 sums, x, weights.data());
}

void WeightForms::SumsOver(const double* x, const uint32_t* columns, uint32_t columnCount,
                           double* sums) const {
    WeightedSumsOver(UnitsHighInputsLow(static_cast<uint32_t>(unitCount),
                                        static_cast<uint32_t>(inputCount)),
                     sums, x, weights.data(), columns, columnCount);
}

void WeightForms::Outputs(const double* x, double* out) const {
    Sums(x, out);
    // Works in place because each output depends on the sum at its own index alone.
    Activate(out, out);
}

void WeightForms::Activate(const double* sums, double* out) const {
    const std::size_t units = static_cast<std::size_t>(unitCount);
    // A sum of 0 gives 0.5. For a very negative sum exp overflows to infinity and the quotient
    // becomes 0, not NaN.
    for (std::size_t i = 0; i < units; ++i) out[i] = 1.0 / (std::exp(-sums[i]) + 1.0);
}

}  // namespace trelvox
