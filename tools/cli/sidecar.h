// MODEL.bin.json: what the command needs beside the library's model file
// to use it on CSV rows: the columns, the classes in output order, the
// scalings, the options of the run, the size and digest of the model file
// it belongs to, and a digest of its own content.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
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
    bool changed = false;  // the sidecar's digest does not match its content

    int NetworkInputs() const { return layerSizes.front(); }
    int NetworkOutputs() const { return layerSizes.back(); }
};

std::string SidecarPath(const std::string& modelPath);

// While a save replaces a model, its sidecar also holds the description of
// the model being replaced, under "previous": whichever of the two models
// is in place, the sidecar describes it.
std::string WriteSidecarText(const Sidecar& sidecar, const nlohmann::ordered_json* previous = nullptr);

// The description of the model of that size and digest: the sidecar's own,
// or the previous one when it fits instead; the sidecar's own when neither
// fits. InputError naming the file and the field when the file is missing,
// not JSON, or a field is missing or does not fit the others.
Sidecar ReadSidecar(const std::string& path, std::uint64_t modelBytes, const std::string& modelFingerprint);

// The description, as written, that sidecarText holds for the model of
// that size and whose digest fingerprintOf gives (called only when the
// size fits); null when there is none or the text is not a sidecar.
nlohmann::ordered_json DescriptionOf(const std::string& sidecarText, std::uint64_t modelBytes,
                                     const std::function<std::string()>& fingerprintOf);

}  // namespace trelvox_cli
