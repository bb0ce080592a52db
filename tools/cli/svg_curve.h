// The learning curve as a self-contained SVG: J and norma per iteration on
// a log scale (linear when their range is narrow) and the validation
// accuracy on a second axis (a validation norma shares the first), with a
// title, labelled axes and a legend.
#pragma once

#include <string>

#include "training_loop.h"

namespace trelvox_cli {

std::string RenderCurve(const TrainingRun& run, bool accuracy, const std::string& title);

}  // namespace trelvox_cli
