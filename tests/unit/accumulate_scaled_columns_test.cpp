// AccumulateScaledColumns against the x87 rounding it stands in for, bit for
// bit: single products and sums built to sit on each boundary of the vector
// path's proofs (the double-rounding block [th, h) of sums and of products,
// its subnormal range, the bound on products, exact lanes, infinities and
// NaNs), each placed in every lane of a group; long random accumulations
// of the training pass's shapes; and blocks of every kind of value against
// BiasedOuter then AddVector, the two routines it fuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bit_patterns.h"
#include "kernel/vector_kernel.h"
#include "platform/fp_environment.h"
#include "random_values.h"

namespace trelvox {
namespace {

// sum + x * d as the x87 unit gives it: the product rounded to the 64-bit
// significand and then to double, the sum likewise.
double X87Accumulate(double sum, double x, double d) {
    const volatile long double product = static_cast<long double>(x) * d;
    const volatile double term = static_cast<double>(product);
    const volatile long double total = static_cast<long double>(sum) + term;
    return static_cast<double>(total);
}

// The same with each step rounded once, straight to double: what a vector
// lane would keep without its proof.
double RoundedOnce(double sum, double x, double d) {
    const volatile double term = x * d;
    return sum + term;
}

// An odd double of binade 2^q: the neighbour a tie goes to is then the other
// one, so landing on a midpoint shows.
double OddOfBinade(int q) { return std::ldexp(1 + 0x1p-52, q); }

// The lower end of the double-rounding block of binade 2^q: th = h - g/2 with
// h = 2^(q-53) half an ulp and g = 2^(q-63) the 64-bit spacing.
double BlockStart(int q) { return std::ldexp(0x1.ffcp0, q - 54); }

// Whether rounding each step twice (the x87 way) gives another result than
// rounding it once: what a case's construction must give, so that a proof
// accepting a lane it should not would show. NaNs are not compared (which
// NaN a double addition keeps depends on its operand order).
enum class Twice { kSame, kDiffers, kNaN };

// One lane: old + x * d.
struct LaneCase {
    std::string name;
    double old, x, d;
    Twice rounding;
};

// A sum old + d (x = 1, a short x) whose exact error is e.
LaneCase SumCase(std::string name, double s, double e, Twice rounding) {
    return {std::move(name), s, 1.0, e, rounding};
}

// Products (1 + 2^-20) * (1 + m 2^-52) * 2^scale, on a zero sum: the exact
// product is B 2^-52 + r 2^-72 (times 2^scale) with B = 2^52 + 2^32 + m +
// (m >> 20) and r = m mod 2^20, so r places its error: 2^19 - 2^8 is th, 2^19
// is h. The high part of m makes the double the product rounds to odd (B,
// or B + 1 where r is above 2^19).
LaneCase ProductCase(std::string name, uint64_t r, int scale, Twice rounding) {
    uint64_t m = (uint64_t{0x5A5A5} << 20) | r;
    const uint64_t b = (uint64_t{1} << 52) + (uint64_t{1} << 32) + m + (m >> 20);
    if ((b + (r > (1u << 19) ? 1 : 0)) % 2 == 0) m += uint64_t{1} << 20;
    return {std::move(name), 0.0, 1 + 0x1p-20, std::ldexp(1 + std::ldexp(double(m), -52), scale),
            rounding};
}

// A product in the subnormal range that rounds twice there: (1 + 2^-20) 2^-60
// times D 2^-1034 is (K + 1/2 - 2^-40) 2^-1074 for an odd K near 2^26, whose
// 64-bit spacing (2^-37 of 2^-1074) rounds it onto the midpoint K + 1/2, and
// the tie then goes to K + 1. That needs D (2^20 + 1) = K 2^40 + 2^39 - 1,
// which for K = 2^19 + 1 + j (2^20 + 1) (odd for even j) is D = K (2^20 - 1)
// + 2^19 + j, since 2^40 = (2^20 + 1)(2^20 - 1) + 1.
LaneCase SubnormalProductCase() {
    const uint64_t j = 64, k = (1u << 19) + 1 + j * ((1u << 20) + 1);
    const uint64_t d = k * ((1u << 20) - 1) + (1u << 19) + j;
    return {"subnormal product on its midpoint", 0.0, std::ldexp(1 + 0x1p-20, -60),
            std::ldexp(double(d), -1034), Twice::kDiffers};
}

std::vector<LaneCase> BoundaryCases() {
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    const double s = OddOfBinade(0), th = BlockStart(0), h = 0x1p-53;
    const double below = std::nextafter(th, 0.0), inside = std::nextafter(th, 1.0);
    std::vector<LaneCase> cases = {
        // The block of sums [th, h).
        SumCase("sum error th, the block's lower end", s, th, Twice::kDiffers),
        SumCase("sum error just inside the block", s, inside, Twice::kDiffers),
        SumCase("sum error just below th, 2^-11 ulp from the midpoint", s, below, Twice::kSame),
        SumCase("sum error just below h, the block's upper end", s, std::nextafter(h, 0.0), Twice::kDiffers),
        SumCase("sum error exactly half an ulp", s, h, Twice::kSame),
        SumCase("negative sum, error -th", -s, -th, Twice::kDiffers),
        SumCase("negative sum error th on a positive sum", s, -th, Twice::kDiffers),
        SumCase("negative sum, error exactly -h", -s, -h, Twice::kSame),
        // A power of two with the exact sum below it: the doubles there lie
        // twice as close, and every tie goes to the power of two.
        SumCase("power of two, error -2^-54 (the midpoint below)", 1.0, -0x1p-54, Twice::kSame),
        SumCase("power of two, error just above the midpoint below", 1.0,
                std::nextafter(-0x1p-54, 0.0), Twice::kSame),
        SumCase("power of two, error th above (the tie goes to it)", 1.0, th, Twice::kSame),
        // Exponent differences: 10 and 11 keep the exact sum within 64 bits;
        // at 12 the term's last bit reaches below the 64-bit spacing.
        SumCase("exponent difference 10", s, 0x1.fffffffffffffp-11, Twice::kSame),
        SumCase("exponent difference 11, nearest the midpoint", s,
                0x1p-11 + (h - 0x1p-63), Twice::kSame),
        SumCase("exponent difference 12, error th", s, 0x1p-12 + th, Twice::kDiffers),
        // Below 2^-968 th is subnormal: its block in the bit patterns of
        // multiples of 2^-1074, still aligned down to 2^-979, and below that
        // every lane rejected.
        SumCase("sum 2^-969, error th", OddOfBinade(-969), BlockStart(-969), Twice::kDiffers),
        SumCase("sum 2^-975, error th", OddOfBinade(-975), BlockStart(-975), Twice::kDiffers),
        SumCase("sum 2^-975, error just below th", OddOfBinade(-975),
                std::nextafter(BlockStart(-975), 0.0), Twice::kSame),
        SumCase("sum 2^-979, error th", OddOfBinade(-979), BlockStart(-979), Twice::kDiffers),
        SumCase("sum 2^-980, error th", OddOfBinade(-980), BlockStart(-980), Twice::kDiffers),
        SumCase("sum 2^-1000, error th", OddOfBinade(-1000), BlockStart(-1000), Twice::kDiffers),
        SumCase("sum 2^-1010, error th", OddOfBinade(-1010), BlockStart(-1010), Twice::kDiffers),
        SumCase("sum 2^-1000, exact", OddOfBinade(-1000), 0x1p-1010, Twice::kSame),
        SumCase("subnormal sum", 0x1p-1070, 0x1p-1074, Twice::kSame),
        SumCase("sum of zeros", 0.0, 0.0, Twice::kSame),
        SumCase("sum of negative zeros", -0.0, -0.0, Twice::kSame),
        SumCase("zero error on a power of two", 0.5, 0.5, Twice::kSame),
        // Infinities, overflow and NaNs go to the x87 unit.
        SumCase("infinite sum", inf, 1.0, Twice::kSame),
        SumCase("infinities of both signs", inf, -inf, Twice::kNaN),
        SumCase("overflowing sum", max, max, Twice::kSame),
        SumCase("sum rounding twice to infinity", max, std::ldexp(1.0, 970) - std::ldexp(1.0, 917),
                Twice::kDiffers),
        SumCase("NaN sum", FromBits(0x7FF8000000000123), 1.0, Twice::kNaN),
        SumCase("two NaNs", FromBits(0x7FF8000000000123), FromBits(0xFFF8000000000456), Twice::kNaN),
        {"NaN x", 1.0, FromBits(0x7FF8000000000001), 1.0, Twice::kNaN},
        {"infinite x on a zero d", 1.0, inf, 0.0, Twice::kNaN},
        // A full-precision x whose product is exact and lands in the sum's
        // block: the sums' proof on the full-precision path.
        {"full-precision x, exact product th on the sum", s, 0x1.ffc00004p0, 0x1p-54, Twice::kDiffers},
        // The block of products.
        ProductCase("product error th", (1u << 19) - (1u << 8), 0, Twice::kDiffers),
        ProductCase("product error just inside the block", (1u << 19) - (1u << 8) + 1, 0, Twice::kDiffers),
        ProductCase("product error just below th", (1u << 19) - (1u << 8) - 1, 0, Twice::kSame),
        ProductCase("product error just below h", (1u << 19) - 1, 0, Twice::kDiffers),
        ProductCase("product error exactly half an ulp", 1u << 19, 0, Twice::kSame),
        ProductCase("product error -th", (1u << 19) + (1u << 8), 0, Twice::kDiffers),
        ProductCase("exact product", 0, 0, Twice::kSame),
        // Products at the bound 2^-968 that keeps the FMA error exact and the
        // products' threshold normal; below it the column goes to the x87
        // unit, where the extended range still rounds twice.
        ProductCase("product 2^-967, error th", (1u << 19) - (1u << 8), -967, Twice::kDiffers),
        ProductCase("product 2^-968, error th", (1u << 19) - (1u << 8), -968, Twice::kDiffers),
        ProductCase("product 2^-969, error th", (1u << 19) - (1u << 8), -969, Twice::kDiffers),
        ProductCase("product 2^-1000, error th", (1u << 19) - (1u << 8), -1000, Twice::kDiffers),
        SubnormalProductCase(),
        {"zero d on a full-precision x", 0.0, 1 + 0x1p-20, 0.0, Twice::kSame},
        {"overflowing product", 1.0, 1 + 0x1p-20, max, Twice::kSame},
    };
    return cases;
}

TEST(AccumulateScaledColumns, BoundaryCasesAreWhatTheyClaim) {
    FloatingPointGuard guard;
    for (const LaneCase& c : BoundaryCases()) {
        if (c.rounding == Twice::kNaN) continue;
        const bool differs = Bits(X87Accumulate(c.old, c.x, c.d)) != Bits(RoundedOnce(c.old, c.x, c.d));
        EXPECT_EQ(differs, c.rounding == Twice::kDiffers) << c.name;
    }
}

// Each case at each unit of a column of units (a group of four, and groups
// followed by a tail of one to three units that the x87 unit takes), the
// other units plain, with the column listed or all columns taken.
TEST(AccumulateScaledColumns, BoundaryCasesGetTheX87Result) {
    if (!VectorPathAvailable()) GTEST_SKIP() << "no AVX2 and FMA: the x87 path alone runs";
    FloatingPointGuard guard;
    for (const LaneCase& c : BoundaryCases()) {
        for (uint32_t units : {4u, 5u, 6u, 7u, 8u}) {
            for (uint32_t at = 0; at < units; ++at) {
                for (bool listed : {false, true}) {
                    std::vector<double> d(units, 0.25), sum(units, 1.0);
                    d[at] = c.d;
                    sum[at] = c.old;
                    std::vector<double> expected(units);
                    for (uint32_t i = 0; i < units; ++i)
                        expected[i] = X87Accumulate(sum[i], c.x, d[i]);
                    const uint32_t column = 0;
                    AccumulateScaledColumns(units, sum.data(), d.data(), &c.x,
                                            listed ? &column : nullptr, 1);
                    for (uint32_t i = 0; i < units; ++i)
                        ASSERT_EQ(Bits(sum[i]), Bits(expected[i]))
                            << c.name << ", " << units << " units, case at unit " << at
                            << ", unit " << i << (listed ? ", listed" : "");
                }
            }
        }
    }
}

// A case in every lane at once: each group's decision rests on it alone.
TEST(AccumulateScaledColumns, BoundaryCasesInEveryLane) {
    FloatingPointGuard guard;
    for (const LaneCase& c : BoundaryCases()) {
        std::vector<double> d(8, c.d), sum(8, c.old);
        AccumulateScaledColumns(8, sum.data(), d.data(), &c.x, nullptr, 1);
        const double expected = X87Accumulate(c.old, c.x, c.d);
        for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(Bits(sum[i]), Bits(expected)) << c.name;
    }
}

// The training pass's shapes, pattern after pattern into the same sums:
// inputs of few significant bits over listed columns, full-precision inputs
// over all, deltas over many binades with either sign and some zero, against
// the x87 unit element by element.
struct AccumulationShape {
    const char* name;
    uint32_t units, inputs;
    bool listed;
};

TEST(AccumulateScaledColumns, LongAccumulationsMatchTheX87Unit) {
    FloatingPointGuard guard;
    const AccumulationShape shapes[] = {
        {"32 units over listed pixel inputs", 32, 64, true},
        {"10 units over full-precision inputs", 10, 32, false},
        {"7 units over listed pixel inputs", 7, 20, true},
        {"13 units over full-precision inputs", 13, 9, false},
        {"256 units over listed pixel inputs", 256, 16, true},
    };
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0, 1), binades(-12, 2);
    for (const AccumulationShape& shape : shapes) {
        std::vector<double> sum(std::size_t{shape.units} * shape.inputs, 0.0), expected = sum;
        for (int pattern = 0; pattern < 400; ++pattern) {
            std::vector<double> x(shape.inputs), d(shape.units);
            std::vector<uint32_t> columns;
            for (uint32_t k = 0; k < shape.inputs; ++k) {
                if (shape.listed) {
                    x[k] = unit(random) < 0.5 ? double(random() % 17) / 16 : 0;
                    if (x[k] != 0) columns.push_back(k);
                } else {
                    x[k] = 1 / (1 + std::exp(4 - 8 * unit(random)));
                }
            }
            for (double& v : d)
                v = random() % 16 == 0 ? 0.0
                                       : (random() % 2 == 0 ? 1 : -1) * std::exp2(binades(random));
            const uint32_t count = shape.listed ? uint32_t(columns.size()) : shape.inputs;
            AccumulateScaledColumns(shape.units, sum.data(), d.data(), x.data(),
                                    shape.listed ? columns.data() : nullptr, count);
            for (uint32_t c = 0; c < count; ++c) {
                const uint32_t k = shape.listed ? columns[c] : c;
                for (uint32_t i = 0; i < shape.units; ++i) {
                    double& e = expected[std::size_t{k} * shape.units + i];
                    e = X87Accumulate(e, x[k], d[i]);
                }
            }
            for (std::size_t j = 0; j < sum.size(); ++j)
                ASSERT_EQ(Bits(sum[j]), Bits(expected[j]))
                    << shape.name << ", pattern " << pattern << ", element " << j;
        }
    }
}

// Pairs (x, d) whose extended product rounds to another double than the
// plain double product, found by search: the cases the vector path must
// hand to the x87 unit.
std::vector<std::pair<double, double>> DoubleRoundingProducts(std::mt19937_64& random, int wanted) {
    std::vector<std::pair<double, double>> found;
    std::uniform_real_distribution<double> value(0.5, 1);
    while (static_cast<int>(found.size()) < wanted) {
        const double x = value(random), d = value(random);
        const volatile long double product = static_cast<long double>(x) * d;
        if (static_cast<double>(product) != x * d) found.push_back({x, d});
    }
    return found;
}

// For a given x, a factor d whose extended product rounds twice, or a factor
// d and a sum a to which the term of x * d adds with two roundings: the
// lanes of a whole vector that must fall back.
double DoubleRoundingFactor(std::mt19937_64& random, double x) {
    std::uniform_real_distribution<double> value(0.5, 1);
    for (;;) {
        const double d = value(random);
        const volatile long double product = static_cast<long double>(x) * d;
        if (static_cast<double>(product) != x * d) return d;
    }
}
std::pair<double, double> DoubleRoundingAddend(std::mt19937_64& random, double x) {
    std::uniform_real_distribution<double> factor(0.5, 1), mantissa(1, 2);
    for (;;) {
        const double d = factor(random);
        const double term = static_cast<double>(static_cast<long double>(x) * d);
        for (int shift = 12; shift <= 40; ++shift) {
            const double a = std::ldexp(mantissa(random), std::ilogb(term) + shift);
            const volatile long double sum = static_cast<long double>(a) + term;
            if (static_cast<double>(sum) != a + term) return {d, a};
        }
    }
}

// Pairs (a, b) whose extended sum rounds to another double than a + b.
std::vector<std::pair<double, double>> DoubleRoundingSums(std::mt19937_64& random, int wanted) {
    std::vector<std::pair<double, double>> found;
    std::uniform_real_distribution<double> value(1, 2);
    std::uniform_int_distribution<int> shift(12, 40);
    while (static_cast<int>(found.size()) < wanted) {
        const double a = value(random), b = std::ldexp(value(random), -shift(random));
        const volatile long double sum = static_cast<long double>(a) + b;
        if (static_cast<double>(sum) != a + b) found.push_back({a, b});
    }
    return found;
}

// One block of sums for AccumulateScaledColumns, in BiasedOuter's layout:
// units rows of the bias column and the inputs columns.
struct ScaledColumnsBlock {
    uint32_t units, inputs;
    std::vector<double> x, d, sum;
    double& Sum(uint32_t unit, uint32_t column) { return sum[unit * (inputs + 1) + column]; }
};

TEST(AccumulateScaledColumns, EqualsBiasedOuterThenAddVector) {
    FloatingPointGuard guard;
    std::mt19937_64 random(2);
    const auto hard = DoubleRoundingProducts(random, 40);
    const auto hardSums = DoubleRoundingSums(random, 40);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double special[] = {0.0, -0.0, 1.0, 0.5, -2.0, inf, -inf, nan, 1e-310, 0x1p-961,
                              0x1p-959, 0x1p1000, 1.7e308, -1.7e308, 1 + 0x1p-52};
    // A factor whose product with a 12-bit x rounds twice in the extended
    // format: 12 + 53 bits do not fit the 64-bit significand.
    const double twelveBitRounding = 0x1.e7d7001bcfae1p-1;

    // Random values with hard products, special values, sums that round
    // twice and inputs of few significant bits mixed in.
    const auto mix = [&](ScaledColumnsBlock& b) {
        for (double& v : b.x) {
            const auto pick = random() % 6;
            if (pick == 0) v = special[random() % std::size(special)];
            if (pick == 1) v = hard[random() % hard.size()].first;
            // Inputs of few significant bits, such as pixel intensities.
            if (pick == 2) v = double(random() % 17) / 16;
            if (pick == 3) v = std::ldexp(double(random() % 2048), int(random() % 80) - 40);
        }
        for (double& v : b.d) {
            const auto pick = random() % 6;
            if (pick == 0) v = special[random() % std::size(special)];
            if (pick == 1) v = hard[random() % hard.size()].second;
        }
        for (double& s : b.sum) {
            const auto pick = random() % 5;
            if (pick == 0) s = 1.0;
            if (pick == 1) s = special[random() % std::size(special)];
        }
    };
    // Column 0's x and d, on sums of 0 that the proof of the sum lets pass:
    // the product alone decides.
    const auto productOnZeros = [](ScaledColumnsBlock& b, double x, double d) {
        b.x[0] = x;
        for (uint32_t i = 0; i < b.units; ++i) {
            b.d[i] = d;
            b.Sum(i, 1) = 0.0;
        }
    };
    struct Scenario {
        const char* name;
        int repeats;  // each with fresh random values
        std::function<void(ScaledColumnsBlock&)> shape;
    };
    const Scenario scenarios[] = {
        {"mixed values", 17, [](ScaledColumnsBlock&) {}},
        {"term 2^-53 + 2^-105 on a sum of 1, which rounds twice", 1,
         [](ScaledColumnsBlock& b) {
             b.x[0] = 1.0;
             b.d[0] = std::ldexp(1.0, -53) + std::ldexp(1.0, -105);
             b.Sum(0, 1) = 1.0;
         }},
        {"a hard product in every lane", 1,
         [&](ScaledColumnsBlock& b) {
             for (uint32_t i = 0; i < b.units; ++i) b.d[i] = hard[i % hard.size()].second;
             b.x[0] = hard[0].first;
         }},
        {"a sum that rounds twice in every lane, x = 1 and 0.5", 1,
         [&](ScaledColumnsBlock& b) {
             for (uint32_t i = 0; i < b.units; ++i) {
                 const auto& pair = hardSums[i % hardSums.size()];
                 b.d[i] = pair.second;
                 for (uint32_t k = 0; k < b.inputs; ++k) {
                     b.x[k] = k % 2 == 0 ? 1.0 : 0.5;
                     b.Sum(i, k + 1) = pair.first * b.x[k];
                 }
             }
         }},
        {"full-precision x, every lane's product rounds twice", 1,
         [&](ScaledColumnsBlock& b) {
             b.x[0] = hard[0].first;
             for (uint32_t i = 0; i < b.units; ++i) b.d[i] = DoubleRoundingFactor(random, b.x[0]);
         }},
        {"full-precision x, every lane's sum rounds twice", 1,
         [&](ScaledColumnsBlock& b) {
             b.x[0] = hard[0].first;
             for (uint32_t i = 0; i < b.units; ++i)
                 std::tie(b.d[i], b.Sum(i, 1)) = DoubleRoundingAddend(random, b.x[0]);
         }},
        {"x in the subnormal range, every lane's product rounds twice", 1,
         [&](ScaledColumnsBlock& b) {
             b.x[0] = std::ldexp(hard[0].first, -1024);
             for (uint32_t i = 0; i < b.units; ++i) b.d[i] = DoubleRoundingFactor(random, b.x[0]);
         }},
        // The short-input path takes x of at most 11 significant bits, whose
        // products are exact in the extended format; one bit more and the
        // product may round twice.
        {"x of 11 significant bits, the most the short-input path takes", 1,
         [&](ScaledColumnsBlock& b) { productOnZeros(b, 0x1.ffcp-1, twelveBitRounding); }},
        {"x of 12 significant bits, whose product rounds twice", 1,
         [&](ScaledColumnsBlock& b) { productOnZeros(b, 0x1.dbep-1, twelveBitRounding); }},
    };
    for (const Scenario& scenario : scenarios) {
        for (uint32_t units : {1u, 3u, 4u, 9u, 64u}) {
            for (uint32_t inputs : {1u, 3u, 7u}) {
                for (int run = 0; run < 2 * scenario.repeats; ++run) {
                    const std::size_t block = std::size_t{units} * (inputs + 1);
                    ScaledColumnsBlock b{units, inputs, RandomValues(random, inputs),
                                         RandomValues(random, units), RandomValues(random, block)};
                    mix(b);
                    scenario.shape(b);
                    std::vector<double> expected = b.sum, term(block);
                    BiasedOuter(InputsHighUnitsLow(inputs, units), term.data(), b.x.data(),
                                b.d.data());
                    AddVector(block, expected.data(), term.data());
                    // The same block accumulated column by column, transposed.
                    std::vector<double> sumT(block);
                    for (uint32_t i = 0; i < units; ++i)
                        for (uint32_t k = 0; k <= inputs; ++k) sumT[k * units + i] = b.Sum(i, k);
                    AddVector(units, sumT.data(), b.d.data());
                    // Every other run lists the columns, in reverse order.
                    const bool listed = run % 2 == 1;
                    std::vector<uint32_t> columns(inputs);
                    for (uint32_t k = 0; k < inputs; ++k) columns[k] = inputs - 1 - k;
                    AccumulateScaledColumns(units, sumT.data() + units, b.d.data(), b.x.data(),
                                            listed ? columns.data() : nullptr, inputs);
                    for (uint32_t i = 0; i < units; ++i)
                        for (uint32_t k = 0; k <= inputs; ++k)
                            ASSERT_EQ(Bits(sumT[k * units + i]), Bits(expected[i * (inputs + 1) + k]))
                                << scenario.name << ", " << units << "x" << inputs << ", unit " << i
                                << " column " << k << (listed ? ", columns listed" : "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace trelvox
