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

// Has the library write the network's model file at path (UTF-8); 0 when
// the whole file was written, else the system's reason (EIO when the
// library leaves none).
int SaveNetwork(TxNetwork* network, const std::string& path);

struct LoadedModel {
    ModelSummary summary;
    Sidecar sidecar;
    Network network;
};

// InputError for a missing or damaged model, a missing sidecar, or a
// sidecar that belongs to another model.
LoadedModel LoadModelWithSidecar(const std::string& path);

// Fills in the sidecar's model size and digest and saves the pair so that
// at every moment, a kill included, the files at path are a usable pair:
// with a usable pair in place, the sidecar first describes the old model
// and the new, then the model is replaced, then the sidecar describes the
// new one alone; without one, the sidecar comes first, so that the model
// appears only beside its description. Saves into one folder take turns;
// SIGTERM and SIGHUP wait until the save is done. Each file is replaced
// whole, keeping its permissions, owner and symbolic links.
void SaveModelWithSidecar(TxNetwork* network, Sidecar& sidecar, const std::string& path);

}  // namespace trelvox_cli
