// One worker: a complete chain of layers of the network's shape and a
// private copy of one contiguous share of the training patterns, so that
// the passes of all workers can run at the same time.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/log_sink.h"
#include "platform/cache_line_vector.h"
#include "network/layer_chain.h"

namespace trelvox {

class alignas(kCacheLine) ProcessorNetwork {
public:
    // share: the number of patterns it holds; number: counted from 1, used
    // for its log line only. Without withPatterns the pattern buffers wait
    // for the first EnsurePatternBuffers.
    ProcessorNetwork(int32_t inputCount, int32_t layerCount, int32_t share,
                     double initRange, const int32_t* layerSizes, LogSink log,
                     int32_t number, bool withPatterns = true);

    // Allocates the share's pattern rows unless they exist.
    void EnsurePatternBuffers();

    // One forward and backward pass over the share with the weights of
    // weights, a chain of this worker's shape (the network's own, which the
    // passes read in place of the workers' copies). Leaves the cost in cost
    // and the summed gradient in every layer's gradient; returns the summed
    // squared output error of the share.
    double Backpropagate(double lambda, const LayerChain& weights);

    // Swaps in a chain read from a model file; it must have this shape.
    void ReplaceChain(LayerChain chain);

    Layer* firstLayer() const { return chain.First(); }
    Layer* lastLayer() const { return chain.Last(); }

    int32_t inputCount;
    int32_t outputCount = 0;
    int32_t layerCount;
    int32_t patternCount;
    double cost = 0;

    CacheLineVector<double> inputs;   // share rows of inputCount values
    CacheLineVector<double> targets;  // share rows of outputCount values
    std::vector<const double*> inputRows;
    std::vector<const double*> targetRows;
    CacheLineVector<double> stageInput;   // maxInputs values
    CacheLineVector<double> stageOutput;  // maxUnits values
    LayerChain chain;
    int32_t maxInputs = 0;
    int32_t maxUnits = 0;

private:
    bool patternsAllocated_ = false;
    // Scratch of the pass. The nonzero inputs of the current pattern: zero
    // inputs are left out of the first layer's sums while its weights are all
    // finite, and out of its gradient terms while its deltas are.
    CacheLineVector<uint32_t> nonzeroInputs;
    uint32_t nonzeroCount = 0;
    bool skipZeroInputs = false;
    // Every weightsT of the chain the pass reads is the transpose of its
    // weights, bit for bit: the sums may then read either form.
    bool transposesAgree = false;
    void ClearLayers(const LayerChain& weights);
    void ForwardPattern(int32_t p, const LayerChain& weights);
    double OutputDeltasAndCost(int32_t p);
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
