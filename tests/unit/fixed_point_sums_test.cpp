// The fixed-point forward sums (WeightedSumsTransposed with a weight split)
// against the x87 sums over the same listed inputs, bit for bit: the split's
// own bounds, sums built to sit on each boundary of the proof, and random
// blocks of pixel-like inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bit_patterns.h"
#include "fixed_point_fixtures.h"
#include "kernel/fixed_point_sums.h"
#include "kernel/vector_kernel.h"
#include "platform/fp_environment.h"

namespace trelvox {
namespace {

// Every weight w of unit i is Q N + wl exactly, N an integer of magnitude
// at most 2^24 and |wl| <= Q/2, Q a power of two of 2^-900 or more: the
// split that the proof starts from. Ties of w / Q, the largest N and tiny,
// subnormal and zero columns included.
TEST(WeightSplit, HighPartsAreMultiplesOfTheQuantumAndLowPartsAtMostHalfOfIt) {
    if (!VectorPathAvailable()) GTEST_SKIP() << "no AVX2 and FMA: no split";
    FloatingPointGuard guard;
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> value(-1, 1);
    const double q = 0x1p-24;  // the quantum of a column whose largest weight is below 1
    const std::vector<std::vector<double>> columns = {
        {0.75, 2.5 * q, 3.5 * q, -2.5 * q, 0.5 * q, -0.5 * q, (0x1p24 - 0.5) * q},
        {-(0x1p24 - 0.5) * q, 0x1p-60, -0x1p-1074, 0.0, -0.0},
        {0x1p-1060, 0x1.8p-1070, 0x1p-1074},  // subnormal: Q at its floor
        {0.0, 0.0, -0.0},                     // a zero column
        {0x1.fp1000, 1.0, -0x1p990, 0x1p-1000},
        {value(random), value(random) * 1e-8, value(random) * 1e-20, value(random)},
    };
    const auto units = static_cast<uint32_t>(columns.size());
    const uint32_t rows = 7;
    std::vector<double> wT(std::size_t{units} * rows, 0.0);
    for (uint32_t i = 0; i < units; ++i)
        for (uint32_t k = 0; k < columns[i].size(); ++k) wT[k * units + i] = columns[i][k];
    const SplitBlock b(units, rows - 1, wT);
    ASSERT_TRUE(b.split);
    for (uint32_t i = 0; i < units; ++i) {
        const double quantum = b.quanta[i];
        int exponent;
        EXPECT_EQ(std::frexp(quantum, &exponent), 0.5) << "unit " << i;
        EXPECT_GE(quantum, 0x1p-900) << "unit " << i;
        for (uint32_t k = 0; k < rows; ++k) {
            const double w = wT[k * units + i], n = b.Multiple(k, i), low = b.Low(k, i);
            const std::string where = "unit " + std::to_string(i) + ", row " + std::to_string(k);
            const double high = n * quantum;  // exact: a power-of-two scaling
            EXPECT_EQ(n, std::nearbyint(n)) << where;
            EXPECT_LE(std::fabs(n), 0x1p24) << where;
            EXPECT_LE(std::fabs(low), quantum / 2) << where;
            EXPECT_EQ(static_cast<long double>(high) + low, w) << where;
            EXPECT_EQ(w - high, low) << where;
        }
    }
    EXPECT_EQ(b.Multiple(6, 0), 0x1p24) << "the largest N, from a tie";
}

// A block whose rows lie further apart than its width (a weight block's
// columns past the bias, say) splits as the same rows packed: the gaps,
// NaNs here, are never read.
TEST(WeightSplit, RowsApartSplitAsTheSameRowsPacked) {
    if (!VectorPathAvailable()) GTEST_SKIP() << "no AVX2 and FMA: no split";
    struct Shape {
        uint32_t units, rows, gap;
    };
    const Shape shapes[] = {{1, 3, 1}, {4, 2, 1}, {5, 4, 3}, {8, 3, 1}, {13, 5, 2}};
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> value(-2, 2);
    for (const Shape& s : shapes) {
        const std::size_t stride = s.units + s.gap;
        std::vector<double> apart(stride * s.rows, NAN), packed(std::size_t{s.units} * s.rows);
        for (uint32_t k = 0; k < s.rows; ++k)
            for (uint32_t i = 0; i < s.units; ++i)
                packed[k * s.units + i] = apart[k * stride + i] = value(random) * std::exp2(-double(i));
        const uint64_t shape = UnitsHighInputsLow(s.units, s.rows - 1);
        std::vector<double> quanta(SplitQuantaSize(s.units)), parts(SplitPartsSize(s.units, s.rows - 1));
        std::vector<double> quantaApart = quanta, partsApart = parts;
        ASSERT_TRUE(SplitWeightUnits(shape, packed.data(), 0, s.units, quanta.data(), parts.data()));
        ASSERT_TRUE(SplitStridedWeightUnits(shape, apart.data(), stride, 0, s.units,
                                            quantaApart.data(), partsApart.data()))
            << s.units << " units, stride " << stride;
        for (std::size_t e = 0; e < quanta.size(); ++e)
            EXPECT_EQ(Bits(quantaApart[e]), Bits(quanta[e])) << s.units << " units, quantum " << e;
        for (std::size_t e = 0; e < parts.size(); ++e)
            EXPECT_EQ(Bits(partsApart[e]), Bits(parts[e])) << s.units << " units, part " << e;
    }
}

TEST(WeightSplit, RefusesWeightsThatAreNotFinite) {
    FloatingPointGuard guard;
    for (double bad : {INFINITY, -INFINITY, NAN}) {
        const SplitBlock b(2, 1, {0.5, 1.0, bad, 0.25});
        EXPECT_FALSE(b.split) << bad;
    }
}

std::vector<BoundaryCase> BoundaryCases() {
    const double q = 0x1p-24;
    const double g = 0x1p-1074;
    const double largest = 0x1.fffffffffffffp1023;
    // N = 2^24 - 1 of the quantum 2^-24, and a bias of 1.25 quanta, whose
    // low part Q/4 decides the rounding of high sums beyond 2^53 Q.
    const double oddWeight = 1 - q, oddBias = 1.25 * q;
    return {
        // The exact sum lies just above the midpoint 1 + 2^-53, the x87 sum
        // on it (ties to 1): only the x87 term u H of the bound covers it.
        {"near tie", 1.0, {{0.0625, 0x1p-49}, {0.0625, 0x1p-66}}, Path::kFallsBack},
        // The exact sum on a midpoint, which ties down; the x87 sum drifts
        // above it: |t| = h, which no bound may add to and keep.
        {"exact tie", 1 + 0x1p-51,
         {{1, 0x1p-53}, {1, 0x1.8p-64}, {1, -0x1.8p-65}, {1, -0x1.8p-65}}, Path::kFallsBack},
        // r = 1, whose lower neighbour is twice as near: the x87 sum ends
        // below 1 - 2^-54, the exact one above.
        {"power of two", 1.0,
         {{1, -0x1p-54}, {1, -0x1.8p-65}, {1, 0x1.8p-66}, {1, 0x1.8p-66}, {1, 0x1.8p-66}},
         Path::kFallsBack},
        // A partial sum of 2^16 and a result near 1: the x87 sum loses the
        // 2^-50 that the exact one keeps; H must count every partial sum.
        {"cancellation", 1 + 0x1p-50, {{0x1p16, 1}, {0x1p16, -1}}, Path::kFallsBack},
        // All listed weights far below Q/2, Q set by an input not listed: the
        // low sum's FMAs tie down where the x87 sum rounds up; only K covers it.
        {"low parts beside a large weight", 0x1.0000000000002p-40,
         {{1, 0x1p-93}, {1, 0x1p-100}}, Path::kFallsBack, 1.0},
        // The same with subnormal weights, Q at its floor 2^-900.
        {"subnormal weights", 0x1.0000000000002p-1020, {{1, 2 * g}, {1, g}}, Path::kFallsBack},
        // A partial sum beyond the double range, a final one within it: the
        // high sum runs in units of Q = 2^1000 and stays in range.
        {"overflowing partial sum", 0x1.8p1023, {{1.5, 0x1p1023}, {1, -0x1.fp1023}},
         Path::kEither},
        // The largest double as a weight: its high part, 2^24 quanta of
        // 2^1000, overflows in the split itself.
        {"huge weight", -largest, {{1, largest}, {1, 1.5}}, Path::kFallsBack},
        // (n + 1) (M/q) 2^24 = 2^53: the largest sum of N that fits, with the
        // weight (2^24 - 1/2) Q, a tie of the split: N = 2^24, wl = -Q/2.
        {"M/q at the limit", oddBias, {{0x1p28, (0x1p24 - 0.5) * q}}, Path::kEither},
        // M/q past it: the high sum, 2^53 + 2^43 - 2^29 - 2^19 + 1 quanta, ties
        // down to an even 2^54 grid, and the bias's Q/4 cannot lift it back.
        {"M/q past the limit", oddBias, {{0x1p29 + 0x1p19, oddWeight}}, Path::kNotTaken},
        // n at the limit for M/q = 2^24 (31), one past it (the test's margin:
        // still exact), and two past it, where the high sum ties down.
        {"n at the limit", oddBias, Repeated(31, 0x1p24, oddWeight), Path::kEither},
        {"n one past the limit", oddBias, Repeated(32, 0x1p24, oddWeight), Path::kNotTaken},
        {"n past the limit", oddBias, Repeated(33, 0x1p24, oddWeight), Path::kNotTaken},
        // An input of 2^-31, finer than the q = 2^-27 that M = 1 and n = 2
        // allow: its high product needs 55 bits, rounds up by 2^-55, and lifts
        // the sum over the midpoint that the exact sum stays below.
        {"input finer than q", 0.75, {{0x1p-31, oddWeight}, {1, 0x1.4p-54}}, Path::kNotTaken},
        // Products of 0 and a bias of 0: r = 0 fails, and the x87 unit gives +0.
        {"zero column", -0.0, {{0.0625, 0.0}, {1, -0.0}}, Path::kFallsBack},
        {"bias alone", 0.3, {}, Path::kKept},
        {"bias alone, subnormal", 3 * g, {}, Path::kFallsBack},
        {"bias alone, a power of two", 0.5, {}, Path::kFallsBack},
    };
}

class FixedPointSumsOnBoundaries : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FixedPointSumsOnBoundaries, MatchTheX87Sums) {
    FloatingPointGuard guard;
    const uint32_t units = GetParam();
    for (const BoundaryCase& c : BoundaryCases()) {
        const CaseBlock block = BlockOf(c, units);
        const uint32_t listed = block.listed, inputs = block.inputs;
        const std::vector<double>& x = block.x;
        const std::vector<double>& w = block.w;
        const std::vector<uint32_t>& columns = block.columns;
        const std::vector<double> wT = Transposed(units, inputs, w);
        const uint64_t shape = UnitsHighInputsLow(units, inputs);
        std::vector<double> expected(units), out(units, -1.0);
        WeightedSumsOver(shape, expected.data(), x.data(), w.data(), columns.data(), listed);

        const SplitBlock b(units, inputs, wT);
        ASSERT_EQ(b.split, VectorPathAvailable()) << c.name;
        const WeightSplit split = b.View();
        double most = 0;
        EXPECT_EQ(FixedPointFits(x.data(), inputs, listed, &most),
                  VectorPathAvailable() && c.path != Path::kNotTaken)
            << c.name;
        const uint32_t fallbacks = WeightedSumsTransposed(shape, out.data(), x.data(), wT.data(),
                                                          columns.data(), listed, &split);
        for (uint32_t i = 0; i < units; ++i)
            EXPECT_EQ(Bits(out[i]), Bits(expected[i])) << c.name << ", unit " << i;
        if (!VectorPathAvailable()) continue;
        ExpectFallbacksOfPath(c, units, fallbacks);
    }
}

// One unit, a full vector, two vectors and a partial one, beyond a vector group.
INSTANTIATE_TEST_SUITE_P(Widths, FixedPointSumsOnBoundaries, ::testing::Values(1u, 4u, 11u, 37u));

// Inputs that do not fit: more than 11 significant bits, not finite, not
// multiples of the least q the budget allows, or too many terms.
TEST(FixedPointFits, RefusesInputsOutsideTheProof) {
    if (!VectorPathAvailable()) GTEST_SKIP() << "no AVX2 and FMA: nothing fits";
    FloatingPointGuard guard;
    const std::vector<std::vector<double>> refused = {
        {0.5, 1.0 / 3},          // a full significand
        {0.5, 1 + 0x1p-11},      // 12 significant bits
        {0.25, INFINITY},
        {0.25, NAN},
        {0x1p-30, 1.0},          // M/q = 2^30
        {0x1p-1074, 1.0},        // subnormal
        {0.5, 0x1p28},           // (n + 1) M = 3 * 2^28 <= 2^29 q needs q = 2
        std::vector<double>(129, 0.5),
    };
    for (const std::vector<double>& x : refused) {
        double most = 0;
        EXPECT_FALSE(FixedPointFits(x.data(), uint32_t(x.size()), uint32_t(x.size()), &most))
            << x.size() << " inputs, x[1] = " << x[1];
    }
    // Pixels, zeros among them, and one input (the 5th, 0) not summed; a
    // tail of the vector loop.
    const std::vector<double> pixels = {0.0625, 0, -0.5, 1, 0.9375, 0};
    double most = 0;
    EXPECT_TRUE(FixedPointFits(pixels.data(), 6, 5, &most));
    EXPECT_EQ(most, 1.0);
    const std::vector<double> large = {0x1p28, 0, 0};  // (n + 1) M = 2^29, q = 1
    EXPECT_TRUE(FixedPointFits(large.data(), 3, 1, &most));
    EXPECT_EQ(most, 0x1p28);
}

// A caller that keeps its inputs passes the verdict FixedPointFits gave on
// them: the path then takes it for the test's, running where it says they
// fit (with the sums the test's own verdict gives) and not where it says
// they do not.
TEST(FixedPointSums, AVerdictPassedStandsForTheTest) {
    if (!VectorPathAvailable()) GTEST_SKIP() << "no AVX2 and FMA: the path never runs";
    FloatingPointGuard guard;
    const uint32_t units = 6, inputs = 5;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> weight(-1, 1);
    std::vector<double> w(std::size_t{units} * (inputs + 1));
    for (double& v : w) v = weight(random);
    const std::vector<double> wT = Transposed(units, inputs, w);
    const SplitBlock b(units, inputs, wT);
    ASSERT_TRUE(b.split);
    const std::vector<double> pixels = {0.25, 0, 0.8125, 1, 0.0625};
    const std::vector<uint32_t> columns = {0, 2, 3, 4};
    const ListedColumns rows{columns.data(), uint32_t(columns.size())};
    double most = 0;
    ASSERT_TRUE(FixedPointFits(pixels.data(), inputs, rows.count, &most));
    const auto sums = [&](double fit, std::vector<double>* out) {
        out->assign(units, -1.0);
        const ColumnBlock block{units, out->data(), wT.data(), pixels.data(),
                                wT.data() + units, units, false};
        uint32_t fallbacks = 0;
        return FixedPointColumnSums(block, rows, inputs, b.View(), &fallbacks, fit);
    };
    std::vector<double> tested, expected;
    ASSERT_TRUE(sums(kFitNotKnown, &expected));
    struct Case {
        const char* name;
        double fit;
        bool taken;
    };
    const Case cases[] = {
        {"the verdict that they fit, M", most, true},
        {"a verdict that they do not", kDoesNotFit, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sums(c.fit, &tested), c.taken) << c.name;
        for (uint32_t i = 0; i < units; ++i)
            EXPECT_EQ(Bits(tested[i]), Bits(c.taken ? expected[i] : -1.0)) << c.name << ", unit " << i;
    }
}

// Random blocks of pixel-like inputs (v/16, half of them 0, and the same
// plus 1/64, none 0) at several weight scales, against the x87 sums.
TEST(FixedPointSums, RandomBlocksMatchTheX87Sums) {
    FloatingPointGuard guard;
    std::mt19937_64 random(11);
    uint64_t sums = 0, fallbacks = 0;
    for (uint32_t units : {1u, 3u, 4u, 8u, 13u, 32u}) {
        for (uint32_t inputs : {1u, 5u, 30u, 64u}) {
            for (double scale : {0x1p-40, 0.1, 3.0, 0x1p40}) {
                for (bool dense : {false, true}) {
                    std::uniform_real_distribution<double> weight(-scale, scale);
                    std::vector<double> w(std::size_t{units} * (inputs + 1)), x(inputs);
                    for (double& v : w) v = weight(random);
                    const std::vector<double> wT = Transposed(units, inputs, w);
                    std::vector<uint32_t> columns;
                    for (uint32_t k = 0; k < inputs; ++k) {
                        x[k] = double(random() % 17) / 16;
                        if (!dense && random() % 2 == 0) x[k] = 0;
                        if (dense) x[k] += 1.0 / 64;
                        if (x[k] != 0) columns.push_back(k);
                    }
                    const uint64_t shape = UnitsHighInputsLow(units, inputs);
                    std::vector<double> expected(units), out(units);
                    WeightedSumsOver(shape, expected.data(), x.data(), w.data(), columns.data(),
                                     uint32_t(columns.size()));
                    const SplitBlock b(units, inputs, wT);
                    const WeightSplit split = b.View();
                    double most;
                    ASSERT_EQ(FixedPointFits(x.data(), inputs, uint32_t(columns.size()), &most),
                              VectorPathAvailable());
                    fallbacks += WeightedSumsTransposed(shape, out.data(), x.data(), wT.data(),
                                                        columns.data(), uint32_t(columns.size()),
                                                        &split);
                    sums += units;
                    for (uint32_t i = 0; i < units; ++i)
                        ASSERT_EQ(Bits(out[i]), Bits(expected[i]))
                            << units << "x" << inputs << " scale " << scale << " dense " << dense
                            << " unit " << i;
                }
            }
        }
    }
    // The path keeps most sums: a proof that gave up on all of them would
    // pass the comparisons above.
    if (VectorPathAvailable()) {
        EXPECT_LT(fallbacks * 10, sums) << fallbacks << " of " << sums;
    }
}

}  // namespace
}  // namespace trelvox
