// Trains in chunks of txLearn calls, so that progress, the validation
// accuracy and Ctrl-C are seen between chunks. The library's iterations do
// not depend on where one call ends and the next begins, so the chunks give
// the same weights as one long call.
#pragma once

#include <functional>
#include <vector>

#include "progress.h"
#include "trelvox.h"

namespace trelvox_cli {

struct TrainingSettings {
    int iterations = 0;
    double learningRate = 0.0;
    double weightDecay = 0.0;
    double tolerance = 0.0;
    int chunk = 0;    // iterations per txLearn call
    int workers = 1;  // of the network: each adds the whole weight penalty to J
    // Early stopping: stop once this many iterations have passed since the
    // best validation figure; 0 never stops on it.
    int patience = 0;
    bool higherIsBetter = true;  // the validation figure: accuracy, or a norma
};

struct CurvePoint {
    int iteration;  // counted from 1
    // j: the cost with the weight penalty once, whatever the worker count;
    // libraryJ: the library's J, which adds the penalty once per worker.
    double j, norma, libraryJ;
};

struct ValidationPoint {
    int iteration;
    double value;  // the held-out accuracy, or the held-out norma
};

enum class StopReason { kIterations, kTolerance, kPatience, kInterrupt, kDiverged };

struct TrainingRun {
    int iterations = 0;  // run in all
    StopReason stoppedBy = StopReason::kIterations;
    // The first iteration whose norma was NaN or infinite: the weights have
    // left the finite numbers and training stopped there. 0 when none was.
    int divergedAt = 0;
    double j = 0.0, norma = 0.0;
    double seconds = 0.0;
    std::vector<CurvePoint> curve;            // every iteration, from the log
    std::vector<ValidationPoint> validation;  // after every chunk
    int bestIteration = 0;  // of the best validation figure; 0 without one

    bool converged() const { return stoppedBy == StopReason::kTolerance; }
    bool interrupted() const { return stoppedBy == StopReason::kInterrupt; }
};

// The name the sidecar and the progress line give a stop reason.
const char* StopReasonName(StopReason reason);

// log: the buffer given to txCreate, of LogCapacityFor. validate may be
// empty. With more than one worker and weight decay, the curve's J is the
// library's less the extra workers' penalties: the penalty is measured by an
// iteration that changes no weight, before one in twenty iterations (densely
// at first, and the last), and interpolated between; the progress line
// extrapolates it from the last two measurements.
TrainingRun RunTraining(TxNetwork* network, const char* log, const TrainingSettings& settings,
                        const std::function<double()>& validate, Progress& progress);

// Trains a freshly built network for iterations iterations (at least 1), the
// weights RunTraining's first iterations reach, and returns J of the last one
// with the penalty once, measured: the figure of a model kept by early
// stopping.
double TrainAgain(TxNetwork* network, const char* log, const TrainingSettings& settings, int iterations);

// The log capacity that holds the creation lines and the lines of training
// and of its measurements.
int LogCapacityFor(int iterations, int workers);

}  // namespace trelvox_cli
