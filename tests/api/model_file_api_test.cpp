#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "api_fixture.h"
#if !defined(_WIN32)
#include "support/file_size_limit.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::string;

std::basic_string<TxPathChar> Wide(const std::string& ascii) {
    return std::basic_string<TxPathChar>(ascii.begin(), ascii.end());
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int32_t IntAt(const Bytes& bytes, std::size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

Bytes WithInt(Bytes bytes, std::size_t offset, int32_t value) {
    return bytes.replace(offset, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
}

// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#if defined(_WIN32)
void MakeReadOnly(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
}
// Windows tests run as the user they run as.
int SaveAsUnprivilegedUser(TxNetwork* network, const std::string& path) {
    return txSave(network, Wide(path).c_str());
}
#else
void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

// File permissions do not bind root: a test that runs as root saves as
// nobody, in a child process, and hands nobody what it should own.
constexpr uid_t kNobody = 65534;
constexpr int kCannotDropRoot = 102;
void GiveToUnprivilegedUser(const std::string& path) {
    if (geteuid() == 0) {
        EXPECT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
}
// txSave's result, or kCannotDropRoot.
int SaveAsUnprivilegedUser(TxNetwork* network, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                               setuid(kNobody) != 0 || geteuid() == 0))
            _exit(kCannotDropRoot);
        _exit(txSave(network, Wide(path).c_str()));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Each test works in a folder of its own, so that it can see everything a
// save leaves behind.
class ModelFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::string("model_") + info->name();
        RemoveFolder();
        std::filesystem::create_directory(folder_);
        path_ = folder_ + "/model.bin";
    }
    void TearDown() override { RemoveFolder(); }
    void RemoveFolder() {
        // Tests take permissions away, which a user other than root needs
        // back to remove what they made.
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    // 2 inputs, layers of 3 and 1 units, 2 workers: a 1204-byte file.
    Bytes SaveSmallModel(ApiNetwork& n) {
        EXPECT_EQ(txSave(n.network, Wide(path_).c_str()), 1);
        return ReadFile(path_);
    }
    std::string folder_;
    std::string path_;
};

TEST_F(ModelFile, SmallNetworkGivesTheDocumentedLayout) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    const Bytes file = SaveSmallModel(n);
    ASSERT_EQ(file.size(), 1204u);
    EXPECT_EQ(file.substr(0, 4), Bytes("\x02\x00\x00\x00", 4));
    const int32_t header[] = {2, 1, 3, 2, 4};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(IntAt(file, 4 * k), header[k]);
    // First layer record: number 2, 2 inputs, 3 units, 4 patterns.
    EXPECT_EQ(IntAt(file, 20), 2);
    EXPECT_EQ(IntAt(file, 24), 2);
    EXPECT_EQ(IntAt(file, 28), 3);
    EXPECT_EQ(IntAt(file, 32), 4);
    // The first worker record follows the 384-byte chain, its share is 2.
    EXPECT_EQ(IntAt(file, 20 + 384 + 12), 2);
    EXPECT_EQ(IntAt(file, 20 + 384 + 16 + 384 + 12), 2);
    // The log holds the path, with no line end.
    EXPECT_EQ(n.Text().substr(n.Text().size() - path_.size()), path_);
}

TEST_F(ModelFile, LoadedNetworkRecognisesAndSavesIdentically) {
    ApiNetwork n(3, {5, 2}, 7, 3);
    const Bytes saved = SaveSmallModel(n);
    std::string log(512, '@');
    TxNetwork* loaded = txLoad(path_.c_str(), 512, log.data());
    EXPECT_EQ(txGetOutQnt(loaded), 2);
    for (const std::vector<double>& input : {std::vector<double>{0.1, 0.9, 0.4},
                                             std::vector<double>{-3, 2, 7}}) {
        std::vector<double> out(3, -1.0);
        txRecognize(loaded, input.data(), out.data());
        EXPECT_EQ(out, n.Recognize(input));
    }
    const std::string again = path_ + ".again";
    EXPECT_EQ(txSave(loaded, Wide(again).c_str()), 1);
    EXPECT_EQ(ReadFile(again), saved);
    std::remove(again.c_str());
    txDelete(loaded);
}

TEST_F(ModelFile, LoadLogsOverTheOldTextWithoutClearingIt) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    SaveSmallModel(n);
    std::string log(300, 'o');
    log.back() = '\0';
    TxNetwork* loaded = txLoad(path_.c_str(), 300, log.data());
    const std::string expected = "Neural network for processor 1 is created\n"
                                 "Neural network for processor 2 is created\n"
                                 "Neural network is created\n";
    EXPECT_EQ(log.substr(0, expected.size()), expected);
    EXPECT_EQ(log.substr(expected.size()), std::string(300 - expected.size() - 1, 'o') + '\0');
    txDelete(loaded);
}

