/*
 * Counts Ctrl-C presses in one atomic that the platform's handler raises and InterruptRequested
 * polls. The count is never reset, so a request stays visible once made.
 */
#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "errors.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace trelvox_cli {

namespace {

std::atomic<int> interrupts{0};

constexpr char kAgain[] = "\ntrelvox: interrupted again: stopped without saving\n";

// Only async-signal-safe calls here: an atomic counter, write and _exit.
void OnInterrupt() {
    // fetch_add returns the old count: 0 on the first press, which returns, and 1 on the second,
    // which goes on to exit.
    if (interrupts.fetch_add(1) == 0) return;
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

}  // namespace trelvox_cli
