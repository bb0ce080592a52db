// Throughput of the kernel routines on a 64-unit, 256-input layer, the
// straightforward one-row extended loop that WeightedSums must beat, the
// processor's limit for independent x87 multiply-adds, and the cost of the
// floating-point guard.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "comparison_report.h"
#include "digits_data.h"
#include "kernel/fixed_point_sums.h"
#include "kernel/vector_kernel.h"
#include "platform/cache_line_vector.h"
#include "network/trelvox.h"
#include "platform/fp_environment.h"
#include "trelvox.h"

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

// Runs one routine call per iteration in the library's floating-point mode;
// call returns the output it wrote, which is kept from the optimiser.
template <typename Call>
void TimeCalls(benchmark::State& state, Call call) {
    FloatingPointGuard guard;
    for (auto _ : state) benchmark::DoNotOptimize(call());
}

void BM_WeightedSums(benchmark::State& state) {
    Block b;
    TimeCalls(state, [&] {
        WeightedSums(UnitsHighInputsLow(kUnits, kInputs), b.out.data(), b.x.data(), b.w.data());
        return b.out.data();
    });
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_WeightedSums);

void BM_WeightedSumsOneRowBaseline(benchmark::State& state) {
    Block b;
    TimeCalls(state, [&] {
        OneRowWeightedSums(kUnits, kInputs, b.out.data(), b.x.data(), b.w.data());
        return b.out.data();
    });
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_WeightedSumsOneRowBaseline);

void BM_BiasedOuterAndAddVector(benchmark::State& state) {
    Block b;
    std::vector<double> term(b.w.size()), sum(b.w.size());
    TimeCalls(state, [&] {
        BiasedOuter(InputsHighUnitsLow(kInputs, kUnits), term.data(), b.x.data(), b.d.data());
        AddVector(sum.size(), sum.data(), term.data());
        return sum.data();
    });
    SetMacs(state, double(kUnits) * (kInputs + 1));
}
BENCHMARK(BM_BiasedOuterAndAddVector);

// The pass's fused form of the two: one column of 64 units per input, for
// inputs of full precision (AVX2 and FMA with the proof of the products and
// the sums) and of few significant bits (AVX2, the proof of the sums only);
// the x87 unit takes the groups of four the proof fails, and everything on
// a processor without AVX2 and FMA.
void BM_AccumulateScaledColumns(benchmark::State& state) {
    Block b;
    if (state.range(0) != 0)
        for (std::size_t k = 0; k < b.x.size(); ++k) b.x[k] = double(k % 17) / 16;
    std::vector<double> sum(b.w.size());
    TimeCalls(state, [&] {
        AccumulateScaledColumns(kUnits, sum.data(), b.d.data(), b.x.data(), nullptr, kInputs);
        return sum.data();
    });
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_AccumulateScaledColumns)->ArgName("short")->Arg(0)->Arg(1);

// The two gradient accumulations of one worker's digits pass, pattern after
// pattern: the hidden layer's 32 units over the pattern's nonzero inputs
// (about 30 of 64, each v/16 for a pixel v of 1 to 16), and the output
// layer's 10 units over all 32 hidden activations, of full precision. The
// deltas spread over several binades with either sign, as the pass's do, and
// the sums restart from zero every 1797 patterns, as each iteration's do.
struct TrainingShape {
    static constexpr int kPatterns = 256, kEpoch = 1797;
    TrainingShape(uint32_t units, uint32_t inputs, bool listed)
        : units(units), inputs(inputs), sum(std::size_t{units} * inputs) {
        std::mt19937_64 random(3);
        std::uniform_real_distribution<double> unit(0, 1), binades(-9, 0);
        for (int p = 0; p < kPatterns; ++p) {
            Pattern pattern;
            for (uint32_t k = 0; k < inputs; ++k) {
                if (listed) {
                    const int pixel = unit(random) < 0.47 ? 1 + int(random() % 16) : 0;
                    pattern.x.push_back(pixel / 16.0);
                    if (pixel != 0) pattern.columns.push_back(k);
                } else {
                    pattern.x.push_back(1 / (1 + std::exp(-6 * (unit(random) - 0.5))));
                }
            }
            for (uint32_t i = 0; i < units; ++i)
                pattern.d.push_back((random() % 2 == 0 ? 1 : -1) * std::exp2(binades(random)) *
                                    unit(random));
            patterns.push_back(std::move(pattern));
        }
    }
    // One pattern's call; every kEpoch calls the sums restart from zero.
    template <typename Accumulate>
    double* Next(Accumulate accumulate) {
        if (++calls % kEpoch == 0) std::fill(sum.begin(), sum.end(), 0.0);
        const Pattern& p = patterns[calls % kPatterns];
        accumulate(units, sum.data(), p.d.data(), p.x.data(),
                   p.columns.empty() ? nullptr : p.columns.data(),
                   p.columns.empty() ? inputs : static_cast<uint32_t>(p.columns.size()));
        return sum.data();
    }
    double ElementsPerCall() const {
        double listed = 0;
        for (const Pattern& p : patterns) listed += p.columns.empty() ? inputs : static_cast<double>(p.columns.size());
        return units * listed / kPatterns;
    }
    struct Pattern {
        std::vector<double> x, d;
        std::vector<uint32_t> columns;
    };
    uint32_t units, inputs;
    std::vector<Pattern> patterns;
    std::vector<double> sum;
    long calls = 0;
};