TEST_F(ModelFile, LoadedNetworkTrainsOnAsTheSavedOne) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    SaveSmallModel(n);
    TxNetwork* loaded = txLoad(path_.c_str(), 0, nullptr);
    txSetPatterns(n.network, kXorInputs.data(), kXorTargets.data());
    txSetPatterns(loaded, kXorInputs.data(), kXorTargets.data());
    EXPECT_EQ(txLearn(loaded, 25, 0.9, 0, 0.01), txLearn(n.network, 25, 0.9, 0, 0.01));
    std::vector<double> out(1);
    txRecognize(loaded, kXorInputs.data() + 2, out.data());
    EXPECT_EQ(out[0], n.Recognize({0, 1})[0]);
    txDelete(loaded);
}

// A failed load gives a network with every count 0 that touches nothing.
void ExpectEmptyHandle(const char* path, const char* why) {
    std::string log(64, 'k');
    TxNetwork* network = txLoad(path, 64, log.data());
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(log, std::string(64, 'k')) << why;
    EXPECT_EQ(txGetOutQnt(network), 0) << why;
    double out[2] = {-1, -1};
    const double in[4] = {};
    txRecognize(network, in, out);
    EXPECT_EQ(out[0], -1) << why;
    const std::string empty = std::string(path) + ".empty";
    EXPECT_EQ(txSave(network, Wide(empty).c_str()), 1) << why;
    EXPECT_EQ(ReadFile(empty), Bytes(20, '\0')) << why;
    std::remove(empty.c_str());
    EXPECT_EQ(log, std::string(64, 'k')) << why;
    txDelete(network);
}

TEST_F(ModelFile, MissingFileGivesTheEmptyHandle) {
    ExpectEmptyHandle("no_such_model.bin", "missing");
}

TEST_F(ModelFile, DamagedFilesGiveTheEmptyHandle) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    const Bytes good = SaveSmallModel(n);
    const std::size_t worker = 20 + 384;  // first worker record
    struct Case { const char* why; Bytes bytes; };
    std::vector<Case> cases = {
        {"huge layer count", WithInt(good, 8, 0x7FFFFFFF)},
        {"layer count 1", WithInt(good, 8, 1)},
        {"negative layer count", WithInt(good, 8, -2)},
        {"negative input count", WithInt(good, 0, -1)},
        {"negative worker count", WithInt(good, 12, -1)},
        {"more workers than records", WithInt(good, 12, 3)},
        {"negative pattern count", WithInt(good, 16, -4)},
        {"pattern rows beyond a 32-bit count",
         WithInt(WithInt(WithInt(good, 16, 0x7FFFFFFF), worker + 12, 0x7FFFFFF0),
                 worker + 400 + 12, 15)},
        {"output count off the last layer", WithInt(good, 4, 2)},
        {"layer inputs off the header", WithInt(good, 24, 3)},
        {"huge unit count", WithInt(good, 28, 0x7FFFFFFF)},
        {"negative unit count", WithInt(good, 28, -3)},
        {"units times inputs overflow",
         WithInt(WithInt(WithInt(good, 28, 0x10000), 24, 0x10000), 0, 0x10000)},
        {"worker chain of another shape", WithInt(good, worker + 16 + 8, 2)},
        {"worker share of 0", WithInt(good, worker + 12, 0)},
        {"shares beyond the patterns", WithInt(good, worker + 12, 3)},
        {"trailing bytes", good + Bytes(8, '\0')},
        {"one trailing byte", good + Bytes(1, '\x7f')},
        {"empty file", Bytes()},
    };
    for (std::size_t length = 4; length < good.size(); length += 4)
        cases.push_back({"truncated", good.substr(0, length)});
    for (const Case& c : cases) {
        WriteFile(path_, c.bytes);
        ExpectEmptyHandle(path_.c_str(), c.why);
    }
}

