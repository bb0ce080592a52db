// The column sums (WeightedSumsTransposed, DotAccumulateColumns) against the
// x87 routines they stand in for, bit for bit: sums built to sit on the
// rounding boundaries that the vector path must leave to the x87 unit, and
// random blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bit_patterns.h"
#include "kernel/vector_kernel.h"
#include "platform/fp_environment.h"

namespace trelvox {
namespace {

// One sum: the bias, then x * w for each term.
struct SumCase {
    std::string name;
    double bias;
    std::vector<std::pair<double, double>> terms;
};

// The sum in double-double, exact for these cases, rounded once: what the
// vector path would keep without its proof.
double RoundedOnce(const SumCase& c) {
    double hi = c.bias, lo = 0;
    for (const auto& [x, w] : c.terms) {
        const double ph = x * w, pl = std::fma(x, w, -ph);
        const double s = hi + ph, back = s - hi;
        lo += ((hi - (s - back)) + (ph - back)) + pl;
        hi = s;
    }
    return hi + lo;
}

// A full-precision x and a w whose exact product is 1 + 2^-53 (a midpoint
// between doubles) plus 0.3 to 0.95 of 2^-64: the product rounds to the
// midpoint in the extended format, and the bias of 0.75 * 2^-64 that follows
// is lost too, so the x87 sum ties down to 1 while the exact one rounds up.
// Only the products' share of the bound covers the gap.
std::pair<double, double> ProductNearMidpoint() {
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> value(1, 2);
    const long double midpoint = 1 + 0x1p-53L;
    for (;;) {
        const double x = value(random);
        const double w = static_cast<double>(midpoint / x);
        const double ph = x * w, pl = std::fma(x, w, -ph);
        const long double above = (static_cast<long double>(ph) - midpoint) + pl;
        if (above > 0.3L * 0x1p-64L && above < 0.95L * 0x1p-64L) return {x, w};
    }
}

std::vector<SumCase> BoundaryCases() {
    const double g = 0x1p-1074;  // the least subnormal
    const auto [px, pw] = ProductNearMidpoint();
    return {
        // Exact sum just above the midpoint 1 + 2^-53; the x87 sum lands on it.
        {"near tie", 1.0, {{1, 0x1p-53}, {1, 0x1p-70}}},
        // Exact sum on a midpoint, which ties down to the even 1 + 2^-51; the
        // x87 sum drifts one extended ulp above it.
        {"exact tie", 1 + 0x1p-51, {{1, 0x1p-53}, {1, 0x1.8p-64}, {1, -0x1.8p-65}, {1, -0x1.8p-65}}},
        {"product near tie", 0x1.8p-65, {{px, pw}}},
        // Partial sums of 2^60 and a result near 1: the bound must follow them.
        {"cancellation", 0x1p60, {{1, 1 + 0x1p-52 * 3}, {1, -0x1p60}}},
        // Exact sum just above 1 - 2^-54, x87 sum just below: r = 1, whose
        // lower neighbour is twice as near as the upper one.
        {"power of two", 1.0, {{1, -0x1p-54}, {1, -0x1.8p-65}, {1, 0x1.8p-66}, {1, 0x1.8p-66},
                                {1, 0x1.8p-66}}},
        // Products of 3 * 2^-1077 underflow to 0 in double but not in the
        // extended format; four of them carry the sum over a midpoint.
        {"underflowing products", 0x1.8p-1015, {{1, 63 * g}, {0x1p-537, 0x1.8p-539},
                                                 {0x1p-537, 0x1.8p-539}, {0x1p-537, 0x1.8p-539},
                                                 {0x1p-537, 0x1.8p-539}}},
        // A partial sum beyond the double range, a final one within it.
        {"overflowing partial sum", 0x1.8p1023, {{1.5, 0x1p1023}, {1, -0x1.fp1023}}},
        {"overflowing product", 1.0, {{0x1p600, 0x1p500}, {-0x1p600, 0x1p500}}},
    };
}

// The x87 routines on the block of a case repeated over units columns.
struct Block {
    Block(const SumCase& c, uint32_t units) : units(units), inputs(uint32_t(c.terms.size())) {
        for (const auto& term : c.terms) x.push_back(term.first);
        w.resize(std::size_t{units} * (inputs + 1));
        wT.resize(w.size());
        for (uint32_t i = 0; i < units; ++i) {
            for (uint32_t k = 0; k <= inputs; ++k) {
                const double value = k == 0 ? c.bias : c.terms[k - 1].second;
                w[i * (inputs + 1) + k] = value;
                wT[k * units + i] = value;
            }
        }
    }
    uint32_t units, inputs;
    std::vector<double> x, w, wT;
};

class ColumnSumsOnBoundaries : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ColumnSumsOnBoundaries, FallBackAndMatchTheX87Sums) {
    FloatingPointGuard guard;
    const uint32_t units = GetParam();
    for (const SumCase& c : BoundaryCases()) {
        const Block b(c, units);
        std::vector<double> expected(units), out(units, -1.0), listedOut(units, -1.0);
        WeightedSums(UnitsHighInputsLow(units, b.inputs), expected.data(), b.x.data(), b.w.data());
        // Each case is one that the double-double sum alone gets wrong.
        ASSERT_NE(Bits(expected[0]), Bits(RoundedOnce(c))) << c.name;

        const uint32_t fallbacks = WeightedSumsTransposed(UnitsHighInputsLow(units, b.inputs),
                                                          out.data(), b.x.data(), b.wT.data(),
                                                          nullptr, 0);
        std::vector<uint32_t> all(b.inputs);
        for (uint32_t k = 0; k < b.inputs; ++k) all[k] = k;
        WeightedSumsTransposed(UnitsHighInputsLow(units, b.inputs), listedOut.data(), b.x.data(),
                               b.wT.data(), all.data(), b.inputs);
        // The same terms as a dot product: p = (1, x), q = (bias, w) per column.
        std::vector<double> p = {1.0}, dot(units, 0.0), dotExpected(units, 0.0);
        p.insert(p.end(), b.x.begin(), b.x.end());
        const uint32_t dotFallbacks =
            DotAccumulateColumns(units, b.inputs + 1, p.data(), b.wT.data(), units, dot.data());
        DotAccumulateRows(units, b.inputs + 1, p.data(), b.w.data(), dotExpected.data());
        for (uint32_t i = 0; i < units; ++i) {
            EXPECT_EQ(Bits(out[i]), Bits(expected[i])) << c.name << ", unit " << i;
            EXPECT_EQ(Bits(listedOut[i]), Bits(expected[i])) << c.name << " listed, unit " << i;
            EXPECT_EQ(Bits(dot[i]), Bits(dotExpected[i])) << c.name << " as a dot, unit " << i;
        }
        if (VectorPathAvailable()) {
            EXPECT_EQ(fallbacks, units) << c.name;
            EXPECT_EQ(dotFallbacks, units) << c.name;
        }
    }
}

// One column, a full vector, two vectors and a partial one.
INSTANTIATE_TEST_SUITE_P(Widths, ColumnSumsOnBoundaries, ::testing::Values(1u, 4u, 11u));

std::vector<double> RandomInputs(std::mt19937_64& random, uint32_t n, int kind) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> x(n);
    for (double& v : x) {
        if (kind == 0) v = double(random() % 17) / 16;  // pixels, half of them 0
        if (kind == 0 && random() % 2 == 0) v = 0;
        if (kind == 1) v = unit(random);               // activations
        if (kind == 2) v = unit(random) - 0.5;         // deltas
    }
    return x;
}

