// Saving and loading a network with all its workers (layout in
// model_format.h).
#include <cstring>
#include <memory>

#include "frame/capture.h"
#include "frame/messages.h"
#include "network/model_format.h"
#include "network/trelvox.h"
#include "platform/replacing_file.h"
#include "platform/utf16.h"

using trelvox::Layer;
using trelvox::LayerChain;
using trelvox::LayerRecord;
using trelvox::ProcessorNetwork;
using trelvox::ReplacingFile;

namespace {

void WriteInt(ReplacingFile& file, int32_t value) { file.Write(&value, sizeof value); }

// The fields go out in the order in which ReadLayer takes them in. Number and pattern count are
// passed apart from the layer because a worker's records may carry other values than the layer
// whose weights they store.
void WriteLayer(ReplacingFile& file, const Layer& layer, int32_t number, int32_t patternCount) {
    for (int32_t value : {number, layer.inputCount, layer.unitCount, patternCount})
        WriteInt(file, value);
    layer.WriteTo(file);
}

// Each record's arrays point into the ModelImage that ReadModel filled, so that image must still
// exist here. Append takes units before inputs, the reverse of the record's order.
LayerChain BuildChain(const std::vector<LayerRecord>& records) {
    LayerChain chain;
    for (const LayerRecord& record : records)
        chain.Append(record.number, record.unitCount, record.inputCount, record.patternCount, 0.0)
            .ReadFrom(record.arrays);
    return chain;
}

}  // namespace

int Trelvox::Save(const char16_t* path) const {
    const std::string logPath = trelvox::EncodeUnitsSeparately(path);
    log.Append(logPath.c_str());
    return trelvox::CaptureSaveFailure(log, logPath.c_str(), [&] {
        ReplacingFile file(path);
        if (!file.IsOpen()) return 0;
        // Only the workers that exist are written, so the count matches the
        // records that follow.
        int32_t builtWorkers = 0;
        ForEachWorker([&](const ProcessorNetwork&) { ++builtWorkers; });
        for (int32_t value : {inputCount, outputCount, layerCount, builtWorkers, patternCount})
            WriteInt(file, value);
        for (std::size_t k = 0; k < chain.Size(); ++k)
            WriteLayer(file, chain[k], chain[k].number, chain[k].patternCount);
        // A worker's chain is the weights it holds under its own records.
        ForEachWorker([&](const ProcessorNetwork& worker) {
            for (int32_t value : {worker.inputCount, worker.outputCount, worker.layerCount,
                                  worker.patternCount})
                WriteInt(file, value);
            // For a worker without a loaded chain this is the network's own chain, so the same
            // weights are written again for each such worker.
            const LayerChain& held = worker.Weights();
            for (std::size_t k = 0; k < held.Size(); ++k)
                WriteLayer(file, held[k], worker.RecordNumber(k), worker.RecordPatternCount(k));
        });
        return file.Commit() ? 1 : 0;
    });
}

void Trelvox::Load(const char* path, int32_t logCapacity, char* logText) {
    trelvox::InputFile file(path);
    trelvox::ModelImage image;
    if (!file.IsOpen() || !trelvox::ReadModel(file, image)) return;

    inputCount = image.inputCount;
    outputCount = image.outputCount;
    layerCount = image.layerCount;
    patternCount = image.patternCount;
    logLength = 0;
    log = trelvox::LogSink{logText, logCapacity, &logLength};
    chain = BuildChain(image.chain);
    trainer.ForgetPreparedFacts();

    workers.resize(image.workers.size());
    int32_t firstPattern = 0;
    for (std::size_t k = 0; k < workers.size(); ++k) {
        const int32_t share = image.workers[k].share;
        workers[k] = std::make_unique<ProcessorNetwork>(chain, inputCount, layerCount, share,
                                                        firstPattern, log,
                                                        static_cast<int32_t>(k + 1));
        workers[k]->HoldLoadedChain(BuildChain(image.workers[k].chain));
        firstPattern += share;
    }
    log.Append(trelvox::messages::kNetworkCreated);
}
