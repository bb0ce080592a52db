#pragma once

#include "kernel/fixed_point_sums.h"
#include "network/layer_chain.h"
#include "network/layer_splits.h"

namespace trelvox {

// What a pass needs to know of the weights it reads.
struct PassFacts {
    // The first layer's weights are all finite: zero inputs may be left out
    // of its sums.
    bool firstLayerFinite;
    // Every weightsT is the transpose of its weights, bit for bit: the sums
    // may then read either form.
    bool transposesAgree;
    // Each layer's weights split for its fixed-point sums (an entry may be
    // null), or null.
    const WeightSplit* const* splits;
    // Each layer's back split, for the deltas it sends back
    // (LayerSplits::BackViews; an entry may be null), or null.
    const WeightSplit* const* backSplits = nullptr;
    // The pass adds up the cost: J is seen only in an iteration's progress
    // line, and where the log has no room for one the cost's logarithms
    // (about 8% of a one-worker pass on the digits) are left out.
    bool withCost = true;
    static PassFacts Of(const LayerChain& weights);
    // Of, with splits, where not null, holding the layers' splits where the
    // sums can read them (transposes agreeing).
    static PassFacts Of(const LayerChain& weights, LayerSplits* splits);
};

}  // namespace trelvox
