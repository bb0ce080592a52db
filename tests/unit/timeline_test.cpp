// The timeline of a TRELVOX_TIMELINE build: what the pool's threads and
// the bodies record, as the trace-event JSON the viewers read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/timeline.h"
#include "platform/worker_threads.h"
#include "trelvox.h"

namespace trelvox {
namespace {

using nlohmann::json;

// Each test writes into a folder of its own, in the test's working folder.
class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::string("timeline_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        timeline::Record(true);
        timeline::Clear();
    }
    void TearDown() override {
        timeline::Record(true);
        std::filesystem::remove_all(folder_);
    }

    // The records written, parsed; every event with its thread's name.
    json Written() {
        const std::string path = folder_ + "/trace.json";
        EXPECT_TRUE(timeline::Write(path));
        std::ifstream file(path);
        return json::parse(file);
    }
    static std::vector<json> Named(const json& trace, const std::string& name) {
        std::vector<json> events;
        for (const json& e : trace["traceEvents"])
            if (e["name"] == name) events.push_back(e);
        return events;
    }

    std::string folder_;
};

TEST_F(TimelineTest, LoopsRecordTheirStartBodiesAndWaits) {
    WorkerThreads threads;
    constexpr int kLoops = 30, kBodies = 4;
    for (int loop = 0; loop < kLoops; ++loop)
        threads.For(kBodies, [](int32_t index) {
            TRELVOX_TIMELINE_SCOPE("body", index);
            // Long enough that the other threads join before the first
            // thread has taken every index.
            const int64_t until = timeline::Now() + 200'000;
            while (timeline::Now() < until) {
            }
        });
    const json trace = Written();
    std::map<int, std::string> threadNames;
    for (const json& e : Named(trace, "thread_name")) {
        EXPECT_EQ(e["ph"], "M");
        threadNames[e["tid"].get<int>()] = e["args"]["name"].get<std::string>();
    }
    const std::vector<json> bodies = Named(trace, "body");
    ASSERT_EQ(bodies.size(), std::size_t{kLoops * kBodies});
    std::map<int, int> perIndex;
    std::set<std::string> bodyThreads;
    for (const json& e : bodies) {
        EXPECT_EQ(e["ph"], "X");
        EXPECT_GE(e["ts"].get<double>(), 0.0);
        EXPECT_GE(e["dur"].get<double>(), 200.0);  // microseconds
        ++perIndex[e["args"]["n"].get<int>()];
#if defined(__linux__)
        EXPECT_GE(e["args"]["processor"].get<int>(), 0);
#endif
        bodyThreads.insert(threadNames.at(e["tid"].get<int>()));
    }
    for (int index = 0; index < kBodies; ++index) EXPECT_EQ(perIndex[index], kLoops) << index;
    // The pool's threads took bodies, under their names.
    EXPECT_GT(bodyThreads.size(), 1u);
    EXPECT_TRUE(bodyThreads.count("pool thread 1") || bodyThreads.count("pool thread 2") ||
                bodyThreads.count("pool thread 3"));
    // Each loop's start, with its count, and the waits between loops.
    const std::vector<json> starts = Named(trace, "loop start");
    ASSERT_EQ(starts.size(), std::size_t{kLoops});
    for (const json& e : starts) {
        EXPECT_EQ(e["ph"], "i");
        EXPECT_EQ(e["args"]["n"], kBodies);
    }
    EXPECT_FALSE(Named(trace, "poll for the next loop").empty());
    EXPECT_FALSE(Named(trace, "poll for the loop's end").empty());
}

TEST_F(TimelineTest, TrainingRecordsEveryPassAndStepSliceInItsIteration) {
    // 40 patterns of 3 inputs on 4 workers; 12 and 2 units: slices of 8
    // units make 2 and 1 of them per step.
    constexpr int kWorkers = 4, kIterations = 3, kPatterns = 40, kSlices = 3;
    std::vector<double> inputs(kPatterns * 3), targets(kPatterns * 2);
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double(k % 7) / 7;
    for (std::size_t k = 0; k < targets.size(); ++k) targets[k] = double(k % 2);
    const int32_t sizes[] = {12, 2};
    TxNetwork* network = txCreate(3, 3, kPatterns, kWorkers, 0.5, sizes, 0, nullptr);
    txSetPatterns(network, inputs.data(), targets.data());
    txLearn(network, kIterations, 0.5, 0, 0.001);
    txDelete(network);
    const json trace = Written();
    const std::vector<json> iterations = Named(trace, "iteration");
    ASSERT_EQ(iterations.size(), std::size_t{kIterations});
    // The iteration that holds a span, by their times.
    const auto iterationOf = [&](const json& e) {
        const double start = e["ts"], end = start + e["dur"].get<double>();
        for (int i = 0; i < kIterations; ++i) {
            const double from = iterations[i]["ts"];
            if (start >= from && end <= from + iterations[i]["dur"].get<double>())
                return iterations[i]["args"]["n"].get<int>();
        }
        return -1;
    };
    std::map<int, std::set<int>> passes, slices;  // per iteration, the numbers
    for (const json& e : Named(trace, "pass")) passes[iterationOf(e)].insert(e["args"]["n"].get<int>());
    for (const json& e : Named(trace, "step slice"))
        slices[iterationOf(e)].insert(e["args"]["n"].get<int>());
    EXPECT_EQ(Named(trace, "pass").size(), std::size_t{kWorkers * kIterations});
    EXPECT_EQ(Named(trace, "step slice").size(), std::size_t{kSlices * kIterations});
    for (int i = 0; i < kIterations; ++i) {
        EXPECT_EQ(passes[i], (std::set<int>{0, 1, 2, 3})) << i;
        EXPECT_EQ(slices[i], (std::set<int>{0, 1, 2})) << i;
    }
    EXPECT_EQ(Named(trace, "step").size(), std::size_t{kIterations});
    // Every pass but the last to end gathers.
    EXPECT_EQ(Named(trace, "gather").size(), std::size_t{(kWorkers - 1) * kIterations});
}

TEST_F(TimelineTest, ClearDropsAndRecordPausesWhatIsRecorded) {
    const auto mark = [](int64_t n) {
        TRELVOX_TIMELINE_SCOPE("mark", n);
        TRELVOX_TIMELINE_INSTANT("instant", n);
    };
    mark(1);
    timeline::Clear();
    mark(2);
    timeline::Record(false);
    mark(3);
    timeline::Record(true);
    mark(4);
    const json trace = Written();
    std::vector<int> kept;
    for (const json& e : Named(trace, "mark")) kept.push_back(e["args"]["n"].get<int>());
    EXPECT_EQ(kept, (std::vector<int>{2, 4}));
    EXPECT_EQ(Named(trace, "instant").size(), 2u);
}

TEST_F(TimelineTest, NamesAreEscapedAndBlocksOfRecordsChain) {
    // More records than one block holds, on a thread of its own.
    constexpr int kMarks = 10'000;
    std::thread([] {
        TRELVOX_TIMELINE_THREAD("marker", 7);
        for (int n = 0; n < kMarks; ++n) TRELVOX_TIMELINE_INSTANT("a \"quoted\" \\ name", n);
    }).join();
    const json trace = Written();
    const std::vector<json> marks = Named(trace, "a \"quoted\" \\ name");
    ASSERT_EQ(marks.size(), std::size_t{kMarks});
    for (int n = 0; n < kMarks; ++n) ASSERT_EQ(marks[n]["args"]["n"], n);
    bool named = false;
    for (const json& e : Named(trace, "thread_name"))
        named = named || (e["tid"] == marks[0]["tid"] && e["args"]["name"] == "marker 7");
    EXPECT_TRUE(named);
}

TEST_F(TimelineTest, WriteFailsWhereTheFileCannotBeMade) {
    TRELVOX_TIMELINE_INSTANT("instant", 0);
    EXPECT_FALSE(timeline::Write(folder_ + "/no such folder/trace.json"));
}

}  // namespace
}  // namespace trelvox
