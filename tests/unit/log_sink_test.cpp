/*
 * Checks that log text reaches a fixed-size host buffer whole or not at all, and that the capture
 * wrappers turn a standard exception into one log line and a zero result. The sink works directly
 * on the buffer and length the test owns, so each test reads those back after the calls.
 */
#include "frame/log_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/capture.h"

namespace trelvox {
namespace {

// A host buffer pre-filled with a marker, so writes past the room show.
struct HostBuffer {
    // A negative capacity reaches the sink unchanged but counts as 0 for the buffer; the 8 extra
    // bytes catch overruns. Members initialize in declaration order, so bytes must stay above
    // sink, which takes its data pointer.
    explicit HostBuffer(int capacity)
        : bytes(static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 8, '#'),
          sink{bytes.data(), capacity, &length} {}
    std::string Text() const { return bytes.substr(0, static_cast<std::size_t>(length)); }
    std::string bytes;
    int32_t length = 0;
    LogSink sink;
};

TEST(LogSink, AppendsWhileTheMessageIsShorterThanTheRoom) {
    HostBuffer host(20);
    host.sink.Clear();
    host.sink.Append(std::string(19, 'a').c_str());
    EXPECT_EQ(host.length, 19);
    EXPECT_EQ(host.bytes[19], '\0');  // the last byte stays the terminator
    EXPECT_EQ(host.bytes[20], '#');
}

TEST(LogSink, DropsAMessageThatFillsTheRoomAndKeepsAShorterOne) {
    HostBuffer host(40);
    host.sink.Clear();
    host.sink.Append(std::string(20, 'x').c_str());  // room left: 20
    host.sink.Append(std::string(20, 'y').c_str());  // dropped whole
    EXPECT_EQ(host.length, 20);
    // A dropped message doesn't close the log: 14 is below the 20 bytes still free, so this one
    // goes in right after the x's.
    host.sink.Append(std::string(14, 'z').c_str());
    EXPECT_EQ(host.Text(), std::string(20, 'x') + std::string(14, 'z'));
    EXPECT_EQ(host.bytes[34], '\0');
}

// Clear is left out because it would zero the marker at capacity 1. Even the empty text must not
// write its terminator there.
TEST(LogSink, SmallCapacitiesNeverWrite) {
    for (int capacity : {-5, 0, 1}) {
        HostBuffer host(capacity);
        host.sink.Append("a");
        host.sink.Append("");
        EXPECT_EQ(host.length, 0) << capacity;
        EXPECT_EQ(host.bytes[0], '#') << capacity;
    }
}

TEST(LogSink, ClearZeroesExactlyTheCapacity) {
    HostBuffer host(5);
    host.sink.Clear();
    EXPECT_EQ(host.bytes.substr(0, 6), std::string(5, '\0') + "#");
    HostBuffer none(0);
    none.sink.Clear();
    EXPECT_EQ(none.bytes[0], '#');
}

TEST(LogSink, FormattedLineTooLongForItsBufferIsDroppedWhole) {
    HostBuffer host(500);
    host.sink.Clear();
    const std::string long79(79 - 1, 'p');  // 78 characters and a newline
    // The limit of 80 counts the terminator, so 79 characters pass. The next line has 80 and is
    // dropped although the host buffer still has 421 bytes free.
    host.sink.AppendFormatted(80, "%s\n", long79.c_str());
    EXPECT_EQ(host.length, 79);
    host.sink.AppendFormatted(80, "%s!\n", long79.c_str());  // 80 characters
    EXPECT_EQ(host.length, 79);
    host.sink.AppendFormatted(100, "%s %d %s\n", "Neural network for processor", 2, "is created");
    EXPECT_EQ(host.Text().substr(79), "Neural network for processor 2 is created\n");
}

TEST(Capture, LearnFailureLogsTheLineAndReturnsZero) {
    HostBuffer host(200);
    host.sink.Clear();
    // The return type is spelled out because a body that only throws would be deduced as void.
    const double result = CaptureLearnFailure(host.sink, []() -> double {
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(host.Text(), std::string(messages::kLearnFailure) + " boom\n");
    EXPECT_EQ(CaptureLearnFailure(host.sink, [] { return 2.5; }), 2.5);
}

TEST(Capture, SaveFailureNamesThePath) {
    HostBuffer host(200);
    host.sink.Clear();
    const int result = CaptureSaveFailure(host.sink, "m.bin", []() -> int {
        // The expected text relies on what() returning "std::bad_alloc", which is the library's
        // choice and differs between standard libraries.
        throw std::bad_alloc();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.Text(), std::string(messages::kFileWord) + " m.bin " +
                               messages::kCouldNotCreate + ", std::bad_alloc\n");
}

// An int isn't a std::exception, so it must leave the wrapper with its type intact and nothing
// logged.
TEST(Capture, OtherExceptionsPassThrough) {
    HostBuffer host(200);
    EXPECT_THROW(CaptureLearnFailure(host.sink, []() -> double { throw 7; }), int);
    EXPECT_EQ(host.length, 0);
}

TEST(Messages, FixedTextsHaveTheirWindows1251Lengths) {
    // Windows-1251 uses one byte per character, so re-encoding the texts as UTF-8 would lengthen
    // them and change how many messages fit a given log capacity.
    EXPECT_EQ(std::string(messages::kCreatingLayer).size(), 14u);
    EXPECT_EQ(std::string(messages::kCreatingWorkers).size(), 53u);
    EXPECT_EQ(std::string(messages::kCopyingWeights).size(), 26u);
    EXPECT_EQ(std::string(messages::kNetworkCreated).size(), 26u);
    // "Создание слоя" in Windows-1251 starts with С = 0xD1.
    EXPECT_EQ(static_cast<unsigned char>(messages::kCreatingLayer[0]), 0xD1);
}

}  // namespace
}  // namespace trelvox
