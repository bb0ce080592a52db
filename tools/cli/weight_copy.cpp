#include "weight_copy.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors.h"
#include "file_system.h"
#include "windows_path.h"

namespace trelvox_cli {

WeightCopy::WeightCopy(const std::string& beside, std::function<void(TxNetwork*)> setPatterns,
                       std::vector<char>& log)
    : path_(TemporaryBeside(beside)), setPatterns_(std::move(setPatterns)), log_(log) {}

WeightCopy::~WeightCopy() {
    if (kept_) RemoveFile(path_);
}

void WeightCopy::Keep(TxNetwork* network) {
    kept_ = true;  // a failed save may leave a part of the file
    if (const int reason = SaveNetwork(network, path_))
        throw SystemError("cannot write " + path_ + ", the copy of the weights that training goes back to: " +
                          std::strerror(reason));
}

NetworkHandle WeightCopy::Restore() const {
    std::fill(log_.begin(), log_.end(), '\0');
    NetworkHandle network(txLoad(LibraryLoadPath(path_).c_str(), static_cast<int>(log_.size()), log_.data()));
    if (txGetOutQnt(network.get()) == 0)
        throw SystemError("cannot read back the copy of the weights " + path_ + " that training goes back to");
    setPatterns_(network.get());
    return network;
}

}  // namespace trelvox_cli
