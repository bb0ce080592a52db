#include "json_fields.h"

#include <cmath>

#include "errors.h"

namespace trelvox_cli {

namespace {

// A number as JSON writes it; anything else by its kind, never echoed whole.
std::string Shown(const nlohmann::json& item) {
    if (item.is_number()) return item.dump();
    const std::string kind = item.type_name();
    return (kind == "array" || kind == "object" ? "an " : "a ") + kind;
}

}  // namespace

JsonFields::JsonFields(const std::string& path, const nlohmann::json& object, std::string prefix)
    : path_(path), object_(object), prefix_(std::move(prefix)) {
    if (!object_.is_object()) {
        const std::string name = prefix_.empty() ? std::string() : prefix_.substr(0, prefix_.size() - 1);
        throw InputError(path_ + ": not a valid sidecar file: " +
                         (name.empty() ? std::string("it is not a JSON object") : "\"" + name + "\" is not an object"));
    }
}

void JsonFields::Fail(const std::string& field, const std::string& what) const {
    throw InputError(path_ + ": not a valid sidecar file: \"" + prefix_ + field + "\" " + what);
}

const nlohmann::json& JsonFields::Value(const std::string& field) const {
    const auto found = object_.find(field);
    if (found == object_.end()) Fail(field, "is missing");
    return *found;
}

JsonFields JsonFields::Object(const std::string& field) const {
    const nlohmann::json& value = Value(field);
    if (!value.is_object()) Fail(field, "is not an object");
    return JsonFields(path_, value, prefix_ + field + ".");
}

std::string JsonFields::Text(const std::string& field) const {
    const nlohmann::json& value = Value(field);
    if (!value.is_string()) Fail(field, "is not a string");
    return value.get<std::string>();
}

bool JsonFields::Flag(const std::string& field) const {
    const nlohmann::json& value = Value(field);
    if (!value.is_boolean()) Fail(field, "is not true or false");
    return value.get<bool>();
}

std::uint64_t JsonFields::Unsigned(const std::string& field) const {
    const nlohmann::json& value = Value(field);
    if (!value.is_number_unsigned()) Fail(field, "is not a whole number of 0 or more");
    return value.get<std::uint64_t>();
}

double JsonFields::Finite(const std::string& field) const {
    const nlohmann::json& value = Value(field);
    if (!value.is_number() || !std::isfinite(value.get<double>())) Fail(field, "is not a finite number");
    return value.get<double>();
}

const nlohmann::json& JsonFields::Array(const std::string& field) const {
    const nlohmann::json& value = Value(field);
    if (!value.is_array()) Fail(field, "is not a list");
    return value;
}

std::vector<std::string> JsonFields::Texts(const std::string& field) const {
    std::vector<std::string> texts;
    for (const nlohmann::json& item : Array(field)) {
        if (!item.is_string()) Fail(field, "holds an item that is not a string");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::vector<int> JsonFields::Wholes(const std::string& field, int least, int most) const {
    std::vector<int> wholes;
    for (const nlohmann::json& item : Array(field)) {
        // Compared as 64-bit numbers, so that no value is narrowed first.
        bool fits = false;
        if (item.is_number_unsigned()) {
            const std::uint64_t value = item.get<std::uint64_t>();
            fits = value <= static_cast<std::uint64_t>(most) && (least <= 0 || value >= static_cast<std::uint64_t>(least));
        } else if (item.is_number_integer()) {
            const std::int64_t value = item.get<std::int64_t>();
            fits = value >= least && value <= most;
        }
        if (!fits)
            Fail(field, "holds " + Shown(item) + ", not a whole number from " + std::to_string(least) + " to " +
                            std::to_string(most));
        wholes.push_back(static_cast<int>(item.get<std::int64_t>()));
    }
    return wholes;
}

std::vector<double> JsonFields::Finites(const std::string& field) const {
    std::vector<double> numbers;
    for (const nlohmann::json& item : Array(field)) {
        if (!item.is_number() || !std::isfinite(item.get<double>()))
            Fail(field, "holds " + Shown(item) + ", not a finite number");
        numbers.push_back(item.get<double>());
    }
    return numbers;
}

}  // namespace trelvox_cli
