// Shortcuts into a worker's pass that only the tests take: each works out
// on its own what the training loop hands the pass.
#pragma once

#include <cstdint>

#include "network/layer_pass.h"
#include "network/pass_facts.h"
#include "network/processor_network.h"

namespace trelvox {

// The forward step of pass over every input of x, reading with's weights.
inline void Forward(LayerPass& pass, const double* x, double* out, const WeightForms& with) {
    pass.ForwardOver(x, out, nullptr, 0, with);
}

// A pass of worker over weights with the facts worked out from them, as
// before a call's first pass where no step made them (but without splits).
inline double Backpropagate(ProcessorNetwork& worker, double lambda, const LayerChain& weights) {
    return worker.Backpropagate(lambda, weights, PassFacts::Of(weights));
}

}  // namespace trelvox
