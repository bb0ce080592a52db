#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "errors.h"
#include "file_system.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace trelvox_cli {

namespace {

std::atomic<int> interrupts{0};
// The files of the RemovedOnAbandon that exist.
constexpr int kAbandonedSlots = 4;
std::atomic<const char*> abandoned[kAbandonedSlots];

constexpr char kAgain[] = "\ntrelvox: interrupted again: stopped without saving\n";

// Only async-signal-safe calls here: atomics, unlink, write and _exit (on
// Windows the handler runs on a thread of its own).
void OnInterrupt() {
    if (interrupts.fetch_add(1) == 0) return;
    for (std::atomic<const char*>& slot : abandoned)
        if (const char* path = slot.load()) {
#if defined(_WIN32)
            RemoveFile(path);
#else
            unlink(path);
#endif
        }
#if defined(_WIN32)
    _write(2, kAgain, sizeof kAgain - 1);
    ExitProcess(kStatusInterrupted);
#else
    const ssize_t ignored = write(2, kAgain, sizeof kAgain - 1);
    (void)ignored;
    _exit(kStatusInterrupted);
#endif
}

#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    OnInterrupt();
    return TRUE;
}
#else
void OnSignal(int) { OnInterrupt(); }
#endif

}  // namespace

void InstallInterruptHandler() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action;
    // Zeroed flags leave out SA_RESETHAND, so the handler stays installed for the second press.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
#endif
}

bool InterruptRequested() { return interrupts.load() > 0; }

RemovedOnAbandon::RemovedOnAbandon(const std::string& path) {
    for (int k = 0; k < kAbandonedSlots && slot_ < 0; ++k) {
        const char* empty = nullptr;
        if (abandoned[k].compare_exchange_strong(empty, path.c_str())) slot_ = k;
    }
}

RemovedOnAbandon::~RemovedOnAbandon() {
    if (slot_ >= 0) abandoned[slot_].store(nullptr);
}

#if defined(_WIN32)
DeferredTermination::DeferredTermination() = default;
DeferredTermination::~DeferredTermination() = default;
#else
namespace {

constexpr int kDeferred[] = {SIGTERM, SIGHUP};
struct sigaction deferredActions[2];
std::atomic<int> pendingSignal{0};

// A handler rather than a blocked mask: the signal may reach any of the
// library's threads, not only the one that saves.
void OnTermination(int signal) { pendingSignal.store(signal); }

}  // namespace

DeferredTermination::DeferredTermination() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    for (int k = 0; k < 2; ++k) sigaction(kDeferred[k], &action, &deferredActions[k]);
}

DeferredTermination::~DeferredTermination() {
    for (int k = 0; k < 2; ++k) sigaction(kDeferred[k], &deferredActions[k], nullptr);
    if (const int signal = pendingSignal.exchange(0)) raise(signal);
}
#endif

}  // namespace trelvox_cli
