// Throughput of the kernel routines on a 64-unit, 256-input layer, the
// straightforward one-row extended loop that WeightedSums must beat, the
// processor's limit for independent x87 multiply-adds, and the cost of the
// floating-point guard.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "comparison_report.h"
#include "kernel/vector_kernel.h"
#include "platform/fp_environment.h"

using namespace trelvox;

namespace {

constexpr uint32_t kUnits = 64, kInputs = 256;

struct Block {
    Block() : x(kInputs), w(std::size_t{kUnits} * (kInputs + 1)), out(kUnits), d(kUnits) {
        std::mt19937_64 random(1);
        std::uniform_real_distribution<double> value(-1, 1);
        for (double& v : x) v = value(random);
        for (double& v : w) v = value(random);
        for (double& v : d) v = value(random);
    }
    std::vector<double> x, w, out, d;
};

// The baseline: one row at a time, one dependent chain of additions.
void OneRowWeightedSums(uint32_t units, uint32_t inputs, double* out, const double* x,
                        const double* w) {
    for (uint32_t i = 0; i < units; ++i) {
        const double* row = w + std::size_t{i} * (inputs + 1);
        Extended sum = 0;
        sum += row[0];
        for (uint32_t k = 0; k < inputs; ++k) sum += static_cast<Extended>(x[k]) * row[k + 1];
        out[i] = static_cast<double>(sum);
    }
}

void SetElements(benchmark::State& state, double perIteration) {
    state.counters["elements/s"] = benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate);
}

