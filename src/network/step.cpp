// The step after the passes: the parts not yet added, the gradient, the
// update of the weights and their forms, and the facts and splits that the
// next pass reads. Every weight's gradient adds the parts in worker order
// and every weight steps on its own, so the work divides by units: slices
// of eight units of a layer (one cache line of the transposed forms and
// sums), taken by the pass threads in parallel. Each slice touches only its
// units' rows and columns, so any number of threads gives the same bits.
// (Slices of four units share the lines of the transposed arrays and took
// up to twice as long on the digits; of sixteen, too few for the threads
// of a 32-unit layer.)
#include <algorithm>

#include "kernel/vector_kernel.h"
#include "network/trelvox.h"

using trelvox::AllFinite;
using trelvox::Layer;
using trelvox::PassFacts;

namespace {

constexpr uint32_t kSliceUnits = 8;
constexpr std::size_t kAhead = 4;  // rows of the parts asked for before they are added

}  // namespace

void Trelvox::MakeStepSlices() {
    stepSlices.clear();
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        const auto units = static_cast<uint32_t>(chain[k].unitCount);
        // A layer of no units gets one empty slice: its split is still made.
        uint32_t first = 0;
        do {
            const uint32_t end = units - first > kSliceUnits ? first + kSliceUnits : units;
            stepSlices.push_back({k, first, end, false, false});
            first = end;
        } while (first < units);
    }
}

PassFacts Trelvox::TakeStep(double alpha, double lambda) {
    layerSplits.Size(chain);
    // No more threads than the passes ran on: one worker steps alone.
    nextSlice.store(0, std::memory_order_relaxed);
    const std::size_t threads = std::min(stepSlices.size(), workers.size());
    passThreads.For(static_cast<int32_t>(threads), [&](int32_t) {
        for (;;) {
            const std::size_t s = nextSlice.fetch_add(1, std::memory_order_relaxed);
            if (s >= stepSlices.size()) return;
            StepUnits(stepSlices[s], alpha, lambda);
        }
    });
    PassFacts facts{};
    facts.firstLayerFinite = chain.Size() > 0;
    for (const StepSlice& slice : stepSlices) {
        if (slice.layer == 0) facts.firstLayerFinite = facts.firstLayerFinite && slice.finite;
        layerSplits.Record(slice.layer, slice.split);
    }
    // The forms were all refreshed from the weights just now.
    facts.transposesAgree = true;
    facts.splits = layerSplits.Views();
    return facts;
}

void Trelvox::StepUnits(StepSlice& slice, double alpha, double lambda) {
    Layer& layer = chain[slice.layer];
    const std::size_t units = static_cast<std::size_t>(layer.unitCount);
    const std::size_t width = static_cast<std::size_t>(layer.inputCount) + 1;
    double* sumT = partSums[slice.layer].data();
    double* gradient = layer.gradient.data();
    // The parts still to add, the last among them, in worker order: each
    // element's sum runs in a register through a group of parts, so that the
    // parts stream in side by side and the sum is stored once per group.
    // The last group completes the gradient, in the layout of the weights.
    constexpr std::size_t kGroup = 16;
    const double* group[kGroup];
    bool started = nextPart > firstPart;  // the sums hold the parts added so far
    for (std::size_t slot = nextPart; slot <= lastPart;) {
        std::size_t count = 0;
        for (; slot <= lastPart && count < kGroup; ++slot)
            if (workers[slot]) group[count++] = workers[slot]->Pass(slice.layer).gradientSumT.data();
        const bool last = slot > lastPart;
        // The parts lie in the caches of the processors that made them; rows
        // asked for kAhead rows early arrive side by side. (From the last
        // pass's end to the end of the slices, medians at 8, 12 and 15
        // workers: 21.4, 21.9 and 23.5 us without, 18.4, 18.6 and 19.3 us
        // with; 6 and 8 rows ahead were no better.)
        for (std::size_t j = 0; j < kAhead && j < width; ++j)
            for (std::size_t c = 0; c < count; ++c)
                __builtin_prefetch(group[c] + j * units + slice.first);
        for (std::size_t j = 0; j < width; ++j) {
            if (j + kAhead < width)
                for (std::size_t c = 0; c < count; ++c)
                    __builtin_prefetch(group[c] + (j + kAhead) * units + slice.first);
            for (std::size_t i = slice.first; i < slice.end; ++i) {
                const std::size_t e = j * units + i;
                double sum = started ? sumT[e] : 0.0;
                for (std::size_t c = 0; c < count; ++c) sum = sum + group[c][e];
                if (last) {
                    gradient[i * width + j] = sum;
                } else {
                    sumT[e] = sum;
                }
            }
        }
        started = true;
    }
    layer.UpdateUnits(alpha, lambda, slice.first, slice.end);
    if (slice.layer == 0)
        slice.finite = AllFinite((slice.end - slice.first) * width,
                                 layer.weights.data() + slice.first * width);
    slice.split = layerSplits.SplitUnits(chain, slice.layer, slice.first, slice.end);
}
