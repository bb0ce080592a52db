/*
 * Drives a network through the library's C calls, from creation through training to recognition,
 * and checks both the numbers returned and the text logged. An ApiNetwork owns the handle and the
 * log buffer; Text and Lines read the log back, and Recognize returns the outputs with a marker
 * value behind them. Where a test trains, txSetPatterns comes before txLearn. Where a test relies
 * on particular starting weights, std::srand comes before creation, since the weights depend on
 * the generator's state at that point.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "api_fixture.h"

namespace {

// Written as bytes, so the comparison does not depend on the encoding of this source. A hex escape
// takes in any hex digits that follow it; here the next backslash, the space or the closing quote
// ends each one.
const char kCreatingLayerUtf1251[] = "\xD1\xEE\xE7\xE4\xE0\xED\xE8\xE5 \xF1\xEB\xEE\xFF";

TEST(NetworkApi, CreateLogsSevenLinesInOrder) {
    ApiNetwork n(4, {3, 2}, 6, 2);
    const auto lines = n.Lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], kCreatingLayerUtf1251);
    EXPECT_EQ(lines[1], kCreatingLayerUtf1251);
    EXPECT_EQ(lines[2].size(), 52u);
    EXPECT_EQ(lines[3], "Neural network for processor 1 is created");
    EXPECT_EQ(lines[4], "Neural network for processor 2 is created");
    EXPECT_EQ(lines[5].size(), 25u);
    EXPECT_EQ(lines[6], "Neural network is created");
    // The seven lines hold 13 + 13 + 52 + 41 + 41 + 25 + 25 = 210 bytes, and a newline after each
    // brings the text to 217.
    EXPECT_EQ(n.Text().size(), 217u);
}

TEST(NetworkApi, CreateClearsOldTextAndKeepsTheLastByte) {
    // The last argument is the log's capacity. One byte has room for the terminator alone, so the
    // creation lines are dropped and the '#' behind it must survive.
    ApiNetwork n(2, {1}, 2, 1, 1);
    EXPECT_EQ(n.log[0], '\0');
    EXPECT_EQ(n.log[1], '#');
    const int sizes[] = {2, 1};
    // A capacity of 0 with a null log is a valid way to create a network that logs nothing.
    TxNetwork* quiet = txCreate(2, 3, 4, 2, 0.5, sizes, 0, nullptr);
    EXPECT_EQ(txGetOutQnt(quiet), 1);
    txDelete(quiet);
}

TEST(NetworkApi, RecognizeWritesExactlyTheOutputsAndChangesNothing) {
    ApiNetwork n(3, {4, 2}, 5, 2);
    EXPECT_EQ(txGetOutQnt(n.network), 2);
    const std::string before = n.Text();
    const auto first = n.Recognize({0.1, 0.2, 0.3});
    const auto second = n.Recognize({0.1, 0.2, 0.3});
    EXPECT_EQ(first, second);
    // Two outputs fill first[0] and first[1]; the element after them was -1.0 before the call and
    // must still be.
    EXPECT_EQ(first[2], -1.0) << "wrote past the outputs";
    EXPECT_GT(first[0], 0.0);
    EXPECT_LT(first[0], 1.0);
    EXPECT_EQ(n.Text(), before);
}

// Without weight layers txGetOutQnt is 0, so the host passes target rows of
// no values: here no array at all.
TEST(NetworkApi, NetworkWithoutLayersTakesNoTargets) {
    ApiNetwork n(3, {}, 4, 2);
    ASSERT_EQ(txGetOutQnt(n.network), 0);
    // Four patterns of three inputs each; the targets can be null because a row of them has length
    // 0.
    const std::vector<double> inputs(12, 0.5);
    txSetPatterns(n.network, inputs.data(), nullptr);
    EXPECT_EQ(txLearn(n.network, 2, 0.5, 0, 0), 0.0);
    double out = -1;
    txRecognize(n.network, inputs.data(), &out);
    EXPECT_EQ(out, -1);
}

TEST(NetworkApi, LearnLogsOneLinePerIteration) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    txSetPatterns(n.network, kXorInputs.data(), kXorTargets.data());
    const std::size_t created = n.Lines().size();
    // With one iteration, the norma returned is the one in the logged line, so it can be used to
    // build the expected text.
    const double norma = txLearn(n.network, 1, 0.5, 0, 0);
    const auto lines = n.Lines();
    ASSERT_EQ(lines.size(), created + 1);
    char expected[80];
    std::snprintf(expected, sizeof expected, ", norma = %lf", norma);
    // Calling rfind with position 0 tests for a prefix: it can match at the start of the line and
    // nowhere else.
    EXPECT_EQ(lines.back().rfind("Iteration 0: J = ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(expected), std::string::npos) << lines.back();
    // A second call numbers its lines from 0 again.
    txLearn(n.network, 2, 0.5, 0, 0);
    // The first call's line is at index created, so the second call's two lines follow at created
    // + 1 and created + 2.
    EXPECT_EQ(n.Lines()[created + 1].rfind("Iteration 0:", 0), 0u);
    EXPECT_EQ(n.Lines()[created + 2].rfind("Iteration 1:", 0), 0u);
}

TEST(NetworkApi, LearnStopsOnceNormaFallsBelowEpsilon) {
    ApiNetwork n(2, {3, 1}, 4, 1);
    txSetPatterns(n.network, kXorInputs.data(), kXorTargets.data());
    const std::size_t created = n.Lines().size();
    // Any first norma is below 10: one iteration, logged, then the stop.
    txLearn(n.network, 50, 0.5, 10.0, 0);
    EXPECT_EQ(n.Lines().size(), created + 1);
    // An epsilon of 0 never stops.
    txLearn(n.network, 7, 0.5, 0.0, 0);
    // One line from the stopped call plus seven from this one gives created + 8.
    EXPECT_EQ(n.Lines().size(), created + 8);
}

TEST(NetworkApi, LearnWithoutIterationsChangesNothing) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    txSetPatterns(n.network, kXorInputs.data(), kXorTargets.data());
    const auto before = n.Recognize({1, 0});
    const std::string log = n.Text();
    // A count of zero or below returns 0.0 before any weight or log line changes, so 0.0 can also
    // mean that no training took place.
    EXPECT_EQ(txLearn(n.network, 0, 0.5, 0, 0.1), 0.0);
    EXPECT_EQ(txLearn(n.network, -3, 0.5, 0, 0.1), 0.0);
    EXPECT_EQ(n.Recognize({1, 0}), before);
    EXPECT_EQ(n.Text(), log);
}

TEST(NetworkApi, TrainingLearnsXor) {
    // The seed fixes the starting weights. Another seed may need more iterations to reach the
    // epsilon or may not reach it at all.
    std::srand(5);
    ApiNetwork n(2, {4, 1}, 4, 2, 1 << 20, 1.0);
    txSetPatterns(n.network, kXorInputs.data(), kXorTargets.data());
    // The 20000 is a ceiling: training ends at the first norma below 0.01. Running out of
    // iterations above that value fails the next check.
    const double norma = txLearn(n.network, 20000, 2.0, 0.01, 0);
    EXPECT_LT(norma, 0.01);
    for (int p = 0; p < 4; ++p) {
        const auto out = n.Recognize({kXorInputs[2 * p], kXorInputs[2 * p + 1]});
        EXPECT_NEAR(out[0], kXorTargets[p], 0.2) << p;
    }
}

TEST(NetworkApi, FullLogDoesNotStopTraining) {
    // The same generator state gives both networks the same weights.
    std::srand(11);
    // Creation logs far more than 30 bytes (217 in the first test), so this log is already full
    // when training starts and its text must stay as it is.
    ApiNetwork a(2, {3, 1}, 4, 2, 30);
    std::srand(11);
    ApiNetwork b(2, {3, 1}, 4, 2, 1 << 16);
    for (ApiNetwork* n : {&a, &b}) txSetPatterns(n->network, kXorInputs.data(), kXorTargets.data());
    const std::string before = a.Text();
    // Exact equality is intended: the two networks differ in log capacity alone, so a lost line
    // must not alter a single bit of the result.
    EXPECT_EQ(txLearn(a.network, 40, 0.5, 0, 0.01), txLearn(b.network, 40, 0.5, 0, 0.01));
    EXPECT_EQ(a.Recognize({0, 1}), b.Recognize({0, 1}));
    EXPECT_EQ(a.Text(), before);
}

TEST(NetworkApi, ResultsDoNotDependOnTheWorkerTiming) {
    // Seven workers over 23 patterns, trained twice from the same start.
    std::vector<double> inputs(23 * 3), targets(23);
    // 23 patterns do not divide evenly among seven workers, so their shares differ in size and
    // they can finish at different times.
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double(k % 7) / 7;
    for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double(k % 2);
    std::vector<double> results[2];
    for (auto& result : results) {
        // Seeding inside the loop gives both runs the same starting weights; seeding once before
        // it would start the second run from other ones.
        std::srand(21);
        ApiNetwork n(3, {5, 1}, 23, 7);
        txSetPatterns(n.network, inputs.data(), targets.data());
        result.push_back(txLearn(n.network, 30, 0.7, 0, 0.02));
        const auto out = n.Recognize({0.5, 0.25, 0.75});
        result.push_back(out[0]);
    }
    EXPECT_EQ(results[0], results[1]);
}

// Recognition reads the network only: eight threads recognising with one
// network at once get the outputs of one thread bit for bit. Both shapes
// run, the narrow one with its scratch on the stack, the wide one on the
// heap.
TEST(NetworkApi, RecognitionFromManyThreadsMatchesOneThread) {
    struct Shape { int inputs; std::vector<int> sizes; };
    for (const Shape& shape : {Shape{16, {24, 8}}, Shape{8, {300, 4}}}) {
        std::srand(3);
        ApiNetwork n(shape.inputs, shape.sizes, 16, 2);
        const int outputs = txGetOutQnt(n.network);
        std::vector<double> inputs(16 * shape.inputs), targets(16 * outputs);
        for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double((k * 7) % 11) / 10;
        for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double(k % 3 == 0);
        txSetPatterns(n.network, inputs.data(), targets.data());
        txLearn(n.network, 3, 0.5, 0, 0);
        std::vector<double> expected(16 * outputs);
        for (int p = 0; p < 16; ++p)
            txRecognize(n.network, &inputs[p * shape.inputs], &expected[p * outputs]);

        // One buffer per thread with room for 50 rounds of all 16 patterns, so no two threads
        // write to the same memory.
        std::vector<std::vector<double>> got(8, std::vector<double>(expected.size() * 50));
        std::vector<int> counts(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 50; ++round)
                    for (int p = 0; p < 16; ++p) {
                        // Thread 3, for instance, starts at pattern 3 and wraps from 15 to 0. The
                        // result is stored under q, not p, so each round lines up with expected
                        // whatever the starting point.
                        const int q = (p + t) % 16;  // threads at different patterns
                        txRecognize(n.network, &inputs[q * shape.inputs],
                                    &got[t][(round * 16 + q) * outputs]);
                    }
                counts[t] = txGetOutQnt(n.network);
            });
        // All threads are joined before the first assertion: a failing ASSERT returns from the
        // test, and destroying a running std::thread ends the process.
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < 8; ++t) {
            EXPECT_EQ(counts[t], outputs);
            for (int round = 0; round < 50; ++round)
                ASSERT_EQ(std::memcmp(&got[t][round * expected.size()], expected.data(),
                                      expected.size() * sizeof(double)), 0)
                    << shape.sizes[0] << " units, thread " << t << ", round " << round;
        }
    }
}

}  // namespace
