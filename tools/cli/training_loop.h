// Trains in chunks of txLearn calls, so that progress, the validation
// accuracy and Ctrl-C are seen between chunks. The library's iterations do
// not depend on where one call ends and the next begins, so the chunks give
// the same weights as one long call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model_store.h"
#include "progress.h"
#include "trelvox.h"
#include "weight_copy.h"

namespace trelvox_cli {

// fixed: one learning rate throughout. adaptive: after every chunk of two
// iterations or more the rate grows by rateGrowth when the chunk's last J
// is not above its first; a chunk that raised J (or left the finite
// numbers) is undone, the weights going back to a copy from before it, and
// the rate is multiplied by rateCut. Undone iterations count as run.
enum class RateSchedule { kFixed, kAdaptive };

struct TrainingSettings {
    int iterations = 0;
    RateSchedule schedule = RateSchedule::kFixed;
    double rateGrowth = 1.0, rateCut = 1.0;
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

// A chunk that was not undone: the weights at its end are those of the
// kept chunks up to it, trained again one after the other.
struct KeptChunk {
    int end;  // iterations run at its end, undone ones included
    int length;
    double learningRate;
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
    std::vector<KeptChunk> kept;
    int undone = 0;          // chunks undone by the adaptive schedule
    double finalRate = 0.0;  // the learning rate of the last chunk

    bool converged() const { return stoppedBy == StopReason::kTolerance; }
    bool interrupted() const { return stoppedBy == StopReason::kInterrupt; }
};

// The name the sidecar and the progress line give a stop reason.
const char* StopReasonName(StopReason reason);

// The names of --learning-rate-schedule and the sidecar.
const char* RateScheduleName(RateSchedule schedule);
RateSchedule ParseRateSchedule(const std::string& name);

// log: the buffer given to txCreate, of LogCapacityFor. validate may be
// empty. With more than one worker and weight decay, the curve's J is the
// library's less the extra workers' penalties: the penalty is measured by an
// iteration that changes no weight, before one in twenty iterations (densely
// at first, and the last), and interpolated between; the progress line
// extrapolates it from the last two measurements.
// With the adaptive schedule the network goes back to the copy before,
// which replaces the handle's network (validate reads it through the
// handle).
TrainingRun RunTraining(NetworkHandle& network, std::vector<char>& log, const TrainingSettings& settings,
                        const std::function<double()>& validate, Progress& progress, WeightCopy* before);

// Trains a freshly built network through the kept chunks of a run up to the
// one that ends at iterations (at least 1), the weights the run had there,
// and returns J of the last iteration with the penalty once, measured: the
// figure of a model kept by early stopping.
double TrainAgain(TxNetwork* network, const char* log, const TrainingSettings& settings,
                  const std::vector<KeptChunk>& kept, int iterations);

// The log capacity that holds the creation lines and the lines of training
// and of its measurements, and savedBytes for the path that each chunk's
// save of a weight copy adds.
int LogCapacityFor(int iterations, int workers, int chunk = 1, int savedBytes = 0);

}  // namespace trelvox_cli
