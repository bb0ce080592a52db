#include "model_inputs.h"

#include <algorithm>
#include <numeric>

#include "data_table.h"
#include "errors.h"
#include "header_option.h"
#include "message_text.h"

namespace trelvox_cli {

namespace {

// Needs an exact match, takes the first of duplicate names and returns -1 when there is none.
int FindByName(const CsvTable& table, const std::string& name) {
    const auto found = std::find(table.columnNames.begin(), table.columnNames.end(), name);
    return found == table.columnNames.end() ? -1 : static_cast<int>(found - table.columnNames.begin());
}

}  // namespace

ModelRows PrepareRows(const CsvTable& table, const Sidecar& sidecar) {
    ModelRows rows;
    std::vector<int> inputs;
    const int trainingColumns = static_cast<int>(sidecar.columnNames.size());
    const int inputCount = static_cast<int>(sidecar.inputColumns.size());
    if (table.hasHeader && sidecar.header) {
        for (int column : sidecar.inputColumns) {
            const std::string& name = sidecar.columnNames[static_cast<std::size_t>(column)];
            const int found = FindByName(table, name);
            if (found < 0)
                throw InputError(table.path + ", line 1: there is no column " + Quoted(name) +
                                 ", which the model takes as an input");
            inputs.push_back(found);
        }
        // Only evaluate needs the labels, and all of them: a file with some
        // of a regression's targets still has every input predict needs.
        for (int column : sidecar.labelColumns) {
            const std::string& name = sidecar.columnNames[static_cast<std::size_t>(column)];
            const int found = FindByName(table, name);
            if (found >= 0)
                rows.labelColumns.push_back(found);
            else
                rows.missingLabels.push_back(name);
        }
        if (!rows.missingLabels.empty()) rows.labelColumns.clear();
    } else if (table.ColumnCount() == trainingColumns) {
        inputs = sidecar.inputColumns;
        rows.labelColumns = sidecar.labelColumns;
    } else if (table.ColumnCount() == inputCount) {
        for (int k = 0; k < inputCount; ++k) inputs.push_back(k);
    } else {
        throw InputError(table.path + ", line " + std::to_string(table.rows.front().line) + ": " +
                         std::to_string(table.ColumnCount()) + " columns, but the model takes " +
                         std::to_string(inputCount) + " input columns, or " +
                         std::to_string(trainingColumns) + " columns with the labels as in training");
    }
    const std::vector<double> raw = NumericMatrix(table, inputs);
    rows.inputs = sidecar.inputScaling.Apply(raw, inputCount);
    std::vector<std::size_t> tableRows(table.rows.size());
    std::iota(tableRows.begin(), tableRows.end(), std::size_t{0});
    RequireFiniteScaled(table, tableRows, inputs, rows.inputs,
                        static_cast<std::size_t>(sidecar.inputScaling.OutputWidth(inputCount)));
    return rows;
}

std::vector<double> RecognizeRows(TxNetwork* network, const std::vector<double>& inputs, int inputWidth) {
    const std::size_t width = static_cast<std::size_t>(inputWidth);
    const std::size_t outputs = static_cast<std::size_t>(txGetOutQnt(network));
    // A width of zero gives no rows instead of a division by zero.
    const std::size_t count = width > 0 ? inputs.size() / width : 0;
    std::vector<double> results(count * outputs);
    for (std::size_t row = 0; row < count; ++row)
        txRecognize(network, inputs.data() + row * width, results.data() + row * outputs);
    return results;
}

ModelRun RunModelOnFile(const std::string& modelPath, const std::string& dataPath, HeaderRule header) {
    ModelRun run;
    run.model = LoadModelWithSidecar(modelPath);
    run.table = ReadCsv(dataPath, header);
    run.rows = PrepareRows(run.table, run.model.sidecar);
    const Sidecar& sidecar = run.model.sidecar;
    const bool classLabels = !sidecar.regression && !run.rows.labelColumns.empty();
    WarnHeaderDoubt(run.table, HeaderDoubt(run.table, classLabels ? run.rows.labelColumns[0] : -1, sidecar.classes));
    run.outputs = RecognizeRows(run.model.network.get(), run.rows.inputs, run.model.sidecar.NetworkInputs());
    return run;
}

}  // namespace trelvox_cli
