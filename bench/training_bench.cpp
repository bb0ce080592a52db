// Full-batch training iterations through the public interface on the
// digits (1797 patterns, 64-32-10):
//   - one-iteration calls with 1 to 15 workers (the speed-up curve);
//   - scaling at 8, 12 and 15 threads against three ceilings, all timed in
//     turn within each run: the same shares trained as independent
//     one-worker networks, a fork-join loop of latency-bound x87 arithmetic
//     and one of throughput-bound vector arithmetic;
//   - one-iteration calls against a long call, the first call of a new
//     network against its second, and one iteration beside a thread of this
//     program that keeps one processor busy, as another program would, by
//     the median and by the mean of many calls;
// a tiny network (2-3-1 on four patterns) where the fixed cost of an
// iteration shows; and recognition of one digit on the trained 64-32-10
// shape, from one thread and from four at once on the same network.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <immintrin.h>

#include <atomic>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "alternating_sides.h"
#include "comparison_report.h"
#include "digits_data.h"
#include "independent_shares.h"
#include "trelvox.h"
#include "warm_up.h"

namespace {

struct Network {
    Network(int inputs, std::vector<int> sizes, int patterns, int workers)
        : handle(txCreate(inputs, static_cast<int>(sizes.size()) + 1, patterns, workers, 0.1,
                          sizes.data(), 0, nullptr)) {}
    ~Network() { txDelete(handle); }
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;
    TxNetwork* handle;
};

struct DigitsNetwork : Network {
    explicit DigitsNetwork(int workers)
        : Network(DigitsData::kInputs, {32, DigitsData::kClasses}, DigitsData::kRows, workers) {
        txSetPatterns(handle, Digits().inputs.data(), Digits().targets.data());
    }
};

void SetIterations(benchmark::State& state, int perCall) {
    state.counters["iterations/s"] =
        benchmark::Counter(perCall, benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps one processor busy with arithmetic while it lives.
class BusyThread {
public:
    BusyThread()
        : thread_([this] {
              volatile double x = 1.0;
              while (!stop_.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
          }) {}
    ~BusyThread() {
        stop_ = true;
        thread_.join();
    }
    BusyThread(const BusyThread&) = delete;
    BusyThread& operator=(const BusyThread&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One iteration per call, for the speed-up curve.
void BM_DigitsIteration(benchmark::State& state) {
    DigitsNetwork n(static_cast<int>(state.range(0)));
    txLearn(n.handle, 1, 0.5, 0, 0.001);
    for (auto _ : state) benchmark::DoNotOptimize(txLearn(n.handle, 1, 0.5, 0, 0.001));
    SetIterations(state, 1);
}
BENCHMARK(BM_DigitsIteration)
    ->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(12)->Arg(14)->Arg(15)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void Iterate(TxNetwork* network, int iterations = 1) {
    benchmark::DoNotOptimize(txLearn(network, iterations, 0.5, 0, 0.001));
}

// Warms work up (warm_up.h) and then times kTimed runs of it, each a
// sample of the side.
constexpr int kTimed = 5;
template <typename Work>
void TimeWarm(AlternatingSides& sides, const std::string& side, Work&& work) {
    WarmUp(work);
    for (int r = 0; r < kTimed; ++r) sides.Time(side, work);
}

// As many equal shares of x87 arithmetic as threads, about one worker's
// digits iteration in all: four dependent multiply-add chains per share,
// bound by the x87 unit's latency.
void X87Shares(int threads) {
    constexpr long kTotal = 6'000'000;  // multiply-adds
    const long share = kTotal / threads;
    std::vector<double> results(static_cast<std::size_t>(threads));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int t = 0; t < threads; ++t) {
        long double a = 1, b = 1, c = 1, d = 1;
        const long double f = 0.999999999L;
        for (long k = 0; k < share; k += 4) {
            a = a * f + 1e-9L;
            b = b * f + 2e-9L;
            c = c * f + 3e-9L;
            d = d * f + 4e-9L;
        }
        results[static_cast<std::size_t>(t)] = static_cast<double>(a + b + c + d);
    }
    benchmark::DoNotOptimize(results.data());
}

// The same with throughput-bound arithmetic: ten independent chains of
// 4-lane multiply-adds per share, which keep the vector units as busy as the
// training kernels do. A processor whose core the host shares with another
// guest's thread runs these slower; the latency-bound x87 chains barely see it.
__attribute__((target("avx2,fma"))) void VectorShares(int threads) {
    constexpr long kTotal = 1'500'000;  // steps of ten 4-lane multiply-adds
    const long share = kTotal / threads;
    std::vector<double> results(static_cast<std::size_t>(threads));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int t = 0; t < threads; ++t) {
        __m256d chains[10];
        for (int c = 0; c < 10; ++c) chains[c] = _mm256_set1_pd(c);
        const __m256d f = _mm256_set1_pd(0.999999999), add = _mm256_set1_pd(1e-9);
        for (long k = 0; k < share; ++k)
            for (__m256d& chain : chains) chain = _mm256_fmadd_pd(chain, f, add);
        __m256d sum = chains[0];
        for (int c = 1; c < 10; ++c) sum = _mm256_add_pd(sum, chains[c]);
        results[static_cast<std::size_t>(t)] = _mm256_cvtsd_f64(sum);
    }
    benchmark::DoNotOptimize(results.data());
}

// Scaling with as many workers as threads, every side timed in turn:
//   workers     one iteration of the network with that many workers
//   one         one iteration of a one-worker network
//   shares      the same shares as independent one-worker networks on as
//               many threads: the passes without the gather, the step and the
//               library's threads, the most this work gets from the machine
//   x87, x87 1  the x87 ceiling on as many threads and on one
//   vector, vector 1  the throughput-bound ceiling likewise
void BM_Scaling(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    DigitsNetwork parallel(threads), single(1);
    IndependentShares shares(threads);
    AlternatingSides sides;
    const bool vectors = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    for (auto _ : state) {
        TimeWarm(sides, "workers", [&] { Iterate(parallel.handle); });
        TimeWarm(sides, "one", [&] { Iterate(single.handle); });
        TimeWarm(sides, "shares", [&] { shares.Iterate(); });
        TimeWarm(sides, "x87", [&] { X87Shares(threads); });
        TimeWarm(sides, "x87 1", [] { X87Shares(1); });
        if (vectors) {
            TimeWarm(sides, "vector", [&] { VectorShares(threads); });
            TimeWarm(sides, "vector 1", [] { VectorShares(1); });
        }
    }
    sides.Report(state);
}
BENCHMARK(BM_Scaling)->ArgName("threads")->Arg(8)->Arg(12)->Arg(15)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

constexpr int kLongCall = 40;

// With 15 workers: 40 one-iteration calls against one 40-iteration call.
void BM_ShortCalls(benchmark::State& state) {
    DigitsNetwork n(15);
    Iterate(n.handle);
    AlternatingSides sides;
    for (auto _ : state) {
        sides.Time("one-iteration calls", [&] { for (int i = 0; i < kLongCall; ++i) Iterate(n.handle); },
                   kLongCall);
        sides.Time("long call", [&] { Iterate(n.handle, kLongCall); }, kLongCall);
    }
    sides.Report(state);
}
BENCHMARK(BM_ShortCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

// With 8 workers: the first 40-iteration call of a network just built
// (building untimed) against its second.
void BM_FirstCall(benchmark::State& state) {
    AlternatingSides sides;
    for (auto _ : state) {
        DigitsNetwork n(8);
        sides.Time("first call", [&] { Iterate(n.handle, kLongCall); }, kLongCall);
        sides.Time("later call", [&] { Iterate(n.handle, kLongCall); }, kLongCall);
    }
    sides.Report(state);
}
BENCHMARK(BM_FirstCall)->Unit(benchmark::kMillisecond)->UseRealTime();

// One iteration with 15 workers on a quiet machine, and with 15 and 14
// beside a busy thread of this program, standing for another program.
void BM_BusyMachine(benchmark::State& state) {
    DigitsNetwork fifteen(15), fourteen(14);
    AlternatingSides sides;
    for (auto _ : state) {
        TimeWarm(sides, "quiet 15", [&] { Iterate(fifteen.handle); });
        {
            BusyThread busy;
            TimeWarm(sides, "busy 15", [&] { Iterate(fifteen.handle); });
            TimeWarm(sides, "busy 14", [&] { Iterate(fourteen.handle); });
        }
    }
    sides.Report(state);
}
BENCHMARK(BM_BusyMachine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Beside a busy thread, what a caller waits for is every call's time: a
// median hides the calls in which a worker lost its processor while it held
// a share and the others could only wait. 15 and 14 workers take turns of
// 100 one-iteration calls, each turn after 50 untimed ones (the threads of a
// network that slept while the other ran wake where they last ran, the busy
// thread's processor among them: without these, 14 workers spent 15% of
// their time in stalls, 1 to 4% with); "ms busy N" is the side's mean call,
// "stalled N" the share of its time spent in calls over twice its median.
void BM_BusyCalls(benchmark::State& state) {
    constexpr int kTurns = 20, kCallsPerTurn = 100, kSettlingCalls = 50;
    DigitsNetwork fifteen(15), fourteen(14);
    AlternatingSides sides;
    BusyThread busy;
    for (auto _ : state) {
        for (TxNetwork* network : {fifteen.handle, fourteen.handle})
            for (int i = 0; i < 2 * kCallsPerTurn; ++i) Iterate(network);
        for (int turn = 0; turn < kTurns; ++turn)
            for (const DigitsNetwork* side : {&fifteen, &fourteen}) {
                const std::string name = side == &fifteen ? "15" : "14";
                for (int i = 0; i < kSettlingCalls; ++i) Iterate(side->handle);
                for (int i = 0; i < kCallsPerTurn; ++i)
                    sides.Time(name, [&] { Iterate(side->handle); });
            }
    }
    for (const std::string workers : {"15", "14"}) {
        const std::vector<double>& t = sides.Times(workers);
        double total = 0;
        for (double v : t) total += v;
        const double median = AlternatingSides::Median(t);
        double stalled = 0;
        for (double v : t)
            if (v > 2 * median) stalled += v;
        state.counters["ms busy " + workers] = total / static_cast<double>(t.size());
        state.counters["stalled " + workers] = stalled / total;
    }
}
BENCHMARK(BM_BusyCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// txDelete of a network whose 15 workers have just trained: its threads
// are still polling for the next loop when it ends them.
void BM_DeleteAfterTraining(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* n = new DigitsNetwork(15);
        Iterate(n->handle, 5);
        state.ResumeTiming();
        delete n;
    }
}
BENCHMARK(BM_DeleteAfterTraining)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

void BM_TinyIteration(benchmark::State& state) {
    const std::vector<double> inputs = {0, 0, 0, 1, 1, 0, 1, 1}, targets = {0, 1, 1, 0};
    Network n(2, {3, 1}, 4, static_cast<int>(state.range(0)));
    txSetPatterns(n.handle, inputs.data(), targets.data());
    constexpr int kPerCall = 100;  // iterations per txLearn, so the call's own cost spreads
    for (auto _ : state) benchmark::DoNotOptimize(txLearn(n.handle, kPerCall, 0.5, 0, 0));
    // Time per training iteration: the reported time divided by kPerCall.
    SetIterations(state, kPerCall);
}
BENCHMARK(BM_TinyIteration)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DigitsRecognize(benchmark::State& state) {
    static Network* shared = nullptr;
    const DigitsData& d = Digits();
    if (state.thread_index() == 0)
        shared = new Network(DigitsData::kInputs, {32, DigitsData::kClasses}, DigitsData::kRows, 1);
    std::vector<double> out(DigitsData::kClasses);
    int row = state.thread_index();
    for (auto _ : state) {
        txRecognize(shared->handle, d.inputs.data() + row * DigitsData::kInputs, out.data());
        benchmark::DoNotOptimize(out.data());
        row = (row + 1) % DigitsData::kRows;
    }
    state.SetItemsProcessed(state.iterations());  // items/s: recognitions per second, all threads
    if (state.thread_index() == 0) {
        delete shared;
        shared = nullptr;
    }
}
BENCHMARK(BM_DigitsRecognize)->Threads(1)->Threads(4)->Unit(benchmark::kNanosecond)->UseRealTime();

std::string DigitsRun(int workers) {
    return "BM_DigitsIteration/workers:" + std::to_string(workers) + "/real_time";
}
std::string Side(const std::string& benchmark, const std::string& side) {
    return benchmark + "/real_time#" + side;
}
std::string Scaling(int threads, const std::string& side) {
    return Side("BM_Scaling/threads:" + std::to_string(threads) + "/iterations:5", side);
}

std::vector<Comparison> ScalingComparisons(int threads, double target) {
    const std::string t = std::to_string(threads);
    std::vector<Comparison> c = {
        {Scaling(threads, "workers"), Scaling(threads, "one"), 0, t + " workers over 1"},
        {Scaling(threads, "shares"), Scaling(threads, "one"), 0,
         t + " independent shares over 1 worker"},
        {Scaling(threads, "x87"), Scaling(threads, "x87 1"), 0, "x87 ceiling, " + t + " threads over 1"},
        {Scaling(threads, "vector"), Scaling(threads, "vector 1"), 0,
         "vector ceiling, " + t + " threads over 1"},
        {Scaling(threads, "workers"), Scaling(threads, "shares"), 0.95,
         t + " workers over the same shares independent"}};
    if (target > 0) {
        c.push_back({Scaling(threads, "workers"), Scaling(threads, "one"), target,
                     t + " workers' speed-up, fraction of the x87 ceiling's",
                     Scaling(threads, "x87"), Scaling(threads, "x87 1")});
        c.push_back({Scaling(threads, "workers"), Scaling(threads, "one"), target,
                     t + " workers' speed-up, fraction of the vector ceiling's",
                     Scaling(threads, "vector"), Scaling(threads, "vector 1")});
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Comparison> comparisons;
    for (int workers : {2, 4, 8, 12, 15})
        comparisons.push_back({DigitsRun(workers), DigitsRun(1), 0,
                               "digits, " + std::to_string(workers) + " workers over 1"});
    for (const auto& [threads, target] : {std::pair{8, 0.90}, {12, 0.85}, {15, 0.80}})
        for (Comparison& c : ScalingComparisons(threads, target)) comparisons.push_back(c);
    const std::string shortCalls = "BM_ShortCalls", firstCall = "BM_FirstCall",
                      busy = "BM_BusyMachine/iterations:5";
    comparisons.push_back({Side(shortCalls, "one-iteration calls"), Side(shortCalls, "long call"),
                           1 / 1.1, "one-iteration calls over a 40-iteration call, 15 workers"});
    comparisons.push_back({Side(firstCall, "first call"), Side(firstCall, "later call"), 1 / 1.1,
                           "first call of a new network over its second, 8 workers"});
    comparisons.push_back({Side(busy, "busy 15"), Side(busy, "quiet 15"), 0.5,
                           "15 workers beside a busy thread over quiet"});
    comparisons.push_back({Side(busy, "busy 15"), Side(busy, "busy 14"), 1.0,
                           "beside a busy thread, 15 workers over 14"});
    const std::string busyCalls = "BM_BusyCalls/iterations:1";
    comparisons.push_back({Side(busyCalls, "busy 15"), Side(busyCalls, "busy 14"), 1.0,
                           "beside a busy thread, 15 over 14, mean of 2000 calls"});
    return RunWithComparisons(argc, argv, comparisons);
}