// What the same columns cost without the extended rounding: one AVX2
// double multiply and add per element (scalar for the last n % 4), the floor
// of any exact vector path.
__attribute__((target("avx2"))) void PlainScaledColumns(uint64_t n, double* rows, const double* d,
                                                        const double* x, const uint32_t* columns,
                                                        uint32_t count) {
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t k = columns != nullptr ? columns[c] : c;
        double* row = rows + std::size_t{k} * n;
        const __m256d scale = _mm256_set1_pd(x[k]);
        uint64_t i = 0;
        for (; i + 4 <= n; i += 4)
            _mm256_storeu_pd(row + i, _mm256_add_pd(_mm256_loadu_pd(row + i),
                                                    _mm256_mul_pd(scale, _mm256_loadu_pd(d + i))));
        for (; i < n; ++i) row[i] = row[i] + d[i] * x[k];
    }
}

template <void (*Accumulate)(uint64_t, double*, const double*, const double*, const uint32_t*,
                             uint32_t)>
void DigitsGradientColumns(benchmark::State& state) {
    const bool hidden = state.range(0) == 0;
    TrainingShape shape(hidden ? 32 : 10, hidden ? 64 : 32, hidden);
    TimeCalls(state, [&] { return shape.Next(Accumulate); });
    SetElements(state, shape.ElementsPerCall());
}
void BM_AccumulateScaledColumnsOnDigits(benchmark::State& state) {
    DigitsGradientColumns<AccumulateScaledColumns>(state);
}
BENCHMARK(BM_AccumulateScaledColumnsOnDigits)->ArgName("layer")->Arg(0)->Arg(1);
void BM_PlainScaledColumnsOnDigits(benchmark::State& state) {
    DigitsGradientColumns<PlainScaledColumns>(state);
}
BENCHMARK(BM_PlainScaledColumnsOnDigits)->ArgName("layer")->Arg(0)->Arg(1);

void BM_BiasedOuter(benchmark::State& state) {
    Block b;
    std::vector<double> term(b.w.size());
    TimeCalls(state, [&] {
        BiasedOuter(InputsHighUnitsLow(kInputs, kUnits), term.data(), b.x.data(), b.d.data());
        return term.data();
    });
    SetMacs(state, double(kUnits) * kInputs);
}
BENCHMARK(BM_BiasedOuter);

