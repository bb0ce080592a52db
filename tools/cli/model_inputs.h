// The rows of a CSV file as a trained model takes them: its input columns
// found by header name or by position, scaled as in training, and its
// label columns when the file has them.
#pragma once

#include <string>
#include <vector>

#include "csv_reader.h"
#include "model_store.h"
#include "sidecar.h"
#include "trelvox.h"

namespace trelvox_cli {

struct ModelRows {
    std::vector<double> inputs;  // scaled, the network's input width per row
    std::vector<int> labelColumns;  // in the file; empty unless it has them all
    std::vector<std::string> missingLabels;  // the model's label names its header lacks
};

// InputError when the file's columns fit neither the model's inputs alone
// nor its inputs and labels, or a value is missing or not a number.
ModelRows PrepareRows(const CsvTable& table, const Sidecar& sidecar);

// Runs every row through the network: rows of txGetOutQnt outputs.
std::vector<double> RecognizeRows(TxNetwork* network, const std::vector<double>& inputs, int inputWidth);

// A model with its sidecar, a CSV file, and the model's outputs on its rows.
struct ModelRun {
    LoadedModel model;
    CsvTable table;
    ModelRows rows;
    std::vector<double> outputs;
};

// Warns on standard error when the first line of the file, read as data,
// looks like a header.
ModelRun RunModelOnFile(const std::string& modelPath, const std::string& dataPath,
                        HeaderRule header = HeaderRule::kAuto);

}  // namespace trelvox_cli
