#include "kernel/vector_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>
#include <random>
#include <tuple>
#include <vector>

#include "bit_patterns.h"
#include "platform/fp_environment.h"

namespace trelvox {
namespace {

const double kTwo53 = 9007199254740992.0;

// The floating-point modes a host may be running with when it calls in.
struct HostModes {
    const char* name;
    uint16_t x87Control;
    uint32_t mxcsr;
};

const HostModes kHostModes[] = {
    {"library default", 0x037F, 0x1F80},
    {"x87 53-bit precision (Windows default)", 0x027F, 0x1F80},
    {"x87 round toward zero", 0x0F7F, 0x1F80},
    {"x87 exceptions unmasked", 0x0360, 0x1F80},
    {"SSE flush-to-zero and denormals-are-zero", 0x037F, 0x9FC0},
    {"SSE round up", 0x037F, 0x5F80},
};

// Runs work under the library's guard with the host's modes set around it,
// and checks that the host gets its modes back.
void UnderHostModes(const HostModes& modes, const std::function<void()>& work) {
    const uint16_t x87 = ReadX87Control();
    const uint32_t mxcsr = ReadMxcsr();
    WriteX87Control(modes.x87Control);
    WriteMxcsr(modes.mxcsr);
    {
        FloatingPointGuard guard;
        work();
    }
    const uint16_t x87After = ReadX87Control();
    const uint32_t mxcsrAfter = ReadMxcsr() & ~0x3Fu;  // sticky flags aside
    WriteX87Control(x87);
    WriteMxcsr(mxcsr);
    EXPECT_EQ(x87After, modes.x87Control) << modes.name;
    EXPECT_EQ(mxcsrAfter, modes.mxcsr) << modes.name;
}

class KernelEdgeCases : public ::testing::TestWithParam<HostModes> {};

TEST_P(KernelEdgeCases, WeightedSumsKeepsBitsBeyondDouble) {
    UnderHostModes(GetParam(), [] {
        const double x[] = {1, 1};
        const double w[] = {kTwo53, 1, 1};
        double out = 0;
        WeightedSums(UnitsHighInputsLow(1, 2), &out, x, w);
        EXPECT_EQ(out, kTwo53 + 2);
    });
}

TEST_P(KernelEdgeCases, WeightedSumsReachesBeyondTheDoubleRange) {
    UnderHostModes(GetParam(), [] {
        const double x[] = {1e300, 1e300};
        const double w[] = {0, 1e10, -1e10};
        double out = -1;
        WeightedSums(UnitsHighInputsLow(1, 2), &out, x, w);
        EXPECT_EQ(Bits(out), Bits(0.0));
    });
}

TEST_P(KernelEdgeCases, DotAccumulateKeepsBitsBeyondDouble) {
    UnderHostModes(GetParam(), [] {
        const double p[] = {kTwo53, 1, 1};
        const double q[] = {1, 1, 1};
        double r = 0;
        DotAccumulate(3, p, q, &r);
        EXPECT_EQ(r, kTwo53 + 2);
    });
}

TEST_P(KernelEdgeCases, DotAccumulateOfNothingTurnsNegativeZeroPositive) {
    UnderHostModes(GetParam(), [] {
        double r = -0.0;
        DotAccumulate(0, nullptr, nullptr, &r);
        EXPECT_EQ(Bits(r), Bits(0.0));
    });
}

TEST_P(KernelEdgeCases, AddVectorRoundsTwice) {
    UnderHostModes(GetParam(), [] {
        double p[] = {1.0};
        const double q[] = {std::ldexp(1.0, -53) + std::ldexp(1.0, -105)};
        AddVector(1, p, q);
        EXPECT_EQ(p[0], 1.0);  // a single rounding would give the next double
    });
}

TEST_P(KernelEdgeCases, BiasedOuterCopiesTheDeltaAndMultiplies) {
    UnderHostModes(GetParam(), [] {
        const double d[] = {2, 3};
        const double x[] = {5};
        double dst[4] = {};
        BiasedOuter(InputsHighUnitsLow(1, 2), dst, x, d);
        EXPECT_EQ(std::vector<double>(dst, dst + 4), (std::vector<double>{2, 10, 3, 15}));
    });
}

TEST_P(KernelEdgeCases, SubnormalResultsSurviveFlushToZero) {
    UnderHostModes(GetParam(), [] {
        const double tiny = std::ldexp(1.0, -1070);
        double p[] = {tiny};
        const double q[] = {tiny};
        AddVector(1, p, q);
        EXPECT_EQ(p[0], std::ldexp(1.0, -1069));
        double r = 0;
        const double half[] = {0.5};
        DotAccumulate(1, p, half, &r);
        EXPECT_EQ(r, tiny);
    });
}

INSTANTIATE_TEST_SUITE_P(HostModes, KernelEdgeCases, ::testing::ValuesIn(kHostModes));

TEST(VectorKernel, FillVectorSpreadsTheFirstValue) {
    double zeros[] = {0, 5, 7};
    FillVector(3, zeros);
    EXPECT_EQ(std::vector<double>(zeros, zeros + 3), (std::vector<double>{0, 0, 0}));
    double fours[] = {4, 5, 7};
    FillVector(3, fours);
    EXPECT_EQ(std::vector<double>(fours, fours + 3), (std::vector<double>{4, 4, 4}));
    FillVector(0, nullptr);
}

// Straightforward extended-precision references, one row at a time.
void ReferenceWeightedSums(uint32_t u, uint32_t n, double* out, const double* x, const double* w) {
    for (uint32_t i = 0; i < u; ++i) {
        long double sum = 0;
        sum += w[i * (n + 1)];
        for (uint32_t k = 0; k < n; ++k) sum += static_cast<long double>(x[k]) * w[i * (n + 1) + k + 1];
        out[i] = static_cast<double>(sum);
    }
}

std::vector<double> RandomValues(std::mt19937_64& random, std::size_t n) {
    // Wide exponents make roundings differ between formats.
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<double> values(n);
    for (double& v : values) v = std::ldexp(mantissa(random), exponent(random));
    return values;
}

class KernelCrossCheck : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KernelCrossCheck, EveryRoutineMatchesTheReference) {
    const uint32_t size = GetParam();
    std::mt19937_64 random(size);
    FloatingPointGuard guard;
    for (uint32_t other : {1u, 2u, 3u, 5u, 7u, 64u, 257u}) {
        const uint32_t units = size, inputs = other;
        const auto x = RandomValues(random, inputs);
        const auto w = RandomValues(random, std::size_t{units} * (inputs + 1));
        std::vector<double> out(units), expected(units);
        WeightedSums(UnitsHighInputsLow(units, inputs), out.data(), x.data(), w.data());
        ReferenceWeightedSums(units, inputs, expected.data(), x.data(), w.data());
        for (uint32_t i = 0; i < units; ++i)
            ASSERT_EQ(Bits(out[i]), Bits(expected[i])) << units << "x" << inputs << " row " << i;

        const auto d = RandomValues(random, units);
        std::vector<double> block(w.size());
        BiasedOuter(InputsHighUnitsLow(inputs, units), block.data(), x.data(), d.data());
        for (uint32_t i = 0; i < units; ++i) {
            ASSERT_EQ(Bits(block[i * (inputs + 1)]), Bits(d[i]));
            for (uint32_t k = 0; k < inputs; ++k) {
                const volatile long double product = static_cast<long double>(d[i]) * x[k];
                ASSERT_EQ(Bits(block[i * (inputs + 1) + k + 1]), Bits(static_cast<double>(product)));
            }
        }
    }
    const auto p = RandomValues(random, size);
    const auto q = RandomValues(random, size);
    double r = 0.25;
    DotAccumulate(size, p.data(), q.data(), &r);
    long double sum = 0;
    for (uint32_t k = 0; k < size; ++k) sum += static_cast<long double>(p[k]) * q[k];
    sum += 0.25;
    EXPECT_EQ(Bits(r), Bits(static_cast<double>(sum)));

