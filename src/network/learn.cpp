// The training loop: batch gradient descent over the workers' passes.
//
// Each weight's gradient adds the workers' parts (each pass's sum divided
// by the pattern count) in worker order. That order still lets a part be
// added as soon as it and all parts before it are complete, so the gather
// runs inside the passes' parallel loop: a worker whose pass is done adds
// every complete part in order that no one has added yet, up to the last.
// Only one thread adds at a time; a worker that finds another adding
// leaves its part to it. What remains after the last pass is adding the
// parts still left and the step, which the calling thread takes: it took
// every step before, so the weights it rewrites and then checks and splits
// for the next passes are in its cache, where a step on whichever worker
// finished last fetched them from another processor. (On the digits with
// 8 to 15 workers the serial time from the end of the last pass to the
// start of the next passes fell from 37-60 us to 33-48 us.)
#include <algorithm>
#include <cstdio>
#include <limits>

#include "frame/messages.h"
#include "network/trelvox.h"

using trelvox::Layer;
using trelvox::PassFacts;
using trelvox::ProcessorNetwork;
namespace messages = trelvox::messages;

namespace {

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

// The passes read the network's own weights, which no one writes while
// they run, so a worker loaded with other weights holds the network's from
// here on, whether or not an iteration completes.
double Trelvox::Learn(int32_t iterations, double alpha, double epsilon, double lambda) {
    if (iterations < 1) return 0.0;
    double norma = 0.0;
    EnsurePatternBuffers();
    passResults.assign(workers.size(), 0.0);
    partSums.resize(chain.Size());
    for (std::size_t k = 0; k < chain.Size(); ++k) partSums[k].resize(chain[k].weights.size());
    firstPart = lastPart = workers.size();
    for (std::size_t k = 0; k < workers.size(); ++k)
        if (workers[k]) {
            if (firstPart == workers.size()) firstPart = k;
            lastPart = k;
        }
    ShareWeights();

    const double m = patternCount;
    PassFacts facts{};
    const auto pass = [&](int32_t k) {
        if (!workers[k]) return;
        ProcessorNetwork& worker = *workers[k];
        passResults[k] = worker.Backpropagate(lambda, chain, facts);
        worker.DivideGradientSums(m);
        worker.partReady.store(true);
        AddCompleteParts(alpha, lambda);
    };
    for (int32_t i = 0; i < iterations; ++i) {
        nextPart = 0;
        ForEachWorker([](ProcessorNetwork& worker) { worker.partReady.store(false); });
        facts = PassFacts::Of(chain, &layerSplits);
        // The log is written only here, so before the passes it is known
        // whether this iteration's line could show J; only then do the
        // passes add up the cost.
        facts.withCost = log.Takes(ShortestProgressLine());
        passThreads.For(static_cast<int32_t>(workers.size()), pass);
        // Every pass is done: no one else adds.
        for (; nextPart < workers.size(); ++nextPart)
            if (workers[nextPart]) AddPart(nextPart, alpha, lambda);
        if (firstPart == workers.size()) {  // no passes: the step applies the decay alone
            for (Layer* layer = firstLayer(); layer != nullptr; layer = layer->next) {
                layer->gradient.assign(layer->gradient.size(), 0.0);
                layer->Update(alpha, lambda);
            }
        }
        // Added in worker order, whatever order the passes finished in.
        double total = 0.0;
        for (double result : passResults) total = total + result;
        norma = total / patternCount;
        if (facts.withCost) {
            cost = 0.0;
            ForEachWorker([&](const ProcessorNetwork& worker) { cost = cost + worker.cost; });
            cost = cost / patternCount;
            log.AppendFormatted(messages::kIterationBuffer, messages::kIterationLine, i, cost,
                                norma);
        }
        if (epsilon > norma) break;
    }
    return norma;
}

void Trelvox::AddCompleteParts(double alpha, double lambda) {
    for (;;) {
        if (adding.exchange(true)) return;  // the thread adding will see this part
        while (nextPart < lastPart &&
               (!workers[nextPart] || workers[nextPart]->partReady.load())) {
            if (workers[nextPart]) AddPart(nextPart, alpha, lambda);
            ++nextPart;
        }
        const std::size_t next = nextPart;
        adding.store(false);
        // A part completed after the last look whose thread found this one
        // adding is added by this thread after all.
        if (next >= lastPart || !workers[next]->partReady.load()) return;
    }
}

void Trelvox::AddPart(std::size_t slot, double alpha, double lambda) {
    const ProcessorNetwork& worker = *workers[slot];
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        Layer& layer = chain[k];
        const double* part = worker.Pass(k).gradientSumT.data();
        double* sumT = partSums[k].data();
        const std::size_t size = partSums[k].size();
        if (slot == firstPart && slot != lastPart) {
            for (std::size_t e = 0; e < size; ++e) sumT[e] = 0.0 + part[e];
            continue;
        }
        if (slot != lastPart) {
            for (std::size_t e = 0; e < size; ++e) sumT[e] = sumT[e] + part[e];
            continue;
        }
        // The last part completes the gradient, in the layout of the weights.
        const std::size_t units = static_cast<std::size_t>(layer.unitCount);
        const std::size_t width = static_cast<std::size_t>(layer.inputCount) + 1;
        double* gradient = layer.gradient.data();
        for (std::size_t i = 0; i < units; ++i)
            for (std::size_t j = 0; j < width; ++j) {
                const double before = slot == firstPart ? 0.0 : sumT[j * units + i];
                gradient[i * width + j] = before + part[j * units + i];
            }
        layer.Update(alpha, lambda);
    }
}
