// trelvox normalize DATA.csv --output OUT.csv: the library's pattern-table
// normalisation, row by row against the whole table's range, with the
// row's spread ratio as an extra last value.
#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "commands.h"
#include "csv_reader.h"
#include "data_table.h"
#include "errors.h"
#include "file_system.h"
#include "header_option.h"
#include "ignore_option.h"
#include "message_text.h"
#include "trelvox.h"

namespace trelvox_cli {

namespace {

class NormalizeCommand : public Command {
public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* command = app.add_subcommand(
            "normalize", "Normalise a table with the library's pattern functions (txdp), as the demo does");
        command->footer(
            "Each row is shifted to start at 0 and divided by its own spread, or by the table's when\n"
            "the row is narrow; a last column \"spread\" holds the row's spread over the table's. A\n"
            "--label column is not normalised and is written last, as it is; --ignore columns (IDs,\n"
            "text) are left out of the table and of the output; a column that holds the row numbers,\n"
            "each once, gets a warning (an ID, or the row names R's write.csv and pandas' to_csv write).");
        command->add_option("data", data_, "Numeric table (CSV)")->required();
        command->add_option("--output,-o", output_, "Normalised table (CSV)")->required();
        command->add_option("--label", label_, "A column to keep out of the normalisation (name or 1-based index)");
        ignore_.Register(command);
        header_.Register(command);
        return command;
    }

    int Run() override {
        CheckWritable(output_, "--output", false);
        RefuseOverwritingInput(output_, "--output", data_, "data");
        const CsvTable table = ReadCsv(data_, header_.Rule());
        const std::vector<int> ignored = ignore_.Columns(table);
        std::vector<int> kept;
        if (!label_.empty()) kept.push_back(ResolveColumn(table, label_));
        ignore_.RefuseLabels(table, ignored, kept);
        std::vector<int> leftOut = ignored;
        leftOut.insert(leftOut.end(), kept.begin(), kept.end());
        const std::vector<int> columns = OtherColumns(table, leftOut);
        if (columns.empty())
            throw InputError(data_ + ", line 1: no columns are left to normalise beside the label column");
        const int width = static_cast<int>(columns.size());
        const std::vector<double> raw = NumericMatrix(table, columns, true);
        // A row number would shift and scale every row it stands in.
        const std::string doubt = RowNumberDoubt(table, columns, raw);
        if (!doubt.empty()) Warn(doubt);
        // Beyond a double the spread is infinite and every value becomes 0.
        RequireFiniteSpan(table, columns, raw, true);
        const int rows = static_cast<int>(table.rows.size());
        std::unique_ptr<TxPatternSet, void (*)(TxPatternSet*)> set(txdpCreate(rows, width, 0, raw.data()),
                                                                   txdpDelete);
        const int outWidth = txdpGetQnt(set.get());
        std::vector<double> normalised(static_cast<std::size_t>(rows) * static_cast<std::size_t>(outWidth));
        txdpGetX(set.get(), normalised.data());
        for (std::size_t at = 0; at < normalised.size(); ++at)
            if (!std::isfinite(normalised[at]))
                throw InputError(data_ + ", line " + std::to_string(table.rows.front().line) + " to line " +
                                 std::to_string(table.rows.back().line) +
                                 ": every value of the table is the same, so there is no spread to "
                                         "normalise by");
        std::string text;
        if (table.hasHeader) {
            for (int column : columns) text += CsvField(table.columnNames[static_cast<std::size_t>(column)]) + ",";
            text += "spread";
            for (int column : kept) text += "," + CsvField(table.columnNames[static_cast<std::size_t>(column)]);
            text += "\n";
        }
        for (int row = 0; row < rows; ++row) {
            const double* values = normalised.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(outWidth);
            text += fmt::format("{}", fmt::join(values, values + outWidth, ","));
            for (int column : kept)
                text += "," + CsvField(table.rows[static_cast<std::size_t>(row)].fields[static_cast<std::size_t>(column)]);
            text += "\n";
        }
        WriteWholeFile(output_, text);
        return 0;
    }

private:
    HeaderOption header_;
    IgnoreOption ignore_;
    std::string data_, output_, label_;
};

}  // namespace

std::unique_ptr<Command> MakeNormalizeCommand() { return std::make_unique<NormalizeCommand>(); }

}  // namespace trelvox_cli
