// The fused gradient accumulation of the backpropagation pass: one column of
// BiasedOuter added straight into a transposed sum, every value rounded as
// BiasedOuter and AddVector round it (the product to the 64-bit significand
// and then to double, the sum likewise).
#include "kernel/vector_kernel.h"

namespace trelvox {

void AccumulateScaled(uint64_t n, double* sum, const double* d, double x) {
    const Extended scale = x;
    for (uint64_t i = 0; i < n; ++i) {
        const double term = static_cast<double>(scale * d[i]);
        sum[i] = static_cast<double>(static_cast<Extended>(sum[i]) + term);
    }
}

}  // namespace trelvox
