// A model file and its sidecar, loaded and checked against each other, or
// saved so that a failed or killed run leaves the old pair as it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model_file.h"
#include "sidecar.h"
#include "trelvox.h"

namespace trelvox_cli {

struct NetworkDeleter {
    void operator()(TxNetwork* network) const { txDelete(network); }
};
using NetworkHandle = std::unique_ptr<TxNetwork, NetworkDeleter>;

// A network with the log buffer that must outlive it.
struct Network {
    std::unique_ptr<std::vector<char>> log;
    NetworkHandle handle;
    TxNetwork* get() const { return handle.get(); }
};

Network LoadNetwork(const std::string& path, const ModelSummary& summary);

struct LoadedModel {
    ModelSummary summary;
    Sidecar sidecar;
    Network network;
};

// InputError for a missing or damaged model, a missing sidecar, or a
// sidecar that belongs to another model.
LoadedModel LoadModelWithSidecar(const std::string& path);

// Fills in the sidecar's model size and digest. The model goes to a
// temporary file beside the target, the sidecar to another; then the model
// is renamed into place, then the sidecar. A crash between the two renames
// leaves a new model beside the old sidecar, which the digest exposes.
void SaveModelWithSidecar(TxNetwork* network, Sidecar& sidecar, const std::string& path);

}  // namespace trelvox_cli
