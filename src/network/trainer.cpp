// The training loop: batch gradient descent over the workers' passes.
//
// Each weight's gradient adds the workers' parts (each pass's sum divided
// by the pattern count) in worker order. That order still lets a part be
// added as soon as it and all parts before it are complete, so the gather
// runs inside the passes' parallel loop: a worker whose pass is done, while
// other passes still run, adds every complete part in order that no one
// has added yet, up to the last. Only one thread adds at a time; a worker
// that finds another adding leaves its part to it. Once every pass is done
// the step adds the parts still left and steps the weights (below), in
// slices that the pass threads take in parallel, and makes what the next
// pass reads. (On the digits, from the end of the last pass to the start
// of the next passes: 27, 31, 36 and 41 us at 4, 8, 12 and 15 workers with
// the gather's rest and the step on the calling thread, 17, 21, 30 and 30
// us with both in slices.)
#include "network/trainer.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "frame/messages.h"
#include "kernel/vector_kernel.h"
#include "network/trelvox.h"
#include "platform/timeline.h"

namespace trelvox {

namespace {

constexpr uint32_t kSliceUnits = 8;
constexpr std::size_t kAhead = 4;  // rows of the parts asked for before they are added

// The length of the shortest progress line there can be: iteration 0, and
// J and norma each printed as short as the runtime prints any double (a
// NaN or an infinity, or where those are long, 0). Where the log does not
// take a line of this length, no line can show J.
std::size_t ShortestProgressLine() {
    static const std::size_t shortest = [] {
        int n = std::numeric_limits<int>::max();
        for (double v : {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), 0.0})
            n = std::min(n, std::snprintf(nullptr, 0, messages::kIterationLine, 0, v, v));
        return static_cast<std::size_t>(n);
    }();
    return shortest;
}

}  // namespace

Trainer::Trainer(Trelvox& network)
    : network(network), chain(network.chain), workers(network.workers) {}

// The passes read the network's own weights, which no one writes while
// they run, so a worker loaded with other weights holds the network's from
// here on, whether or not an iteration completes.
double Trainer::Learn(int32_t iterations, double alpha, double epsilon, double lambda) {
    if (iterations < 1) return 0.0;
    double norma = 0.0;
    network.EnsurePatternBuffers();
    passResults.assign(workers.size(), 0.0);
    partSums.resize(chain.Size());
    for (std::size_t k = 0; k < chain.Size(); ++k) partSums[k].resize(chain[k].weights.size());
    firstPart = lastPart = workers.size();
    std::size_t passCount = 0;
    for (std::size_t k = 0; k < workers.size(); ++k)
        if (workers[k]) {
            if (firstPart == workers.size()) firstPart = k;
            lastPart = k;
            ++passCount;
        }
    network.ShareWeights();

    MakeStepSlices();

    const double m = network.patternCount;
    PassFacts facts = preparedFacts ? *preparedFacts : PassFacts::Of(chain, &layerSplits);
    preparedFacts.reset();
    const auto pass = [&](int32_t k) {
        if (!workers[k]) return;
        ProcessorNetwork& worker = *workers[k];
        TRELVOX_TIMELINE_SCOPE("pass", k);
        passResults[k] = worker.Backpropagate(lambda, chain, facts);
        worker.DivideGradientSums(m);
        worker.partReady.store(true);
        // After the last pass the step adds what is left, in parallel.
        if (passesLeft.fetch_sub(1) > 1) {
            TRELVOX_TIMELINE_SCOPE("gather", k);
            AddCompleteParts();
        }
    };
    for (int32_t i = 0; i < iterations; ++i) {
        TRELVOX_TIMELINE_SCOPE("iteration", i);
        nextPart = 0;
        passesLeft.store(passCount);
        network.ForEachWorker([](ProcessorNetwork& worker) { worker.partReady.store(false); });
        // The log is written only here, so before the passes it is known
        // whether this iteration's line could show J; only then do the
        // passes add up the cost.
        const bool withCost = network.log.Takes(ShortestProgressLine());
        facts.withCost = withCost;
        passThreads.For(static_cast<int32_t>(workers.size()), pass);
        // Added in worker order, whatever order the passes finished in.
        double total = 0.0;
        for (double result : passResults) total = total + result;
        norma = total / network.patternCount;
        const bool another = i + 1 < iterations && !(epsilon > norma);
        if (firstPart == workers.size()) {  // no passes: the step applies the decay alone
            for (Layer* layer = chain.First(); layer != nullptr; layer = layer->next) {
                layer->gradient.assign(layer->gradient.size(), 0.0);
                layer->Update(alpha, lambda);
            }
            if (another) facts = PassFacts::Of(chain, &layerSplits);
        } else {
            // The last step of a call makes them too: the weights change only
            // here, so the next call's first pass reads them.
            facts = TakeStep(alpha, lambda);
            if (!another) preparedFacts = facts;
        }
        if (withCost) {
            double& cost = network.cost;
            cost = 0.0;
            network.ForEachWorker(
                [&](const ProcessorNetwork& worker) { cost = cost + worker.cost; });
            cost = cost / network.patternCount;
            network.log.AppendFormatted(messages::kIterationBuffer, messages::kIterationLine, i,
                                        cost, norma);
        }
        if (!another) break;
    }
    return norma;
}

void Trainer::AddCompleteParts() {
    for (;;) {
        if (adding.exchange(true)) return;  // the thread adding will see this part
        while (nextPart < lastPart && passesLeft.load() > 0 &&
               (!workers[nextPart] || workers[nextPart]->partReady.load())) {
            if (workers[nextPart]) AddPart(nextPart);
            ++nextPart;
        }
        const std::size_t next = nextPart;
        adding.store(false);
        // A part completed after the last look whose thread found this one
        // adding is added by this thread after all.
        if (next >= lastPart || passesLeft.load() == 0 || !workers[next]->partReady.load()) return;
    }
}

// A complete part before the last, added whole.
void Trainer::AddPart(std::size_t slot) {
    TRELVOX_TIMELINE_SCOPE("add part", slot);
    const ProcessorNetwork& worker = *workers[slot];
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        const double* part = worker.Pass(k).gradientSumT.data();
        double* sumT = partSums[k].data();
        const std::size_t size = partSums[k].size();
        if (slot == firstPart) {
            for (std::size_t e = 0; e < size; ++e) sumT[e] = 0.0 + part[e];
        } else {
            for (std::size_t e = 0; e < size; ++e) sumT[e] = sumT[e] + part[e];
        }
    }
}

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
void Trainer::MakeStepSlices() {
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

PassFacts Trainer::TakeStep(double alpha, double lambda) {
    TRELVOX_TIMELINE_SCOPE("step", stepSlices.size());
    layerSplits.Size(chain);
    // No more threads than the passes ran on: one worker steps alone.
    nextSlice.store(0, std::memory_order_relaxed);
    const std::size_t threads = std::min(stepSlices.size(), workers.size());
    passThreads.For(static_cast<int32_t>(threads), [&](int32_t) {
        for (;;) {
            const std::size_t s = nextSlice.fetch_add(1, std::memory_order_relaxed);
            if (s >= stepSlices.size()) return;
            TRELVOX_TIMELINE_SCOPE("step slice", s);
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
    facts.backSplits = layerSplits.BackViews(chain);
    return facts;
}

void Trainer::StepUnits(StepSlice& slice, double alpha, double lambda) {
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

}  // namespace trelvox
