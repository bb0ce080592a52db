#include "training_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "interrupt.h"

namespace trelvox_cli {

namespace {

constexpr int kLineBytes = 80;  // the library's longest progress line

// Reads the lines appended since offset; returns how many iterations they
// report. A line of another kind is the library's failure message.
int ReadNewLines(const char* log, std::size_t& offset, int firstIteration,
                 std::vector<CurvePoint>& curve) {
    const std::size_t end = std::strlen(log);
    int count = 0;
    while (offset < end) {
        const char* line = log + offset;
        const char* newline = static_cast<const char*>(std::memchr(line, '\n', end - offset));
        const std::size_t length = newline ? static_cast<std::size_t>(newline - line) : end - offset;
        int index;
        double j, norma;
        if (std::sscanf(line, "Iteration %d: J = %lf, norma = %lf", &index, &j, &norma) == 3) {
            curve.push_back({firstIteration + count + 1, j, norma});
            ++count;
        } else {
            const std::string text(line, length);
            const std::size_t space = text.find("txLearn ");
            throw SystemError("training failed in the library" +
                              (space == std::string::npos ? std::string()
                                                          : ": " + text.substr(space + 8)));
        }
        offset += length + (newline ? 1 : 0);
    }
    return count;
}

}  // namespace

int LogCapacityFor(int iterations, int workers) {
    return 4096 + 64 * workers + kLineBytes * iterations;
}

TrainingRun RunTraining(TxNetwork* network, const char* log, const TrainingSettings& settings,
                        const std::function<double()>& validate, Progress& progress) {
    TrainingRun run;
    std::size_t offset = std::strlen(log);
    const auto start = std::chrono::steady_clock::now();
    const int chunk = std::max(1, settings.chunk);
    while (run.iterations < settings.iterations) {
        const int length = std::min(chunk, settings.iterations - run.iterations);
        run.norma = txLearn(network, length, settings.learningRate, settings.tolerance,
                            settings.weightDecay);
        const std::size_t chunkStart = run.curve.size();
        const int ran = ReadNewLines(log, offset, run.iterations, run.curve);
        for (std::size_t k = chunkStart; k < run.curve.size() && run.divergedAt == 0; ++k)
            if (!std::isfinite(run.curve[k].norma)) run.divergedAt = run.curve[k].iteration;
        if (run.divergedAt == 0 && !std::isfinite(run.norma)) run.divergedAt = run.iterations + ran;
        run.iterations += ran;
        if (!run.curve.empty()) run.j = run.curve.back().j;
        double validation = -1.0;
        if (validate) {
            validation = validate();
            run.validation.push_back({run.iterations, validation});
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The library's own stop test: the call ended early on it.
        run.converged = settings.tolerance > run.norma;
        const bool finished =
            run.converged || run.divergedAt > 0 || ran < length || run.iterations == settings.iterations;
        run.interrupted = !finished && InterruptRequested();
        progress.Update(run.iterations, run.j, run.norma, validation, run.seconds, finished || run.interrupted);
        if (finished || run.interrupted) break;
    }
    progress.Finish();
    return run;
}

}  // namespace trelvox_cli
