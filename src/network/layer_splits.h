// Every layer's weights split for the fixed-point forward sums
// (kernel/fixed_point_sums.h), and every layer's but the first also the
// other way, for the deltas it sends back. The training loop splits the
// weights before every iteration's passes, which read the splits with the
// weights; they are never stored in a file.
#pragma once

#include <cstddef>
#include <cstdint>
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

    // Of in pieces: Size for the chain; SplitUnits for every layer's units
    // in runs whose first is a multiple of 4, which may run on different
    // threads; Record of each run's result for its layer, on one thread;
    // then Views, null for a layer where any run's split was not made.
    void Size(const LayerChain& chain);
    bool SplitUnits(const LayerChain& chain, std::size_t k, uint32_t first, uint32_t end);
    void Record(std::size_t k, bool made) { made_[k] = made_[k] && made; }
    const WeightSplit* const* Views();

    // The back splits, per layer, after Size and once the weights are final:
    // for layer k >= 1, its weights without the bias column (a row of N
    // inputs per unit) split with a row of zeros before them, as the forward sums split a weightsT with its
    // bias row; so the split-input sums over the next layer's deltas give
    // the deltas sent back (each sum starting at 0). Null for the first
    // layer, a layer of no units, one with a weight that is not finite, or
    // where the processor lacks AVX2 or FMA.
    const WeightSplit* const* BackViews(const LayerChain& chain);

private:
    struct Split {
        CacheLineVector<double> quanta;
        CacheLineVector<double> parts;
        WeightSplit view{};
    };
    static void SizeSplit(Split& split, uint32_t units, uint32_t inputs);
    std::vector<Split> splits_, backSplits_;
    std::vector<const WeightSplit*> views_, backViews_;
    std::vector<char> made_;  // per layer, since the last Size
};

}  // namespace trelvox
