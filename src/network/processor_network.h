// One worker: one contiguous share of the training patterns and the buffers
// of a pass over it, so that the passes of all workers can run at the same
// time. Its patterns are rows of the network's own table, and its weights
// are the network's: the passes read them, and a saved file stores them as
// the worker's chain. Only a worker loaded from a file holds a chain of its
// own, the one the file gave, until training makes it take the network's.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "frame/log_sink.h"
#include "network/layer_splits.h"
#include "network/layer_chain.h"
#include "network/layer_pass.h"
#include "network/pass_facts.h"
#include "platform/cache_line_vector.h"
#include "platform/line_arena.h"

namespace trelvox {

// A page of its own, like its buffers (line_arena.h): the fields the pass
// writes for every pattern share it with nothing else.
class alignas(LineArena::kPage) ProcessorNetwork {
public:
    // network: the network's chain, whose weights this worker holds; share:
    // the number of patterns, from row firstPattern of the network's table;
    // number: counted from 1, for its log line only. Draws what building a
    // chain of its own would draw.
    ProcessorNetwork(const LayerChain& network, int32_t inputCount, int32_t layerCount,
                     int32_t share, int32_t firstPattern, LogSink log, int32_t number);

    // Points the share's rows into the network's tables of inputCount and
    // outputCount values per pattern; rows elsewhere than before forget
    // what LearnRows found.
    void AttachPatterns(const double* networkInputs, const double* networkTargets);
    // Works out once what every pass would otherwise find again in each row
    // of the share, which changes only when the network's table is written:
    // its nonzero inputs and the fixed-point sums' verdict on them. Called
    // after the rows were written; a pass finds them itself until then.
    void LearnRows();
    const double* InputRow(int32_t p) const { return inputs_ + static_cast<std::size_t>(p) * inputCount; }
    const double* TargetRow(int32_t p) const { return targets_ + static_cast<std::size_t>(p) * outputCount; }

    // One forward and backward pass over the share with the weights of
    // weights, a chain of this worker's shape (the network's). Leaves the
    // cost in cost (0 where facts.withCost is false) and the summed
    // gradient, transposed, in every layer's pass buffers; returns the
    // summed squared output error of the share, which the cost does not
    // change. facts: PassFacts::Of(weights), which every worker's pass over
    // the same weights shares, so the caller works them out once.
    double Backpropagate(double lambda, const LayerChain& weights, const PassFacts& facts);
    // Divides the pass's gradient sums by m, in place: this share's part of
    // the averaged gradient.
    void DivideGradientSums(double m);

    // The chain that this worker holds: the network's, or one loaded from a
    // file that training has not yet replaced.
    const LayerChain& Weights() const { return loaded_.Size() > 0 ? loaded_ : network_; }
    // A chain read from a model file, of this worker's shape; its layers'
    // numbers and pattern counts are the ones this worker's records store.
    void HoldLoadedChain(LayerChain chain);
    // Drops a loaded chain: from now on the worker holds the network's
    // weights, with the numbers and pattern counts its records had.
    void TakeNetworkWeights();
    // The number and pattern count stored in the record of layer k.
    int32_t RecordNumber(std::size_t k) const { return records_[k].number; }
    int32_t RecordPatternCount(std::size_t k) const { return records_[k].patternCount; }

    const LayerPass& Pass(std::size_t k) const { return passes_[k]; }
    std::size_t PassCount() const { return passes_.size(); }

    int32_t inputCount;
    int32_t outputCount = 0;
    int32_t layerCount;
    int32_t patternCount;
    int32_t firstPattern;
    double cost = 0;
    // Set once the pass's part of the gradient is complete; the trainer
    // clears it before every pass.
    std::atomic<bool> partReady{false};

private:
    struct Record {
        int32_t number;
        int32_t patternCount;
    };
    // The pass buffers' memory, on pages of this worker's own (see
    // line_arena.h); declared before the buffers, so that it outlives them.
    LineArena arena_;
    const LayerChain& network_;
    LayerChain loaded_;
    std::vector<Record> records_;
    CacheLineVector<LayerPass> passes_{CacheLineAllocator<LayerPass>(&arena_)};
    const double* inputs_ = nullptr;   // row 0 of the share
    const double* targets_ = nullptr;

    // Scratch of the pass. The nonzero inputs of the current pattern: zero
    // inputs are left out of the first layer's sums while its weights are all
    // finite, and out of its gradient terms while its deltas are.
    CacheLineVector<uint32_t> nonzeroInputs{CacheLineAllocator<uint32_t>(&arena_)};
    uint32_t nonzeroCount = 0;
    const uint32_t* listedInputs = nullptr;  // the current pattern's: nonzeroInputs or rowLists
    double inputsFit = kFitNotKnown;
    // What LearnRows found, where rowsLearned: the rows' lists one after
    // another, row p's from rowListStart[p] to rowListStart[p + 1], and their
    // verdicts. On the common heap: a pass only reads them, and the arena
    // would keep every block that new rows' longer lists replace.
    bool rowsLearned = false;
    CacheLineVector<uint32_t> rowLists;
    CacheLineVector<uint32_t> rowListStart;
    CacheLineVector<double> rowFits;
    bool skipZeroInputs = false;
    bool transposesAgree = false;
    const WeightSplit* const* splits = nullptr;
    const WeightSplit* const* backSplits = nullptr;
    void ClearLayers(const PassFacts& facts);
    void ForwardPattern(int32_t p, const LayerChain& weights);
    double OutputDeltasAndCost(int32_t p, bool withCost);
    void HiddenDeltas(const LayerChain& weights);
    void AccumulateGradientTerms();
    void AddPenalty(double lambda, const LayerChain& weights);
};

#if defined(TRELVOX_TEST_HOOKS)
// Test builds only: called at the start of every pass, so a test can make
// one fail.
namespace testing {
inline void (*passStartHook)(const ProcessorNetwork& worker) = nullptr;
}
#endif

}  // namespace trelvox
