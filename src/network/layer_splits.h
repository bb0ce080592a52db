// The first layer's weights split for the fixed-point forward sums
// (kernel/fixed_point_sums.h). The training loop splits the weights before
// every iteration's passes, which read the split with the weights; it is
// never stored in a file.
#pragma once

#include "kernel/fixed_point_sums.h"
#include "network/layer.h"
#include "platform/cache_line_vector.h"

namespace trelvox {

class FirstLayerSplit {
public:
    // Splits layer's weightsT, which must be its weights' transpose; null
    // where a weight is not finite.
    const WeightSplit* Of(const Layer& layer);

private:
    CacheLineVector<double> quanta_;
    CacheLineVector<double> parts_;
    WeightSplit split_{};
};

}  // namespace trelvox
