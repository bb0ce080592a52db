// The fixed-point forward sums over inputs of any precision (a weight split
// and the inputs split pattern by pattern) against the x87 sums over the
// same inputs, bit for bit: sums built to sit on each boundary of the
// proof, the inputs the path refuses, and random blocks of the layers'
// kinds of inputs.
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
#include "fixed_point_fixtures.h"

namespace trelvox {
namespace {

// The sums of one block by the split-input path and by the x87 unit, over
// the inputs listed in columns (all where it is empty and all is set).
struct Outcome {
    std::vector<double> expected, out;
    uint32_t fallbacks = 0;
    bool taken = false;
};

Outcome SumBoth(uint32_t units, const std::vector<double>& x, const std::vector<double>& w,
                const std::vector<uint32_t>& columns, bool all) {
    const auto inputs = static_cast<uint32_t>(x.size());
    const std::vector<double> wT = Transposed(units, inputs, w);
    const uint64_t shape = UnitsHighInputsLow(units, inputs);
    Outcome o;
    o.expected.resize(units);
    o.out.assign(units, -1.0);
    const auto count = static_cast<uint32_t>(columns.size());
    if (all) {
        WeightedSums(shape, o.expected.data(), x.data(), w.data());
    } else {
        WeightedSumsOver(shape, o.expected.data(), x.data(), w.data(), columns.data(), count);
    }
    const SplitBlock b(units, inputs, wT);
    if (!b.split) return o;
    const WeightSplit split = b.View();
    std::vector<double> scratch(3 * std::size_t{inputs} + 3);
    const ColumnBlock block{units, o.out.data(), b.wT.data(), x.data(), b.wT.data() + units,
                            units, false};
    o.taken = all ? SplitInputColumnSums(block, AllColumns{inputs}, split, scratch.data(),
                                         &o.fallbacks)
                  : SplitInputColumnSums(block, ListedColumns{columns.data(), count}, split,
                                         scratch.data(), &o.fallbacks);
    return o;
}

// A first term that brings the sum to just below the midpoint 1 + 2^-53,
// then 64 products of inputs 2^-20, each 2^-64 (1 - 2^-20): each rounds
// away in the x87 sum, which stays below the midpoint, while the exact sum
// ends 13 2^-62 above it. Only the term u H, counting a rounding at every
// partial sum (about 2^-58 here), covers that, and only whole: the others
// add up to about 2^-60.
std::vector<std::pair<double, double>> DriftingSums() {
    std::vector<std::pair<double, double>> terms = {{1.0, 0x1.fd00010000000p-54}};
    for (const auto& t : Repeated(64, 0x1p-20, 0x1.ffffe00000000p-45)) terms.push_back(t);
    return terms;
}

std::vector<BoundaryCase> SplitBoundaryCases() {
    const double largest = 0x1.fffffffffffffp1023;
    // Products near +1 and -1 in turn, each rounded to 64 bits by almost
    // half an ulp the same way, and a last input of 2^-20 that puts the
    // exact sum 2^-60.3 above a midpoint: the x87 sum drifts 2^-59.9 below
    // it, while the partial sums alternate near 1 and 0, so that u H is
    // 2^-60.7. Only the term for the products' roundings covers the drift.
    const double w = 0x1.0000000278ddep+0;
    const std::vector<std::pair<double, double>> roundedProducts = {
        {0x1.00054f9c9a8b0p+0, w}, {0x1.0037ee174dfbap+0, -w}, {0x1.0022d6ad0996fp+0, w},
        {0x1.00384f8af6abap+0, -w}, {0x1.0030e2d2cb591p+0, w}, {0x1.0038a159fe451p+0, -w},
        {0x1.0023e9887ead6p+0, w}, {0x1.001a1f7440ca2p+0, -w}, {0x1.0025e17cd552bp+0, w},
        {0x1.0005268ddc6e9p+0, -w}, {0x1.000cc9b7c3297p+0, w}, {0x1.0012ff0ea9449p+0, -w},
        {0x1.000ceb6e5b78fp+0, w}, {0x1.000a616395b55p+0, -w}, {0x1.0039564a427e4p+0, w},
        {0x1.00002d8b2689fp+0, -w}, {0x1.002b61f87dbc6p+0, w}, {0x1p-20, -0x1.c0e886f34b12bp-35}};
    return {
        {"a partial sum's roundings drift past a midpoint", 1.0, DriftingSums(), Path::kFallsBack},
        {"products' roundings drift past a midpoint", 0.0, roundedProducts, Path::kFallsBack},
        // 1 + (2^-53 + 2^-105): the product rounds to 2^-53 in 64 bits and
        // the x87 sum ties to 1, the exact one rounds up.
        {"an inexact product at a tie", 1.0, {{1 + 0x1p-52, 0x1p-53}}, Path::kFallsBack},
        // As for inputs of few bits: the exact sum on a midpoint, the x87
        // sum drifting above it; the lower neighbour of 1 twice as near;
        // a partial sum of 2^16 that the x87 sum rounds and the exact keeps.
        {"exact tie", 1 + 0x1p-51,
         {{1, 0x1p-53}, {1, 0x1.8p-64}, {1, -0x1.8p-65}, {1, -0x1.8p-65}}, Path::kFallsBack},
        {"power of two", 1.0,
         {{1, -0x1p-54}, {1, -0x1.8p-65}, {1, 0x1.8p-66}, {1, 0x1.8p-66}, {1, 0x1.8p-66}},
         Path::kFallsBack},
        {"cancellation", 1 + 0x1p-50, {{0x1p16 + 0x1p-36, 1}, {0x1p16, -1}}, Path::kFallsBack},
        // Inputs far below q: their whole value is the low part.
        {"subnormal inputs", 0.3, {{0x1.8p-1073, 0.75}, {0x1p-1060, -0.5}}, Path::kKept},
        // Weights far below a large one not listed: all in the low parts,
        // where the bound keeps no sum.
        {"low parts beside a large weight", 0x1.0000000000002p-40,
         {{1 / 3.0, 0x1p-93}, {0.7, 0x1p-100}}, Path::kFallsBack, 1.0},
        {"overflowing partial sum", 0x1.8p1023, {{1.5, 0x1p1023}, {1, -0x1.fp1023}}, Path::kEither},
        {"huge weight", -largest, {{1 / 3.0, largest}, {1, 1.5}}, Path::kFallsBack},
        // (n + 1) M = 2^28: q = 1, the coarsest that keeps the high sum
        // exact; past it the path is not taken.
        {"(n + 1) M at the limit", 0.1, {{0x1p27 - 1 / 3.0, 0x1.5p-30}}, Path::kEither},
        {"(n + 1) M past the limit", 0.1, {{0x1p27 + 1, 0x1.5p-30}}, Path::kNotTaken},
        {"128 terms", 0.1, Repeated(128, 1 / 3.0, 0x1p-12), Path::kEither},
        {"129 terms", 0.1, Repeated(129, 1 / 3.0, 0x1p-12), Path::kNotTaken},
        {"an infinite input", 0.1, {{INFINITY, 0.5}}, Path::kNotTaken},
        {"a NaN input", 0.1, {{1.0, 0.5}, {NAN, 0.5}}, Path::kNotTaken},
        {"zero column", -0.0, {{1 / 3.0, 0.0}, {1, -0.0}}, Path::kFallsBack},
        {"bias alone", 0.3, {}, Path::kKept},
        {"bias alone, subnormal", 0x1.8p-1073, {}, Path::kFallsBack},
        {"bias alone, a power of two", 0.5, {}, Path::kFallsBack},
    };
}

class SplitInputSumsOnBoundaries : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SplitInputSumsOnBoundaries, MatchTheX87Sums) {
    FloatingPointGuard guard;
    const uint32_t units = GetParam();
    for (const BoundaryCase& c : SplitBoundaryCases()) {
        const CaseBlock block = BlockOf(c, units);
        const Outcome o = SumBoth(units, block.x, block.w, block.columns, false);
        if (!VectorPathAvailable()) {
            EXPECT_FALSE(o.taken) << c.name;
            continue;
        }
        EXPECT_EQ(o.taken, c.path != Path::kNotTaken) << c.name;
        if (!o.taken) continue;
        for (uint32_t i = 0; i < units; ++i)
            EXPECT_EQ(Bits(o.out[i]), Bits(o.expected[i])) << c.name << ", unit " << i;
        ExpectFallbacksOfPath(c, units, o.fallbacks);
    }
}

// One unit, a full vector, two vectors and a partial one, beyond a chunk.
INSTANTIATE_TEST_SUITE_P(Widths, SplitInputSumsOnBoundaries, ::testing::Values(1u, 4u, 10u, 67u));

// Random blocks of each kind of input the layers see, at several weight
// scales, against the x87 sums; the fraction the x87 unit took is printed
// for the notes.
TEST(SplitInputSums, RandomBlocksMatchTheX87Sums) {
    if (!VectorPathAvailable()) GTEST_SKIP() << "no AVX2 and FMA: the path is not taken";
    FloatingPointGuard guard;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    struct Kind {
        std::string name;
        double (*draw)(std::mt19937_64&);
        bool listZeros;  // list the nonzero inputs only, as the first layer does
    };
    const std::vector<Kind> kinds = {
        {"activations", [](std::mt19937_64& r) { return 1 / (1 + std::exp(-6 * (double(r() % 10000) / 5000 - 1))); }, false},
        {"signed full precision", [](std::mt19937_64& r) { return std::ldexp(double(r() >> 11), -51) - 2; }, false},
        {"sparse pixels k/255", [](std::mt19937_64& r) { return r() % 10 < 3 ? double(1 + r() % 255) / 255 : 0.0; }, true},
        {"tiny and huge", [](std::mt19937_64& r) { return std::ldexp(double(r() >> 11) * 0x1p-53, int(r() % 60) - 40); }, false},
    };
    for (const Kind& kind : kinds) {
        uint64_t sums = 0, fallbacks = 0;
        for (uint32_t units : {1u, 3u, 4u, 10u, 13u, 32u}) {
            for (uint32_t inputs : {1u, 5u, 33u, 64u, 128u}) {
                for (double scale : {0x1p-40, 0.1, 3.0, 0x1p40}) {
                    std::uniform_real_distribution<double> weight(-scale, scale);
                    std::vector<double> w(std::size_t{units} * (inputs + 1)), x(inputs);
                    for (double& v : w) v = weight(random);
                    std::vector<uint32_t> columns;
                    for (uint32_t k = 0; k < inputs; ++k) {
                        x[k] = kind.draw(random);
                        if (!kind.listZeros || x[k] != 0) columns.push_back(k);
                    }
                    const Outcome o = SumBoth(units, x, w, columns, !kind.listZeros);
                    ASSERT_TRUE(o.taken) << kind.name << ", " << units << "x" << inputs;
                    fallbacks += o.fallbacks;
                    sums += units;
                    for (uint32_t i = 0; i < units; ++i)
                        ASSERT_EQ(Bits(o.out[i]), Bits(o.expected[i]))
                            << kind.name << ", " << units << "x" << inputs << " scale " << scale
                            << " unit " << i;
                }
            }
        }
        std::printf("%s: %llu of %llu sums to the x87 unit\n", kind.name.c_str(),
                    static_cast<unsigned long long>(fallbacks), static_cast<unsigned long long>(sums));
        // A proof that gave up on every sum would pass the comparisons above.
        EXPECT_LT(fallbacks * 4, sums) << kind.name;
    }
}

}  // namespace
}  // namespace trelvox
