#include "network/processor_network.h"

#include <algorithm>

#include "frame/array_size.h"
#include "frame/messages.h"

namespace trelvox {

ProcessorNetwork::ProcessorNetwork(int32_t inputCount, int32_t layerCount,
                                   int32_t share, double initRange,
                                   const int32_t* layerSizes, LogSink log,
                                   int32_t number, bool withPatterns)
    : inputCount(inputCount),
      layerCount(layerCount),
      patternCount(share),
      chain(LayerChain::Build(inputCount, layerCount, share, initRange,
                              layerSizes, log, false)) {
    outputCount = chain.Last() != nullptr ? chain.Last()->unitCount : 0;
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        maxInputs = std::max(maxInputs, chain[k].inputCount);
        maxUnits = std::max(maxUnits, chain[k].unitCount);
    }
    if (withPatterns) EnsurePatternBuffers();
    stageInput.resize(ArraySize(maxInputs));
    stageOutput.resize(ArraySize(maxUnits));
    nonzeroInputs.resize(ArraySize(inputCount));
    log.AppendFormatted(messages::kLineBuffer, messages::kWorkerLine,
                        messages::kWorkerWords, number, messages::kIsCreated);
}

void ProcessorNetwork::EnsurePatternBuffers() {
    if (patternsAllocated_) return;
    inputs.resize(ArraySize(patternCount, inputCount));
    targets.resize(ArraySize(patternCount, outputCount));
    inputRows.resize(ArraySize(patternCount));
    targetRows.resize(ArraySize(patternCount));
    for (std::size_t r = 0; r < inputRows.size(); ++r) {
        inputRows[r] = inputs.data() + r * static_cast<std::size_t>(inputCount);
        targetRows[r] = targets.data() + r * static_cast<std::size_t>(outputCount);
    }
    patternsAllocated_ = true;
}

void ProcessorNetwork::ReplaceChain(LayerChain loaded) { chain = std::move(loaded); }

}  // namespace trelvox