// A file may give a worker weights and records other than the network's:
// they are saved as loaded until training, which makes every worker hold
// the network's weights under the records it was loaded with.
TEST_F(ModelFile, LoadedWorkerChainsAreKeptUntilTraining) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    const Bytes good = SaveSmallModel(n);
    const std::size_t layer = 20 + 384 + 16;  // the first worker's first layer record
    Bytes own = WithInt(WithInt(good, layer, 9), layer + 12, 5);
    const double weight = 0.125;
    own.replace(layer + 16, sizeof weight, reinterpret_cast<const char*>(&weight), sizeof weight);
    WriteFile(path_, own);
    TxNetwork* loaded = txLoad(path_.c_str(), 0, nullptr);
    const std::string again = path_ + ".again";
    EXPECT_EQ(txLearn(loaded, 0, 0.9, 0, 0), 0.0);
    EXPECT_EQ(txSave(loaded, Wide(again).c_str()), 1);
    EXPECT_EQ(ReadFile(again), own);

    txSetPatterns(n.network, kXorInputs.data(), kXorTargets.data());
    txSetPatterns(loaded, kXorInputs.data(), kXorTargets.data());
    EXPECT_EQ(txLearn(loaded, 3, 0.9, 0, 0.01), txLearn(n.network, 3, 0.9, 0, 0.01));
    EXPECT_EQ(txSave(loaded, Wide(again).c_str()), 1);
    EXPECT_EQ(ReadFile(again), WithInt(WithInt(SaveSmallModel(n), layer, 9), layer + 12, 5));
    std::remove(again.c_str());
    txDelete(loaded);
}

TEST_F(ModelFile, UnusedWorkerFieldsMayHoldAnything) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    Bytes file = SaveSmallModel(n);
    for (std::size_t offset : {404u, 408u, 412u}) file = WithInt(file, offset, -77777);
    WriteFile(path_, file);
    TxNetwork* loaded = txLoad(path_.c_str(), 0, nullptr);
    std::vector<double> out(1);
    txRecognize(loaded, kXorInputs.data() + 4, out.data());
    EXPECT_EQ(out[0], n.Recognize({1, 0})[0]);
    txDelete(loaded);
}

TEST_F(ModelFile, MissingFolderFailsWithOnlyThePathLogged) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    const std::string before = n.Text();
    const std::string path = "no_such_folder/model.bin";
    EXPECT_EQ(txSave(n.network, Wide(path).c_str()), 0);
    EXPECT_EQ(n.Text(), before + path);
}

TEST_F(ModelFile, OverwriteReplacesTheOldModelWhole) {
    ApiNetwork first(2, {3, 1}, 4, 2);
    ApiNetwork second(2, {5, 1}, 4, 1);
    SaveSmallModel(first);
    const Bytes replacement = SaveSmallModel(second);
    EXPECT_EQ(replacement.size(), 20u + 2u * (16 + 16 * 5 * 5) + 2 * (16 + 16 * 1 * 11) + 16);
    TxNetwork* loaded = txLoad(path_.c_str(), 0, nullptr);
    EXPECT_EQ(txGetOutQnt(loaded), 1);
    txDelete(loaded);
}

TEST_F(ModelFile, NonAsciiPathIsTheNameTheHostMeant) {
    ApiNetwork n(2, {3, 1}, 4, 1);
    // "модель-ü.bin" with a character beyond the basic plane.
    const std::u16string name = u"\u043c\u043e\u0434\u0435\u043b\u044c-\u00fc\U0001F600.bin";
    const std::basic_string<TxPathChar> wide(name.begin(), name.end());
    ASSERT_EQ(txSave(n.network, wide.c_str()), 1);
#if defined(_WIN32)
    FILE* file = _wfopen(wide.c_str(), L"rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(DeleteFileW(wide.c_str()));
#else
    const std::string utf8 = "\xD0\xBC\xD0\xBE\xD0\xB4\xD0\xB5\xD0\xBB\xD1\x8C-\xC3\xBC\xF0\x9F\x98\x80.bin";
    TxNetwork* loaded = txLoad(utf8.c_str(), 0, nullptr);
    EXPECT_EQ(txGetOutQnt(loaded), 1);
    txDelete(loaded);
    std::remove(utf8.c_str());
#endif
    // The log keeps each UTF-16 unit encoded on its own.
    const std::string logged = n.Text().substr(n.Text().size() - 25);
    EXPECT_EQ(logged, "\xD0\xBC\xD0\xBE\xD0\xB4\xD0\xB5\xD0\xBB\xD1\x8C-\xC3\xBC\xED\xA0\xBD\xED\xB8\x80.bin");
}

// Saving goes where a plain write could go and nowhere else.
TEST_F(ModelFile, ReadOnlyFileIsRefusedAndKept) {
    ApiNetwork first(2, {1}, 4, 1);
    const Bytes old = SaveSmallModel(first);
    MakeReadOnly(path_);
#if !defined(_WIN32)
    GiveToUnprivilegedUser(folder_);
    GiveToUnprivilegedUser(path_);
#endif
    ApiNetwork second(2, {3, 1}, 4, 2);
    const int result = SaveAsUnprivilegedUser(second.network, path_);
#if !defined(_WIN32)
    if (result == kCannotDropRoot) GTEST_SKIP() << "root could not become nobody";
#endif
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ReadFile(path_) == old) << "the read-only model was changed";
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"model.bin"});
}

