// Full-batch training iterations through the public interface: the digits
// (1797 patterns, 64-32-10) with 1, 2, 4 and 8 workers, and a tiny network
// (2-3-1 on four patterns) where the fixed cost of an iteration shows; and
// recognition of one digit on the trained 64-32-10 shape, from one thread
// and from four at once on the same network.
#include <benchmark/benchmark.h>

#include <string>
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
    TxNetwork* handle;
};

void BM_DigitsIteration(benchmark::State& state) {
    const DigitsData& d = Digits();
    Network n(DigitsData::kInputs, {32, DigitsData::kClasses}, DigitsData::kRows,
              static_cast<int>(state.range(0)));
    txSetPatterns(n.handle, d.inputs.data(), d.targets.data());
    txLearn(n.handle, 1, 0.5, 0, 0.001);
    for (auto _ : state) benchmark::DoNotOptimize(txLearn(n.handle, 1, 0.5, 0, 0.001));
    state.counters["iterations/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DigitsIteration)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(12)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TinyIteration(benchmark::State& state) {
    const std::vector<double> inputs = {0, 0, 0, 1, 1, 0, 1, 1}, targets = {0, 1, 1, 0};
    Network n(2, {3, 1}, 4, static_cast<int>(state.range(0)));
    txSetPatterns(n.handle, inputs.data(), targets.data());
    constexpr int kPerCall = 100;  // iterations per txLearn, so the call's own cost spreads
    for (auto _ : state) benchmark::DoNotOptimize(txLearn(n.handle, kPerCall, 0.5, 0, 0));
    // Time per training iteration: the reported time divided by kPerCall.
    state.counters["iterations/s"] =
        benchmark::Counter(kPerCall, benchmark::Counter::kIsIterationInvariantRate);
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

}  // namespace

int main(int argc, char** argv) {
    return RunWithComparisons(
        argc, argv,
        {{"BM_DigitsIteration/2/real_time", "BM_DigitsIteration/1/real_time", 1.0, "digits, 2 workers over 1"},
         {"BM_DigitsIteration/4/real_time", "BM_DigitsIteration/1/real_time", 1.0, "digits, 4 workers over 1"},
         {"BM_DigitsIteration/8/real_time", "BM_DigitsIteration/1/real_time", 5.0, "digits, 8 workers over 1"}});
}
