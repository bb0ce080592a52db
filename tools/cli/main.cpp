// trelvox: train, evaluate, predict, inspect and normalise from CSV files.
// Arguments arrive as UTF-8 (on Windows converted from the UTF-16 command
// line, so that any file name works).
#include <CLI/CLI.hpp>

#include <algorithm>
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
    // CLI11 reads /NAME as an option on Windows, so "/tmp/data.csv" (a Linux
    // path under Wine, or a path from the drive's root) would be no file.
    // Set before the commands are registered, which take it over.
    app.allow_windows_style_options(false);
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

    // A misspelt command would read as "A subcommand is required".
    std::string names;
    for (std::size_t k = 0; k < registered.size(); ++k)
        names += (k == 0 ? "" : k + 1 == registered.size() ? " or " : ", ") + registered[k]->get_name();
    const bool helpOrVersion = args.size() > 1 && (args[1] == "-h" || args[1] == "--help" || args[1] == "--version");
    // No arguments at all: the usage, as --help gives it, but as an error.
    if (args.size() < 2) {
        std::fputs(app.help().c_str(), stderr);
        return kStatusBadInput;
    }
    if (!helpOrVersion) {
        std::string problem;
        if (args[1].empty() || args[1][0] == '-')
            problem = "a command must come first: " + names;
        else if (std::none_of(registered.begin(), registered.end(),
                              [&](const CLI::App* command) { return command->get_name() == args[1]; }))
            problem = Quoted(args[1]) + " is not a command: " + names;
        if (!problem.empty()) {
            std::fprintf(stderr, "trelvox: %s\nRun with --help for more information.\n", problem.c_str());
            return kStatusBadInput;
        }
    }
    // Messages echo the arguments: their control bytes are shown escaped.
    // CLI11 lists unexpected arguments last first (it joins the reversed
    // list of what remains): they are listed again in the order given.
    app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
        std::string text = error.what();
        if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
            const std::vector<std::string> extras = failed->remaining(true);
            text = (extras.size() > 1 ? "The following arguments were not expected: "
                                      : "The following argument was not expected: ") +
                   CLI::detail::join(extras, " ");
        }
        return "trelvox: " + Printable(text) + "\nRun with --help for more information.\n";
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