// The same sums from the transposed block, a unit per lane (AVX2 with the
// x87 unit for the sums it cannot prove), for 64 units over 64 or 256
// inputs of full precision or of few significant bits; "fallbacks" is the
// fraction of sums that went to the x87 unit (all of them beyond 128 terms).
void BM_WeightedSumsTransposed(benchmark::State& state) {
    const auto inputs = static_cast<uint32_t>(state.range(1));
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> x(inputs), wT(std::size_t{kUnits} * (inputs + 1)), out(kUnits);
    for (double& v : wT) v = value(random);
    for (std::size_t k = 0; k < x.size(); ++k)
        x[k] = state.range(0) != 0 ? double(k % 17) / 16 : value(random);
    const uint64_t shape = UnitsHighInputsLow(kUnits, inputs);
    CacheLineVector<double> quanta(SplitQuantaSize(kUnits)), parts(SplitPartsSize(kUnits, inputs));
    CacheLineVector<double> scratch(3 * std::size_t{inputs});
    SplitWeights(shape, wT.data(), quanta.data(), parts.data());
    const WeightSplit split{quanta.data(), parts.data()};
    const bool fixedPoint = state.range(2) != 0;
    uint64_t fallbacks = 0;
    TimeCalls(state, [&] {
        fallbacks += WeightedSumsTransposed(shape, out.data(), x.data(), wT.data(), nullptr, 0,
                                            fixedPoint ? &split : nullptr, scratch.data());
        return out.data();
    });
    SetMacs(state, double(kUnits) * inputs);
    state.counters["fallbacks"] = double(fallbacks) / (double(state.iterations()) * kUnits);
}
BENCHMARK(BM_WeightedSumsTransposed)
    ->ArgNames({"short", "inputs", "split"})
    ->ArgsProduct({{0, 1}, {64, 256}, {0, 1}});

// The digits' first layer, 64-32-10's: the weights of a network trained on
// the digits (dense: plus 1/64) for 0 or 200 iterations, trained once per
// program and kind of data.
const trelvox::Layer& DigitsFirstLayer(bool dense, bool trained) {
    static TxNetwork* networks[2][2] = {};
    TxNetwork*& network = networks[dense][trained];
    if (network == nullptr) {
        const std::vector<double> x = OffsetDigitsInputs(dense ? kDenseDigitsOffset : 0);
        int sizes[] = {32, DigitsData::kClasses};
        network = txCreate(DigitsData::kInputs, 3, DigitsData::kRows, 1, 0.1, sizes, 0, nullptr);
        txSetPatterns(network, x.data(), Digits().targets.data());
        if (trained) txLearn(network, 200, 0.5, 0, 0.001);
    }
    return network->chain[0];
}

// That layer over the nonzero inputs of each of the 1797 patterns (about 30
// of 64; dense:1, all 64), one call per pattern as the pass makes them, by
// way 0, the x87 unit (WeightedSumsOver), 1, the double-double sums, or 2,
// the fixed-point sums from the weights' split (made once, untimed), with
// the initial weights or (trained:1) those after 200 iterations.
// "fallbacks" is the fraction of sums that went to the x87 unit.
void BM_DigitsFirstLayerSums(benchmark::State& state) {
    const int way = static_cast<int>(state.range(0));
    const bool dense = state.range(1) != 0;
    const trelvox::Layer& layer = DigitsFirstLayer(dense, state.range(2) != 0);
    const auto units = static_cast<uint32_t>(layer.unitCount);
    const auto pixels = static_cast<uint32_t>(layer.inputCount);
    const std::vector<double> x = OffsetDigitsInputs(dense ? kDenseDigitsOffset : 0);
    std::vector<uint32_t> listed, starts = {0};
    for (int p = 0; p < DigitsData::kRows; ++p) {
        for (uint32_t k = 0; k < pixels; ++k)
            if (x[p * pixels + k] != 0) listed.push_back(k);
        starts.push_back(static_cast<uint32_t>(listed.size()));
    }
    std::vector<double> out(units);
    const uint64_t shape = UnitsHighInputsLow(units, pixels);
    CacheLineVector<double> quanta(SplitQuantaSize(units)), parts(SplitPartsSize(units, pixels));
    SplitWeights(shape, layer.weightsT.data(), quanta.data(), parts.data());
    const WeightSplit split{quanta.data(), parts.data()};
    uint64_t fallbacks = 0;
    TimeCalls(state, [&] {
        for (int p = 0; p < DigitsData::kRows; ++p) {
            const double* row = x.data() + p * pixels;
            const uint32_t* columns = listed.data() + starts[p];
            const uint32_t count = starts[p + 1] - starts[p];
            if (way == 0)
                WeightedSumsOver(shape, out.data(), row, layer.weights.data(), columns, count);
            else
                fallbacks += WeightedSumsTransposed(shape, out.data(), row, layer.weightsT.data(),
                                                    columns, count, way == 2 ? &split : nullptr);
        }
        return out.data();
    });
    SetMacs(state, double(units) * double(listed.size()));
    state.counters["fallbacks"] =
        double(fallbacks) / (double(state.iterations()) * units * DigitsData::kRows);
}
BENCHMARK(BM_DigitsFirstLayerSums)
    ->ArgNames({"way", "dense", "trained"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});

