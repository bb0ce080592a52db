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

void WriteChain(ReplacingFile& file, const LayerChain& chain) {
    for (std::size_t k = 0; k < chain.Size(); ++k) {
        const Layer& layer = chain[k];
        for (int32_t value : {layer.number, layer.inputCount, layer.unitCount, layer.patternCount})
            WriteInt(file, value);
        layer.WriteTo(file);
    }
}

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
        WriteChain(file, chain);
        ForEachWorker([&](const ProcessorNetwork& worker) {
            for (int32_t value : {worker.inputCount, worker.outputCount, worker.layerCount,
                                  worker.patternCount})
                WriteInt(file, value);
            WriteChain(file, worker.chain);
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

    std::vector<int32_t> unitCounts;
    for (const LayerRecord& record : image.chain) unitCounts.push_back(record.unitCount);
    workers.resize(image.workers.size());
    for (std::size_t k = 0; k < workers.size(); ++k) {
        workers[k] = std::make_unique<ProcessorNetwork>(
            inputCount, layerCount, image.workers[k].share, 0.0, unitCounts.data(), log,
            static_cast<int32_t>(k + 1), false);
        workers[k]->ReplaceChain(BuildChain(image.workers[k].chain));
    }
    log.Append(trelvox::messages::kNetworkCreated);
}