void SetMacs(benchmark::State& state, double perIteration) {
    state.counters["MACs/s"] = benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WeightedSums(benchmark::State& state) {
    Block b;
    FloatingPointGuard guard;
    for (auto _ : state) {
        WeightedSums(UnitsHighInputsLow(kUnits, kInputs), b.out.data(), b.x.data(), b.w.data());
        benchmark::DoNotOptimize(b.out.data());
    }
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_WeightedSums);

void BM_WeightedSumsOneRowBaseline(benchmark::State& state) {
    Block b;
    FloatingPointGuard guard;
    for (auto _ : state) {
        OneRowWeightedSums(kUnits, kInputs, b.out.data(), b.x.data(), b.w.data());
        benchmark::DoNotOptimize(b.out.data());
    }
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_WeightedSumsOneRowBaseline);

void BM_BiasedOuterAndAddVector(benchmark::State& state) {
    Block b;
    std::vector<double> term(b.w.size()), sum(b.w.size());
    FloatingPointGuard guard;
    for (auto _ : state) {
        BiasedOuter(InputsHighUnitsLow(kInputs, kUnits), term.data(), b.x.data(), b.d.data());
        AddVector(sum.size(), sum.data(), term.data());
        benchmark::DoNotOptimize(sum.data());
    }
    SetMacs(state, double(kUnits) * (kInputs + 1));
}
BENCHMARK(BM_BiasedOuterAndAddVector);

// The pass's fused form of the two: one column of 64 units per input, for
// inputs of full precision (x87) and of few significant bits (AVX2).
void BM_AccumulateScaled(benchmark::State& state) {
    Block b;
    if (state.range(0) != 0)
        for (std::size_t k = 0; k < b.x.size(); ++k) b.x[k] = double(k % 17) / 16;
    std::vector<double> sum(b.w.size());
    FloatingPointGuard guard;
    for (auto _ : state) {
        for (uint32_t k = 0; k < kInputs; ++k)
            AccumulateScaled(kUnits, sum.data() + k * kUnits, b.d.data(), b.x[k]);
        benchmark::DoNotOptimize(sum.data());
    }
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_AccumulateScaled)->ArgName("short")->Arg(0)->Arg(1);

void BM_BiasedOuter(benchmark::State& state) {
    Block b;
    std::vector<double> term(b.w.size());
    FloatingPointGuard guard;
    for (auto _ : state) {
        BiasedOuter(InputsHighUnitsLow(kInputs, kUnits), term.data(), b.x.data(), b.d.data());
        benchmark::DoNotOptimize(term.data());
    }
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_BiasedOuter);

// The backward pass's use: one dot product of 64 per hidden unit.
void BM_DotAccumulate(benchmark::State& state) {
    Block b;
    FloatingPointGuard guard;
    for (auto _ : state) {
        for (uint32_t j = 0; j < kInputs; ++j) {
            double r = 0;
            DotAccumulate(kUnits, b.d.data(), b.w.data() + j * kUnits, &r);
            benchmark::DoNotOptimize(r);
        }
    }
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_DotAccumulate);

// The element-wise routines over one weight block.
template <void (*Routine)(uint64_t, double*, const double*)>
void BM_ElementRoutine(benchmark::State& state) {
    Block b;
    std::vector<double> dst(b.w.size());
    FloatingPointGuard guard;
    for (auto _ : state) {
        Routine(dst.size(), dst.data(), b.w.data());
        benchmark::DoNotOptimize(dst.data());
    }
    SetElements(state, double(dst.size()));
}
BENCHMARK_TEMPLATE(BM_ElementRoutine, AddVector);
BENCHMARK_TEMPLATE(BM_ElementRoutine, CopyVector);

void BM_FillVector(benchmark::State& state) {
    std::vector<double> p(std::size_t{kUnits} * (kInputs + 1));
    for (auto _ : state) {
        FillVector(p.size(), p.data());
        benchmark::DoNotOptimize(p.data());
    }
    SetElements(state, double(p.size()));
}
BENCHMARK(BM_FillVector);

// The limit: independent x87 multiply-adds with nothing else in the way.
// Every exact multiply-add needs at least three x87 operations (bring one
// operand onto the stack, multiply, add), so six accumulator chains over a
// block that stays in the L1 cache show the most the x87 unit can deliver.
void BM_X87MultiplyAddLimit(benchmark::State& state) {
    constexpr int kChains = 6, kLength = 64, kRepeats = 64;
    std::vector<double> x(kLength, 1.0000001), w(kChains * kLength, 0.9999999);
    FloatingPointGuard guard;
    for (auto _ : state) {
        Extended a[kChains] = {};
        for (int rep = 0; rep < kRepeats; ++rep) {
            for (int k = 0; k < kLength; ++k) {
                const Extended xk = x[k];
                for (int c = 0; c < kChains; ++c) a[c] += xk * w[c * kLength + k];
            }
            benchmark::ClobberMemory();
        }
        for (int c = 0; c < kChains; ++c) benchmark::DoNotOptimize(a[c]);
    }
    SetMacs(state, double(kChains) * kLength * kRepeats);
}
BENCHMARK(BM_X87MultiplyAddLimit);

void BM_FloatingPointGuard(benchmark::State& state) {
    for (auto _ : state) {
        FloatingPointGuard guard;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloatingPointGuard);

}  // namespace

int main(int argc, char** argv) {
    return RunWithComparisons(
        argc, argv,
        {{"BM_WeightedSums", "BM_WeightedSumsOneRowBaseline", 2.5,
          "WeightedSums 64x256 over the one-row extended loop"},
         // The fraction of the x87 limit each computing routine reaches.
         {"BM_WeightedSums", "BM_X87MultiplyAddLimit", 0.7, "WeightedSums, fraction of the x87 limit"},
         {"BM_BiasedOuterAndAddVector", "BM_X87MultiplyAddLimit", 0,
          "BiasedOuter + AddVector, fraction of the x87 limit"},
         {"BM_AccumulateScaled/short:0", "BM_X87MultiplyAddLimit", 0,
          "AccumulateScaled, full-precision inputs, vs the x87 limit"},
         {"BM_AccumulateScaled/short:1", "BM_X87MultiplyAddLimit", 0,
          "AccumulateScaled, short inputs (AVX2), vs the x87 limit"},
         {"BM_DotAccumulate", "BM_X87MultiplyAddLimit", 0, "DotAccumulate, fraction of the x87 limit"}});
}
