#include "progress.h"

#include <fmt/format.h>

#include "file_system.h"

namespace trelvox_cli {

namespace {

std::string Duration(double seconds) {
    if (seconds < 60.0) return fmt::format("{:.0f} s", seconds);
    // Rounds to whole seconds before splitting, so 125.4 gives 2:05 min and the seconds part never
    // reads 60.
    const long whole = static_cast<long>(seconds + 0.5);
    return fmt::format("{}:{:02d} min", whole / 60, static_cast<int>(whole % 60));
}

}  // namespace

Progress::Mode Progress::ModeFor(bool quiet, std::FILE* stream) {
    if (quiet) return Mode::kQuiet;
    return IsTerminal(stream) ? Mode::kBar : Mode::kLines;
}

// A total of zero or less becomes 1, which keeps the division in Update valid.
Progress::Progress(Mode mode, int total, bool accuracy, std::FILE* stream)
    : mode_(mode), total_(total > 0 ? total : 1), accuracy_(accuracy), stream_(stream) {}

std::string Progress::Describe(int done, double j, double norma, double validation, double seconds,
                               const char* stopped) const {
    std::string text = fmt::format("iteration {}/{}  J {:.6f}  norma {:.6f}", done, total_, j, norma);
    if (validation >= 0.0)
        text += accuracy_ ? fmt::format("  validation {:.1f}%", 100.0 * validation)
                          : fmt::format("  validation norma {:.6f}", validation);
    if (stopped != nullptr && done < total_)
        text += fmt::format("  stopped ({})", stopped);
    else if (done > 0 && stopped == nullptr)
        text += "  " + Duration(seconds / done * (total_ - done)) + " left";
    return text;
}

void Progress::Update(int done, double j, double norma, double validation, double seconds, const char* stopped) {
    // Where training stopped, not 100%, when it ends early for any reason.
    const bool last = stopped != nullptr;
    const int percent = static_cast<int>(100LL * done / total_);
    if (mode_ == Mode::kBar) {
        constexpr int kWidth = 20;
        const int filled = kWidth * percent / 100;
        std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(kWidth - filled), '.') +
                           fmt::format("] {:3d}%  ", percent) +
                           Describe(done, j, norma, validation, seconds, stopped);
        const std::size_t length = line.size();
        if (length < drawn_) line += std::string(drawn_ - length, ' ');
        drawn_ = length;
        std::fputs(line.c_str(), stream_);
        std::fflush(stream_);
    } else if (mode_ == Mode::kLines && (percent >= nextPercent_ || last)) {
        while (nextPercent_ <= percent) nextPercent_ += 5;
        std::fputs(("trelvox: " + Describe(done, j, norma, validation, seconds, stopped) + "\n").c_str(), stream_);
        std::fflush(stream_);
    }
}

void Progress::Finish() {
    if (mode_ == Mode::kBar && drawn_ > 0) std::fputs("\n", stream_);
    // Makes a second call print nothing.
    drawn_ = 0;
}

}  // namespace trelvox_cli
