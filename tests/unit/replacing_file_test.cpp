#include "platform/replacing_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/temporary_name.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/file_size_limit.h"
#endif

namespace {

using trelvox::IsTemporaryOf;
using trelvox::ReplacingFile;
using trelvox::TemporaryName;
using Names = std::vector<std::string>;

TEST(TemporaryName, FitsAFileNameAndNamesItsTargetAndProcess) {
    struct Case { const char* why; std::string target; };
    const std::string twoByte = "\xC3\xA9";  // é
    std::string cutInside;
    // 127 characters of two bytes make 254, and the x added below brings the name to 255.
    for (int k = 0; k < 127; ++k) cutInside += twoByte;
    // The suffix .tmp-4194304-17 takes 15 bytes, so a target of 241 comes to 256, one more than
    // the longest name in this table.
    const Case cases[] = {
        {"a short name", "model.bin"},
        {"the longest name", std::string(255, 'n')},
        {"a name just too long for the suffix", std::string(241, 'n')},
        {"two-byte characters over the cut", cutInside + "x"},
    };
    for (const Case& c : cases) {
        const std::string name = TemporaryName(c.target, 4194304, 17);
        EXPECT_LE(name.size(), trelvox::kLongestFileName) << c.why;
        uint64_t process = 0;
        EXPECT_TRUE(IsTemporaryOf(name, c.target, process)) << c.why;
        EXPECT_EQ(process, 4194304u) << c.why;
        // A name that starts the same is another target.
        EXPECT_FALSE(IsTemporaryOf(name, c.target + "2", process)) << c.why;
        // For a shortened name, the "2" added above lies beyond the cut, so the kept beginning
        // alone cannot tell the two targets apart. Here the first character is missing instead.
        EXPECT_FALSE(IsTemporaryOf(name, c.target.substr(1), process)) << c.why;
    }
    EXPECT_EQ(TemporaryName(std::string("model.bin"), 42, 7), "model.bin.tmp-42-7");
    // The cut keeps whole characters: with this suffix it would fall in
    // the middle of one.
    const std::string cut = TemporaryName(cutInside + "x", 12, 1);
    // The mark ~ stands at the cut, so its position is the number of bytes kept, and an odd one
    // would split a two-byte character. A missing mark fails too, because npos is odd.
    EXPECT_EQ(cut.find('~') % 2, 0u) << cut;
}

TEST(TemporaryName, CutKeepsSurrogatePairsWhole) {
    std::u16string target(200, u'n');
    // Each of these characters takes two UTF-16 units, so the pairs fill units 200 to 253.
    for (int k = 0; k < 27; ++k) target += u"\U0001F600";
    target += u'x';  // 255 units in all; the suffix puts the cut inside a pair
    const std::u16string name = TemporaryName(target, 99, 0);
    EXPECT_LE(name.size(), trelvox::kLongestFileName);
    // A high surrogate just before the mark would have lost its second half to the cut.
    const char16_t beforeCut = name[name.find(u'~') - 1];
    EXPECT_FALSE(beforeCut >= 0xD800 && beforeCut <= 0xDBFF);
    uint64_t process = 0;
    EXPECT_TRUE(IsTemporaryOf(name, target, process));
}

TEST(TemporaryName, OtherEntriesAreNotTemporaries) {
    const std::string target = "model.bin";
    // Near misses: a missing or empty number, a letter or sign where digits belong, text after the
    // last number, another target, and a process number of twelve digits, more than 32 bits can
    // hold.
    for (const std::string entry :
         {"model.bin", "model.bin.tmp-", "model.bin.tmp-12", "model.bin.tmp-12-", "model.bin.tmp-x-1",
          "model.bin.tmp-1-2x", "model.bin.tmp--1", "other.bin.tmp-1-2", "model.bin.tmp-1-2.tmp-3",
          "model.bin.tmp-123456789012-1", "xmodel.bin.tmp-1-2"}) {
        uint64_t process = 0;
        EXPECT_FALSE(IsTemporaryOf(entry, target, process)) << entry;
    }
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails rather than throws.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Widens byte by byte, which is right for ASCII only; the folder and file names used here keep to
// that.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Each test saves into a folder of its own and looks at all that is in it.
class ReplacingFileTest : public ::testing::Test {
protected:
    // The folder is relative to the working directory and named after the test. Removing it first
    // clears what an aborted run left, which would otherwise show up in the listing.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::string("replacing_") + info->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        target_ = folder_ + "/model.bin";
    }
    void TearDown() override {
        // Some tests switch this off, and an early return from a failed ASSERT would leave it off
        // for the tests that follow.
        trelvox::testing::unnamedTemporaries = true;
        std::filesystem::remove_all(folder_);
    }

    Names Listing() const {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified. Once sorted, model.bin comes before any name that
        // extends it, so a lone temporary is at index 1.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The result of Write is not looked at here, so a failed write has to show in what Commit
    // returns.
    bool Save(const std::string& text) {
        ReplacingFile file(Wide(target_).c_str());
        if (!file.IsOpen()) return false;
        file.Write(text.data(), text.size());
        return file.Commit();
    }

    std::string folder_;
    std::string target_;
};

#if defined(_WIN32)
// A process of this program that does nothing: suspended from its start,
// or ended at once (its handle kept, so that its number is not reused).
PROCESS_INFORMATION StartIdleProcess(bool end) {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Suspended from the start, the copy never reaches its main function and so does not run these
    // tests again.
    EXPECT_TRUE(CreateProcessW(program, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &process));
    if (end) {
        TerminateProcess(process.hProcess, 0);
        // TerminateProcess only starts the ending; without the wait the process could still count
        // as running during the next save.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    // The caller owns both handles and must close them.
    return process;
}

TEST_F(ReplacingFileTest, LaterSaveRemovesTemporariesOfEndedProcessesOnly) {
    ASSERT_TRUE(Save("old"));
    PROCESS_INFORMATION ended = StartIdleProcess(true);
    PROCESS_INFORMATION running = StartIdleProcess(false);
    const std::string stale = TemporaryName(std::string("model.bin"), ended.dwProcessId, 0);
    const std::string live = TemporaryName(std::string("model.bin"), running.dwProcessId, 0);
    for (const std::string& name : {stale, live})
        std::ofstream(folder_ + "/" + name) << "partial";
    // This save must tell the two planted files apart by the process number in their names alone,
    // as their contents are the same.
    EXPECT_TRUE(Save("new"));
    EXPECT_EQ(Listing(), (Names{"model.bin", live}));
    EXPECT_EQ(ReadFile(target_), "new");
    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, INFINITE);
    EXPECT_TRUE(Save("newer"));
    EXPECT_EQ(Listing(), Names{"model.bin"});
    // Closed only after the last save, since an open handle keeps the process number from going to
    // a new process.
    for (PROCESS_INFORMATION* process : {&ended, &running}) {
        CloseHandle(process->hThread);
        CloseHandle(process->hProcess);
    }
}
#else
// A child process that has written part of a new file at target and
// waits there, mid-save, until it is killed (at the latest when the test
// is over).
class SavingChild {
public:
    // Returns once the child has reported over the pipe that its write is done, so a Kill
    // afterwards always lands mid-save.
    explicit SavingChild(const std::string& target) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        // The child stays in this branch until killed; returning would run the rest of the test a
        // second time.
        if (pid_ == 0) {
            ReplacingFile file(Wide(target).c_str());
            const std::string part(1 << 20, 'p');
            file.Write(part.data(), part.size());
            const char byte = file.IsOpen() ? 'w' : 'f';
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            for (;;) pause();
        }
        // With the parent's write end closed, a child that dies early gives end of file here
        // instead of a read that blocks forever.
        close(ready[1]);
        char byte = 0;
        EXPECT_TRUE(read(ready[0], &byte, 1) == 1 && byte == 'w') << "the child did not save";
        close(ready[0]);
    }
    ~SavingChild() { Kill(); }
    SavingChild(const SavingChild&) = delete;
    SavingChild& operator=(const SavingChild&) = delete;

    void Kill() {
        if (pid_ <= 0) return;
        // SIGKILL cannot be caught, so no destructor in the child gets to tidy up its file.
        kill(pid_, SIGKILL);
        // Until it is waited for, an ended child still holds its process number and could pass for
        // a running one.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Must be read before Kill, which resets pid_ to -1.
    std::string Marker() const { return ".tmp-" + std::to_string(pid_) + "-"; }

private:
    pid_t pid_ = -1;
};

TEST_F(ReplacingFileTest, KilledSaveOfAnUnnamedFileLeavesNothingBehind) {
    ASSERT_TRUE(Save("old"));
    SavingChild(target_).Kill();
    EXPECT_EQ(Listing(), Names{"model.bin"});
    EXPECT_EQ(ReadFile(target_), "old");
}

TEST_F(ReplacingFileTest, LaterSaveRemovesTemporariesOfEndedProcessesOnly) {
    // Set before the fork, so that the child inherits it and gives its temporary file a name.
    trelvox::testing::unnamedTemporaries = false;
    ASSERT_TRUE(Save("old"));
    SavingChild killed(target_);
    const std::string killedMarker = killed.Marker();
    killed.Kill();
    // The killed save left its file; the next save of the target removes
    // it, and leaves the one of a save still running.
    ASSERT_EQ(Listing().size(), 2u);
    EXPECT_NE(Listing()[1].find(killedMarker), std::string::npos) << Listing()[1];
    SavingChild running(target_);
    EXPECT_TRUE(Save("new"));
    const Names withLive = Listing();
    ASSERT_EQ(withLive.size(), 2u);
    EXPECT_NE(withLive[1].find(running.Marker()), std::string::npos) << withLive[1];
    EXPECT_EQ(ReadFile(target_), "new");
    // The same file that was just spared becomes stale once its process has ended, and the next
    // save must remove it.
    running.Kill();
    EXPECT_TRUE(Save("newer"));
    EXPECT_EQ(Listing(), Names{"model.bin"});
}

// A target in a folder that does not exist: no file, and the reason.
TEST_F(ReplacingFileTest, FailedOpenGivesTheReason) {
    ReplacingFile file(Wide(folder_ + "/missing/model.bin").c_str());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), ENOENT);
    EXPECT_FALSE(file.Commit());
}

// A save that fails partway leaves the old file and nothing else, with
// either kind of temporary file.
TEST_F(ReplacingFileTest, FailedSaveLeavesOnlyTheOldFile) {
    for (const bool unnamed : {true, false}) {
        trelvox::testing::unnamedTemporaries = unnamed;
        ASSERT_TRUE(Save("old"));
        int error = 0;
        const bool result = [&] {
            const FileSizeLimit limit(1000);
            ReplacingFile file(Wide(target_).c_str());
            const std::string text(1 << 16, 'n');
            file.Write(text.data(), text.size());
            const bool committed = file.Commit();
            error = file.Error();
            return committed;
        }();
        EXPECT_FALSE(result) << unnamed;
        EXPECT_EQ(error, EFBIG) << "the reason is the write's, " << unnamed;
        EXPECT_EQ(ReadFile(target_), "old") << unnamed;
        EXPECT_EQ(Listing(), Names{"model.bin"}) << unnamed;
    }
}
#endif

}  // namespace
