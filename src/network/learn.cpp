// The training loop: batch gradient descent over the workers' passes.
#include "frame/messages.h"
#include "network/trelvox.h"

using trelvox::Layer;
using trelvox::ProcessorNetwork;
namespace messages = trelvox::messages;

// The passes read the network's own weights, which no one writes while
// they run, so a worker loaded with other weights holds the network's from
// here on, whether or not an iteration completes.
double Trelvox::Learn(int32_t iterations, double alpha, double epsilon, double lambda) {
    if (iterations < 1) return 0.0;
    double norma = 0.0;
    EnsurePatternBuffers();
    passResults.assign(workers.size(), 0.0);
    ShareWeights();
    const auto pass = [&](int32_t k) {
        if (workers[k]) passResults[k] = workers[k]->Backpropagate(lambda, chain);
    };
    for (int32_t i = 0; i < iterations; ++i) {
        passThreads.For(static_cast<int32_t>(workers.size()), pass);
        // Added in worker order, whatever order the passes finished in.
        double total = 0.0;
        for (double result : passResults) total = total + result;
        norma = total / patternCount;

        for (Layer* layer = firstLayer(); layer != nullptr; layer = layer->next)
            layer->gradient.assign(layer->gradient.size(), 0.0);
        GatherGradients();
        for (Layer* layer = firstLayer(); layer != nullptr; layer = layer->next)
            layer->Update(alpha, lambda);

        if (log.logCapacity - logLength > 0)
            log.AppendFormatted(messages::kIterationBuffer, messages::kIterationLine, i, cost,
                                norma);
        if (epsilon > norma) break;
    }
    return norma;
}

// The workers' sums lie transposed in their pass buffers.
void Trelvox::GatherGradients() {
    cost = 0.0;
    const double m = patternCount;
    ForEachWorker([&](const ProcessorNetwork& worker) {
        cost = cost + worker.cost;
        for (std::size_t k = 0; k < chain.Size(); ++k) {
            double* sum = chain[k].gradient.data();
            const double* partT = worker.Pass(k).gradientSumT.data();
            const std::size_t units = static_cast<std::size_t>(chain[k].unitCount);
            const std::size_t width = static_cast<std::size_t>(chain[k].inputCount) + 1;
            for (std::size_t i = 0; i < units; ++i)
                for (std::size_t j = 0; j < width; ++j)
                    sum[i * width + j] = sum[i * width + j] + partT[j * units + i] / m;
        }
    });
    cost = cost / m;
}
