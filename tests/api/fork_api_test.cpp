// A child forked after the parent trained holds a copy of the network but
// not the threads that trained it: it must still train and delete it, with
// the bits the parent gets for the same steps.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "api_fixture.h"

namespace {

// ThreadSanitizer ends a child that starts threads after forking a process
// with several, and the address sanitizer's allocator takes no locks around
// fork: a child that allocates can wait for ever on a lock that a thread of
// the parent held at that moment (seen with GCC 12's runtime).
constexpr bool kSanitizerForbidsFork = kSanitizerBuild;

// Two more iterations and a recognition of (1, 0).
std::vector<double> TrainOnAndRecognise(TxNetwork* network) {
    std::vector<double> result(2);
    result[0] = txLearn(network, 2, 2.0, 0.0, 0.001);
    const double input[] = {1, 0};
    txRecognize(network, input, &result[1]);
    return result;
}

TEST(ForkApi, ChildTrainsAndDeletesTheNetworkItInherited) {
    if (kSanitizerForbidsFork) GTEST_SKIP() << "the sanitizer runtime is not safe across fork";
    auto* parent = new ApiNetwork(2, {3, 1}, 4, 4);
    txSetPatterns(parent->network, kXorInputs.data(), kXorTargets.data());
    ASSERT_GT(txLearn(parent->network, 3, 2.0, 0.0, 0.001), 0.0);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);  // a hang ends the child by a signal
        const std::vector<double> result = TrainOnAndRecognise(parent->network);
        delete parent;  // deletes the network
        const ssize_t size = static_cast<ssize_t>(result.size() * sizeof(double));
        _exit(write(ends[1], result.data(), result.size() * sizeof(double)) == size ? 0 : 1);
    }
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<double> childResult(2, -1.0);
    EXPECT_EQ(read(ends[0], childResult.data(), childResult.size() * sizeof(double)),
              static_cast<ssize_t>(childResult.size() * sizeof(double)));
    close(ends[0]);

    const std::vector<double> parentResult = TrainOnAndRecognise(parent->network);
    EXPECT_EQ(std::memcmp(childResult.data(), parentResult.data(), 2 * sizeof(double)), 0)
        << "child " << childResult[0] << ", " << childResult[1] << "; parent "
        << parentResult[0] << ", " << parentResult[1];
    delete parent;
}

}  // namespace
