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

const char* RateScheduleName(RateSchedule schedule) {
    return schedule == RateSchedule::kAdaptive ? "adaptive" : "fixed";
}

RateSchedule ParseRateSchedule(const std::string& name) {
    return name == "adaptive" ? RateSchedule::kAdaptive : RateSchedule::kFixed;
}

int LogCapacityFor(int iterations, int workers, int chunk, int savedBytes) {
    // A line per iteration and per probe, and the probe of a kept model;
    // with copies, a path per chunk.
    const long long lines = static_cast<long long>(iterations) + iterations / kIterationsPerProbe + 16;
    const long long chunks = (iterations + std::max(1, chunk) - 1) / std::max(1, chunk) + 1;
    return static_cast<int>(std::min<long long>(
        4096 + 64LL * workers + kLineBytes * lines + chunks * std::max(0, savedBytes), INT_MAX));
}

TrainingRun RunTraining(NetworkHandle& network, std::vector<char>& logBuffer, const TrainingSettings& settings,
                        const std::function<double()>& validate, Progress& progress, WeightCopy* before) {
    TrainingRun run;
    const char* log = logBuffer.data();
    std::size_t offset = std::strlen(log);
    const auto start = std::chrono::steady_clock::now();
    const int chunk = std::max(1, settings.chunk);
    const bool extraPenalties = HasExtraPenalties(settings);
    // A chunk of one iteration has no last J apart from its first: the
    // schedule needs two.
    const bool adaptive = settings.schedule == RateSchedule::kAdaptive && before != nullptr && chunk >= 2;
    // A save appends its path to the log: the reader skips it.
    const auto keep = [&] {
        before->Keep(network.get());
        offset = std::strlen(log);
    };
    std::vector<PenaltyPoint> penalties;
    const std::vector<int> measuredAt = extraPenalties ? MeasuredIterations(settings.iterations) : std::vector<int>{};
    std::size_t nextMeasured = 0;
    double best = 0.0;
    double rate = settings.learningRate;
    run.finalRate = rate;
    if (adaptive) keep();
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
                entropy = EntropyNow(network.get(), log, offset);
                part = 1;
            } else if (nextMeasured < measuredAt.size()) {
                part = std::min(part, measuredAt[nextMeasured] - next);
            }
            run.norma = txLearn(network.get(), part, rate, settings.tolerance, settings.weightDecay);
            const std::size_t firstLine = run.curve.size();
            const int done = ReadNewLines(log, offset, run.iterations + ran, run.curve);
            if (measured && done > 0)
                penalties.push_back({next, MeasuredPenalty(run.curve[firstLine].libraryJ, entropy, settings.workers)});
            for (std::size_t k = firstLine; k < run.curve.size() && run.divergedAt == 0; ++k)
                if (!std::isfinite(run.curve[k].norma)) run.divergedAt = run.curve[k].iteration;
            if (run.divergedAt == 0 && !std::isfinite(run.norma)) run.divergedAt = run.iterations + ran + done;
            ran += done;
            if (done < part) break;  // the tolerance stopped it
        }
        run.iterations += ran;
        run.finalRate = rate;
        const bool stopped = run.divergedAt == 0 && (settings.tolerance > run.norma || ran < length);
        // The adaptive schedule judges the chunk by its first and last J:
        // one that raised J, or whose weights left the finite numbers, is
        // undone (unless its first weights already had).
        bool undone = false;
        if (adaptive && ran >= 2 && !stopped && std::isfinite(run.curve[first].libraryJ) &&
            std::isfinite(run.curve[first].norma)) {
            const CurvePoint& last = run.curve.back();
            if (run.divergedAt > 0 || !std::isfinite(last.libraryJ) || last.libraryJ > run.curve[first].libraryJ) {
                network = before->Restore();
                offset = std::strlen(log);
                run.divergedAt = 0;
                run.norma = run.curve[first].norma;
                rate *= settings.rateCut;
                ++run.undone;
                undone = true;
            } else {
                rate *= settings.rateGrowth;
                keep();
            }
        }
        if (!undone) run.kept.push_back({run.iterations, ran, run.finalRate});
        // Extrapolated for the progress line; interpolated once all is known.
        RemoveExtraPenalties(run.curve, first, penalties, settings.workers);
        if (!run.curve.empty()) run.j = run.curve.back().j;
        double validation = run.validation.empty() ? -1.0 : run.validation.back().value;
        if (validate && !undone) {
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
        else if (stopped)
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

double TrainAgain(TxNetwork* network, const char* log, const TrainingSettings& settings,
                  const std::vector<KeptChunk>& kept, int iterations) {
    std::size_t offset = std::strlen(log);
    std::vector<CurvePoint> curve;
    const bool extraPenalties = HasExtraPenalties(settings);
    double entropy = 0.0;
    for (const KeptChunk& chunk : kept) {
        if (chunk.end > iterations) break;
        // The last iteration apart, to measure the penalty before it.
        const int last = chunk.end == iterations ? 1 : 0;
        if (chunk.length > last) {
            txLearn(network, chunk.length - last, chunk.learningRate, settings.tolerance, settings.weightDecay);
            ReadNewLines(log, offset, 0, curve);
        }
        if (last == 1) {
            if (extraPenalties) entropy = EntropyNow(network, log, offset);
            txLearn(network, 1, chunk.learningRate, settings.tolerance, settings.weightDecay);
            ReadNewLines(log, offset, iterations - 1, curve);
        }
    }
    if (curve.empty()) return std::nan("");
    const double j = curve.back().libraryJ;
    return extraPenalties ? PenaltyOnce(j, MeasuredPenalty(j, entropy, settings.workers), settings.workers) : j;
}

}  // namespace trelvox_cli