// The hidden deltas' sums: for each of 256 inputs, the 64 units' deltas
// along its column of the weight block.
void BM_DotAccumulateColumns(benchmark::State& state) {
    Block b;
    std::vector<double> r(kInputs);
    uint64_t fallbacks = 0;
    TimeCalls(state, [&] {
        fallbacks += DotAccumulateColumns(kInputs, kUnits, b.d.data(), b.w.data() + 1,
                                          kInputs + 1, r.data());
        return r.data();
    });
    SetMacs(state, double(kUnits) * kInputs);
    state.counters["fallbacks"] = double(fallbacks) / (double(state.iterations()) * kInputs);
}
BENCHMARK(BM_DotAccumulateColumns);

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
    TimeCalls(state, [&] {
        Routine(dst.size(), dst.data(), b.w.data());
        return dst.data();
    });
    SetElements(state, double(dst.size()));
}
BENCHMARK_TEMPLATE(BM_ElementRoutine, AddVector);
BENCHMARK_TEMPLATE(BM_ElementRoutine, CopyVector);

void BM_FillVector(benchmark::State& state) {
    std::vector<double> p(std::size_t{kUnits} * (kInputs + 1));
    TimeCalls(state, [&] {
        FillVector(p.size(), p.data());
        return p.data();
    });
    SetElements(state, double(p.size()));
}
BENCHMARK(BM_FillVector);

// The limit: independent x87 multiply-adds with nothing else in the way.
// Every exact multiply-add needs three x87 operations (copy the input on the
// stack, multiply by the weight from memory, add), the last of a column's
// rows only two; this hand-scheduled loop issues exactly those, for six
// accumulator chains over a block that stays in the L1 cache, so it shows the
// most the x87 unit can deliver, with no compiler schedule involved.
constexpr int kLimitChains = 6, kLimitLength = 64;