TEST(ColumnSums, RandomBlocksMatchTheX87Routines) {
    FloatingPointGuard guard;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> weight(-1, 1);
    uint64_t sums = 0, fallbacks = 0;
    for (uint32_t units : {1u, 3u, 4u, 8u, 10u, 13u, 32u}) {
        for (uint32_t inputs : {0u, 1u, 5u, 64u, 257u}) {
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<double> w(std::size_t{units} * (inputs + 1)), wT(w.size());
                for (double& v : w) v = weight(random);
                for (uint32_t i = 0; i < units; ++i)
                    for (uint32_t k = 0; k <= inputs; ++k) wT[k * units + i] = w[i * (inputs + 1) + k];
                const std::vector<double> x = RandomInputs(random, inputs, kind);
                std::vector<uint32_t> nonzero;
                for (uint32_t k = 0; k < inputs; ++k)
                    if (x[k] != 0) nonzero.push_back(k);
                const uint64_t shape = UnitsHighInputsLow(units, inputs);

                std::vector<double> expected(units), out(units), expectedOver(units), over(units);
                WeightedSums(shape, expected.data(), x.data(), w.data());
                uint32_t forwardFallbacks =
                    WeightedSumsTransposed(shape, out.data(), x.data(), wT.data(), nullptr, 0);
                WeightedSumsOver(shape, expectedOver.data(), x.data(), w.data(), nonzero.data(),
                                 uint32_t(nonzero.size()));
                forwardFallbacks += WeightedSumsTransposed(shape, over.data(), x.data(), wT.data(),
                                                           nonzero.data(), uint32_t(nonzero.size()));
                // Sums of more than 128 terms all go to the x87 unit.
                if (inputs <= 128) {
                    fallbacks += forwardFallbacks;
                    sums += 2 * units;
                }
                // The hidden deltas' shape: the deltas of the units along each
                // column of w but the bias, into r that starts nonzero.
                const std::vector<double> d = RandomInputs(random, units, kind);
                std::vector<double> dot(inputs);
                for (double& v : dot) v = weight(random);
                std::vector<double> dotExpected = dot;
                DotAccumulateRows(inputs, units, d.data(), wT.data() + units, dotExpected.data());
                fallbacks += DotAccumulateColumns(inputs, units, d.data(), w.data() + 1, inputs + 1,
                                                  dot.data());
                sums += inputs;
                const std::string where = std::to_string(units) + "x" + std::to_string(inputs) +
                                          " kind " + std::to_string(kind);
                for (uint32_t i = 0; i < units; ++i) {
                    ASSERT_EQ(Bits(out[i]), Bits(expected[i])) << where << " unit " << i;
                    ASSERT_EQ(Bits(over[i]), Bits(expectedOver[i])) << where << " listed, unit " << i;
                }
                for (uint32_t j = 0; j < inputs; ++j) {
                    ASSERT_EQ(Bits(dot[j]), Bits(dotExpected[j])) << where << " dot, column " << j;
                }
            }
        }
    }
    // The vector path keeps most sums: a proof that gave up on all of them
    // would pass the comparisons above.
    if (VectorPathAvailable()) {
        EXPECT_LT(fallbacks * 10, sums) << fallbacks << " of " << sums;
    }
}

}  // namespace
}  // namespace trelvox
