// The subcommands. Each registers its options on the application and, when
// it was chosen, runs and returns the process's exit status.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

namespace trelvox_cli {

class Command {
public:
    virtual ~Command() = default;
    virtual CLI::App* Register(CLI::App& app) = 0;
    virtual int Run() = 0;
};

std::unique_ptr<Command> MakeTrainCommand();
std::unique_ptr<Command> MakeEvaluateCommand();
std::unique_ptr<Command> MakePredictCommand();
std::unique_ptr<Command> MakeInfoCommand();
std::unique_ptr<Command> MakeNormalizeCommand();

}  // namespace trelvox_cli
