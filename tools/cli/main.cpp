// trelvox: train, evaluate, predict, inspect and normalise from CSV files.
// Arguments arrive as UTF-8 (on Windows converted from the UTF-16 command
// line, so that any file name works).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "message_text.h"
#include "standard_output.h"

#if defined(_WIN32)
#include <windows.h>

#include "text_encoding.h"
#endif

namespace trelvox_cli {
namespace {

int Main(std::vector<std::string> args) {
    CLI::App app("trelvox: train feed-forward networks of sigmoid units from CSV files, evaluate and use them",
                 "trelvox");
    app.require_subcommand(1);
    app.set_version_flag("--version", "trelvox 1.0");
    app.footer(
        "Run 'trelvox COMMAND --help' for a command's options.\n"
        "Exit status: 0 done, 2 bad input or usage (the message names the file, line and column),\n"
        "1 another failure, 130 training interrupted by Ctrl-C (the model so far was saved).");
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeTrainCommand());
    commands.push_back(MakeEvaluateCommand());
    commands.push_back(MakePredictCommand());
    commands.push_back(MakeInfoCommand());
    commands.push_back(MakeNormalizeCommand());
    std::vector<CLI::App*> registered;
    for (const auto& command : commands) registered.push_back(command->Register(app));

    // Messages echo the arguments: their control bytes are shown escaped.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return Printable(error.what()) + "\nRun with --help for more information.\n";
    });
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Help and version text through WriteStandardOutput, so that a
        // failed write is reported.
        std::ostringstream out, err;
        const int status = app.exit(error, out, err);
        std::fputs(err.str().c_str(), stderr);
        try {
            WriteStandardOutput(out.str());
        } catch (const SystemError& failure) {
            std::fprintf(stderr, "trelvox: %s\n", failure.what());
            return kStatusFailure;
        }
        return status == 0 ? 0 : kStatusBadInput;
    }
    try {
        for (std::size_t k = 0; k < commands.size(); ++k)
            if (registered[k]->parsed()) return commands[k]->Run();
    } catch (const InputError& error) {
        std::fprintf(stderr, "trelvox: %s\n", Printable(error.what()).c_str());
        return kStatusBadInput;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "trelvox: out of memory\n");
        return kStatusFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trelvox: %s\n", Printable(error.what()).c_str());
        return kStatusFailure;
    }
    return kStatusBadInput;
}

}  // namespace
}  // namespace trelvox_cli

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int k = 0; k < argc; ++k) {
        const std::wstring arg(argv[k]);
        args.push_back(trelvox_cli::Utf16ToUtf8(std::u16string(arg.begin(), arg.end())));
    }
    return trelvox_cli::FinishStandardOutput(trelvox_cli::Main(args));
}
#else
int main(int argc, char** argv) {
    trelvox_cli::ReserveStandardDescriptors();
    return trelvox_cli::FinishStandardOutput(trelvox_cli::Main(std::vector<std::string>(argv, argv + argc)));
}
#endif