// A name as long as a file name may be leaves no room for a suffix.
TEST_F(ModelFile, LongestNameIsSavedAndReplaced) {
    const std::string name = std::string(251, 'n') + ".bin";
    const std::string path = folder_ + "/" + name;
    ApiNetwork first(2, {1}, 4, 1);
    ApiNetwork second(2, {3, 1}, 4, 2);
    for (ApiNetwork* n : {&first, &second}) {
        ASSERT_EQ(txSave(n->network, Wide(path).c_str()), 1);
        TxNetwork* loaded = txLoad(path.c_str(), 0, nullptr);
        EXPECT_EQ(txGetOutQnt(loaded), 1);
        EXPECT_EQ(ReadFile(path).size(), n == &first ? 228u : 1204u);
        txDelete(loaded);
        EXPECT_EQ(Listing(folder_), std::vector<std::string>{name});
    }
}

#if !defined(_WIN32)
TEST_F(ModelFile, FullDiskIsReported) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    EXPECT_EQ(txSave(n.network, Wide("/dev/full").c_str()), 0);
}

TEST_F(ModelFile, FailedOverwriteKeepsTheOldModel) {
    ApiNetwork small(2, {1}, 4, 1);
    const Bytes old = SaveSmallModel(small);
    ApiNetwork large(2, {40, 1}, 4, 2);
    const int result = [&] {
        const FileSizeLimit limit(1000);
        return txSave(large.network, Wide(path_).c_str());
    }();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(path_), old);
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"model.bin"});
}

// Sanitizer runtimes reserve terabytes of shadow address space at start,
// so an address-space limit there would fail every allocation: those builds
// run the same loads without the limit.
constexpr bool kCanLimitAddressSpace = !kSanitizerBuild;

// Exit codes of a child that did not get to its result.
constexpr int kSetUpFailed = 100;
constexpr int kThrew = 101;

