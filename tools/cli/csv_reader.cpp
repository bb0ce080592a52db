#include "csv_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "errors.h"
#include "file_reader.h"
#include "message_text.h"

namespace trelvox_cli {

namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Splits the text into rows of fields; a quoted field may span lines.
class Splitter {
public:
    // Both strings are held by reference and must outlive the splitter. A UTF-8 byte order mark is
    // skipped, as it would otherwise become part of the first field.
    Splitter(const std::string& path, const std::string& text) : path_(path), text_(text) {
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
    }

    // False at the end of the text; skips blank lines.
    bool Next(CsvRow& row) {
        while (at_ < text_.size()) {
            // Noted before reading, because a quoted field with line breaks moves line_ on;
            // messages then name the line where the record starts.
            row.line = line_;
            row.fields.clear();
            const bool blank = ReadRecord(row.fields);
            if (!blank) return true;
        }
        return false;
    }

private:
    // Reads one record up to and including its line end; true when blank.
    bool ReadRecord(std::vector<std::string>& fields) {
        std::string field;
        // The second flag tells a blank line from one with empty fields: a comma or a quote sets
        // it, so "," is a row of two empty fields, while a line of spaces is skipped.
        bool quoted = false, anything = false;
        const int startLine = line_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (quoted) {
                if (c == '"') {
                    // A doubled quote inside a quoted field stands for one quote; a single one
                    // ends the quoting.
                    if (at_ < text_.size() && text_[at_] == '"') { field += '"'; ++at_; }
                    else quoted = false;
                } else {
                    if (c == '\n') ++line_;
                    field += c;
                }
            } else if (c == '"' && Trim(field).empty()) {
                field.clear();
                quoted = true;
                anything = true;
            } else if (c == ',') {
                // Quoted fields are trimmed as well, so blanks at their ends are not kept.
                fields.push_back(Trim(field));
                field.clear();
                anything = true;
            } else if (c == '\n' || c == '\r') {
                // Takes CR LF as one line end, so that it is counted once; a lone CR or LF ends a
                // record too.
                if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
                ++line_;
                break;
            } else {
                field += c;
                if (c != ' ' && c != '\t') anything = true;
            }
        }
        // Still being inside quotes here means the text ran out, often far from the cause, so the
        // message names the line where the record began.
        if (quoted)
            throw InputError(path_ + ", line " + std::to_string(startLine) +
                             ": a quoted field is not closed before the end of the file");
        fields.push_back(Trim(field));
        return !anything;
    }

    const std::string& path_;
    const std::string& text_;
    std::size_t at_ = 0;
    int line_ = 1;
};

}  // namespace

std::string CsvTable::Where(const CsvRow& row, int column) const {
    std::string where = path + ", line " + std::to_string(row.line) + ", column " +
                        std::to_string(column + 1);
    if (hasHeader) where += " (" + Quoted(columnNames[static_cast<std::size_t>(column)]) + ")";
    return where;
}

NumberText ReadNumber(const std::string& text, double& value) {
    std::string trimmed = Trim(text);
    std::size_t start = trimmed.size() > 1 && trimmed[0] == '+' ? 1 : 0;
    if (start == trimmed.size()) return NumberText::kNotANumber;
    const char* first = trimmed.data() + start;
    const char* last = trimmed.data() + trimmed.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (end != last) return NumberText::kNotANumber;
    if (error == std::errc::result_out_of_range) {
        // Beyond the largest double, or so small that it rounds to zero (or
        // to a subnormal, which some libraries count as out of range too).
        // An underflow is read as IEEE rounding gives it, as Python's
        // float() and numpy read it; only an overflow is refused.
        const double rounded = std::strtod(std::string(first, last).c_str(), nullptr);
        if (std::isinf(rounded)) return NumberText::kOutOfRange;
        value = rounded;
        return NumberText::kNumber;
    }
    if (error != std::errc()) return NumberText::kNotANumber;
    return std::isfinite(value) ? NumberText::kNumber : NumberText::kNotFinite;
}

// The value counts only when the result is true; a failed call may still have written to it, as
// 12abc leaves 12.
bool ParseNumber(const std::string& text, double& value) {
    return ReadNumber(text, value) == NumberText::kNumber;
}

std::string NotANumber(const std::string& text) {
    double ignored;
    switch (ReadNumber(text, ignored)) {
        case NumberText::kNotFinite: return Quoted(text) + " is not a finite number";
        case NumberText::kOutOfRange:
            return Quoted(text) + " is beyond the range of a double (magnitudes up to " +
                   ShortNumber(std::numeric_limits<double>::max()) + ")";
        default: return Quoted(text) + " is not a number";
    }
}

// Quotes are added only where the text needs them, and quotes inside are doubled, so ReadRecord
// gets the same text back: 5" becomes "5""".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

// UTF-16 text reads as lines of fields split by NUL bytes, which would be
// told as ragged rows or numbers that are not numbers.
void RefuseUtf16(const std::string& path, const std::string& text) {
    const bool mark = text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0;
    const bool zeroPair = text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0');
    if (mark || zeroPair)
        throw InputError(path + ", line 1: the file is UTF-16 text (" +
                         (mark ? "it starts with a UTF-16 byte-order mark"
                               : "its first character is two bytes, one of them zero") +
                         "); save it as UTF-8 or ASCII");
}

