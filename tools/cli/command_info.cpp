// trelvox info MODEL.bin: what a model file holds, after checking that it
// is one.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "commands.h"
#include "file_system.h"
#include "model_file.h"
#include "model_store.h"
#include "text_encoding.h"
#include "standard_output.h"

namespace trelvox_cli {

namespace {

class InfoCommand : public Command {
public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* command = app.add_subcommand(
            "info", "Show a model's layer sizes, parameter count, workers and their shares, and file size");
        command->footer("Works on any model file the library wrote; says so when the file is not a valid model.");
        command->add_option("model", model_, "Model file")->required();
        command->add_flag("--json", json_, "One JSON object on standard output");
        return command;
    }

    int Run() override {
        const ModelFileBytes file = ReadModelFile(model_);
        const ModelSummary model = InspectModel(model_, file.bytes, file.size);
        LoadNetwork(model_, model);  // the library itself must accept it too
        std::string text;
        if (json_) {
            nlohmann::ordered_json json;
            json["file"] = ValidUtf8(model_);  // a file name need not be UTF-8; JSON must be
            json["bytes"] = model.fileBytes;
            json["inputs"] = model.inputCount;
            json["outputs"] = model.outputCount;
            json["layers"] = model.layerSizes;
            json["parameters"] = model.parameters;
            json["patterns"] = model.patternCount;
            json["workers"] = model.shares.size();
            json["shares"] = model.shares;
            text = json.dump() + "\n";
        } else {
            // A network without workers (it recognises, and trains nothing) has no shares.
            const std::string shares =
                model.shares.empty() ? "" : fmt::format(", sharing the patterns {}", fmt::join(model.shares, " "));
            const auto counted = [](std::size_t count, const char* noun) {
                return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
            };
            text = fmt::format(
                "model       {} ({} bytes)\nlayers      {} ({}, {}, {})\n"
                "parameters  {}\npatterns    {}\nworkers     {}{}\n",
                model_, model.fileBytes, fmt::join(model.layerSizes, "-"), counted(model.inputCount, "input"),
                counted(model.layerSizes.size() - 1, "weight layer"), counted(model.outputCount, "output"),
                model.parameters, model.patternCount, model.shares.size(), shares);
        }
        WriteStandardOutput(text);
        return 0;
    }

private:
    std::string model_;
    bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace trelvox_cli
