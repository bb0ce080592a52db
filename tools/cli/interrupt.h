// Ctrl-C during training: the first asks the training loop to stop after
// its current chunk (the model so far is then saved); the second ends the
// process at once, without saving.
#pragma once

#include <string>

namespace trelvox_cli {

void InstallInterruptHandler();
bool InterruptRequested();

// While one exists, the second Ctrl-C removes the file at path before it
// ends the process: a scratch file that nothing else would remove. A few
// may exist at once; the path must outlive it.
class RemovedOnAbandon {
public:
    explicit RemovedOnAbandon(const std::string& path);
    ~RemovedOnAbandon();
    RemovedOnAbandon(const RemovedOnAbandon&) = delete;
    RemovedOnAbandon& operator=(const RemovedOnAbandon&) = delete;

private:
    int slot_ = -1;
};

// While one exists, SIGTERM and SIGHUP wait: a save they would cut short
// finishes first, then the process ends by the signal as it would have.
class DeferredTermination {
public:
    DeferredTermination();
    ~DeferredTermination();
    DeferredTermination(const DeferredTermination&) = delete;
    DeferredTermination& operator=(const DeferredTermination&) = delete;
};

}  // namespace trelvox_cli
