// Checked reads of the fields of a JSON file the command wrote: each read
// checks the field's type, length and range and throws InputError naming
// the file and the field ("scaling.high") when it is missing or wrong.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace trelvox_cli {

class JsonFields {
public:
    // object: the JSON object of the fields; prefix: what goes before each
    // field's name in a message ("" or "previous.").
    JsonFields(const std::string& path, const nlohmann::json& object, std::string prefix = "");

    [[noreturn]] void Fail(const std::string& field, const std::string& what) const;

    const nlohmann::json& Value(const std::string& field) const;
    JsonFields Object(const std::string& field) const;
    bool Has(const std::string& field) const { return object_.contains(field); }

    std::string Text(const std::string& field) const;
    bool Flag(const std::string& field) const;
    std::uint64_t Unsigned(const std::string& field) const;
    double Finite(const std::string& field) const;
    std::vector<std::string> Texts(const std::string& field) const;
    // Whole numbers from least to most.
    std::vector<int> Wholes(const std::string& field, int least, int most) const;
    std::vector<double> Finites(const std::string& field) const;

private:
    const nlohmann::json& Array(const std::string& field) const;

    const std::string& path_;
    const nlohmann::json& object_;
    std::string prefix_;
};

}  // namespace trelvox_cli