    // Several rows at once, each as its own DotAccumulate.
    const auto rowsOfQ = RandomValues(random, std::size_t{size} * 6);
    std::vector<double> many = RandomValues(random, 6), single = many;
    DotAccumulateRows(6, size, p.data(), rowsOfQ.data(), many.data());
    for (uint32_t row = 0; row < 6; ++row) {
        DotAccumulate(size, p.data(), rowsOfQ.data() + row * size, &single[row]);
        EXPECT_EQ(Bits(many[row]), Bits(single[row])) << "row " << row;
    }

    std::vector<double> added(p);
    AddVector(size, added.data(), q.data());
    std::vector<double> copied(size);
    CopyVector(size, copied.data(), added.data());
    for (uint32_t k = 0; k < size; ++k) {
        const volatile long double exact = static_cast<long double>(p[k]) + q[k];
        ASSERT_EQ(Bits(added[k]), Bits(static_cast<double>(exact)));
        ASSERT_EQ(Bits(copied[k]), Bits(added[k]));
    }
}

INSTANTIATE_TEST_SUITE_P(OddSizes, KernelCrossCheck,
                         ::testing::Values(1u, 2u, 3u, 5u, 7u, 64u, 257u));

}  // namespace
}  // namespace trelvox

namespace trelvox {
namespace {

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

// The nonzero inputs' list: every length's vector part and tail, the values
// that compare unequal to 0 (NaN, subnormals, infinities) and those that do
// not (-0), against the list the comparison gives one input at a time; no
// entry written past the slack the list may use.
TEST(ListNonzero, ListsExactlyTheInputsUnequalToZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> values = {0.0, -0.0, 1.0, nan, 0x1p-1074, -INFINITY, 0.5, -0.0, 0.0};
    std::mt19937_64 random(13);
    for (uint32_t n = 0; n <= 67; ++n) {
        for (int draw = 0; draw < 20; ++draw) {
            std::vector<double> x(n);
            for (double& v : x) v = values[random() % values.size()];
            std::vector<uint32_t> expected;
            for (uint32_t i = 0; i < n; ++i)
                if (x[i] != 0) expected.push_back(i);
            const uint32_t sentinel = 0xDEADBEEF;
            std::vector<uint32_t> columns(n + kListNonzeroSlack + 1, sentinel);
            const uint32_t count = ListNonzero(n, x.data(), columns.data());
            ASSERT_EQ(count, expected.size()) << n << " inputs, draw " << draw;
            EXPECT_EQ(std::vector<uint32_t>(columns.begin(), columns.begin() + count), expected)
                << n << " inputs, draw " << draw;
            EXPECT_EQ(columns[n + kListNonzeroSlack], sentinel) << n << " inputs, draw " << draw;
        }
    }
}

}  // namespace
}  // namespace trelvox
