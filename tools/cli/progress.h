// Training progress on standard error: a one-line bar redrawn in place on a
// terminal, a plain line every five percent elsewhere, nothing when quiet.
#pragma once

#include <cstdio>
#include <string>

namespace trelvox_cli {

class Progress {
public:
    enum class Mode { kQuiet, kBar, kLines };
    static Mode ModeFor(bool quiet, std::FILE* stream);

    // accuracy: the validation figure is an accuracy, else a norma.
    Progress(Mode mode, int total, bool accuracy, std::FILE* stream = stderr);
    // validation < 0 when there is none; stopped names why training ends
    // here (the bar then stays where it stopped), nullptr while it goes on.
    void Update(int done, double j, double norma, double validation, double seconds, const char* stopped);
    // Ends the bar's line.
    void Finish();

private:
    std::string Describe(int done, double j, double norma, double validation, double seconds,
                         const char* stopped) const;

    Mode mode_;
    int total_;
    bool accuracy_;
    std::FILE* stream_;
    int nextPercent_ = 5;
    std::size_t drawn_ = 0;  // length of the bar's last line
};

}  // namespace trelvox_cli
