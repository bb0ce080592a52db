// The exports under the floating-point modes a host may run with. The same
// calls give the same bits as under the library's own modes (x87 at 64-bit
// precision, round to nearest, every exception masked, no flush-to-zero),
// and every call hands the host its modes back as it found them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "api_fixture.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace {

struct Modes {
    const char* id;
    uint16_t x87Control;
    uint32_t mxcsr;  // exception flags clear
};

void PrintTo(const Modes& modes, std::ostream* out) { *out << modes.id; }

const Modes kLibraryModes = {"Library", 0x037F, 0x1F80};

const Modes kHostModes[] = {
    {"X87At53Bits", 0x027F, 0x1F80},
    {"RoundTowardZero", 0x0F7F, 0x7F80},
    {"FlushToZeroDenormalsAreZero", 0x037F, 0x9FC0},
    // Invalid, denormal, divide-by-zero, overflow and underflow trap on both
    // units; inexact stays masked, as nearly every operation raises it.
    {"ExceptionsUnmasked", 0x0360, 0x1000},
};

struct ModesSeen {
    uint16_t x87Control;
    uint16_t x87Flags;
    uint32_t mxcsr;
};

// Clears both units' exception flags first, so no pending flag traps once
// its exception is unmasked.
void SetModes(uint16_t x87Control, uint32_t mxcsr) {
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87Control) : "memory");
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

ModesSeen ReadModes() {
    ModesSeen seen;
    uint16_t status;
    __asm__ volatile("fnstcw %0" : "=m"(seen.x87Control));
    __asm__ volatile("fnstsw %0" : "=m"(status));
    __asm__ volatile("stmxcsr %0" : "=m"(seen.mxcsr));
    seen.x87Flags = status & 0x3F;
    return seen;
}

// The networks' worker count, which is also the most threads a pass runs on.
constexpr int kWorkers = 3;

// The host's threads: the calling one and, where the host runs OpenMP in
// the library's own runtime (a shared one on Linux), the others of a team
// as large as the library's, whose threads then run its worker tasks.
// Thread 0 is the caller, set last: LLVM's runtime gives the caller back
// the modes it had when a parallel region began.
void SetHostModes(uint16_t x87Control, uint32_t mxcsr) {
#if defined(_OPENMP)
#pragma omp parallel num_threads(kWorkers)
    SetModes(x87Control, mxcsr);
#endif
    SetModes(x87Control, mxcsr);
}

std::vector<ModesSeen> ReadHostModes() {
#if defined(_OPENMP)
    std::vector<ModesSeen> seen(kWorkers);
    int threads = 0;
#pragma omp parallel num_threads(kWorkers)
    {
#pragma omp master
        threads = omp_get_num_threads();
        seen[static_cast<std::size_t>(omp_get_thread_num())] = ReadModes();
    }
    seen.resize(static_cast<std::size_t>(threads));
    return seen;
#else
    return {ReadModes()};
#endif
}

uint64_t Bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const double kInf = std::numeric_limits<double>::infinity();

// The same calls under one set of modes, with everything the host gets back
// recorded as bits.
class HostRun {
public:
    HostRun(const Modes& modes, std::string path) : modes_(modes), path_(std::move(path)) {}

    // Runs one export call with the host's modes set and checks that the
    // call gives them back untouched, flags included. The host's code in
    // between does no arithmetic: under these modes it could trap.
    void Call(const char* what, const std::function<void()>& call) {
        const ModesSeen own = ReadModes();
        SetHostModes(modes_.x87Control, modes_.mxcsr);
        call();
        const std::vector<ModesSeen> seen = ReadHostModes();
        SetHostModes(own.x87Control, own.mxcsr);
        for (std::size_t thread = 0; thread < seen.size(); ++thread) {
            const std::string where = std::string(modes_.id) + ", thread " +
                                      std::to_string(thread) + " after " + what + ": ";
            EXPECT_EQ(seen[thread].x87Control, modes_.x87Control) << where << "x87 control";
            EXPECT_EQ(seen[thread].x87Flags, 0) << where << "x87 flags";
            EXPECT_EQ(seen[thread].mxcsr, modes_.mxcsr) << where << "MXCSR";
        }
    }

    void Record(const std::string& what, const double* values, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            results.push_back({what + "[" + std::to_string(k) + "]", Bits(values[k])});
    }
    void Record(const std::string& what, double value) { Record(what, &value, 1); }
    void Record(const std::string& what, int value) { results.push_back({what, uint64_t(value)}); }

    // Saves the network and records the file, which holds every weight.
    void RecordSaved(const std::string& what, TxNetwork* network) {
        const std::basic_string<TxPathChar> wide(path_.begin(), path_.end());
        int saved = 0;
        Call("txSave", [&] { saved = txSave(network, wide.c_str()); });
        ASSERT_EQ(saved, 1) << what;
        files.push_back({what, ReadFile(path_)});
    }

    void Run();

    std::vector<std::pair<std::string, uint64_t>> results;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> logs;

private:
    const Modes& modes_;
    std::string path_;
};

