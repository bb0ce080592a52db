#include "sidecar.h"

#include <fmt/format.h>

#include <algorithm>

#include "errors.h"
#include "file_system.h"
#include "json_fields.h"
#include "model_file.h"

namespace trelvox_cli {

namespace {

constexpr char kFormat[] = "trelvox-sidecar";
constexpr int kVersion = 1;

// Far above any table or layer the command trains.
constexpr int kMaxCount = 1 << 24;

// One bound per scaled column.
std::vector<double> Bounds(const JsonFields& scaling, const std::string& field, std::size_t count) {
    std::vector<double> values = scaling.Finites(field);
    if (values.size() != count)
        scaling.Fail(field, "holds " + std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") +
                                " where there " + (count == 1 ? "is one scaled column" : "are " + std::to_string(count) + " scaled columns"));
    return values;
}

// Columns {0, 3} are written as {1, 4}; ReadSidecar takes the 1 off again.
std::vector<int> OneBased(const std::vector<int>& columns) {
    std::vector<int> out;
    for (int column : columns) out.push_back(column + 1);
    return out;
}

template <typename Json>
std::string Compact(const Json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The digest of a description's content: its fields in sorted order,
// compact, without the digest itself and without a previous description
// (which carries its own). Spacing and field order do not change it.
std::string ContentDigest(nlohmann::json description) {
    description.erase("sidecar_fnv1a64");
    description.erase("previous");
    return Fingerprint(Compact(description));
}

// A description without a digest, as written before sidecars had one or
// with the digest taken out to use an edited sidecar, counts as unchanged.
bool Changed(const JsonFields& fields, const nlohmann::json& description) {
    return fields.Has("sidecar_fnv1a64") && fields.Text("sidecar_fnv1a64") != ContentDigest(description);
}

// Every field checked against the others, so that no later step indexes a
// list past its end: the columns, classes and scalings must fit the layers.
Sidecar SidecarFromFields(const JsonFields& fields) {
    Sidecar sidecar;
    sidecar.modelBytes = fields.Unsigned("model_bytes");
    sidecar.modelFingerprint = fields.Text("model_fnv1a64");
    if (sidecar.modelFingerprint.size() != 16 ||
        sidecar.modelFingerprint.find_first_not_of("0123456789abcdef") != std::string::npos)
        fields.Fail("model_fnv1a64", "is not 16 hex digits");
    const std::string task = fields.Text("task");
    if (task != "classification" && task != "regression")
        fields.Fail("task", "is neither \"classification\" nor \"regression\"");
    sidecar.regression = task == "regression";
    sidecar.header = fields.Flag("header");
    sidecar.columnNames = fields.Texts("columns");

    // Distinct 1-based columns of the table, stored 0-based.
    const int columns = static_cast<int>(std::min<std::size_t>(sidecar.columnNames.size(), kMaxCount));
    std::vector<bool> used(static_cast<std::size_t>(columns), false);
    const auto columnList = [&](const std::string& field) {
        std::vector<int> list = fields.Wholes(field, 1, columns);
        for (int& column : list) {
            if (used[static_cast<std::size_t>(column - 1)])
                fields.Fail(field, "names column " + std::to_string(column) + " twice or as an input and a label");
            used[static_cast<std::size_t>(column - 1)] = true;
            --column;
        }
        return list;
    };
    sidecar.inputColumns = columnList("input_columns");
    sidecar.labelColumns = columnList("label_columns");
    if (sidecar.inputColumns.empty()) fields.Fail("input_columns", "is empty");
    if (sidecar.labelColumns.empty() || (!sidecar.regression && sidecar.labelColumns.size() != 1))
        fields.Fail("label_columns", sidecar.regression ? "is empty" : "does not hold exactly one column");
    if (!sidecar.regression) {
        sidecar.classes = fields.Texts("classes");
        if (sidecar.classes.size() < 2) fields.Fail("classes", "holds fewer than two classes");
        std::vector<std::string> sorted = sidecar.classes;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            fields.Fail("classes", "holds a class twice");
    }

    sidecar.layerSizes = fields.Wholes("layers", 1, kMaxCount);
    const std::size_t outputs = sidecar.regression ? sidecar.labelColumns.size() : sidecar.classes.size();
    if (sidecar.layerSizes.size() < 2) fields.Fail("layers", "holds fewer than two layers");
    if (static_cast<std::size_t>(sidecar.layerSizes.back()) != outputs)
        fields.Fail("layers", "ends in " + std::to_string(sidecar.layerSizes.back()) + " outputs, but the " +
                                  (sidecar.regression ? "target columns are " : "classes are ") +
                                  std::to_string(outputs));

    const JsonFields scaling = fields.Object("scaling");
    const std::string kindName = scaling.Text("kind");
    if (kindName != "minmax" && kindName != "centred" && kindName != "table" && kindName != "none")
        scaling.Fail("kind", "is not minmax, centred, table or none");
    const InputScaling::Kind kind = InputScaling::ParseKind(kindName);
    const std::size_t inputs = sidecar.inputColumns.size();
    const std::size_t bounds = kind == InputScaling::Kind::kColumns || kind == InputScaling::Kind::kCentred ? inputs
                               : kind == InputScaling::Kind::kTable                                       ? 1
                                                                                                          : 0;
    const std::vector<double> low = Bounds(scaling, "low", bounds);
    const std::vector<double> high = Bounds(scaling, "high", bounds);
    for (std::size_t k = 0; k < bounds; ++k)
        if (kind == InputScaling::Kind::kTable ? !(low[k] < high[k]) : !(low[k] <= high[k]))
            scaling.Fail("high", "is below \"low\"");
    sidecar.inputScaling = InputScaling::FromParts(kind, low, high);
    const int networkInputs = sidecar.inputScaling.OutputWidth(static_cast<int>(inputs));
    if (sidecar.layerSizes.front() != networkInputs)
        fields.Fail("layers", "starts with " + std::to_string(sidecar.layerSizes.front()) +
                                  " inputs, but the input columns and scaling give " + std::to_string(networkInputs));

    if (sidecar.regression) {
        const JsonFields target = fields.Object("target_scaling");
        if (target.Finite("network_low") != TargetScaling::kTargetLow)
            target.Fail("network_low", fmt::format("is not {}", TargetScaling::kTargetLow));
        if (target.Finite("network_high") != TargetScaling::kTargetHigh)
            target.Fail("network_high", fmt::format("is not {}", TargetScaling::kTargetHigh));
        const std::vector<double> targetLow = Bounds(target, "low", outputs);
        const std::vector<double> targetHigh = Bounds(target, "high", outputs);
        for (std::size_t k = 0; k < outputs; ++k)
            if (!(targetLow[k] <= targetHigh[k])) target.Fail("high", "is below \"low\"");
        sidecar.targetScaling = TargetScaling::FromParts(targetLow, targetHigh);
    }
    const nlohmann::json& training = fields.Value("training");
    if (!training.is_object()) fields.Fail("training", "is not an object");
    sidecar.training = training;
    return sidecar;
}

}  // namespace

std::string SidecarPath(const std::string& modelPath) { return modelPath + ".json"; }

std::string WriteSidecarText(const Sidecar& sidecar, const nlohmann::ordered_json* previous) {
    nlohmann::ordered_json json;
    json["format"] = kFormat;
    json["version"] = kVersion;
    json["model_bytes"] = sidecar.modelBytes;
    json["model_fnv1a64"] = sidecar.modelFingerprint;
    json["sidecar_fnv1a64"] = "";  // here in the file, filled in below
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
    if (sidecar.regression)
        json["target_scaling"] = {{"network_low", TargetScaling::kTargetLow},
                                  {"network_high", TargetScaling::kTargetHigh},
                                  {"low", sidecar.targetScaling.low()},
                                  {"high", sidecar.targetScaling.high()}};
    json["training"] = sidecar.training;
    json["sidecar_fnv1a64"] = ContentDigest(nlohmann::json::parse(Compact(json)));
    if (previous != nullptr) json["previous"] = *previous;
    return json.dump(2) + "\n";
}

Sidecar ReadSidecar(const std::string& path, std::uint64_t modelBytes, const std::string& modelFingerprint) {
    // Parsed as it is read, so that a device or a pipe of endless bytes
    // (/dev/zero) fails at its first bytes instead of filling memory.
    const FileHandle file = OpenFile(path, "rb");
    if (!file)
        throw InputError(path + ": the model has no sidecar file; evaluate and predict need the " +
                         "one that train writes beside the model");
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(file.get());
    } catch (const nlohmann::json::exception& error) {
        throw InputError(path + ": not a valid sidecar file: " + error.what());
    }
    const JsonFields fields(path, json);
    if (!json.contains("format") || !json["format"].is_string() || json["format"] != kFormat ||
        !json.contains("version") || json["version"] != kVersion)
        throw InputError(path + ": not a trelvox sidecar of version " + std::to_string(kVersion));
    const auto fits = [&](const Sidecar& sidecar) {
        return sidecar.modelBytes == modelBytes && sidecar.modelFingerprint == modelFingerprint;
    };
    Sidecar own = SidecarFromFields(fields);
    own.changed = Changed(fields, json);
    if (fits(own) || !fields.Has("previous")) return own;
    const JsonFields previousFields = fields.Object("previous");
    Sidecar previous = SidecarFromFields(previousFields);
    previous.changed = Changed(previousFields, json["previous"]);
    return fits(previous) ? previous : own;
}

nlohmann::ordered_json DescriptionOf(const std::string& sidecarText, std::uint64_t modelBytes,
                                     const std::function<std::string()>& fingerprintOf) {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(sidecarText, nullptr, false);
    if (!json.is_object()) return nullptr;
    std::string fingerprint;
    const auto fits = [&](const nlohmann::ordered_json& description) {
        const auto bytes = description.find("model_bytes");
        const auto digest = description.find("model_fnv1a64");
        if (bytes == description.end() || digest == description.end() || *bytes != modelBytes) return false;
        if (fingerprint.empty()) fingerprint = fingerprintOf();
        return *digest == fingerprint;
    };
    const auto previous = json.find("previous");
    if (fits(json)) {
        if (previous != json.end()) json.erase(previous);
        return json;
    }
    if (previous != json.end() && previous->is_object() && fits(*previous)) return *previous;
    return nullptr;
}

}  // namespace trelvox_cli
