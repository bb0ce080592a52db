#include "model_store.h"

#include "errors.h"
#include "file_system.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace trelvox_cli {

namespace {

// Removes a temporary file unless released.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) RemoveFile(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }
    void Release() { path_.clear(); }

private:
    std::string path_;
};

void WriteTemporary(const std::string& path, const std::string& text) {
    FileHandle file = OpenFile(path, "wb");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    if (!written || std::fclose(file.release()) != 0) throw SystemError("cannot write " + path);
}

std::string JoinSizes(const std::vector<int>& sizes) {
    std::string text;
    for (int size : sizes) text += (text.empty() ? "" : "-") + std::to_string(size);
    return text;
}

}  // namespace

Network LoadNetwork(const std::string& path, const ModelSummary& summary) {
    Network network;
    network.log = std::make_unique<std::vector<char>>(4096 + 64 * summary.shares.size(), '\0');
    network.handle.reset(txLoad(LibraryLoadPath(path).c_str(), static_cast<int>(network.log->size()),
                                network.log->data()));
    if (txGetOutQnt(network.get()) != summary.outputCount)
        throw InputError(path + ": the library could not load the model");
    return network;
}

LoadedModel LoadModelWithSidecar(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    LoadedModel model;
    model.summary = InspectModel(path, bytes);
    const std::string sidecarPath = SidecarPath(path);
    model.sidecar = ReadSidecar(sidecarPath);
    if (model.sidecar.NetworkInputs() != model.summary.inputCount ||
        model.sidecar.NetworkOutputs() != model.summary.outputCount)
        throw InputError(sidecarPath + ": describes a network of " +
                         std::to_string(model.sidecar.NetworkInputs()) + " inputs and " +
                         std::to_string(model.sidecar.NetworkOutputs()) + " outputs, but " + path +
                         " has " + std::to_string(model.summary.inputCount) + " and " +
                         std::to_string(model.summary.outputCount));
    if (model.sidecar.layerSizes != model.summary.layerSizes)
        throw InputError(sidecarPath + ": describes a network of layers " + JoinSizes(model.sidecar.layerSizes) +
                         ", but " + path + " has " + JoinSizes(model.summary.layerSizes));
    if (model.sidecar.modelBytes != bytes.size() || model.sidecar.modelFingerprint != Fingerprint(bytes))
        throw InputError(sidecarPath + ": was written for another model file than " + path +
                         " (its size and digest differ); train again to make a matching pair");
    model.network = LoadNetwork(path, model.summary);
    return model;
}

void SaveModelWithSidecar(TxNetwork* network, Sidecar& sidecar, const std::string& path) {
    TemporaryFile model(TemporaryBeside(path));
    const std::u16string wide = Utf8ToUtf16(model.path());
    std::vector<TxPathChar> units(wide.begin(), wide.end());
    units.push_back(0);
    if (!txSave(network, units.data())) throw SystemError("cannot write " + model.path());
    const std::string bytes = ReadWholeFile(model.path());
    // The last step can overflow a weight while the norma the library
    // reported for it, taken before the step, is still finite.
    if (!InspectModel(path, bytes).finiteWeights)
        throw SystemError("training diverged: the last step left weights that are not finite numbers; nothing "
                          "was saved (a smaller --learning-rate or --init-range may help)");
    sidecar.modelBytes = bytes.size();
    sidecar.modelFingerprint = Fingerprint(bytes);

    const std::string sidecarPath = SidecarPath(path);
    TemporaryFile description(TemporaryBeside(sidecarPath));
    WriteTemporary(description.path(), WriteSidecarText(sidecar));
    if (!RenameReplacing(model.path(), path)) throw SystemError("cannot replace " + path);
    model.Release();
    if (!RenameReplacing(description.path(), sidecarPath))
        throw SystemError("cannot replace " + sidecarPath + "; " + path +
                          " is new and its sidecar is not: train again");
    description.Release();
}

}  // namespace trelvox_cli