// A compressed file or a binary one (a model given where the data goes)
// would be told as odd lines or as UTF-16. Two NUL bytes after a first
// character that is not NUL are no UTF-16 text (they would be a NUL
// character).
void RefuseBinary(const std::string& path, const std::string& text) {
    static const struct {
        const char* magic;
        std::size_t size;
        const char* name;
    } kCompressed[] = {{"\x1F\x8B", 2, "gzip"}, {"PK\x03\x04", 4, "zip"}, {"\xFD" "7zXZ\0", 6, "xz"},
                       {"\x28\xB5\x2F\xFD", 4, "zstd"}};
    for (const auto& format : kCompressed)
        if (text.compare(0, format.size, format.magic, format.size) == 0)
            throw InputError(path + ", line 1: the file is " + format.name + "-compressed; unpack it first");
    if (text.size() >= 4 && (text[0] != '\0' || text[1] != '\0') && text[2] == '\0' && text[3] == '\0')
        throw InputError(path + ", line 1: the file holds binary data (NUL bytes), not CSV text");
}

constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

// The whole file, refused at the first line longer than kMaxLineBytes: a
// device or a pipe of endless bytes without a line end (/dev/zero) is not
// read until memory runs out.
std::string ReadLines(const std::string& path) {
    FileReader file(path);
    std::size_t lineStart = 0, scanned = 0;
    int line = 1;
    while (file.ReadPiece()) {
        const std::string& text = file.bytes();
        for (; scanned < text.size(); ++scanned) {
            const char c = text[scanned];
            if (c == '\n' || c == '\r') {
                // CR LF is one line end; a CR ending the piece is counted when it is seen alone.
                if (c == '\r' && scanned + 1 == text.size()) break;
                if (!(c == '\r' && text[scanned + 1] == '\n')) ++line;
                lineStart = scanned + 1;
            }
        }
        if (text.size() - lineStart > kMaxLineBytes)
            throw InputError(path + ", line " + std::to_string(line) + ": the line is longer than " +
                             std::to_string(kMaxLineBytes >> 20) + " MiB; this is not a CSV table");
    }
    return file.TakeBytes();
}

}  // namespace

CsvTable ReadCsv(const std::string& path, HeaderRule header) {
    const std::string text = ReadLines(path);
    RefuseBinary(path, text);
    RefuseUtf16(path, text);
    CsvTable table;
    table.path = path;
    Splitter splitter(path, text);
    CsvRow row;
    if (!splitter.Next(row)) throw InputError(path + ", line 1: the file is empty");
    const std::size_t width = row.fields.size();
    // A first line of one field (a comma may end it) that holds semicolons
    // or tabs comes from a file written with another separator, as
    // spreadsheets in many locales write them; its later lines may split at
    // decimal commas, so this is told before their field counts are.
    const std::string& lead = row.fields[0];
    const bool oneField = width == 1 || (width == 2 && row.fields[1].empty());
    if (oneField && lead.find_first_of(";\t") != std::string::npos)
        throw InputError(path + ", line " + std::to_string(row.line) +
                         ": the line is one field holding " +
                         (lead.find(';') != std::string::npos ? "semicolons" : "tabs") +
                         "; fields must be separated by commas");
    bool numbers = false;
    double ignored;
    for (const std::string& field : row.fields)
        if (ParseNumber(field, ignored)) numbers = true;
    table.hasHeader = header == HeaderRule::kYes || (header == HeaderRule::kAuto && !numbers);
    table.guessedData = header == HeaderRule::kAuto && numbers;
    const int firstLine = row.line;
    if (table.hasHeader) {
        table.headerLine = row.line;
        table.columnNames = row.fields;
    } else {
        for (std::size_t k = 1; k <= width; ++k)
            table.columnNames.push_back("column " + std::to_string(k));
        table.rows.push_back(row);
    }
    while (splitter.Next(row)) {
        if (row.fields.size() != width)
            throw InputError(path + ", line " + std::to_string(row.line) + ", column " +
                             std::to_string(std::min(row.fields.size(), width) + 1) + ": " +
                             std::to_string(row.fields.size()) + (row.fields.size() == 1 ? " field" : " fields") +
                             " where line " +
                             std::to_string(firstLine) + " has " + std::to_string(width));
        table.rows.push_back(row);
    }
    // Spreadsheets write rows of empty fields (",,,") after the last row
    // that was filled when cells below it were once formatted: no rows.
    const auto allEmpty = [](const CsvRow& r) {
        return std::all_of(r.fields.begin(), r.fields.end(), [](const std::string& f) { return f.empty(); });
    };
    while (!table.rows.empty() && allEmpty(table.rows.back())) table.rows.pop_back();
    // A comma at the end of every line, as some spreadsheets write, makes a
    // last column that is empty on every line, the header's too: it holds
    // nothing, and left in it would become the label column.
    const auto emptyLast = [](const std::vector<std::string>& fields) { return fields.back().empty(); };
    if (width >= 2 && (!table.hasHeader || emptyLast(table.columnNames)) &&
        std::all_of(table.rows.begin(), table.rows.end(),
                    [&](const CsvRow& r) { return emptyLast(r.fields); })) {
        table.columnNames.pop_back();
        for (CsvRow& r : table.rows) r.fields.pop_back();
    }
    // Without a header, no rows are left only when every line was empty.
    if (table.rows.empty() && !table.hasHeader)
        throw InputError(path + ": no data rows, only lines of empty fields");
    if (table.rows.empty())
        throw InputError(path + ", line " + std::to_string(firstLine + 1) +
                         ": no data rows after the header");
    return table;
}

}  // namespace trelvox_cli
