// The --header option of the commands that read CSV files, and the warning
// for a first line that was guessed to be data though it looks like a
// header.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "csv_reader.h"

namespace trelvox_cli {

class HeaderOption {
public:
    void Register(CLI::App* command);
    HeaderRule Rule() const;

private:
    std::string value_ = "auto";
};

// Tells on standard error why the first line may be a header (doubt, from
// HeaderDoubt) and how to say so; nothing when doubt is empty.
void WarnHeaderDoubt(const CsvTable& table, const std::string& doubt);

}  // namespace trelvox_cli
