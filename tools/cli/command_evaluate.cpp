// trelvox evaluate MODEL.bin DATA.csv: scores the model on labelled rows.
#include <cstdio>

#include "commands.h"
#include "csv_reader.h"
#include "data_table.h"
#include "errors.h"
#include "header_option.h"
#include "message_text.h"
#include "metrics.h"
#include "model_inputs.h"
#include "model_store.h"
#include "standard_output.h"

namespace trelvox_cli {

namespace {

// Why the file's labels cannot be scored: the label names its header lacks,
// or, without a header to look them up by, the columns of training.
std::string MissingLabels(const ModelRows& rows, const Sidecar& sidecar) {
    if (rows.missingLabels.empty()) return "the file has no label column; evaluate needs one (predict does not)";
    std::string names;
    for (const std::string& name : rows.missingLabels) names += (names.empty() ? "" : ", ") + Quoted(name);
    if (!sidecar.regression)
        return "there is no column " + names + ", which the model takes as its label; evaluate needs it" +
               " (predict does not)";
    const bool one = rows.missingLabels.size() == 1;
    return std::string(one ? "there is no column " : "there are no columns ") + names +
           ", which the model takes as " + (one ? "a target" : "targets") +
           "; evaluate needs every target (predict does not)";
}

class EvaluateCommand : public Command {
public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* command = app.add_subcommand(
            "evaluate", "Score a model on labelled rows: accuracy, per-class scores, confusion matrix");
        command->footer(
            "Prints the accuracy, each class's precision, recall and F1, the confusion matrix and the\n"
            "cross-entropy (the training cost without weight decay); for a regression model R² (the\n"
            "targets' mean) and each target's mean squared error, mean absolute error and R².\n"
            "DATA.csv needs the label column(s) of training; its inputs are scaled as in training.");
        command->add_option("model", model_, "Model file from train or save_model (with its .json sidecar)")->required();
        command->add_option("data", data_, "Labelled rows (CSV)")->required();
        command->add_flag("--json", json_, "One JSON object on standard output");
        header_.Register(command);
        return command;
    }

    int Run() override {
        const ModelRun run = RunModelOnFile(model_, data_, header_.Rule());
        const Sidecar& sidecar = run.model.sidecar;
        const CsvTable& table = run.table;
        const ModelRows& rows = run.rows;
        const std::vector<double>& outputs = run.outputs;
        if (rows.labelColumns.empty()) throw InputError(data_ + ", line 1: " + MissingLabels(rows, sidecar));
        std::string text;
        if (sidecar.regression) {
            const int width = sidecar.NetworkOutputs();
            std::vector<double> predicted(outputs.size());
            for (std::size_t at = 0; at < outputs.size(); ++at)
                predicted[at] = sidecar.targetScaling.FromNetwork(outputs[at], static_cast<int>(at % static_cast<std::size_t>(width)));
            std::vector<std::string> names;
            for (int column : rows.labelColumns) names.push_back(table.columnNames[static_cast<std::size_t>(column)]);
            const RegressionReport report = ScoreRegression(predicted, NumericMatrix(table, rows.labelColumns), width);
            text = json_ ? ReportJson(report, names).dump() + "\n" : FormatReport(report, names);
        } else {
            const std::vector<int> truth = ClassIndices(table, rows.labelColumns[0], sidecar.classes);
            const ClassificationReport report =
                ScoreClasses(outputs, truth, static_cast<int>(sidecar.classes.size()));
            text = json_ ? ReportJson(report, sidecar.classes).dump() + "\n" : FormatReport(report, sidecar.classes);
        }
        WriteStandardOutput(text);
        return 0;
    }

private:
    HeaderOption header_;
    std::string model_, data_;
    bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeEvaluateCommand() { return std::make_unique<EvaluateCommand>(); }

}  // namespace trelvox_cli
