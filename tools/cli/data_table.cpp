#include "data_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "errors.h"
#include "message_text.h"
#include "text_encoding.h"

namespace trelvox_cli {

namespace {

// "FILE, column N" and the column's header name when the file has one.
std::string ColumnPlace(const CsvTable& table, int column) {
    return table.path + ", column " + std::to_string(column + 1) +
           (table.hasHeader ? " (" + Quoted(table.columnNames[static_cast<std::size_t>(column)]) + ")" : "");
}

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

// Refuses an empty label, so the empty text can never become a class of its own.
void RequireLabel(const CsvTable& table, const CsvRow& row, int column) {
    if (row.fields[static_cast<std::size_t>(column)].empty())
        throw InputError(table.Where(row, column) + ": missing value");
}

// Finds a label among the classes: by its text, or by its value when every
// class is a number.
class ClassLookup {
public:
    explicit ClassLookup(const std::vector<std::string>& classes) {
        bool numeric = true;
        for (std::size_t k = 0; k < classes.size(); ++k) {
            byText_[classes[k]] = static_cast<int>(k);
            double value;
            if (ParseNumber(classes[k], value)) byValue_.emplace(value, static_cast<int>(k));
            else numeric = false;
        }
        if (!numeric) byValue_.clear();
    }

    // The class index, or -1.
    int Find(const std::string& label) const {
        const auto text = byText_.find(label);
        if (text != byText_.end()) return text->second;
        double value;
        if (!ParseNumber(label, value)) return -1;
        const auto same = byValue_.find(value);
        return same != byValue_.end() ? same->second : -1;
    }

private:
    std::map<std::string, int> byText_;
    std::map<double, int> byValue_;
};

// Whether the first row's label is the one that is not a class: every other
// row's is one. Only then does the label point at a line of column names;
// a file whose labels are all foreign to the model is data of another kind.
bool OnlyFirstLabelUnknown(const CsvTable& table, int column, const ClassLookup& lookup) {
    const std::size_t k = static_cast<std::size_t>(column);
    for (std::size_t r = 1; r < table.rows.size(); ++r)
        if (lookup.Find(table.rows[r].fields[k]) < 0) return false;
    return !table.rows.empty() && lookup.Find(table.rows.front().fields[k]) < 0;
}

// "(its classes: "a", "b" and "c")", the first few of many.
std::string ClassList(const std::vector<std::string>& classes) {
    constexpr std::size_t kShown = 10;
    std::string text = "(its classes: ";
    const std::size_t shown = std::min(classes.size(), kShown);
    for (std::size_t k = 0; k < shown; ++k)
        text += (k == 0 ? "" : k + 1 == shown && shown == classes.size() ? " and " : ", ") + Quoted(classes[k]);
    if (shown < classes.size()) text += " and " + std::to_string(classes.size() - shown) + " more";
    return text + ")";
}

// Whether the column holds first, first + 1, ..., first + rows - 1, each
// once, in any order (a shuffled frame's index as well as a sorted one).
bool CountsRows(const std::vector<double>& values, std::size_t width, std::size_t k, double first) {
    const std::size_t rows = values.size() / width;
    std::vector<bool> seen(rows, false);
    for (std::size_t row = 0; row < rows; ++row) {
        const double offset = values[row * width + k] - first;
        if (!(offset >= 0.0 && offset < static_cast<double>(rows)) || offset != std::floor(offset)) return false;
        const std::size_t at = static_cast<std::size_t>(offset);
        if (seen[at]) return false;
        seen[at] = true;
    }
    return true;
}

// Why a name names no column: the header's names, or that the file was
// read without one; when line 1 was guessed to be data (it holds numbers,
// as years in a header do) yet has the name as a field, that it may be the
// header after all.
std::string NoNameReason(const CsvTable& table, const std::string& name) {
    if (table.hasHeader) return "; the header names " + ColumnList(table);
    const std::vector<std::string>& first = table.rows.front().fields;
    if (table.guessedData && std::find(first.begin(), first.end(), name) != first.end())
        return "; line 1, which names it, was read as data since it holds numbers: give --header yes if it is "
               "a header";
    return "; the file has no header, so give an index";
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
    throw InputError(table.path + ", line 1: there is no column " + Quoted(nameOrIndex) + NoNameReason(table, nameOrIndex));
}

std::vector<int> ResolveColumns(const CsvTable& table, const std::string& namesOrIndices,
                                const std::string& option) {
    std::vector<int> columns;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = namesOrIndices.find(',', start);
        const std::string nameOrIndex = namesOrIndices.substr(start, comma - start);
        const int column = ResolveColumn(table, nameOrIndex);
        if (std::find(columns.begin(), columns.end(), column) != columns.end())
            throw InputError(option + " " + Quoted(namesOrIndices) + ": column " + Quoted(nameOrIndex) +
                             " is listed twice");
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

void RequireFiniteSpan(const CsvTable& table, const std::vector<int>& columns,
                       const std::vector<double>& values, bool wholeTable) {
    const std::size_t width = columns.size();
    const std::size_t groups = wholeTable ? 1 : width;
    struct Extreme {
        std::size_t low = 0, high = 0;  // index into values
    };
    std::vector<Extreme> extremes(groups);
    for (std::size_t at = 0; at < values.size(); ++at) {
        Extreme& e = extremes[wholeTable ? 0 : at % width];
        if (at < groups) e.low = e.high = at;
        if (values[at] < values[e.low]) e.low = at;
        if (values[at] > values[e.high]) e.high = at;
    }
    const auto place = [&](std::size_t at) {
        return ShortNumber(values[at]) + " on line " + std::to_string(table.rows[at / width].line) +
               (wholeTable ? ", column " + std::to_string(columns[at % width] + 1) : "");
    };
    for (std::size_t k = 0; k < groups && !values.empty(); ++k) {
        const Extreme& e = extremes[k];
        if (std::isfinite(values[e.high] - values[e.low])) continue;
        const std::string what =
            wholeTable ? table.path + ": the inputs" : ColumnPlace(table, columns[k]) + ": the values";
        throw InputError(what + " span more than the largest double (from " + place(e.low) + " to " +
                         place(e.high) + "), so they cannot be scaled");
    }
}

void RequireFiniteScaled(const CsvTable& table, const std::vector<std::size_t>& tableRows,
                         const std::vector<int>& columns, const std::vector<double>& scaled,
                         std::size_t scaledWidth) {
    for (std::size_t at = 0; at < scaled.size(); ++at) {
        if (std::isfinite(scaled[at])) continue;
        const CsvRow& row = table.rows[tableRows[at / scaledWidth]];
        const std::size_t k = at % scaledWidth;
        if (k >= columns.size())
            throw InputError(table.path + ", line " + std::to_string(row.line) +
                             ": the row is too far outside the training table's range to be scaled");
        throw InputError(table.Where(row, columns[k]) + ": " +
                         Quoted(row.fields[static_cast<std::size_t>(columns[k])]) +
                         " is too far outside the training range to be scaled");
    }
}

std::vector<int> OtherColumns(const CsvTable& table, const std::vector<int>& excluded) {
    std::vector<int> others;
    for (int k = 0; k < table.ColumnCount(); ++k)
        if (std::find(excluded.begin(), excluded.end(), k) == excluded.end()) others.push_back(k);
    return others;
}

std::vector<double> NumericMatrix(const CsvTable& table, const std::vector<int>& columns, bool offerIgnore) {
    std::vector<double> values;
    values.reserve(table.rows.size() * columns.size());
    for (const CsvRow& row : table.rows) {
        for (int column : columns) {
            const std::string& field = row.fields[static_cast<std::size_t>(column)];
            double value;
            // Line 1 read as data by the guess may be a header that holds
            // numbers (",0,1,2" as pandas writes a frame with its index).
            const bool guessedLine = table.guessedData && &row == &table.rows.front();
            const std::string headerHint = guessedLine ? "; if line 1 is a header, give --header yes" : "";
            if (field.empty()) throw InputError(table.Where(row, column) + ": missing value" + headerHint);
            const NumberText reading = ReadNumber(field, value);
            if (reading != NumberText::kNumber) {
                std::string message = table.Where(row, column) + ": " + NotANumber(field);
                if (field == kMissingInR) message += " (R writes missing values as NA)";
                if (offerIgnore && &row == &table.rows.front() && reading == NumberText::kNotANumber)
                    message += "; give --ignore " + std::to_string(column + 1) + " to leave the column out";
                throw InputError(message + headerHint);
            }
            values.push_back(value);
        }
    }
    return values;
}

std::vector<std::string> SortedClasses(const CsvTable& table, int column) {
    std::set<std::string> texts;
    std::map<double, std::string> byValue;  // the first row's text of each value
    bool numeric = true;
    for (const CsvRow& row : table.rows) {
        RequireLabel(table, row, column);
        const std::string& label = row.fields[static_cast<std::size_t>(column)];
        double value = 0.0;
        if (!ParseNumber(label, value)) numeric = false;
        texts.insert(label);
        byValue.emplace(value, label);
    }
    if (!numeric) return {texts.begin(), texts.end()};
    std::vector<std::string> names;
    for (const auto& entry : byValue) names.push_back(entry.second);
    return names;
}

std::vector<int> ClassIndices(const CsvTable& table, int column,
                              const std::vector<std::string>& classes) {
    const ClassLookup lookup(classes);
    std::vector<int> indices;
    for (const CsvRow& row : table.rows) {
        RequireLabel(table, row, column);
        const std::string& label = row.fields[static_cast<std::size_t>(column)];
        const int found = lookup.Find(label);
        if (found < 0) {
            std::string message = table.Where(row, column) + ": class " + Quoted(label) +
                                  " is not one the model was trained on";
            if (&row == &table.rows.front() && table.guessedData && OnlyFirstLabelUnknown(table, column, lookup))
                message += "; if line " + std::to_string(row.line) + " is a header, give --header yes";
            else
                message += " " + ClassList(classes);
            throw InputError(message);
        }
        indices.push_back(found);
    }
    return indices;
}

std::string HeaderDoubt(const CsvTable& table, int labelColumn, const std::vector<std::string>& classes) {
    if (!table.guessedData || table.rows.empty()) return {};
    const std::vector<std::string>& first = table.rows.front().fields;
    // Fields 0, 1, 2, ... from the start, and nothing but text after them.
    std::size_t counted = 0;
    double value;
    while (counted < first.size() && ParseNumber(first[counted], value) &&
           value == static_cast<double>(counted))
        ++counted;
    bool textAfter = true;
    for (std::size_t k = counted; k < first.size(); ++k)
        if (ParseNumber(first[k], value)) textAfter = false;
    if (counted >= 2 && textAfter)
        return "its fields count 0, 1, 2, ... as the column names of a pandas frame do";
    if (labelColumn < 0) return {};
    const std::string& label = first[static_cast<std::size_t>(labelColumn)];
    if (!classes.empty())
        return OnlyFirstLabelUnknown(table, labelColumn, ClassLookup(classes))
                   ? "its label " + Quoted(label) + " is not a class of the model, and every other line's is"
                   : std::string();
    const ClassLookup sameClass({label});
    for (std::size_t r = 1; r < table.rows.size(); ++r)
        if (sameClass.Find(table.rows[r].fields[static_cast<std::size_t>(labelColumn)]) >= 0) return {};
    // A class of one row is no doubt where most classes have one row.
    if (SortedClasses(table, labelColumn).size() * 2 > table.rows.size()) return {};
    return "its label " + Quoted(label) + " is on no other line";
}

std::string NumericClassesDoubt(const CsvTable& table, int column, const std::vector<std::string>& classes) {
    bool whole = true;
    for (const std::string& label : classes) {
        double value = 0.0;
        if (!ParseNumber(label, value)) return {};
        if (value != std::floor(value)) whole = false;
    }
    if (whole && classes.size() <= kManyNumericClasses) return {};
    return ColumnPlace(table, column) + ": the classes are " + std::to_string(classes.size()) + " numbers" +
           (whole ? "" : ", not all whole");
}

std::string MissingClassDoubt(const CsvTable& table, int column, const std::vector<std::string>& classes) {
    if (std::find(classes.begin(), classes.end(), kMissingInR) == classes.end()) return {};
    const std::size_t k = static_cast<std::size_t>(column);
    const auto rows = std::count_if(table.rows.begin(), table.rows.end(),
                                    [&](const CsvRow& row) { return row.fields[k] == kMissingInR; });
    return ColumnPlace(table, column) + ": " + std::to_string(rows) + (rows == 1 ? " row has" : " rows have") +
           " the class \"NA\", as R writes a missing value; leave out those rows if it is one";
}

std::string RowNumberDoubt(const CsvTable& table, const std::vector<int>& columns, const std::vector<double>& values) {
    const std::size_t width = columns.size();
    const std::size_t rows = width > 0 ? values.size() / width : 0;
    if (rows < kRowNumberRows) return {};
    for (std::size_t k = 0; k < width; ++k) {
        double low = values[k];
        for (std::size_t row = 1; row < rows; ++row) low = std::min(low, values[row * width + k]);
        if ((low != 0.0 && low != 1.0) || !CountsRows(values, width, k, low)) continue;
        return ColumnPlace(table, columns[k]) + ": its values are " + ShortNumber(low) + " to " +
               ShortNumber(low + static_cast<double>(rows - 1)) +
               ", each once, as in an ID or in the row names that R's write.csv and pandas' to_csv write;" +
               " give --ignore " + std::to_string(columns[k] + 1) + " if it is not an input";
    }
    return {};
}

// Indices {2, 0} with 3 classes give {0, 0, 1, 1, 0, 0}. Each index must lie in 0 to classCount -
// 1, since it is used as an offset unchecked.
std::vector<double> OneHot(const std::vector<int>& indices, int classCount) {
    std::vector<double> targets(indices.size() * static_cast<std::size_t>(classCount), 0.0);
    for (std::size_t row = 0; row < indices.size(); ++row)
        targets[row * static_cast<std::size_t>(classCount) + static_cast<std::size_t>(indices[row])] = 1.0;
    return targets;
}

}  // namespace trelvox_cli
