#include "weight_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "errors.h"
#include "file_system.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace trelvox_cli {

WeightCopy::WeightCopy(const std::string& beside, std::function<void(TxNetwork*)> setPatterns,
                       std::vector<char>& log)
    : path_(TemporaryBeside(beside)), setPatterns_(std::move(setPatterns)), log_(log) {}

WeightCopy::~WeightCopy() {
    if (kept_) RemoveFile(path_);
}

void WeightCopy::Keep(TxNetwork* network) {
    const std::u16string wide = Utf8ToUtf16(path_);
    std::vector<TxPathChar> units(wide.begin(), wide.end());
    units.push_back(0);
    kept_ = true;  // a failed save may leave a part of the file
    errno = 0;
    if (txSave(network, units.data()) == 0)
        throw SystemError("cannot write " + path_ + ", the copy of the weights that training goes back to: " +
                          std::strerror(errno != 0 ? errno : EIO));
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
