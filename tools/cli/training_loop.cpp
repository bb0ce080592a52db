#include "training_loop.h"

#include <algorithm>
#include <chrono>
#include <climits>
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
            curve.push_back({firstIteration + count + 1, j, norma, j});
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

// The weight penalty one worker adds to J, per training pattern, measured
// before an iteration.
struct PenaltyPoint {
    int iteration;
    double penalty;
};

// A run measures the penalty before this share of its iterations: a probe
// costs one iteration, so it adds 1/20 to the run whatever its length.
constexpr int kIterationsPerProbe = 20;

// The iterations (counted from 1) before which the penalty is measured: one
// per kIterationsPerProbe, the run's last among them, at n (k/count)^3 for
// k = 1 .. count. They crowd the first iterations, where the penalty changes
// fastest, and are 3 kIterationsPerProbe apart at the end.
std::vector<int> MeasuredIterations(int iterations) {
    const int count = std::max(1, iterations / kIterationsPerProbe);
    std::vector<int> at;
    for (int k = 1; k <= count; ++k) {
        const double x = static_cast<double>(k) / count;
        const int iteration = std::max(1, static_cast<int>(std::floor(x * x * x * iterations + 0.5)));
        if (at.empty() || iteration > at.back()) at.push_back(iteration);
    }
    return at;
}

// J of the current weights without the penalty: the cross-entropy per
// pattern. One iteration with learning rate and decay 0 leaves every weight
// as it was, bit for bit, and adds no penalty to J.
double EntropyNow(TxNetwork* network, const char* log, std::size_t& offset) {
    txLearn(network, 1, 0.0, 0.0, 0.0);
    std::vector<CurvePoint> line;
    ReadNewLines(log, offset, 0, line);
    return line.empty() ? std::nan("") : line.front().libraryJ;
}

// The penalty at an iteration: interpolated between the measured points,
// extrapolated along the nearest two beyond them. The points are in
// iteration order; a search keeps --chunk 1, a point per iteration, from
// going quadratic.
double PenaltyAt(const std::vector<PenaltyPoint>& penalties, int iteration) {
    if (penalties.empty()) return 0.0;
    if (penalties.size() == 1) return penalties.front().penalty;
    const auto after = std::upper_bound(penalties.begin() + 1, penalties.end() - 1, iteration,
                                        [](int at, const PenaltyPoint& point) { return at < point.iteration; });
    const PenaltyPoint& a = *(after - 1);
    const PenaltyPoint& b = *after;
    if (iteration == b.iteration) return b.penalty;  // a + (b - a) need not round to b
    return a.penalty + (b.penalty - a.penalty) * (iteration - a.iteration) / static_cast<double>(b.iteration - a.iteration);
}

// Each worker adds the whole penalty to the library's J: with one worker,
// or no decay, it is there once already.
bool HasExtraPenalties(const TrainingSettings& settings) {
    return settings.workers > 1 && settings.weightDecay > 0.0;
}

// One worker's penalty from J of an iteration and the entropy before it.
double MeasuredPenalty(double libraryJ, double entropy, int workers) { return (libraryJ - entropy) / workers; }

// The library's J with the penalty once.
double PenaltyOnce(double libraryJ, double penalty, int workers) { return libraryJ - (workers - 1) * penalty; }

// Takes the extra workers' penalties out of the library's J.
void RemoveExtraPenalties(std::vector<CurvePoint>& curve, std::size_t first,
                          const std::vector<PenaltyPoint>& penalties, int workers) {
    for (std::size_t k = first; k < curve.size(); ++k)
        curve[k].j = PenaltyOnce(curve[k].libraryJ, PenaltyAt(penalties, curve[k].iteration), workers);
}

}  // namespace

const char* StopReasonName(StopReason reason) {
    switch (reason) {
        case StopReason::kTolerance: return "tolerance";
        case StopReason::kPatience: return "patience";
        case StopReason::kInterrupt: return "interrupt";
        case StopReason::kDiverged: return "diverged";
        case StopReason::kIterations: break;
    }
    return "iterations";
}

int LogCapacityFor(int iterations, int workers) {
    // A line per iteration and per probe, and the probe of a kept model.
    const long long lines = static_cast<long long>(iterations) + iterations / kIterationsPerProbe + 16;
    return static_cast<int>(std::min<long long>(4096 + 64LL * workers + kLineBytes * lines, INT_MAX));
}

