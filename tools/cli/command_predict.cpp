// trelvox predict MODEL.bin DATA.csv: one line per row with the predicted
// label (or the predicted values), optionally the class probabilities.
#include <fmt/format.h>

#include <cstdio>

#include "commands.h"
#include "csv_reader.h"
#include "data_table.h"
#include "errors.h"
#include "header_option.h"
#include "file_system.h"
#include "metrics.h"
#include "model_inputs.h"
#include "model_store.h"
#include "sidecar.h"
#include "standard_output.h"

namespace trelvox_cli {

namespace {

class PredictCommand : public Command {
public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* command = app.add_subcommand("predict", "Predict the label (or values) of every row");
        command->footer(
            "The label column may be present or absent in DATA.csv; in a file with a header the\n"
            "model's columns are found by name and others passed over. --keep copies columns of\n"
            "DATA.csv (an ID, say) to the front of every line, as they are. With --probabilities,\n"
            "or --keep on a file with a header, a header line comes first: the kept columns'\n"
            "names, \"label\" (or the targets' names) and the classes; a class's probability is\n"
            "its output divided by the sum of all outputs.");
        command->add_option("model", model_, "Model file from train or save_model (with its .json sidecar)")->required();
        command->add_option("data", data_, "Rows to predict (CSV)")->required();
        command->add_option("--output,-o", output_, "Write here instead of standard output");
        command->add_flag("--probabilities", probabilities_,
                          "Add each class's probability to the label (not for a regression model)");
        command->add_option("--keep", keep_,
                            "Columns of DATA to copy before each prediction, such as an ID: a comma list of "
                            "header names or 1-based indices");
        header_.Register(command);
        return command;
    }

    int Run() override {
        if (!output_.empty()) {
            CheckWritable(output_, "--output", false);
            RefuseOverwritingInput(output_, "--output", data_, "data");
            RefuseOverwritingInput(output_, "--output", model_, "model");
            RefuseOverwritingInput(output_, "--output", SidecarPath(model_), "sidecar");
        }
        const ModelRun run = RunModelOnFile(model_, data_, header_.Rule());
        const Sidecar& sidecar = run.model.sidecar;
        if (probabilities_ && sidecar.regression)
            throw InputError("--probabilities: " + model_ + " is a regression model, which has no classes");
        const CsvTable& table = run.table;
        const std::vector<int> kept = keep_.empty() ? std::vector<int>{} : ResolveColumns(table, keep_, "--keep");
        const std::vector<double>& outputs = run.outputs;
        const std::size_t width = static_cast<std::size_t>(sidecar.NetworkOutputs());
        std::string text;
        if (probabilities_ || (!kept.empty() && table.hasHeader)) {
            for (int column : kept) text += CsvField(table.columnNames[static_cast<std::size_t>(column)]) + ",";
            if (sidecar.regression) {
                for (std::size_t k = 0; k < sidecar.labelColumns.size(); ++k)
                    text += (k ? "," : "") +
                            CsvField(sidecar.columnNames[static_cast<std::size_t>(sidecar.labelColumns[k])]);
            } else {
                text += "label";
            }
            if (probabilities_)
                for (const std::string& name : sidecar.classes) text += "," + CsvField(name);
            text += "\n";
        }
        for (std::size_t row = 0; row * width < outputs.size(); ++row) {
            const double* out = outputs.data() + row * width;
            for (int column : kept)
                text += CsvField(table.rows[row].fields[static_cast<std::size_t>(column)]) + ",";
            if (sidecar.regression) {
                for (std::size_t k = 0; k < width; ++k)
                    text += fmt::format("{}{}", k ? "," : "", sidecar.targetScaling.FromNetwork(out[k], static_cast<int>(k)));
            } else {
                text += CsvField(sidecar.classes[static_cast<std::size_t>(ArgMax(out, static_cast<int>(width)))]);
                if (probabilities_) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < width; ++k) sum += out[k];
                    for (std::size_t k = 0; k < width; ++k) text += fmt::format(",{:.6f}", sum > 0 ? out[k] / sum : 0.0);
                }
            }
            text += "\n";
        }
        if (output_.empty()) WriteStandardOutput(text);
        else WriteWholeFile(output_, text);
        return 0;
    }

private:
    HeaderOption header_;
    std::string model_, data_, output_, keep_;
    bool probabilities_ = false;
};

}  // namespace

std::unique_ptr<Command> MakePredictCommand() { return std::make_unique<PredictCommand>(); }

}  // namespace trelvox_cli
