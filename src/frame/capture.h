// The two places where the library catches standard exceptions: around the
// whole of training and around the writing of a model file. Anything else
// that is thrown passes to the host unchanged.
#pragma once

#include <exception>

#include "frame/log_sink.h"
#include "frame/messages.h"

namespace trelvox {

// Runs train(); a standard exception becomes the learn failure line and 0.0.
template <typename Train>
double CaptureLearnFailure(const LogSink& log, Train&& train) {
    try {
        return train();
    } catch (const std::exception& error) {
        log.AppendFormatted(messages::kLineBuffer, messages::kLearnFailureLine,
                            messages::kLearnFailure, error.what());
        return 0.0;
    }
}

// Runs write(), which returns 1 or 0; a standard exception becomes the save
// failure line, naming the UTF-8 path, and 0.
template <typename Write>
int CaptureSaveFailure(const LogSink& log, const char* utf8Path, Write&& write) {
    try {
        return write();
    } catch (const std::exception& error) {
        log.AppendFormatted(messages::kLineBuffer, messages::kSaveFailureLine,
                            messages::kFileWord, utf8Path,
                            messages::kCouldNotCreate, error.what());
        return 0;
    }
}

}  // namespace trelvox
