#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <thread>

#include "bit_patterns.h"
#include "frame/messages.h"
#include "network/trelvox.h"
#include "network_fixture.h"
#include "pass_shortcuts.h"
#include "platform/random15.h"
#include "trelvox.h"

namespace trelvox {
namespace {

std::vector<int32_t> Shares(const Trelvox& network) {
    std::vector<int32_t> shares;
    for (const auto& worker : network.workers) shares.push_back(worker ? worker->patternCount : 0);
    return shares;
}

TEST(Network, ChainsHaveTheShapeOfTheLayerSizes) {
    NetworkUnderTest t(4, {3, 2}, 6, 2);
    const Trelvox& n = *t.network;
    EXPECT_EQ(n.outputCount, 2);
    const Layer& first = *n.firstLayer();
    const Layer& second = *first.next;
    EXPECT_EQ(first.number, 2);
    EXPECT_EQ(first.unitCount, 3);
    EXPECT_EQ(first.inputCount, 4);
    EXPECT_EQ(second.number, 3);
    EXPECT_EQ(second.unitCount, 2);
    EXPECT_EQ(second.inputCount, 3);
    EXPECT_EQ(first.next, &second);
    EXPECT_EQ(second.next, nullptr);
    for (const auto& worker : n.workers) {
        ASSERT_EQ(worker->PassCount(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            const Layer& layer = n.chain[k];
            EXPECT_EQ(worker->Pass(k).unitCount, layer.unitCount);
            EXPECT_EQ(worker->Pass(k).inputCount, layer.inputCount);
            EXPECT_EQ(worker->Pass(k).gradientSumT.size(), layer.weights.size());
            EXPECT_EQ(worker->RecordNumber(k), layer.number);
            EXPECT_EQ(worker->RecordPatternCount(k), 3) << "the share";
        }
    }
    EXPECT_EQ(n.OutputUnits(), 2);
}

TEST(Network, BuildingDrawsForTheNetworkAndEveryWorker) {
    std::srand(42);
    NetworkUnderTest t(4, {3, 2}, 6, 2);
    const int next = DrawRandom15();
    std::srand(42);
    for (int k = 0; k < 69; ++k) DrawRandom15();  // 23 weights per chain, 3 chains
    EXPECT_EQ(next, DrawRandom15());
}

TEST(Network, WorkersStartWithTheNetworksWeights) {
    NetworkUnderTest t(3, {4, 2}, 5, 3);
    for (const auto& worker : t.network->workers) {
        for (std::size_t k = 0; k < t.network->chain.Size(); ++k)
            EXPECT_EQ(StoredForms(worker->Weights()[k]), StoredForms(t.network->chain[k])) << k;
    }
}

TEST(Network, PatternsAreSharedOutInConsecutiveRuns) {
    struct Case { int32_t patterns, workers; std::vector<int32_t> shares; };
    const Case cases[] = {
        {10, 4, {2, 2, 2, 4}}, {10, 3, {3, 3, 4}}, {7, 7, {1, 1, 1, 1, 1, 1, 1}}, {5, 1, {5}},
        // More workers than patterns: workers whose share is below 1 are not built.
        {3, 5, {0, 0, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        NetworkUnderTest t(2, {1}, c.patterns, c.workers);
        EXPECT_EQ(Shares(*t.network), c.shares) << c.patterns << "/" << c.workers;
    }
}

TEST(Network, SetPatternsHandsEachWorkerItsRows) {
    NetworkUnderTest t(2, {3, 1}, 10, 4);
    std::vector<double> inputs(20), targets(10);
    for (int k = 0; k < 20; ++k) inputs[k] = k;
    for (int k = 0; k < 10; ++k) targets[k] = 100 + k;
    t.network->SetPatterns(inputs.data(), targets.data());
    const ProcessorNetwork& fourth = *t.network->workers[3];
    ASSERT_EQ(fourth.patternCount, 4);
    for (int32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(std::vector<double>(fourth.InputRow(p), fourth.InputRow(p) + 2),
                  std::vector<double>(inputs.begin() + 12 + 2 * p, inputs.begin() + 14 + 2 * p));
        EXPECT_EQ(fourth.TargetRow(p)[0], 106 + p);
    }
    // The rows are the network's own, not copies.
    EXPECT_EQ(fourth.InputRow(0), t.network->inputs.data() + 12);
    EXPECT_EQ(fourth.TargetRow(0), t.network->targets.data() + 6);

    for (double& v : inputs) v = -v;
    t.network->SetPatterns(inputs.data(), targets.data());
    EXPECT_EQ(t.network->workers[0]->InputRow(1)[1], -3);
}

TEST(Network, ConstructionLogsItsSteps) {
    NetworkUnderTest t(4, {3, 2}, 6, 2);
    const std::string expected = std::string(messages::kCreatingLayer) + messages::kCreatingLayer +
                                 messages::kCreatingWorkers +
                                 "Neural network for processor 1 is created\n"
                                 "Neural network for processor 2 is created\n" +
                                 messages::kCopyingWeights + messages::kNetworkCreated;
    EXPECT_EQ(t.Text(), expected);
    EXPECT_EQ(t.network->logLength, 217);
    EXPECT_EQ(t.log.find_first_not_of('\0', 217), t.log.size() - 1) << "cleared to the capacity";
}

TEST(Network, LogCapacityDecidesWhichMessagesFit) {
    struct Case { int32_t layers, capacity, length; };
    // 217 bytes for two layers and two workers; 56 for one layer and one
    // worker at capacity 64 (layer line, worker line, the rest skipped).
    const Case cases[] = {{2, 218, 217}, {2, 217, 191}, {1, 64, 56}, {1, 15, 14}, {1, 14, 0}};
    for (const Case& c : cases) {
        std::vector<int32_t> sizes = c.layers == 2 ? std::vector<int32_t>{3, 2}
                                                   : std::vector<int32_t>{2};
        NetworkUnderTest t(4, sizes, 6, c.layers == 2 ? 2 : 1, c.capacity);
        EXPECT_EQ(t.network->logLength, c.length) << c.capacity;
        EXPECT_EQ(t.log.substr(static_cast<std::size_t>(c.length), static_cast<std::size_t>(c.capacity - c.length)),
                  std::string(static_cast<std::size_t>(c.capacity - c.length), '\0'));
        EXPECT_EQ(t.log.back(), '#') << "nothing past the capacity";
    }
}

TEST(Network, ShortChainsHaveNoOutputs) {
    NetworkUnderTest t(3, {}, 4, 2);
    EXPECT_EQ(t.network->firstLayer(), nullptr);
    EXPECT_EQ(t.network->outputCount, 0);
    EXPECT_EQ(t.network->OutputUnits(), 0);
    // Target rows of no values, as txGetOutQnt tells the host.
    EXPECT_TRUE(t.network->targets.empty());
    t.network->ForEachWorker([](const ProcessorNetwork& worker) {
        EXPECT_EQ(worker.outputCount, 0);
        EXPECT_EQ(worker.PassCount(), 0u);
    });
    double out = -7;
    const double in[3] = {1, 2, 3};
    t.network->Recognize(in, &out);
    EXPECT_EQ(out, -7);
}

// Recognition computes what the forward step of a pass computes, with its
// scratch on the stack up to 256 units and on the heap beyond.
TEST(Network, RecognitionGivesTheOutputsOfThePass) {
    struct Case { int32_t inputs; std::vector<int32_t> sizes; };
    for (const Case& c : {Case{3, {4, 2}}, Case{5, {256, 3}}, Case{5, {257, 3}},
                          Case{2, {3, 300}}}) {
        NetworkUnderTest t(c.inputs, c.sizes, 1, 1);
        std::vector<double> input(static_cast<std::size_t>(c.inputs)), target(c.sizes.back(), 1.0);
        for (std::size_t k = 0; k < input.size(); ++k) input[k] = 0.25 * double(k) - 0.3;
        t.network->SetPatterns(input.data(), target.data());
        FloatingPointGuard guard;
        ProcessorNetwork& worker = *t.network->workers[0];
        Backpropagate(worker, 0, t.network->chain);
        std::vector<double> out(target.size() + 1, -1.0);
        t.network->Recognize(input.data(), out.data());
        const CacheLineVector<double>& pass = worker.Pass(worker.PassCount() - 1).activations;
        EXPECT_EQ(std::vector<double>(out.begin(), out.end() - 1),
                  std::vector<double>(pass.begin(), pass.end()))
            << c.sizes[0] << " units";
        EXPECT_EQ(out.back(), -1.0) << "wrote past the outputs";
    }
}

TEST(Network, NoWorkersForAWorkerCountBelowOne) {
    for (int32_t workers : {0, -3}) {
        NetworkUnderTest t(2, {2, 1}, 4, workers);
        EXPECT_TRUE(t.network->workers.empty());
        FloatingPointGuard guard;
        const std::vector<double> inputs(8, 0.5), targets(4, 1.0);
        t.network->SetPatterns(inputs.data(), targets.data());
        // No pass runs: norma is 0 and the update applies the decay alone.
        const double before = t.network->firstLayer()->weights[0];
        EXPECT_EQ(t.network->Learn(1, 0.5, 0, 1.0), 0.0);
        EXPECT_EQ(t.network->firstLayer()->weights[0], before - (before * 1.0) / 4);
    }
}

TEST(Network, OversizedArraysAreRefusedAsAllocationFailures) {
    std::string log(64, '\0');
    const int32_t sizes[] = {1};
    FloatingPointGuard guard;
    // 70000 x 40000 inputs overflow a 32-bit count.
    EXPECT_THROW(Trelvox(40000, 2, 70000, 1, 0.1, sizes, 64, log.data()), std::bad_alloc);
    const int32_t wide[] = {70000};
    EXPECT_THROW(Trelvox(40000, 2, 1, 1, 0.1, wide, 64, log.data()), std::bad_alloc);
    EXPECT_THROW(Trelvox(2, 2, -4, 1, 0.1, sizes, 64, log.data()), std::bad_alloc);
}

TEST(Network, AFailedPassEndsLearningWithTheLearnFailure) {
    NetworkUnderTest t(2, {3, 1}, 6, 3);
    const std::vector<double> inputs(12, 0.25), targets(6, 1.0);
    t.network->SetPatterns(inputs.data(), targets.data());
    testing::passStartHook = [](const ProcessorNetwork& worker) {
        if (worker.patternCount == 2 && worker.InputRow(0)[0] == 0.25) throw std::runtime_error("pass failed");
    };
    const std::string before = t.Text();
    EXPECT_EQ(txLearn(t.network.get(), 5, 0.1, 0, 0), 0.0);
    testing::passStartHook = nullptr;
    EXPECT_EQ(t.Text(), before + messages::kLearnFailure + " pass failed\n");
}

// Every chain's weight forms, in order: the network's, then each worker's.
std::vector<std::string> AllForms(const Trelvox& network) {
    std::vector<std::string> forms;
    const auto add = [&](const LayerChain& chain) {
        for (std::size_t k = 0; k < chain.Size(); ++k) forms.push_back(StoredForms(chain[k]));
    };
    add(network.chain);
    network.ForEachWorker([&](const ProcessorNetwork& worker) { add(worker.Weights()); });
    return forms;
}

// A pass that fails ends learning with the weights of the last complete
// iteration, and the workers hold them too: the network trains on, and
// saves, exactly as one that ran only the complete iterations.
TEST(Network, AfterAFailedPassTheWorkersHoldTheNetworksWeights) {
    std::vector<double> inputs(9 * 2), targets(9);
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double(k % 5) / 4;
    for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double(k % 2);
    std::srand(8);
    NetworkUnderTest failing(2, {3, 1}, 9, 3);
    std::srand(8);
    NetworkUnderTest steady(2, {3, 1}, 9, 3);
    for (NetworkUnderTest* t : {&failing, &steady})
        t->network->SetPatterns(inputs.data(), targets.data());

    static std::atomic<int> passes;
    passes = 0;
    // A pass of the third iteration fails: two iterations complete.
    testing::passStartHook = [](const ProcessorNetwork&) {
        if (++passes == 7) throw std::runtime_error("pass failed");
    };
    EXPECT_EQ(txLearn(failing.network.get(), 5, 0.7, 0, 0.01), 0.0);
    testing::passStartHook = nullptr;
    ASSERT_EQ((passes - 1) / 3, 2) << "the failure came in the third iteration";
    txLearn(steady.network.get(), 2, 0.7, 0, 0.01);
    EXPECT_EQ(AllForms(*failing.network), AllForms(*steady.network));

    EXPECT_EQ(txLearn(failing.network.get(), 4, 0.7, 0, 0.01),
              txLearn(steady.network.get(), 4, 0.7, 0, 0.01));
    EXPECT_EQ(AllForms(*failing.network), AllForms(*steady.network));
}

// A worker loaded with weights of its own holds them, under its own
// records, until training starts; from then on it holds the network's,
// also when the first pass fails.
TEST(Network, TrainingMakesLoadedWorkersHoldTheNetworksWeights) {
    for (bool passFails : {false, true}) {
        NetworkUnderTest t(2, {3, 1}, 6, 2);
        const std::vector<double> inputs(12, 0.25), targets(6, 1.0);
        t.network->SetPatterns(inputs.data(), targets.data());
        ProcessorNetwork& worker = *t.network->workers[1];
        worker.HoldLoadedChain(LayerChain::Build(2, 3, 9, 0.5, t.sizes.data(), t.network->log, false));
        ASSERT_NE(StoredForms(worker.Weights()[0]), StoredForms(t.network->chain[0]));
        EXPECT_EQ(t.network->Learn(0, 0.5, 0, 0), 0.0);
        EXPECT_NE(StoredForms(worker.Weights()[0]), StoredForms(t.network->chain[0]))
            << "no iterations, no training";

        if (passFails)
            testing::passStartHook = [](const ProcessorNetwork&) { throw std::runtime_error("pass failed"); };
        txLearn(t.network.get(), 2, 0.5, 0, 0);
        testing::passStartHook = nullptr;
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(StoredForms(worker.Weights()[k]), StoredForms(t.network->chain[k])) << passFails;
            EXPECT_EQ(worker.RecordPatternCount(k), 9) << "the loaded record";
        }
    }
}

}  // namespace
}  // namespace trelvox

namespace trelvox {
namespace {

// Zero inputs may be left out of the sums only while they contribute exact
// zeros: an infinite weight on a zero input makes a NaN, also in the
// gradient that the zero input's column receives.
TEST(Network, ZeroInputMeetsAnInfiniteWeight) {
    NetworkUnderTest t(3, {2, 1}, 2, 1);
    // Input 1 is zero in the first pattern only.
    const std::vector<double> inputs = {0.5, 0.0, 0.25, 0.75, 0.5, 0.5}, targets = {1, 0};
    t.network->SetPatterns(inputs.data(), targets.data());
    Layer& first = *t.network->firstLayer();
    first.weights[2] = std::numeric_limits<double>::infinity();  // unit 0, input 1
    first.Refresh();
    t.network->ShareWeights();
    FloatingPointGuard guard;
    ProcessorNetwork& worker = *t.network->workers[0];
    EXPECT_TRUE(std::isnan(Backpropagate(worker, 0, t.network->chain))) << "0 * inf in the first pattern";
    const LayerPass& trained = worker.Pass(0);
    EXPECT_EQ(trained.sums[0], std::numeric_limits<double>::infinity()) << "last pattern";
    // Only the first pattern's term, zero input times NaN delta, makes the
    // two units' sums in the column of input 1 NaN (row 2 of the transpose).
    EXPECT_TRUE(std::isnan(trained.gradientSumT[2 * 2 + 0]));
    EXPECT_TRUE(std::isnan(trained.gradientSumT[2 * 2 + 1]));
}

}  // namespace
}  // namespace trelvox

namespace trelvox {
namespace {

// What a training run leaves: its norma, the cost, and every layer's
// weights and gradient.
std::vector<double> Outcome(const Trelvox& network, double norma) {
    std::vector<double> outcome = {norma, network.cost};
    for (const Layer* l = network.firstLayer(); l != nullptr; l = l->next) {
        outcome.insert(outcome.end(), l->weights.begin(), l->weights.end());
        outcome.insert(outcome.end(), l->gradient.begin(), l->gradient.end());
    }
    return outcome;
}

// The pass results are combined in worker order, so the thread count of
// the parallel loop changes nothing.
TEST(Network, ResultsDoNotDependOnTheThreadCount) {
    std::vector<double> inputs(31 * 3), targets(31 * 2);
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double(k % 5) / 4;
    for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double((k / 2) % 2);
    const int saved = omp_get_max_threads();
    std::vector<std::vector<double>> results;
    for (int threads : {1, 2, 3, 8}) {
        omp_set_num_threads(threads);
        std::srand(77);
        NetworkUnderTest t(3, {4, 2}, 31, 5);
        t.network->SetPatterns(inputs.data(), targets.data());
        FloatingPointGuard guard;
        const double norma = t.network->Learn(12, 0.9, 0, 0.05);
        results.push_back(Outcome(*t.network, norma));
    }
    omp_set_num_threads(saved);
    for (const auto& result : results) EXPECT_EQ(result, results.front());
}

// The workers' parts are added in worker order, each once it is complete,
// whatever order the passes end in: here the later workers end first, so
// that every part waits for the last pass and the step's slices add them
// (with 20 workers, more parts than a slice adds in one group).
TEST(Network, PassesEndingInReverseOrderGiveTheSameResults) {
    std::vector<double> inputs(31 * 3), targets(31 * 2);
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double(k % 7) / 6;
    for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double((k / 3) % 2);
    const int saved = omp_get_max_threads();
    static int32_t workerCount;  // read by the hook, which captures nothing
    for (int32_t workers : {5, 20}) {
        workerCount = workers;
        std::vector<std::vector<double>> results;
        for (bool reverse : {false, true}) {
            omp_set_num_threads(reverse ? workers : 1);
            // Worker k of n starts 2 (n - 1 - k) ms late.
            void (*late)(const ProcessorNetwork&) = [](const ProcessorNetwork& worker) {
                const int32_t k = std::min(worker.firstPattern / (31 / workerCount), workerCount - 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * (workerCount - 1 - k)));
            };
            testing::passStartHook = reverse ? late : nullptr;
            std::srand(5);
            NetworkUnderTest t(3, {4, 2}, 31, workers);
            t.network->SetPatterns(inputs.data(), targets.data());
            FloatingPointGuard guard;
            const double norma = t.network->Learn(6, 0.9, 0, 0.05);
            results.push_back(Outcome(*t.network, norma));
        }
        EXPECT_EQ(results[0], results[1]) << workers << " workers";
    }
    testing::passStartHook = nullptr;
    omp_set_num_threads(saved);
}

// The step also makes the next pass's facts and splits, in slices of eight
// units of a layer that the pass threads take in turn, and the last step of
// a call makes them for the next call. One call of many iterations, and
// calls of one, give what calls of one give that have them worked out
// before each pass, whatever the thread count. Layers of 20 and 9 units
// end their slices short; short inputs take the fixed-point sums,
// full-precision ones the split-input sums.
TEST(Network, TheFactsTheStepMakesAreThoseOfItsWeights) {
    struct Case {
        const char* name;
        std::vector<int32_t> sizes;
        int32_t workers;
        bool fullPrecision;
    };
    const Case cases[] = {
        {"short inputs", {20, 9, 3}, 5, false},
        {"full-precision inputs", {20, 9, 3}, 5, true},
        {"one worker", {17, 3}, 1, true},
    };
    const int32_t inputCount = 12, patterns = 37, iterations = 5;
    std::vector<double> inputs(patterns * inputCount);
    for (const Case& c : cases) {
        for (std::size_t k = 0; k < inputs.size(); ++k)
            inputs[k] = k % 3 == 0        ? 0.0
                        : c.fullPrecision ? std::sin(0.7 * static_cast<double>(k))
                                          : double(k % 5) / 4;
        const std::size_t outputs = static_cast<std::size_t>(c.sizes.back());
        std::vector<double> targets(patterns * outputs);
        for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double((k / 3) % 2);
        const auto train = [&](int threads, int32_t calls, bool workedOut) {
            omp_set_num_threads(threads);
            std::srand(23);
            NetworkUnderTest t(inputCount, c.sizes, patterns, c.workers);
            t.network->SetPatterns(inputs.data(), targets.data());
            FloatingPointGuard guard;
            double norma = 0;
            for (int32_t call = 0; call < calls; ++call) {
                if (workedOut) t.network->trainer.ForgetPreparedFacts();
                norma = t.network->Learn(iterations / calls, 0.9, 0, 0.05);
            }
            std::vector<uint64_t> bits;  // NaNs too
            for (double v : Outcome(*t.network, norma)) bits.push_back(Bits(v));
            return bits;
        };
        const int saved = omp_get_max_threads();
        const std::vector<uint64_t> expected = train(1, iterations, true);
        for (int threads : {1, 3, 8}) {
            EXPECT_EQ(train(threads, 1, false), expected)
                << c.name << ", one call, " << threads << " threads";
            EXPECT_EQ(train(threads, iterations, false), expected)
                << c.name << ", calls of one, " << threads << " threads";
        }
        omp_set_num_threads(saved);
    }
}

// The facts the step makes for the next pass, slice by slice: a weight
// that is not finite, in any slice of a layer, takes that layer's split
// away (and in the second layer its back split too, which the first layer
// never has), and in the first layer keeps the zero inputs in its sums.
TEST(Network, TheStepsFactsSeeEveryWeightThatIsNotFinite) {
    struct Case {
        const char* name;
        std::size_t layer;
        int32_t unit;  // whose weight on input 0 is made infinite, or -1
        bool firstFinite, firstSplit, secondSplit;
    };
    const Case cases[] = {
        {"all finite", 0, -1, true, true, true},
        {"in a full slice of the first layer", 0, 2, false, false, true},
        {"in its short last slice", 0, 9, false, false, true},
        {"in the second layer", 1, 1, true, true, false},
    };
    const std::vector<double> inputs(20 * 4, 0.5), targets(20 * 2, 1.0);
    for (const Case& c : cases) {
        NetworkUnderTest t(4, {10, 2}, 20, 2);
        t.network->SetPatterns(inputs.data(), targets.data());
        FloatingPointGuard guard;
        t.network->Learn(1, 0.5, 0, 0);
        if (c.unit >= 0) {
            Layer& layer = t.network->chain[c.layer];
            layer.weights[c.unit * (layer.inputCount + 1) + 1] = std::numeric_limits<double>::infinity();
        }
        const PassFacts facts = TrainerProbe::TakeStep(t.network->trainer, 0.5, 0);
        EXPECT_EQ(facts.firstLayerFinite, c.firstFinite) << c.name;
        EXPECT_TRUE(facts.transposesAgree) << c.name;
        const bool vector = VectorPathAvailable();
        ASSERT_NE(facts.splits, nullptr) << c.name;
        EXPECT_EQ(facts.splits[0] != nullptr, vector && c.firstSplit) << c.name;
        EXPECT_EQ(facts.splits[1] != nullptr, vector && c.secondSplit) << c.name;
        ASSERT_NE(facts.backSplits, nullptr) << c.name;
        EXPECT_EQ(facts.backSplits[0], nullptr) << c.name;
        EXPECT_EQ(facts.backSplits[1] != nullptr, vector && c.secondSplit) << c.name;
    }
}

// The deltas sent back through a layer's back split read its weights, as
// the rules have them, not weightsNoBias, which a model file may hold out
// of agreement with them: a pass's gradient stays the same bits when that
// copy is changed.
TEST(Network, SentBackDeltasReadTheWeightsNotTheirCopyWithoutBias) {
    std::vector<double> inputs(20 * 4), targets(20 * 3);
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double(k % 7) / 8;
    for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double((k / 3) % 2);
    NetworkUnderTest t(4, {6, 3}, 20, 1);
    t.network->SetPatterns(inputs.data(), targets.data());
    FloatingPointGuard guard;
    t.network->Learn(1, 0.5, 0, 0);
    const LayerChain& chain = t.network->chain;
    ProcessorNetwork& worker = *t.network->workers[0];
    // A pass with the facts and splits of the weights as they are now.
    const auto gradient = [&] {
        LayerSplits splits;
        const PassFacts facts = PassFacts::Of(chain, &splits);
        if (VectorPathAvailable()) {
            EXPECT_NE(facts.backSplits, nullptr);
            if (facts.backSplits != nullptr) {
                EXPECT_NE(facts.backSplits[1], nullptr);
            }
        }
        worker.Backpropagate(0, chain, facts);
        const CacheLineVector<double>& sums = worker.Pass(0).gradientSumT;
        return std::vector<double>(sums.begin(), sums.end());
    };
    const std::vector<double> expected = gradient();
    for (double& v : t.network->chain[1].weightsNoBias) v = v * 0.75 + 0.0625;
    const std::vector<double> got = gradient();
    for (std::size_t e = 0; e < expected.size(); ++e)
        ASSERT_EQ(Bits(got[e]), Bits(expected[e])) << "element " << e;
}

// J is worked out only while a progress line could still show it. Logs of
// no room, of room for the first line alone, and of room for every line:
// the same norma, weights and gradients, and each line that went in is the
// one the roomy log has.
TEST(Network, TheCostIsLeftOutOnlyWhereNoLineCouldShowIt) {
    std::vector<double> inputs(31 * 3), targets(31 * 2);
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double(k % 5) / 4;
    for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double((k / 2) % 2);
    const auto train = [&](int32_t capacity, std::string* text) {
        std::srand(31);
        NetworkUnderTest t(3, {4, 2}, 31, 3, capacity);
        t.network->SetPatterns(inputs.data(), targets.data());
        FloatingPointGuard guard;
        const double norma = t.network->Learn(5, 0.9, 0, 0.05);
        *text = t.Text();
        std::vector<double> outcome = Outcome(*t.network, norma);
        outcome.erase(outcome.begin() + 1);  // the cost
        return outcome;
    };
    std::string roomy, none, oneLine;
    const std::vector<double> expected = train(4096, &roomy);
    const std::size_t lineStart = roomy.find("Iteration 0: J = ");
    ASSERT_NE(lineStart, std::string::npos);
    ASSERT_NE(roomy.find("Iteration 4: J = ", lineStart), std::string::npos);
    const std::size_t firstLine = roomy.find('\n', lineStart) + 1;  // its end

    EXPECT_EQ(train(0, &none), expected);
    EXPECT_EQ(none, "");
    // Room for the first line and one byte: the byte stays, so the room
    // after it is 1 and the other iterations leave the cost out.
    EXPECT_EQ(train(static_cast<int32_t>(firstLine) + 1, &oneLine), expected);
    EXPECT_EQ(oneLine, roomy.substr(0, firstLine));
    EXPECT_NE(oneLine.find("Iteration 0: J = "), std::string::npos);
}

// glibc's generator state is shared by the threads (the Windows runtime
// gives each thread its own); networks built on two host threads at once
// each still draw one value per weight.
TEST(Network, TwoHostThreadsBuildNetworksAtOnce) {
    std::vector<std::unique_ptr<NetworkUnderTest>> built(2);
    std::thread first([&] { built[0] = std::make_unique<NetworkUnderTest>(16, std::vector<int32_t>{32, 4}, 40, 4); });
    std::thread second([&] { built[1] = std::make_unique<NetworkUnderTest>(16, std::vector<int32_t>{32, 4}, 40, 4); });
    first.join();
    second.join();
    for (const auto& t : built) {
        ASSERT_EQ(t->network->OutputUnits(), 4);
        for (double w : t->network->firstLayer()->weights) {
            EXPECT_GE(w, -0.5);
            EXPECT_LE(w, 0.5);
        }
    }
}

}  // namespace
}  // namespace trelvox
