// Every layer's weights split for the fixed-point forward sums
// (kernel/fixed_point_sums.h). The training loop splits the weights before
// every iteration's passes, which read the splits with the weights; they
// are never stored in a file.
#pragma once

#include <cstddef>
#include <vector>

#include "kernel/fixed_point_sums.h"
#include "network/layer_chain.h"
#include "platform/cache_line_vector.h"

namespace trelvox {

class LayerSplits {
public:
    // Splits the weightsT of every layer of chain, which must be their
    // weights' transposes: one entry per layer, null for a layer with a
    // weight that is not finite or where the processor lacks AVX2 or FMA.
    const WeightSplit* const* Of(const LayerChain& chain);

private:
    struct Split {
        CacheLineVector<double> quanta;
        CacheLineVector<double> parts;
        WeightSplit view{};
    };
    std::vector<Split> splits_;
    std::vector<const WeightSplit*> views_;
};

}  // namespace trelvox
