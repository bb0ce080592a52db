// Ctrl-C during training: the first asks the training loop to stop after
// its current chunk (the model so far is then saved); the second ends the
// process at once, without saving.
#pragma once

namespace trelvox_cli {

void InstallInterruptHandler();
bool InterruptRequested();

}  // namespace trelvox_cli
