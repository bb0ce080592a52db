#include "kernel/vector_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "bit_patterns.h"
#include "platform/fp_environment.h"
#include "random_values.h"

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
