/*
 * Turns a Sidecar into JSON text and back, checking on the way in that its parts fit together.
 * WriteSidecarText and ReadSidecar mirror each other key by key, so a key renamed or made
 * conditional in one needs the same change in the other. Column numbers are 0-based in memory and
 * 1-based in the file. The format, field and consistency problems found here are reported as
 * InputError with the path in front.
 */
#include "sidecar.h"

#include "errors.h"
#include "file_system.h"

namespace trelvox_cli {

namespace {

constexpr char kFormat[] = "trelvox-sidecar";
constexpr int kVersion = 1;

// Columns {0, 3} are written as {1, 4}; ReadSidecar takes the 1 off again.
std::vector<int> OneBased(const std::vector<int>& columns) {
    std::vector<int> out;
    for (int column : columns) out.push_back(column + 1);
    return out;
}

}  // namespace

std::string SidecarPath(const std::string& modelPath) { return modelPath + ".json"; }

std::string WriteSidecarText(const Sidecar& sidecar) {
    // The ordered type keeps the keys in the order of these assignments; plain nlohmann::json
    // would sort them by name.
    nlohmann::ordered_json json;
    json["format"] = kFormat;
    json["version"] = kVersion;
    json["model_bytes"] = sidecar.modelBytes;
    json["model_fnv1a64"] = sidecar.modelFingerprint;
    json["task"] = sidecar.regression ? "regression" : "classification";
    json["header"] = sidecar.header;
    json["columns"] = sidecar.columnNames;
    json["input_columns"] = OneBased(sidecar.inputColumns);
    json["label_columns"] = OneBased(sidecar.labelColumns);
    if (!sidecar.regression) json["classes"] = sidecar.classes;
    json["layers"] = sidecar.layerSizes;
    json["scaling"] = {{"kind", InputScaling::KindName(sidecar.inputScaling.kind())},
                       {"low", sidecar.inputScaling.low()},
                       {"high", sidecar.inputScaling.high()}};
    // ReadSidecar takes only low and high back from this object, not the two network bounds.
    if (sidecar.regression)
        json["target_scaling"] = {{"network_low", TargetScaling::kTargetLow},
                                  {"network_high", TargetScaling::kTargetHigh},
                                  {"low", sidecar.targetScaling.low()},
                                  {"high", sidecar.targetScaling.high()}};
    json["training"] = sidecar.training;
    return json.dump(2) + "\n";
}

Sidecar ReadSidecar(const std::string& path) {
    std::string text;
    try {
        text = ReadWholeFile(path);
    } catch (const InputError&) {
        throw InputError(path + ": the model has no sidecar file; evaluate and predict need the " +
                         "one that train writes beside the model");
    }
    Sidecar sidecar;
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        // A different format name ends the test before version is looked up. at() throws on a
        // missing key, which the catch below turns into an InputError.
        if (json.at("format").get<std::string>() != kFormat || json.at("version").get<int>() != kVersion)
            throw InputError(path + ": not a trelvox sidecar of version " + std::to_string(kVersion));
        sidecar.modelBytes = json.at("model_bytes").get<std::uint64_t>();
        sidecar.modelFingerprint = json.at("model_fnv1a64").get<std::string>();
        // Any task other than "regression" reads as classification, and the classes key is then
        // required.
        sidecar.regression = json.at("task").get<std::string>() == "regression";
        sidecar.header = json.at("header").get<bool>();
        sidecar.columnNames = json.at("columns").get<std::vector<std::string>>();
        for (int column : json.at("input_columns").get<std::vector<int>>())
            sidecar.inputColumns.push_back(column - 1);
        for (int column : json.at("label_columns").get<std::vector<int>>())
            sidecar.labelColumns.push_back(column - 1);
        if (!sidecar.regression) sidecar.classes = json.at("classes").get<std::vector<std::string>>();
        sidecar.layerSizes = json.at("layers").get<std::vector<int>>();
        const auto& scaling = json.at("scaling");
        sidecar.inputScaling = InputScaling::FromParts(
            InputScaling::ParseKind(scaling.at("kind").get<std::string>()),
            scaling.at("low").get<std::vector<double>>(), scaling.at("high").get<std::vector<double>>());
        if (sidecar.regression) {
            const auto& target = json.at("target_scaling");
            sidecar.targetScaling = TargetScaling::FromParts(target.at("low").get<std::vector<double>>(),
                                                             target.at("high").get<std::vector<double>>());
        }
        // The parsed json type sorts object keys, so the options come back in alphabetical order,
        // not in the order they were written.
        sidecar.training = json.at("training");
    } catch (const nlohmann::json::exception& error) {
        throw InputError(path + ": not a valid sidecar file: " + error.what());
    }
    const std::size_t columns = sidecar.columnNames.size();
    // With 5 column names, 0 to 4 pass; a 0 in the file has become -1 by now and fails. An empty
    // list passes.
    const auto inRange = [&](const std::vector<int>& list) {
        for (int column : list)
            if (column < 0 || static_cast<std::size_t>(column) >= columns) return false;
        return true;
    };
    // One output per target or per class: three classes need a last layer of 3.
    const std::size_t outputs = sidecar.regression ? sidecar.labelColumns.size() : sidecar.classes.size();
    const bool scalingFits =
        sidecar.inputScaling.kind() != InputScaling::Kind::kColumns ||
        sidecar.inputScaling.low().size() == sidecar.inputColumns.size();
    // The size test must come first, because back() on an empty layer list is undefined. Column
    // scaling needs one low per input column, table scaling exactly one in all.
    if (sidecar.layerSizes.size() < 2 || !inRange(sidecar.inputColumns) || !inRange(sidecar.labelColumns) ||
        outputs != static_cast<std::size_t>(sidecar.layerSizes.back()) || !scalingFits ||
        (sidecar.inputScaling.kind() == InputScaling::Kind::kTable && sidecar.inputScaling.low().size() != 1))
        throw InputError(path + ": not a valid sidecar file: its columns, classes and layers do not agree");
    return sidecar;
}

}  // namespace trelvox_cli
