#include "data_table.h"

#include <algorithm>
#include <map>

#include "errors.h"
#include "message_text.h"
#include "text_encoding.h"

namespace trelvox_cli {

namespace {

// The header's names, the first few of a wide header.
std::string ColumnList(const CsvTable& table) {
    constexpr std::size_t kListed = 20;
    std::string list;
    for (std::size_t k = 0; k < table.columnNames.size() && k < kListed; ++k)
        list += (k ? ", " : "") + Quoted(table.columnNames[k]);
    if (table.columnNames.size() > kListed)
        list += " and " + std::to_string(table.columnNames.size() - kListed) + " more";
    return list;
}

void RequireLabel(const CsvTable& table, const CsvRow& row, int column) {
    if (row.fields[static_cast<std::size_t>(column)].empty())
        throw InputError(table.Where(row, column) + ": missing value");
}

}  // namespace

int ResolveColumn(const CsvTable& table, const std::string& nameOrIndex) {
    if (table.hasHeader) {
        const auto found = std::find(table.columnNames.begin(), table.columnNames.end(), nameOrIndex);
        if (found != table.columnNames.end())
            return static_cast<int>(found - table.columnNames.begin());
    }
    double number;
    if (ParseNumber(nameOrIndex, number) && number == static_cast<int>(number)) {
        const int index = static_cast<int>(number);
        if (index >= 1 && index <= table.ColumnCount()) return index - 1;
        throw InputError(table.path + ", line 1: there is no column " + std::to_string(index) + "; the file has " +
                         std::to_string(table.ColumnCount()) + " columns");
    }
    throw InputError(table.path + ", line 1: there is no column " + Quoted(nameOrIndex) +
                     (table.hasHeader ? "; the header names " + ColumnList(table)
                                      : std::string("; the file has no header, so give an index")));
}

std::vector<int> ResolveColumns(const CsvTable& table, const std::string& namesOrIndices) {
    std::vector<int> columns;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = namesOrIndices.find(',', start);
        const std::string nameOrIndex = namesOrIndices.substr(start, comma - start);
        const int column = ResolveColumn(table, nameOrIndex);
        if (std::find(columns.begin(), columns.end(), column) != columns.end())
            throw InputError("column " + Quoted(nameOrIndex) + " is listed twice");
        columns.push_back(column);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return columns;
}

void RequireUtf8(const CsvTable& table, const std::vector<int>& columns) {
    const auto check = [&](const std::string& text, const std::string& where, const std::string& what) {
        const std::size_t bad = FirstNonUtf8Byte(text);
        if (bad == std::string::npos) return;
        static const char kDigits[] = "0123456789ABCDEF";
        const unsigned char byte = static_cast<unsigned char>(text[bad]);
        throw InputError(where + ": " + what + " " + Quoted(text) + " is not UTF-8 text (byte 0x" +
                         kDigits[byte >> 4] + kDigits[byte & 15] + " at offset " + std::to_string(bad) +
                         "); save the file as UTF-8");
    };
    if (table.hasHeader)
        for (std::size_t k = 0; k < table.columnNames.size(); ++k)
            check(table.columnNames[k],
                  table.path + ", line " + std::to_string(table.headerLine) + ", column " + std::to_string(k + 1),
                  "the header name");
    for (const CsvRow& row : table.rows)
        for (int column : columns)
            check(row.fields[static_cast<std::size_t>(column)], table.Where(row, column), "the label");
}

std::vector<int> OtherColumns(const CsvTable& table, const std::vector<int>& excluded) {
    std::vector<int> others;
    for (int k = 0; k < table.ColumnCount(); ++k)
        if (std::find(excluded.begin(), excluded.end(), k) == excluded.end()) others.push_back(k);
    return others;
}

std::vector<double> NumericMatrix(const CsvTable& table, const std::vector<int>& columns) {
    std::vector<double> values;
    values.reserve(table.rows.size() * columns.size());
    for (const CsvRow& row : table.rows) {
        for (int column : columns) {
            const std::string& field = row.fields[static_cast<std::size_t>(column)];
            double value;
            if (field.empty()) throw InputError(table.Where(row, column) + ": missing value");
            if (!ParseNumber(field, value))
                throw InputError(table.Where(row, column) + ": " + NotANumber(field));
            values.push_back(value);
        }
    }
    return values;
}

std::vector<std::string> SortedClasses(const CsvTable& table, int column) {
    std::map<std::string, double> seen;
    bool numeric = true;
    for (const CsvRow& row : table.rows) {
        RequireLabel(table, row, column);
        const std::string& label = row.fields[static_cast<std::size_t>(column)];
        double value = 0.0;
        if (!ParseNumber(label, value)) numeric = false;
        seen.emplace(label, value);
    }
    std::vector<std::pair<std::string, double>> classes(seen.begin(), seen.end());
    if (numeric)
        std::stable_sort(classes.begin(), classes.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::string> names;
    for (const auto& entry : classes) names.push_back(entry.first);
    return names;
}

std::vector<int> ClassIndices(const CsvTable& table, int column,
                              const std::vector<std::string>& classes) {
    std::map<std::string, int> index;
    for (std::size_t k = 0; k < classes.size(); ++k) index[classes[k]] = static_cast<int>(k);
    std::vector<int> indices;
    for (const CsvRow& row : table.rows) {
        RequireLabel(table, row, column);
        const std::string& label = row.fields[static_cast<std::size_t>(column)];
        const auto found = index.find(label);
        if (found == index.end())
            throw InputError(table.Where(row, column) + ": class " + Quoted(label) +
                             " is not one the model was trained on");
        indices.push_back(found->second);
    }
    return indices;
}

std::vector<double> OneHot(const std::vector<int>& indices, int classCount) {
    std::vector<double> targets(indices.size() * static_cast<std::size_t>(classCount), 0.0);
    for (std::size_t row = 0; row < indices.size(); ++row)
        targets[row * static_cast<std::size_t>(classCount) + static_cast<std::size_t>(indices[row])] = 1.0;
    return targets;
}

}  // namespace trelvox_cli
