// The command line of every tool: --help and --version print and end with
// status 0; any fault in the options is one line on standard error and
// status 2, as the viewer does.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/interruption.h"
#include "shell/option_checks.h"

namespace vx {

// One line: CLI11's messages may span several.
inline std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Prints "TOOL: REASON (see TOOL --help)" and gives the usage status.
inline int UsageError(const std::string& tool, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s (see %s --help)\n", tool.c_str(), OneLine(reason).c_str(), tool.c_str());
    return 2;
}

// Parses the options. An exit status when the tool should end now (0 after
// --help or --version, 2 for a fault), nothing when it should go on.
inline std::optional<int> ParseToolOptions(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(app.get_name(), OptionFault(e));
    }
    return std::nullopt;
}

// The tool's exit status: `status`, or after a caught interruption
// (CatchInterruptions) "TOOL: interrupted" and 128 + the signal, as a
// shell gives a command that the signal ended.
inline int EndStatus(const std::string& tool, int status) {
    const int sig = InterruptionSignal();
    if (sig == 0) return status;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: interrupted\n", tool.c_str());
    return 128 + sig;
}

}  // namespace vx
