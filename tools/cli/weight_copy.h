// A copy of a network's weights that training can go back to: the public
// interface has no way to read or set weights, so the copy is the model
// file the library saves, beside the model being trained, and going back
// loads it and gives the loaded network the training rows again. The file
// is removed when the copy ends, or by a second Ctrl-C (a killed run's is
// removed by a later save of the model, as every temporary file beside it).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interrupt.h"
#include "model_store.h"

namespace trelvox_cli {

class WeightCopy {
public:
    // beside: the model's path; setPatterns gives a loaded network the
    // training rows; log: the buffer every network of the run writes to.
    WeightCopy(const std::string& beside, std::function<void(TxNetwork*)> setPatterns, std::vector<char>& log);
    ~WeightCopy();
    WeightCopy(const WeightCopy&) = delete;
    WeightCopy& operator=(const WeightCopy&) = delete;

    // SystemError when the library cannot write the copy.
    void Keep(TxNetwork* network);
    bool kept() const { return kept_; }
    // A network with the kept weights and the training rows, ready to
    // train on. The log buffer is cleared first, so that it reads as the
    // loaded network's lines alone.
    NetworkHandle Restore() const;

private:
    std::string path_;
    RemovedOnAbandon removed_{path_};
    std::function<void(TxNetwork*)> setPatterns_;
    std::vector<char>& log_;
    bool kept_ = false;
};

}  // namespace trelvox_cli
