// The --ignore option of the commands that give a table's columns roles:
// columns left out altogether, such as IDs or text, by header name or
// 1-based index.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "csv_reader.h"

namespace trelvox_cli {

class IgnoreOption {
public:
    void Register(CLI::App* command);

    // The columns named, none without the option; InputError for a column
    // that is not there or named twice, and when no column is left.
    std::vector<int> Columns(const CsvTable& table) const;

    // InputError when a column the command reads as the label is ignored.
    void RefuseLabels(const CsvTable& table, const std::vector<int>& ignored,
                      const std::vector<int>& labelColumns) const;

private:
    std::string value_;
};

}  // namespace trelvox_cli
