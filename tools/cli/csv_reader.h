// Comma-separated text: fields may be quoted ("a, b" with "" for a quote),
// lines end in LF or CRLF, blank lines are skipped, a UTF-8 byte-order mark
// is dropped. The first line is a header when none of its fields is a
// number, unless the caller says whether it is one. Every row must have as many fields as the first line; a last
// column empty on every line (a comma ending each) is dropped; a file whose
// first line is one field holding semicolons or tabs is refused, and so is
// UTF-16 text.
#pragma once

#include <string>
#include <vector>

namespace trelvox_cli {

struct CsvRow {
    int line = 0;  // 1-based line number in the file
    std::vector<std::string> fields;
};

// Whether the first line is a header: told by the user, or guessed (auto).
enum class HeaderRule { kAuto, kYes, kNo };

struct CsvTable {
    std::string path;
    bool hasHeader = false;
    int headerLine = 0;  // the header's line when there is one
    // The first line was guessed to be data because it holds a number.
    bool guessedData = false;
    std::vector<std::string> columnNames;  // the header, or "column 1", "column 2", ...
    std::vector<CsvRow> rows;

    int ColumnCount() const { return static_cast<int>(columnNames.size()); }
    // "FILE, line L, column C ("name")": where a field is, for messages.
    std::string Where(const CsvRow& row, int column) const;
};

// InputError when the file cannot be read, is empty, holds no data rows
// or has a ragged row.
CsvTable ReadCsv(const std::string& path, HeaderRule header = HeaderRule::kAuto);

// The text of a finite decimal number, surrounding blanks allowed. A number
// too small for a double rounds to zero or a subnormal as IEEE rounding
// gives it; one beyond the largest double is refused.
bool ParseNumber(const std::string& text, double& value);
// ParseNumber's reading with the reason it refuses text.
enum class NumberText { kNumber, kNotANumber, kNotFinite, kOutOfRange };
NumberText ReadNumber(const std::string& text, double& value);
// Why ParseNumber does not take text, for messages: "TEXT" (quoted as
// Quoted shows it) is not a number, is not a finite number, or is beyond
// the range of a double.
std::string NotANumber(const std::string& text);

// Quotes a field when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);

}  // namespace trelvox_cli