TrainingRun RunTraining(TxNetwork* network, const char* log, const TrainingSettings& settings,
                        const std::function<double()>& validate, Progress& progress) {
    TrainingRun run;
    std::size_t offset = std::strlen(log);
    const auto start = std::chrono::steady_clock::now();
    const int chunk = std::max(1, settings.chunk);
    const bool extraPenalties = HasExtraPenalties(settings);
    std::vector<PenaltyPoint> penalties;
    const std::vector<int> measuredAt = extraPenalties ? MeasuredIterations(settings.iterations) : std::vector<int>{};
    std::size_t nextMeasured = 0;
    double best = 0.0;
    while (run.iterations < settings.iterations) {
        const int length = std::min(chunk, settings.iterations - run.iterations);
        const std::size_t first = run.curve.size();
        // The chunk in one call, or split where the penalty is measured:
        // the entropy of the weights before an iteration, whose J follows.
        int ran = 0;
        while (ran < length) {
            int part = length - ran;
            double entropy = 0.0;
            const int next = run.iterations + ran + 1;
            const bool measured = nextMeasured < measuredAt.size() && measuredAt[nextMeasured] == next;
            if (measured) {
                ++nextMeasured;
                entropy = EntropyNow(network, log, offset);
                part = 1;
            } else if (nextMeasured < measuredAt.size()) {
                part = std::min(part, measuredAt[nextMeasured] - next);
            }
            run.norma = txLearn(network, part, settings.learningRate, settings.tolerance, settings.weightDecay);
            const std::size_t before = run.curve.size();
            const int done = ReadNewLines(log, offset, run.iterations + ran, run.curve);
            if (measured && done > 0)
                penalties.push_back({next, MeasuredPenalty(run.curve[before].libraryJ, entropy, settings.workers)});
            for (std::size_t k = before; k < run.curve.size() && run.divergedAt == 0; ++k)
                if (!std::isfinite(run.curve[k].norma)) run.divergedAt = run.curve[k].iteration;
            if (run.divergedAt == 0 && !std::isfinite(run.norma)) run.divergedAt = run.iterations + ran + done;
            ran += done;
            if (done < part || run.divergedAt > 0) break;  // the tolerance stopped it, or NaN
        }
        run.iterations += ran;
        // Extrapolated for the progress line; interpolated once all is known.
        RemoveExtraPenalties(run.curve, first, penalties, settings.workers);
        if (!run.curve.empty()) run.j = run.curve.back().j;
        double validation = -1.0;
        if (validate) {
            validation = validate();
            run.validation.push_back({run.iterations, validation});
            const bool better = run.validation.size() == 1 ||
                                (settings.higherIsBetter ? validation > best : validation < best);
            if (better) {
                best = validation;
                run.bestIteration = run.iterations;
            }
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The library's own stop test: the call ended early on it.
        bool finished = true;
        if (run.divergedAt > 0)
            run.stoppedBy = StopReason::kDiverged;
        else if (settings.tolerance > run.norma || ran < length)
            run.stoppedBy = StopReason::kTolerance;
        else if (run.iterations == settings.iterations)
            run.stoppedBy = StopReason::kIterations;
        else if (settings.patience > 0 && validate && run.iterations - run.bestIteration >= settings.patience)
            run.stoppedBy = StopReason::kPatience;
        else if (InterruptRequested())
            run.stoppedBy = StopReason::kInterrupt;
        else
            finished = false;
        progress.Update(run.iterations, run.j, run.norma, validation, run.seconds,
                        finished ? StopReasonName(run.stoppedBy) : nullptr);
        if (finished) break;
    }
    progress.Finish();
    RemoveExtraPenalties(run.curve, 0, penalties, settings.workers);
    if (!run.curve.empty()) run.j = run.curve.back().j;
    return run;
}

double TrainAgain(TxNetwork* network, const char* log, const TrainingSettings& settings, int iterations) {
    std::size_t offset = std::strlen(log);
    std::vector<CurvePoint> curve;
    if (iterations > 1) {
        txLearn(network, iterations - 1, settings.learningRate, settings.tolerance, settings.weightDecay);
        ReadNewLines(log, offset, 0, curve);
    }
    const bool extraPenalties = HasExtraPenalties(settings);
    const double entropy = extraPenalties ? EntropyNow(network, log, offset) : 0.0;
    txLearn(network, 1, settings.learningRate, settings.tolerance, settings.weightDecay);
    ReadNewLines(log, offset, iterations - 1, curve);
    if (curve.empty()) return std::nan("");
    const double j = curve.back().libraryJ;
    return extraPenalties ? PenaltyOnce(j, MeasuredPenalty(j, entropy, settings.workers), settings.workers) : j;
}

}  // namespace trelvox_cli