// Runs body in a child process once setup has succeeded there; returns
// the child's exit code, or 128 + the signal that ended it.
template <typename SetUp, typename Body>
int InChild(SetUp&& setUp, Body&& body) {
    const pid_t child = fork();
    if (child == 0) {
        // The child must not go back into the test program, whatever happens.
        int code = kSetUpFailed;
        try {
            if (setUp()) {
                code = kThrew;
                code = body();
            }
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child whose address space may grow by at most headroom bytes.
template <typename Body>
int InLimitedChild(std::size_t headroom, Body&& body) {
    return InChild([headroom] {
        if (!kCanLimitAddressSpace) return true;
        std::size_t pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t size = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit limit = {size, size};
        return pages != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
    }, body);
}

// A file of size bytes, all holes but the pieces written at their offsets.
void WriteSparseFile(const std::string& path, off_t size,
                     const std::vector<std::pair<off_t, Bytes>>& pieces = {}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    for (const auto& [offset, bytes] : pieces)
        EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

TEST_F(ModelFile, NonModelsAreRejectedWithoutBeingReadWhole) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    const Bytes good = SaveSmallModel(n);
    const off_t gib = off_t{1} << 30;
    // A single layer of u units with 2 inputs holds 80u bytes of arrays.
    const int32_t hugeLayer = 0x7FFFFFFF / 3;  // 160 GiB of arrays
    const Bytes hugeStart = WithInt(good.substr(0, 36), 28, hugeLayer);
    // A model of one 160 MiB layer and two workers, sound but for the
    // file's length: 480 MiB of arrays at the start of 1 GiB.
    const int32_t largeLayer = 1 << 21;
    const off_t arrays = off_t{80} * largeLayer;
    const Bytes largeHead =
        WithInt(WithInt(WithInt(good.substr(0, 36), 8, 2), 4, largeLayer), 28, largeLayer);
    const Bytes workerHead = WithInt(good.substr(20 + 384, 32), 16 + 8, largeLayer);
    struct Case { const char* why; std::string path; };
    const std::vector<Case> cases = {
        {"zeros without end", "/dev/zero"},
        {"a 1 GiB sparse file of zeros", path_ + ".zeros"},
        {"a 1 GiB sparse file shorter than its counts", path_ + ".short"},
        {"a 1 GiB sparse file longer than its counts", path_ + ".long"},
        {"a small file with counts of 160 GiB", path_ + ".small"},
    };
    WriteSparseFile(cases[1].path, gib);
    WriteSparseFile(cases[2].path, gib, {{0, hugeStart}});
    WriteSparseFile(cases[3].path, gib,
                    {{0, largeHead},
                     {36 + arrays, workerHead},
                     {36 + arrays + 32 + arrays, workerHead}});
    WriteFile(cases[4].path, hugeStart);
    // Reading any of these whole, or allocating what the counts say before
    // the file shows it holds that much, runs out of the room given.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const int status = InLimitedChild(std::size_t{256} << 20, [&] {
            std::string log(64, 'k');
            TxNetwork* network = txLoad(cases[k].path.c_str(), 64, log.data());
            const bool empty = txGetOutQnt(network) == 0 && log == std::string(64, 'k');
            txDelete(network);
            return empty ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << cases[k].why;
    }
    for (std::size_t k = 1; k < cases.size(); ++k) std::remove(cases[k].path.c_str());
}

// Through a pipe the loader takes the bytes the counts call for and one
// more, to see that the model ends there, and leaves the rest unread.
TEST_F(ModelFile, LoadTakesAtMostOneByteBeyondTheModel) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    const Bytes good = SaveSmallModel(n);
    const Bytes tail = "tail of the stream";
    struct Case { const char* why; Bytes stream; int outputs; std::size_t unread; };
    const Case cases[] = {
        {"a model alone", good, 1, 0},
        {"a model and more", good + tail, 0, tail.size() - 1},
        {"a header of zeros", Bytes(20, '\0') + tail, 0, tail.size()},
        {"a layer that does not fit the header", WithInt(good, 24, 3) + tail, 0,
         good.size() - 36 + tail.size()},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], c.stream.data(), c.stream.size()),
                  static_cast<ssize_t>(c.stream.size()));
        close(ends[1]);
        TxNetwork* loaded = txLoad(("/dev/fd/" + std::to_string(ends[0])).c_str(), 0, nullptr);
        EXPECT_EQ(txGetOutQnt(loaded), c.outputs) << c.why;
        txDelete(loaded);
        char rest[2048];
        const ssize_t unread = read(ends[0], rest, sizeof rest);
        EXPECT_EQ(unread, static_cast<ssize_t>(c.unread)) << c.why;
        close(ends[0]);
    }
}

// A plain write needs only the file's permission, not the folder's.
TEST_F(ModelFile, WritableFileInAFolderThatIsNotIsWrittenInPlace) {
    ApiNetwork first(2, {1}, 4, 1);
    SaveSmallModel(first);
    GiveToUnprivilegedUser(path_);
    GiveToUnprivilegedUser(folder_);
    ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
    ApiNetwork second(2, {3, 1}, 4, 2);
    const int result = SaveAsUnprivilegedUser(second.network, path_);
    if (result == kCannotDropRoot) GTEST_SKIP() << "root could not become nobody";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadFile(path_).size(), 1204u);
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"model.bin"});
}

TEST_F(ModelFile, OverwriteKeepsPermissionsAndOwner) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    SaveSmallModel(n);
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);  // a new file would get 0666 less the umask
    // Root gives the file away first, and must not take it back.
    GiveToUnprivilegedUser(path_);
    struct stat before;
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    SaveSmallModel(n);
    struct stat after;
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST_F(ModelFile, SymbolicLinkKeepsItsLink) {
    ApiNetwork n(2, {3, 1}, 4, 2);
    const std::string target = "model.bin.target";  // beside the link
    WriteFile(folder_ + "/" + target, "old");
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    EXPECT_EQ(txSave(n.network, Wide(path_).c_str()), 1);
    char link[256] = {};
    EXPECT_GT(readlink(path_.c_str(), link, sizeof link - 1), 0);
    EXPECT_EQ(std::string(link), target);
    EXPECT_EQ(ReadFile(folder_ + "/" + target).size(), 1204u);
}
#endif

}  // namespace
