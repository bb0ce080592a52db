#include "ignore_option.h"

#include <algorithm>

#include "data_table.h"
#include "errors.h"
#include "message_text.h"

namespace trelvox_cli {

void IgnoreOption::Register(CLI::App* command) {
    command->add_option("--ignore", value_,
                        "Columns to leave out, such as IDs or text: a comma list of header names or "
                        "1-based indices");
}

std::vector<int> IgnoreOption::Columns(const CsvTable& table) const {
    if (value_.empty()) return {};
    std::vector<int> ignored = ResolveColumns(table, value_, "--ignore");
    if (OtherColumns(table, ignored).empty()) throw InputError("--ignore " + Quoted(value_) + ": no columns are left");
    return ignored;
}

void IgnoreOption::RefuseLabels(const CsvTable& table, const std::vector<int>& ignored,
                                const std::vector<int>& labelColumns) const {
    for (int column : labelColumns)
        if (std::find(ignored.begin(), ignored.end(), column) != ignored.end())
            throw InputError("--ignore " + Quoted(value_) + ": column " + std::to_string(column + 1) + " (" +
                             Quoted(table.columnNames[static_cast<std::size_t>(column)]) + ") is the label column");
}

}  // namespace trelvox_cli