// acc[c] += x[k] * w[c * kLimitLength + k] for k = 0 .. kLimitLength - 1,
// repeated; the accumulators stay on the x87 stack throughout.
void X87MultiplyAddBlock(const double* x, const double* w, long repeats, Extended* acc) {
    const double* xk;
    const double* wk;
    long k;
    __asm__ volatile(
        "fldt 50(%[acc])\n\tfldt 40(%[acc])\n\tfldt 30(%[acc])\n\t"
        "fldt 20(%[acc])\n\tfldt 10(%[acc])\n\tfldt (%[acc])\n"
        "1:\n\t"
        "mov %[x], %[xk]\n\tmov %[w], %[wk]\n\tmov %[length], %[k]\n"
        "2:\n\t"
        "fldl (%[xk])\n\t"
        "fld %%st(0)\n\tfmull (%[wk])\n\tfaddp %%st, %%st(2)\n\t"
        "fld %%st(0)\n\tfmull 512(%[wk])\n\tfaddp %%st, %%st(3)\n\t"
        "fld %%st(0)\n\tfmull 1024(%[wk])\n\tfaddp %%st, %%st(4)\n\t"
        "fld %%st(0)\n\tfmull 1536(%[wk])\n\tfaddp %%st, %%st(5)\n\t"
        "fld %%st(0)\n\tfmull 2048(%[wk])\n\tfaddp %%st, %%st(6)\n\t"
        "fmull 2560(%[wk])\n\tfaddp %%st, %%st(6)\n\t"
        "add $8, %[xk]\n\tadd $8, %[wk]\n\tdec %[k]\n\tjnz 2b\n\t"
        "dec %[repeats]\n\tjnz 1b\n\t"
        "fstpt (%[acc])\n\tfstpt 10(%[acc])\n\tfstpt 20(%[acc])\n\t"
        "fstpt 30(%[acc])\n\tfstpt 40(%[acc])\n\tfstpt 50(%[acc])"
        : [xk] "=&r"(xk), [wk] "=&r"(wk), [k] "=&r"(k), [repeats] "+r"(repeats)
        : [x] "r"(x), [w] "r"(w), [acc] "r"(acc), [length] "i"(long{kLimitLength})
        : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

void BM_X87MultiplyAddLimit(benchmark::State& state) {
    constexpr int kRepeats = 64;
    static_assert(kLimitLength * sizeof(double) == 512, "the loop's row stride");
    std::vector<double> x(kLimitLength, 1.0000001), w(kLimitChains * kLimitLength, 0.9999999);
    // Packed 10-byte accumulators, as the loop addresses them.
    alignas(16) unsigned char acc[kLimitChains * 10] = {};
    FloatingPointGuard guard;
    for (auto _ : state) {
        X87MultiplyAddBlock(x.data(), w.data(), kRepeats, reinterpret_cast<Extended*>(acc));
        benchmark::DoNotOptimize(acc);
    }
    SetMacs(state, double(kLimitChains) * kLimitLength * kRepeats);
}
BENCHMARK(BM_X87MultiplyAddLimit);

// Whether the x87 multiplier and adder issue in parallel: seven independent
// register chains, 7 operations a pass, all additions or additions and
// multiplications interleaved. Equal rates mean they share one issue slot,
// and an exact multiply-add then costs two of its cycles.
#define TRELVOX_SEVEN_CHAINS(body)                                                    \
    __asm__ volatile("fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n" \
                     "1:\n\t" body "dec %[n]\n\tjnz 1b\n\t"                           \
                     "fninit"                                                          \
                     : [n] "+r"(passes)                                                \
                     :                                                                 \
                     : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)")

void X87AddsOnly(long passes) {
    TRELVOX_SEVEN_CHAINS(
        "fadd %%st, %%st(1)\n\tfadd %%st, %%st(2)\n\tfadd %%st, %%st(3)\n\t"
        "fadd %%st, %%st(4)\n\tfadd %%st, %%st(5)\n\tfadd %%st, %%st(6)\n\t"
        "fadd %%st, %%st(7)\n\t");
}

void X87AddsAndMultiplies(long passes) {
    TRELVOX_SEVEN_CHAINS(
        "fadd %%st, %%st(1)\n\tfmul %%st, %%st(2)\n\tfadd %%st, %%st(3)\n\t"
        "fmul %%st, %%st(4)\n\tfadd %%st, %%st(5)\n\tfmul %%st, %%st(6)\n\t"
        "fadd %%st, %%st(7)\n\t");
}
#undef TRELVOX_SEVEN_CHAINS

template <void (*Chains)(long)>
void BM_X87Issue(benchmark::State& state) {
    constexpr long kPasses = 4096;
    FloatingPointGuard guard;
    for (auto _ : state) Chains(kPasses);
    state.counters["ops/s"] =
        benchmark::Counter(7.0 * kPasses, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_TEMPLATE(BM_X87Issue, X87AddsOnly);
BENCHMARK_TEMPLATE(BM_X87Issue, X87AddsAndMultiplies);

void BM_FloatingPointGuard(benchmark::State& state) {
    for (auto _ : state) {
        FloatingPointGuard guard;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloatingPointGuard);

// The digits' first layer, a call per pattern: the fixed-point sums against
// the x87 unit and the double-double sums, with the initial weights and after
// 200 iterations.
std::vector<Comparison> FirstLayerComparisons() {
    std::vector<Comparison> comparisons;
    const auto run = [](int way, bool dense, bool trained) {
        return "BM_DigitsFirstLayerSums/way:" + std::to_string(way) + "/dense:" +
               std::to_string(int{dense}) + "/trained:" + std::to_string(int{trained});
    };
    for (bool dense : {false, true})
        for (bool trained : {false, true})
            for (int way : {0, 1})
                comparisons.push_back(
                    {run(2, dense, trained), run(way, dense, trained), 0,
                     std::string("layer 1, ") + (dense ? "dense digits, " : "digits, ") +
                         (trained ? "trained" : "initial") + ": fixed point over " +
                         (way == 0 ? "x87" : "double-double")});
    return comparisons;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Comparison> comparisons = {
        {"BM_WeightedSums", "BM_WeightedSumsOneRowBaseline", 2.5,
          "WeightedSums 64x256 over the one-row extended loop"},
         // The most any exact multi-row kernel can gain over the one-row loop
         // on this processor: the x87 limit over the one chain's latency.
         {"BM_X87MultiplyAddLimit", "BM_WeightedSumsOneRowBaseline", 0,
          "x87 limit over the one-row extended loop (the ceiling)"},
         // The fraction of the x87 limit each computing routine reaches.
         {"BM_WeightedSums", "BM_X87MultiplyAddLimit", 0.7, "WeightedSums, fraction of the x87 limit"},
         {"BM_BiasedOuterAndAddVector", "BM_X87MultiplyAddLimit", 0,
          "BiasedOuter + AddVector, fraction of the x87 limit"},
         {"BM_AccumulateScaledColumns/short:0", "BM_X87MultiplyAddLimit", 0,
          "AccumulateScaledColumns, full inputs, vs the x87 limit"},
         {"BM_AccumulateScaledColumns/short:1", "BM_X87MultiplyAddLimit", 0,
          "AccumulateScaledColumns, short inputs, vs the x87 limit"},
         {"BM_DotAccumulate", "BM_X87MultiplyAddLimit", 0, "DotAccumulate, fraction of the x87 limit"},
         // The digits pass's two shapes against the plain double loop.
         {"BM_AccumulateScaledColumnsOnDigits/layer:0",
          "BM_PlainScaledColumnsOnDigits/layer:0", 0,
          "gradient columns, 32 units x 30 short inputs, vs plain double"},
         {"BM_AccumulateScaledColumnsOnDigits/layer:1",
          "BM_PlainScaledColumnsOnDigits/layer:1", 0,
          "gradient columns, 10 units x 32 full inputs, vs plain double"},
         // The column sums against the x87 limit: what the vector path gains
         // after its fallbacks, which grow with the number of terms.
         {"BM_WeightedSumsTransposed/short:1/inputs:64/split:0", "BM_X87MultiplyAddLimit", 0,
          "column sums, 64 short inputs, over the x87 limit"},
         {"BM_WeightedSumsTransposed/short:0/inputs:64/split:0", "BM_X87MultiplyAddLimit", 0,
          "column sums, 64 full inputs, over the x87 limit"},
         {"BM_WeightedSumsTransposed/short:1/inputs:256/split:0", "BM_X87MultiplyAddLimit", 0,
          "column sums, 256 short inputs, over the x87 limit"},
         {"BM_WeightedSumsTransposed/short:0/inputs:256/split:0", "BM_X87MultiplyAddLimit", 0,
          "column sums, 256 full inputs, over the x87 limit"},
         // The same from the weights' split: fixed point for the short
         // inputs, the inputs split for the full ones.
         {"BM_WeightedSumsTransposed/short:1/inputs:64/split:1", "BM_X87MultiplyAddLimit", 0,
          "fixed-point sums, 64 short inputs, over the x87 limit"},
         {"BM_WeightedSumsTransposed/short:0/inputs:64/split:1", "BM_X87MultiplyAddLimit", 0,
          "split-input sums, 64 full inputs, over the x87 limit"},
         {"BM_WeightedSumsTransposed/short:0/inputs:256/split:1", "BM_X87MultiplyAddLimit", 0,
          "from the split, 256 full inputs (past 128 terms: x87), over the x87 limit"}};
    for (Comparison& c : FirstLayerComparisons()) comparisons.push_back(c);
    comparisons.push_back({"BM_DotAccumulateColumns", "BM_X87MultiplyAddLimit", 0,
                           "DotAccumulateColumns (64 terms), over the x87 limit"});
    // About 1x: multiplications and additions share one x87 issue slot.
    comparisons.push_back({"BM_X87Issue<X87AddsAndMultiplies>", "BM_X87Issue<X87AddsOnly>", 0,
                           "x87 adds and multiplies interleaved vs adds alone, ops/s"});
    return RunWithComparisons(argc, argv, comparisons);
}
