#include "network/processor_network.h"

#include <algorithm>

#include "frame/array_size.h"
#include "frame/messages.h"
#include "kernel/fixed_point_sums.h"
#include "kernel/vector_kernel.h"
#include "kernel/x87_columns.h"

namespace trelvox {

ProcessorNetwork::ProcessorNetwork(const LayerChain& network, int32_t inputCount,
                                   int32_t layerCount, int32_t share, int32_t firstPattern,
                                   LogSink log, int32_t number)
    : inputCount(inputCount),
      layerCount(layerCount),
      patternCount(share),
      firstPattern(firstPattern),
      network_(network) {
    // Layer by layer as a chain of its own would be built: its buffers, then
    // its draws, so that the generator's sequence after building is the same.
    passes_.reserve(network.Size());
    for (std::size_t k = 0; k < network.Size(); ++k) {
        const Layer& layer = network[k];
        passes_.emplace_back(layer.unitCount, layer.inputCount, &arena_);
        DrawLayerWeights(layer.unitCount, layer.inputCount);
        records_.push_back({layer.number, share});
    }
    outputCount = network.Last() != nullptr ? network.Last()->unitCount : 0;
    nonzeroInputs.resize(ArraySize(int64_t{inputCount} + kListNonzeroSlack));
    log.AppendFormatted(messages::kLineBuffer, messages::kWorkerLine,
                        messages::kWorkerWords, number, messages::kIsCreated);
}

void ProcessorNetwork::AttachPatterns(const double* networkInputs, const double* networkTargets) {
    const std::size_t first = static_cast<std::size_t>(firstPattern);
    const double* rows = networkInputs + first * static_cast<std::size_t>(inputCount);
    if (rows != inputs_) rowsLearned = false;
    inputs_ = rows;
    targets_ = networkTargets + first * static_cast<std::size_t>(outputCount);
}

// Two passes over the rows: the lists' sizes, then the lists (whose room
// ListNonzero may overrun by kListNonzeroSlack) and the verdicts, for the
// number of terms the first layer's sums take with each list.
void ProcessorNetwork::LearnRows() {
    rowsLearned = false;
    // Past kMostVectorTerms inputs (the 784 pixels of an image, say) a
    // pattern's sums take long enough that finding its list is a small part
    // of them, and the lists would add a sixth of the table's size or more.
    if (inputCount > static_cast<int32_t>(kMostVectorTerms)) return;
    const auto n = static_cast<uint32_t>(inputCount);
    const std::size_t rows = static_cast<std::size_t>(patternCount);
    rowListStart.resize(rows + 1);
    rowFits.resize(rows);
    std::size_t total = 0;
    for (std::size_t p = 0; p < rows; ++p) {
        rowListStart[p] = static_cast<uint32_t>(total);
        total += ListNonzero(n, InputRow(static_cast<int32_t>(p)), nonzeroInputs.data());
    }
    rowListStart[rows] = static_cast<uint32_t>(total);
    rowLists.resize(total + kListNonzeroSlack);
    for (std::size_t p = 0; p < rows; ++p) {
        const double* x = InputRow(static_cast<int32_t>(p));
        const uint32_t count = ListNonzero(n, x, rowLists.data() + rowListStart[p]);
        double most;
        rowFits[p] = FixedPointFits(x, n, count, &most) ? most : kDoesNotFit;
    }
    rowsLearned = true;
}

void ProcessorNetwork::HoldLoadedChain(LayerChain chain) {
    for (std::size_t k = 0; k < chain.Size(); ++k)
        records_[k] = {chain[k].number, chain[k].patternCount};
    loaded_ = std::move(chain);
}

// An empty loaded_ makes Weights() fall back to the network's chain; records_ stays as it is.
void ProcessorNetwork::TakeNetworkWeights() { loaded_ = LayerChain(); }

}  // namespace trelvox