void HostRun::Run() {
    // Nine patterns of three inputs: full-precision values, whose sums round
    // differently in other precisions, and inputs so large that units
    // saturate, overflowing exp and taking the log of 0 in the cost.
    std::vector<double> inputs, targets;
    for (int p = 0; p < 9; ++p) {
        for (int k = 0; k < 3; ++k) inputs.push_back(std::sin(1.7 * p + 0.9 * k + 0.3));
        for (int k = 0; k < 2; ++k) targets.push_back((p + k) % 3 == 0 ? 1.0 : 0.0);
    }
    for (int k = 0; k < 3; ++k) {
        inputs[3 * 4 + k] = 1e5;
        inputs[3 * 7 + k] = -1e5;
    }
    const int sizes[] = {5, 2};
    // Infinities of both signs meet in some unit's sum: an invalid operation.
    const double probes[][3] = {{0.3, -0.2, 0.9}, {1e5, -1e5, 1e5}, {kInf, -kInf, kInf}};
    std::vector<char> log(4096, '#');
    double out[2];

    TxNetwork* network = nullptr;
    std::srand(7);
    Call("txCreate", [&] {
        network = txCreate(3, 3, 9, kWorkers, 0.8, sizes, int(log.size()), log.data());
    });
    RecordSaved("created", network);
    Call("txSetPatterns", [&] { txSetPatterns(network, inputs.data(), targets.data()); });
    double norma = 0;
    Call("txLearn", [&] { norma = txLearn(network, 6, 0.7, 0, 0.05); });
    Record("norma", norma);
    RecordSaved("trained", network);
    for (const auto& probe : probes) {
        Call("txRecognize", [&] { txRecognize(network, probe, out); });
        Record("recognized", out, 2);
    }
    logs.push_back(log.data());
    Call("txDelete", [&] { txDelete(network); });

    TxNetwork* loaded = nullptr;
    Call("txLoad", [&] { loaded = txLoad(path_.c_str(), int(log.size()), log.data()); });
    int outputs = 0;
    Call("txGetOutQnt", [&] { outputs = txGetOutQnt(loaded); });
    Record("loaded outputs", outputs);
    Call("txRecognize", [&] { txRecognize(loaded, probes[0], out); });
    Record("recognized after loading", out, 2);
    Call("txLearn", [&] { norma = txLearn(loaded, 2, 0.7, 0, 0.05); });
    Record("norma after loading", norma);
    RecordSaved("trained after loading", loaded);
    logs.push_back(log.data());
    Call("txDelete", [&] { txDelete(loaded); });

    // A subnormal range: every weight drawn is subnormal.
    std::srand(7);
    Call("txCreate", [&] {
        network = txCreate(3, 3, 9, kWorkers, 0x1p-1030, sizes, int(log.size()), log.data());
    });
    RecordSaved("created with a subnormal range", network);
    Call("txDelete", [&] { txDelete(network); });

    // A row of equal values divides 0 by 0; a row of subnormal values gives
    // subnormal results.
    const double raw[] = {0, 5, 10, 2, 2, 2, 0x1p-1060, 0x1p-1050, 0x1p-1055, -3.5, 7.25, 1};
    TxPatternSet* set = nullptr;
    Call("txdpCreate", [&] { set = txdpCreate(4, 3, 0, raw); });
    int width = 0;
    double low = 0, high = 0, rows[16], normalized[4];
    Call("txdpGetQnt", [&] { width = txdpGetQnt(set); });
    Call("txdpGetMin", [&] { low = txdpGetMin(set); });
    Call("txdpGetMax", [&] { high = txdpGetMax(set); });
    Call("txdpGetX", [&] { txdpGetX(set, rows); });
    Record("pattern width", width);
    Record("pattern min", low);
    Record("pattern max", high);
    Record("pattern rows", rows, 16);
    for (int row = 0; row < 4; ++row) {
        double spread = 0;
        Call("txdpNormalyze", [&] { spread = txdpNormalyze(set, raw + 3 * row, normalized); });
        Record("spread", spread);
        Record("normalized row " + std::to_string(row), normalized, 4);
    }
    Call("txdpDelete", [&] { txdpDelete(set); });
}

class HostModes : public ::testing::TestWithParam<Modes> {
protected:
    void SetUp() override {
        path_ = std::string("host_modes_") + GetParam().id + ".bin";
        std::remove(path_.c_str());
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

TEST_P(HostModes, ExportsGiveTheBitsOfTheLibraryModes) {
    HostRun expected(kLibraryModes, path_);
    expected.Run();
    HostRun host(GetParam(), path_);
    host.Run();
    ASSERT_EQ(host.results.size(), expected.results.size());
    for (std::size_t k = 0; k < expected.results.size(); ++k)
        EXPECT_EQ(host.results[k], expected.results[k]) << "bits of " << expected.results[k].first;
    ASSERT_EQ(host.files.size(), expected.files.size());
    for (std::size_t k = 0; k < expected.files.size(); ++k)
        EXPECT_TRUE(host.files[k] == expected.files[k]) << "file " << expected.files[k].first;
    EXPECT_EQ(host.logs, expected.logs);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostModes, ::testing::ValuesIn(kHostModes),
                         [](const ::testing::TestParamInfo<Modes>& info) {
                             return std::string(info.param.id);
                         });

}  // namespace
