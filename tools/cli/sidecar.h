// MODEL.bin.json: what the command needs beside the library's model file
// to use it on CSV rows: the columns, the classes in output order, the
// scalings, the options of the run, and the size and digest of the model
// file it belongs to.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "scaling.h"

namespace trelvox_cli {

struct Sidecar {
    bool regression = false;
    bool header = false;
    std::vector<std::string> columnNames;  // every column of the training file
    std::vector<int> inputColumns;         // 0-based, in network input order
    std::vector<int> labelColumns;         // the class column, or the target columns
    std::vector<std::string> classes;      // output order
    InputScaling inputScaling;
    TargetScaling targetScaling;
    std::vector<int> layerSizes;  // network inputs first, outputs last
    std::uint64_t modelBytes = 0;
    std::string modelFingerprint;
    nlohmann::ordered_json training;  // the options used and how the run ended

    int NetworkInputs() const { return layerSizes.front(); }
    int NetworkOutputs() const { return layerSizes.back(); }
};

std::string SidecarPath(const std::string& modelPath);
std::string WriteSidecarText(const Sidecar& sidecar);
// InputError naming the file when it is missing, not JSON, or lacks a field.
Sidecar ReadSidecar(const std::string& path);

}  // namespace trelvox_cli
