// Full-batch training iterations through the public interface on the
// digits (1797 patterns, 64-32-10):
//   - one-iteration calls with 1 to 15 workers, and 40-iteration calls;
//   - a 40-iteration call on a network just built (its first call);
//   - one-iteration calls beside a thread of this program that keeps one
//     processor busy, as another program would;
//   - the ceiling: a fork-join loop of compute-bound work split into as many
//     equal shares as there are threads, the most the machine gives a loop
//     of that shape;
// a tiny network (2-3-1 on four patterns) where the fixed cost of an
// iteration shows; and recognition of one digit on the trained 64-32-10
// shape, from one thread and from four at once on the same network.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comparison_report.h"
#include "digits_data.h"
#include "trelvox.h"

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
    explicit BusyThread(bool on) {
        if (on) thread_ = std::thread([this] {
            volatile double x = 1.0;
            while (!stop_.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
        });
    }
    ~BusyThread() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    BusyThread(const BusyThread&) = delete;
    BusyThread& operator=(const BusyThread&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One iteration per call; args: workers, and 1 for a busy thread beside.
void BM_DigitsIteration(benchmark::State& state) {
    DigitsNetwork n(static_cast<int>(state.range(0)));
    txLearn(n.handle, 1, 0.5, 0, 0.001);
    BusyThread busy(state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(txLearn(n.handle, 1, 0.5, 0, 0.001));
    SetIterations(state, 1);
}
BENCHMARK(BM_DigitsIteration)
    ->ArgNames({"workers", "busy"})
    ->Args({1, 0})->Args({2, 0})->Args({4, 0})->Args({8, 0})->Args({12, 0})->Args({14, 0})
    ->Args({15, 0})->Args({14, 1})->Args({15, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kLongCall = 40;

// 40 iterations per call, on a network that has trained before.
void BM_DigitsLongCall(benchmark::State& state) {
    DigitsNetwork n(static_cast<int>(state.range(0)));
    txLearn(n.handle, 1, 0.5, 0, 0.001);
    for (auto _ : state) benchmark::DoNotOptimize(txLearn(n.handle, kLongCall, 0.5, 0, 0.001));
    SetIterations(state, kLongCall);
}
BENCHMARK(BM_DigitsLongCall)->ArgName("workers")->Arg(8)->Arg(15)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The first call, 40 iterations, of a network built (untimed) just before.
void BM_DigitsFirstCall(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            DigitsNetwork n(static_cast<int>(state.range(0)));
            state.ResumeTiming();
            benchmark::DoNotOptimize(txLearn(n.handle, kLongCall, 0.5, 0, 0.001));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    SetIterations(state, kLongCall);
}
BENCHMARK(BM_DigitsFirstCall)->ArgName("workers")->Arg(8)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The ceiling for a given thread count: per run, a fork-join loop of as
// many equal shares of a fixed amount of x87 arithmetic (about one worker's
// digits iteration) as threads, in the training loop's schedule.
void BM_Ceiling(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    constexpr long kTotal = 6'000'000;  // multiply-adds per run
    const long share = kTotal / threads;
    std::vector<double> results(static_cast<std::size_t>(threads));
    for (auto _ : state) {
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
}
BENCHMARK(BM_Ceiling)->ArgName("threads")->Arg(1)->Arg(8)->Arg(12)->Arg(15)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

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

std::string DigitsRun(int workers, int busy) {
    return "BM_DigitsIteration/workers:" + std::to_string(workers) + "/busy:" +
           std::to_string(busy) + "/real_time";
}
std::string CeilingRun(int threads) {
    return "BM_Ceiling/threads:" + std::to_string(threads) + "/real_time";
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithComparisons(
        argc, argv,
        {{DigitsRun(2, 0), DigitsRun(1, 0), 0, "digits, 2 workers over 1"},
         {DigitsRun(4, 0), DigitsRun(1, 0), 0, "digits, 4 workers over 1"},
         {DigitsRun(8, 0), DigitsRun(1, 0), 0, "digits, 8 workers over 1"},
         {DigitsRun(12, 0), DigitsRun(1, 0), 0, "digits, 12 workers over 1"},
         {DigitsRun(15, 0), DigitsRun(1, 0), 0, "digits, 15 workers over 1"},
         {CeilingRun(8), CeilingRun(1), 0, "ceiling, 8 threads over 1"},
         {CeilingRun(12), CeilingRun(1), 0, "ceiling, 12 threads over 1"},
         {CeilingRun(15), CeilingRun(1), 0, "ceiling, 15 threads over 1"},
         {DigitsRun(8, 0), DigitsRun(1, 0), 0.90, "8 workers' speed-up, fraction of the ceiling's",
          CeilingRun(8), CeilingRun(1)},
         {DigitsRun(12, 0), DigitsRun(1, 0), 0.85, "12 workers' speed-up, fraction of the ceiling's",
          CeilingRun(12), CeilingRun(1)},
         {DigitsRun(15, 0), "BM_DigitsLongCall/workers:15/real_time", 1 / 1.1,
          "one-iteration calls over 40-iteration calls, 15 workers"},
         {"BM_DigitsFirstCall/workers:8/real_time", "BM_DigitsLongCall/workers:8/real_time",
          1 / 1.1, "first call of a new network over later calls, 8 workers"},
         {DigitsRun(15, 1), DigitsRun(15, 0), 0.5, "15 workers beside a busy thread over quiet"},
         {DigitsRun(15, 1), DigitsRun(14, 1), 1.0, "beside a busy thread, 15 workers over 14"}});
}
