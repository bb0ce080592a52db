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
    int chunk = 0;  // iterations per txLearn call
};

struct CurvePoint {
    int iteration;  // counted from 1
    double j, norma;
};

struct ValidationPoint {
    int iteration;
    double value;  // the held-out accuracy, or the held-out norma
};

struct TrainingRun {
    int iterations = 0;  // run in all
    bool converged = false;    // norma fell below the tolerance
    bool interrupted = false;  // Ctrl-C
    // The first iteration whose norma was NaN or infinite: the weights have
    // left the finite numbers and training stopped there. 0 when none was.
    int divergedAt = 0;
    double j = 0.0, norma = 0.0;
    double seconds = 0.0;
    std::vector<CurvePoint> curve;            // every iteration, from the log
    std::vector<ValidationPoint> validation;  // after every chunk
};

// log: the buffer given to txCreate, large enough for one line per
// iteration. validate may be empty.
TrainingRun RunTraining(TxNetwork* network, const char* log, const TrainingSettings& settings,
                        const std::function<double()>& validate, Progress& progress);

// The log capacity that holds the creation lines and one line per iteration.
int LogCapacityFor(int iterations, int workers);

}  // namespace trelvox_cli
