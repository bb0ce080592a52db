// What the tests of the fixed-point sums build: a transposed weight block
// and its split, and the cases of a boundary table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/fixed_point_sums.h"
#include "kernel/vector_kernel.h"

namespace trelvox {

struct SplitBlock {
    SplitBlock(uint32_t units, uint32_t inputs, std::vector<double> weightsT)
        : units(units), inputs(inputs), wT(std::move(weightsT)), quanta(SplitQuantaSize(units)),
          parts(SplitPartsSize(units, inputs)) {
        split = SplitWeights(UnitsHighInputsLow(units, inputs), wT.data(), quanta.data(),
                             parts.data());
    }
    // N and wl of weight i of row k (see fixed_point_sums.h).
    double Multiple(uint32_t k, uint32_t i) const {
        float n;
        std::memcpy(&n, reinterpret_cast<const unsigned char*>(parts.data() + k * SplitRowSize(units)) +
                            i * sizeof(float),
                    sizeof n);
        return n;
    }
    double Low(uint32_t k, uint32_t i) const {
        return parts[k * SplitRowSize(units) + SplitQuantaSize(units) / 2 + i];
    }
    WeightSplit View() const { return {quanta.data(), parts.data()}; }

    uint32_t units, inputs;
    std::vector<double> wT, quanta, parts;
    bool split;
};

// How a case's sums must come out of a fixed-point path where it runs (or
// that it does not run).
enum class Path { kKept, kFallsBack, kEither, kNotTaken };

// One sum: the bias, x * w for each listed term, and optionally one more
// input, not listed, whose weight only shapes the unit's quantum.
struct BoundaryCase {
    std::string name;
    double bias;
    std::vector<std::pair<double, double>> terms;
    Path path;
    double unlistedWeight = 0;
};

// What a path taken for case c on units units left to the x87 unit: every
// sum of a case that falls back, none of one that is kept.
inline void ExpectFallbacksOfPath(const BoundaryCase& c, uint32_t units, uint32_t fallbacks) {
    if (c.path == Path::kFallsBack) {
        EXPECT_EQ(fallbacks, units) << c.name;
    } else if (c.path == Path::kKept) {
        EXPECT_EQ(fallbacks, 0u) << c.name;
    }
}

// The transpose wT[N+1][U] of a weight block w[U][N+1].
inline std::vector<double> Transposed(uint32_t units, uint32_t inputs, const std::vector<double>& w) {
    std::vector<double> wT(w.size());
    for (uint32_t i = 0; i < units; ++i)
        for (uint32_t k = 0; k <= inputs; ++k) wT[k * units + i] = w[i * (inputs + 1) + k];
    return wT;
}

// A case's block for units units, every unit alike: the inputs (the
// listed terms, then the one not listed, 0), the weights w[units][inputs
// + 1] and the listed columns.
struct CaseBlock {
    uint32_t listed, inputs;
    std::vector<double> x, w;
    std::vector<uint32_t> columns;
};

inline CaseBlock BlockOf(const BoundaryCase& c, uint32_t units) {
    CaseBlock b;
    b.listed = static_cast<uint32_t>(c.terms.size());
    b.inputs = b.listed + 1;
    b.x.assign(b.inputs, 0.0);
    b.w.resize(std::size_t{units} * (b.inputs + 1));
    for (uint32_t k = 0; k < b.listed; ++k) {
        b.x[k] = c.terms[k].first;
        b.columns.push_back(k);
    }
    for (uint32_t i = 0; i < units; ++i)
        for (uint32_t k = 0; k <= b.inputs; ++k)
            b.w[i * (b.inputs + 1) + k] = k == 0 ? c.bias
                                        : k <= b.listed ? c.terms[k - 1].second
                                                        : c.unlistedWeight;
    return b;
}

// n terms of x * w after a bias.
inline std::vector<std::pair<double, double>> Repeated(uint32_t n, double x, double w) {
    return std::vector<std::pair<double, double>>(n, {x, w});
}

}  // namespace trelvox
