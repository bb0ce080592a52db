#include "model_store.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "errors.h"
#include "file_system.h"
#include "interrupt.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace trelvox_cli {

namespace {

// The most a sidecar that a save keeps the description from may hold.
constexpr std::uintmax_t kLargestSidecar = std::uintmax_t{64} << 20;

// The model's bytes as the library saves them, written to a temporary
// file beside the target and read back.
std::string SavedBytes(TxNetwork* network, const std::string& path) {
    const std::string temporary = TemporaryBeside(path);
    const int reason = SaveNetwork(network, temporary);
    const bool saved = reason == 0;
    std::string bytes;
    bool read = false;
    if (saved) {
        try {
            bytes = ReadWholeFile(temporary);
            read = true;
        } catch (const InputError&) {
        }
    }
    const int readReason = errno;
    RemoveFile(temporary);
    if (!read)
        throw SystemError("cannot write " + path + ": " +
                          std::strerror(!saved ? reason : readReason));
    return bytes;
}

// The description the sidecar beside path gives of the model now at path,
// when that pair is usable.
nlohmann::ordered_json CurrentDescription(const std::string& path, const std::string& sidecarPath) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::uintmax_t modelBytes = fs::file_size(fs::u8path(path), error);
    if (error || !fs::is_regular_file(fs::u8path(sidecarPath), error)) return nullptr;
    const std::uintmax_t sidecarBytes = fs::file_size(fs::u8path(sidecarPath), error);
    if (error || sidecarBytes > kLargestSidecar) return nullptr;
    try {
        return DescriptionOf(ReadWholeFile(sidecarPath), modelBytes, [&] { return Fingerprint(ReadWholeFile(path)); });
    } catch (const InputError&) {
        return nullptr;
    }
}

}  // namespace

Network LoadNetwork(const std::string& path, const ModelSummary& summary) {
    Network network;
    // The buffer lives on the heap so that its address, which the library is given, stays the same
    // when the Network is moved. It grows with the workers: two shares give 4096 + 128 = 4224
    // bytes.
    network.log = std::make_unique<std::vector<char>>(4096 + 64 * summary.shares.size(), '\0');
    network.handle.reset(txLoad(LibraryLoadPath(path).c_str(), static_cast<int>(network.log->size()),
                                network.log->data()));
    // The output count serves as the test that the load worked, since InspectModel has already
    // read the true one from the file.
    if (txGetOutQnt(network.get()) != summary.outputCount)
        throw InputError(path + ": the library could not load the model");
    return network;
}

LoadedModel LoadModelWithSidecar(const std::string& path) {
    const ModelFileBytes file = ReadModelFile(path);
    const std::string& bytes = file.bytes;  // the whole file once InspectModel accepts it
    LoadedModel model;
    model.summary = InspectModel(path, bytes, file.size);
    const std::string sidecarPath = SidecarPath(path);
    const std::string fingerprint = Fingerprint(bytes);
    model.sidecar = ReadSidecar(sidecarPath, bytes.size(), fingerprint);
    if (model.sidecar.NetworkInputs() != model.summary.inputCount ||
        model.sidecar.NetworkOutputs() != model.summary.outputCount)
        throw InputError(sidecarPath + ": describes a network of " +
                         std::to_string(model.sidecar.NetworkInputs()) + " inputs and " +
                         std::to_string(model.sidecar.NetworkOutputs()) + " outputs, but " + path +
                         " has " + std::to_string(model.summary.inputCount) + " and " +
                         std::to_string(model.summary.outputCount));
    if (model.sidecar.layerSizes != model.summary.layerSizes)
        throw InputError(fmt::format("{}: describes a network of layers {}, but {} has {}", sidecarPath,
                                     fmt::join(model.sidecar.layerSizes, "-"), path,
                                     fmt::join(model.summary.layerSizes, "-")));
    if (model.sidecar.modelBytes != bytes.size() || model.sidecar.modelFingerprint != fingerprint)
        throw InputError(sidecarPath + ": was written for another model file than " + path +
                         " (its size and digest differ); train again to make a matching pair");
    if (model.sidecar.changed)
        throw InputError(sidecarPath + ": not a valid sidecar file: \"sidecar_fnv1a64\" does not match the " +
                         "content: the sidecar was changed after train wrote it; train again, or remove that " +
                         "line to use the sidecar as it is");
    model.network = LoadNetwork(path, model.summary);
    return model;
}

int SaveNetwork(TxNetwork* network, const std::string& path) {
    const std::u16string wide = Utf8ToUtf16(path);
    std::vector<TxPathChar> units(wide.begin(), wide.end());
    units.push_back(0);
    errno = 0;
    if (txSave(network, units.data()) != 0) return 0;
    return errno != 0 ? errno : EIO;
}

void SaveModelWithSidecar(TxNetwork* network, Sidecar& sidecar, const std::string& path) {
    const DeferredTermination deferred;
    const FolderLock lock(path);
    const std::string bytes = SavedBytes(network, path);
    // The last step can overflow a weight while the norma the library
    // reported for it, taken before the step, is still finite.
    if (!InspectModel(path, bytes).finiteWeights)
        throw SystemError("training diverged: the last step left weights that are not finite numbers; nothing "
                          "was saved (a smaller --learning-rate or --init-range may help)");
    sidecar.modelBytes = bytes.size();
    sidecar.modelFingerprint = Fingerprint(bytes);
    const std::string sidecarPath = SidecarPath(path);
    const nlohmann::ordered_json previous = CurrentDescription(path, sidecarPath);
    if (previous.is_null()) {
        WriteWholeFile(sidecarPath, WriteSidecarText(sidecar));
        WriteWholeFile(path, bytes);
        return;
    }
    WriteWholeFile(sidecarPath, WriteSidecarText(sidecar, &previous));
    try {
        WriteWholeFile(path, bytes);
    } catch (const SystemError&) {
        // The old model stays; so does its sidecar as it was, where it can.
        try {
            WriteWholeFile(sidecarPath, previous.dump(2) + "\n");
        } catch (const SystemError&) {
        }
        throw;
    }
    WriteWholeFile(sidecarPath, WriteSidecarText(sidecar));
}

}  // namespace trelvox_cli
