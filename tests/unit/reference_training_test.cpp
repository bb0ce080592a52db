// Training results compared bit for bit with a straightforward reference
// written from the arithmetic rules alone: extended sums in index order,
// every other operation one double operation in the order given.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bit_patterns.h"
#include "network/trelvox.h"
#include "network_fixture.h"

namespace trelvox {
namespace {

using Extended = long double;

// Row i of w starts at i * (inputs + 1) with the bias of unit i; the weight from input k follows
// at offset k + 1.
struct RefLayer {
    int units, inputs;
    std::vector<double> w;  // units x (inputs + 1)
    // Summed over the workers and already divided by the pattern count; cleared at the start of
    // each iteration.
    std::vector<double> gradient;
};

// Per layer, where not empty, the transpose of its w as a model file may
// hold it, out of agreement with w: the deltas sent back read it.
using Transposes = std::vector<std::vector<double>>;

// The weight from unit j of the layer before to unit k of layer l, as the
// deltas sent back read it.
double BackWeight(const std::vector<RefLayer>& layers, const Transposes& transposes,
                  std::size_t l, int k, int j) {
    const RefLayer& layer = layers[l];
    // The transpose has one row of units entries per input, row 0 being the biases. With 2 units
    // and 5 inputs, k = 1 and j = 3 read element 4 * 2 + 1 = 9 here and 1 * 6 + 4 = 10 in w.
    if (l < transposes.size() && !transposes[l].empty())
        return transposes[l][(j + 1) * layer.units + k];
    return layer.w[k * (layer.inputs + 1) + j + 1];
}

// Sums over one worker's patterns, not means: the caller divides by the count of all patterns, not
// by the worker's share.
struct RefWorkerResult {
    double cost = 0, squaredError = 0;
    std::vector<std::vector<double>> gradients;
};

// Runs patterns first to first + count - 1 forward and back with fixed weights, adding up cost,
// squared error and gradients. The weight step is left to the caller, so all shares of an
// iteration see the same weights.
RefWorkerResult ReferencePass(const std::vector<RefLayer>& layers, const double* x0,
                              const double* y0, int first, int count, int inputCount,
                              int outputCount, double lambda,
                              const Transposes& transposes = {}) {
    RefWorkerResult r;
    for (const RefLayer& l : layers) r.gradients.emplace_back(l.w.size(), 0.0);
    for (int p = first; p < first + count; ++p) {
        std::vector<std::vector<double>> in, act;
        std::vector<double> x(x0 + p * inputCount, x0 + (p + 1) * inputCount);
        for (const RefLayer& l : layers) {
            in.push_back(x);
            std::vector<double> a(l.units);
            for (int i = 0; i < l.units; ++i) {
                // The bias goes in first, then the inputs in index order. Floating-point addition
                // is not associative, so another order could change the last bits. The sum is
                // rounded to double once, just before exp.
                Extended s = 0;
                s += l.w[i * (l.inputs + 1)];
                // Widening x[k] makes the product extended as well; without the cast it would be
                // rounded to double before the addition.
                for (int k = 0; k < l.inputs; ++k) s += Extended(x[k]) * l.w[i * (l.inputs + 1) + k + 1];
                a[i] = 1.0 / (std::exp(-double(s)) + 1.0);
            }
            act.push_back(a);
            x = a;
        }
        const double* y = y0 + p * outputCount;
        const std::vector<double>& out = act.back();
        for (int k = 0; k < outputCount; ++k) {
            // Cross-entropy: both logarithms are zero or less, so subtracting their sum raises the
            // cost. For y = 1 and out = 0.5, t1 is zero and t2 about -0.693, which adds 0.693.
            const double t1 = std::log(1.0 - out[k]) * (1.0 - y[k]);
            const double t2 = std::log(out[k]) * y[k];
            r.cost = r.cost - (t1 + t2);
        }
        std::vector<std::vector<double>> delta(layers.size());
        for (int k = 0; k < outputCount; ++k) delta.back().push_back(out[k] - y[k]);
        // Works back from the last layer but one, since each delta needs those of the layer after
        // it. A network of one layer starts at -1 and skips the loop.
        for (int l = int(layers.size()) - 2; l >= 0; --l) {
            const RefLayer& next = layers[l + 1];
            for (int j = 0; j < layers[l].units; ++j) {
                Extended s = 0;
                for (int k = 0; k < next.units; ++k)
                    s += Extended(delta[l + 1][k]) * BackWeight(layers, transposes, l + 1, k, j);
                s += 0.0;
                const double a = act[l][j];
                // (1 - a) * a is the slope of the sigmoid at output a. The brackets fix which
                // product is rounded first.
                delta[l].push_back(((1.0 - a) * a) * double(s));
            }
        }
        // Each pattern's squares are summed on their own before joining the total; adding them
        // straight to squaredError would round differently.
        double e = 0;
        for (double d : delta.back()) e = e + d * d;
        r.squaredError = r.squaredError + e;
        for (std::size_t l = 0; l < layers.size(); ++l) {
            std::vector<double>& g = r.gradients[l];
            const int n = layers[l].inputs;
            for (int i = 0; i < layers[l].units; ++i) {
                for (int k = 0; k <= n; ++k) {
                    // The bias acts as a weight on a constant input of 1, so its term is the delta
                    // itself. The other products are formed in extended precision and rounded to
                    // double before they are added.
                    const double term = k == 0 ? delta[l][i]
                                               : double(Extended(in[l][k - 1]) * delta[l][i]);
                    // Unlike the forward sum, this one is rounded back to double after every
                    // addition, because it is stored in the gradient between patterns.
                    double& sum = g[i * (n + 1) + k];
                    sum = double(Extended(sum) + term);
                }
            }
        }
    }
    // The decay term leaves out the biases, as k starts at 1, and is scaled by the number of
    // layers. It covers all weights whatever the share, so the cost summed over workers holds it
    // once per worker.
    if (lambda > 0) {
        double total = 0;
        for (const RefLayer& l : layers) {
            double s = 0;
            for (int i = 0; i < l.units; ++i)
                for (int k = 1; k <= l.inputs; ++k) s = s + l.w[i * (l.inputs + 1) + k] * l.w[i * (l.inputs + 1) + k];
            total = total + s;
        }
        r.cost = (lambda / double(layers.size())) * total + r.cost;
    }
    return r;
}

// Checks that all four stored forms of a layer agree with the reference. Comparing bits also tells
// 0.0 from -0.0, which == would not. A failed ASSERT leaves only this function, so the caller goes
// on to the next layer.
void ExpectLayerHolds(const Layer& layer, const RefLayer& ref, const char* who) {
    const int u = ref.units, n = ref.inputs;
    for (int i = 0; i < u; ++i)
        for (int j = 0; j <= n; ++j) {
            // With u = 2, n = 5, i = 1 and j = 3, the same weight sits at 9 in weights, 7 in
            // weightsT, 7 in weightsNoBias and 5 in weightsNoBiasT.
            const double w = ref.w[i * (n + 1) + j];
            ASSERT_EQ(Bits(layer.weights[i * (n + 1) + j]), Bits(w)) << who;
            ASSERT_EQ(Bits(layer.weightsT[j * u + i]), Bits(w)) << who;
            if (j > 0) {
                ASSERT_EQ(Bits(layer.weightsNoBias[i * n + j - 1]), Bits(w)) << who;
                ASSERT_EQ(Bits(layer.weightsNoBiasT[(j - 1) * u + i]), Bits(w)) << who;
            }
        }
}

// One training setup: the units of each layer, how many workers share the patterns, and the weight
// decay, where 0 turns the decay off.
struct Shape {
    std::vector<int32_t> sizes;
    int32_t workers;
    double lambda;
};

class ReferenceTraining : public ::testing::TestWithParam<Shape> {};

TEST_P(ReferenceTraining, MatchesTheReferenceBitForBit) {
    const Shape& shape = GetParam();
    const int inputCount = 4, patterns = 23, iterations = 6;
    const double alpha = 0.8;
    NetworkUnderTest t(inputCount, shape.sizes, patterns, shape.workers, 1 << 14);
    Trelvox& network = *t.network;
    const int outputs = network.outputCount;

    std::mt19937_64 random(shape.sizes.size() * 100 + shape.workers);
    std::uniform_real_distribution<double> value(0, 1);
    std::vector<double> x(patterns * inputCount), y(patterns * outputs);
    // Zero inputs, of both signs, take the sparse paths of the pass.
    for (double& v : x) {
        v = value(random);
        if (v < 0.3) v = 0.0;
        if (v > 0.9) v = -0.0;
    }
    for (double& v : y) v = value(random) < 0.5 ? 0.0 : 1.0;
    network.SetPatterns(x.data(), y.data());
    // Halfway, other patterns: pixel-like inputs (v/16, which the
    // fixed-point sums take) with zeros elsewhere, which the network must
    // find in its rows anew.
    std::vector<double> pixels(x.size()), pixelTargets(y.size());
    for (double& v : pixels) v = random() % 3 == 0 ? 0.0 : double(random() % 17) / 16;
    for (double& v : pixelTargets) v = value(random) < 0.5 ? 0.0 : 1.0;

    std::vector<RefLayer> ref;
    for (const Layer* l = network.firstLayer(); l != nullptr; l = l->next)
        ref.push_back({l->unitCount, l->inputCount, {l->weights.begin(), l->weights.end()}, {}});

    FloatingPointGuard guard;
    const int base = patterns / shape.workers;
    for (int it = 0; it < iterations; ++it) {
        if (it == iterations / 2) {
            x = pixels;
            y = pixelTargets;
            network.SetPatterns(x.data(), y.data());
        }
        double total = 0, cost = 0;
        for (RefLayer& l : ref) l.gradient.assign(l.w.size(), 0.0);
        std::vector<RefWorkerResult> results;
        for (int k = 0; k < shape.workers; ++k) {
            const int share = k == shape.workers - 1 ? patterns - k * base : base;
            results.push_back(ReferencePass(ref, x.data(), y.data(), k * base, share, inputCount,
                                            outputs, shape.lambda));
        }
        for (const RefWorkerResult& r : results) total = total + r.squaredError;
        const double norma = total / patterns;
        for (const RefWorkerResult& r : results) {
            cost = cost + r.cost;
            for (std::size_t l = 0; l < ref.size(); ++l)
                for (std::size_t e = 0; e < ref[l].w.size(); ++e)
                    ref[l].gradient[e] = ref[l].gradient[e] + r.gradients[l][e] / patterns;
        }
        cost = cost / patterns;
        for (RefLayer& l : ref)
            for (std::size_t e = 0; e < l.w.size(); ++e) {
                const double w = l.w[e];
                l.w[e] = w - ((w * shape.lambda) / patterns + alpha * l.gradient[e]);
            }

        const double got = network.Learn(1, alpha, 0, shape.lambda);
        ASSERT_EQ(Bits(got), Bits(norma)) << "iteration " << it;
        ASSERT_EQ(Bits(network.cost), Bits(cost)) << "iteration " << it;
    }
    std::size_t l = 0;
    for (const Layer* layer = network.firstLayer(); layer != nullptr; layer = layer->next, ++l) {
        ExpectLayerHolds(*layer, ref[l], "network");
        for (std::size_t e = 0; e < ref[l].gradient.size(); ++e)
            ASSERT_EQ(Bits(layer->gradient[e]), Bits(ref[l].gradient[e]));
    }
    for (const auto& worker : network.workers) {
        l = 0;
        for (const Layer* layer = worker->Weights().First(); layer != nullptr; layer = layer->next, ++l)
            ExpectLayerHolds(*layer, ref[l], "worker");
    }
}

// The shapes run from a lone output layer to three layers. With 2, 3 or 7 workers the 23 patterns
// never divide evenly, so the longer last share is covered as well.
INSTANTIATE_TEST_SUITE_P(
    ShapesWorkersDecay, ReferenceTraining,
    ::testing::Values(Shape{{1}, 1, 0}, Shape{{3}, 2, 0.05}, Shape{{5, 2}, 1, 0.05},
                      Shape{{5, 2}, 3, 0}, Shape{{5, 2}, 7, 0.05}, Shape{{6, 3, 2}, 2, 0},
                      Shape{{6, 3, 2}, 7, 0.3}, Shape{{6, 3, 2}, 3, 0.05},
                      // the step's slices of eight units, the last one short
                      Shape{{11, 2}, 3, 0.05}));

// A model file may hold transposes that disagree with its weights. The pass
// then reads each form where the arithmetic rules say: the forward sums read
// weights, the deltas sent back read the next layer's weightsT, and nothing
// reads the first layer's weightsT; the step rebuilds them all from weights.
TEST(ReferenceTrainingForms, DisagreeingTransposesAreReadWhereTheRulesSay) {
    // One worker keeps the reference to a single pass. Two iterations are needed: the first reads
    // the altered transposes, the second shows that the step rebuilt them.
    const int inputCount = 4, patterns = 23, iterations = 2;
    const double alpha = 0.8, lambda = 0.05;
    NetworkUnderTest t(inputCount, {5, 2}, patterns, 1, 1 << 14);
    Trelvox& network = *t.network;
    const int outputs = network.outputCount;

    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(0, 1);
    std::vector<double> x(patterns * inputCount), y(patterns * outputs);
    for (double& v : x) v = value(random) < 0.3 ? 0.0 : value(random);
    for (double& v : y) v = value(random) < 0.5 ? 0.0 : 1.0;
    network.SetPatterns(x.data(), y.data());

    std::vector<RefLayer> ref;
    Transposes transposes;
    for (Layer* l = network.firstLayer(); l != nullptr; l = l->next) {
        // Moves every value except 0.25 away from its weight, for example 0.5 to 0.4375, so
        // reading the wrong form changes the result.
        for (double& v : l->weightsT) v = v * 0.75 + 0.0625;
        ref.push_back({l->unitCount, l->inputCount, {l->weights.begin(), l->weights.end()}, {}});
        transposes.emplace_back(l->weightsT.begin(), l->weightsT.end());
    }

    FloatingPointGuard guard;
    for (int it = 0; it < iterations; ++it) {
        const RefWorkerResult r = ReferencePass(ref, x.data(), y.data(), 0, patterns, inputCount,
                                                outputs, lambda, transposes);
        // From here on BackWeight finds no transposes and falls back to w, which is what the
        // network must read after its first step.
        transposes.clear();
        for (std::size_t k = 0; k < ref.size(); ++k)
            for (std::size_t e = 0; e < ref[k].w.size(); ++e) {
                // Adding to 0.0 repeats the addition into a cleared gradient, which turns a
                // quotient of -0.0 into 0.0.
                const double w = ref[k].w[e], gradient = 0.0 + r.gradients[k][e] / patterns;
                ref[k].w[e] = w - ((w * lambda) / patterns + alpha * gradient);
            }
        const double got = network.Learn(1, alpha, 0, lambda);
        ASSERT_EQ(Bits(got), Bits(r.squaredError / patterns)) << "iteration " << it;
        ASSERT_EQ(Bits(network.cost), Bits(r.cost / patterns)) << "iteration " << it;
    }
    std::size_t l = 0;
    for (const Layer* layer = network.firstLayer(); layer != nullptr; layer = layer->next, ++l)
        ExpectLayerHolds(*layer, ref[l], "network");
}

}  // namespace
}  // namespace trelvox
