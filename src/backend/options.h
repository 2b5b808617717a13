// zept-backend's command line and configuration file: the options, their
// checks, the usage text, and what a reload may change while the server runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/server.h"

namespace backend {

// Everything the command line and the files it names set.
struct BackEndConfig {
    ServerOptions server;
    // --clock-offset: the server's clock runs this far ahead of the system's.
    std::int64_t clockOffsetSeconds = 0;
    // How often the log sums up guesses and floods slowed.
    std::uint32_t logIntervalSeconds = 60;
    // The configuration files read, in order.
    std::vector<std::string> files;
};

enum class CommandLine { kRun, kHelp, kVersion, kBad };

// Reads the arguments (argv without the program's name) and the files they
// name. kBad with one line in *error: a name it does not know, a value out
// of range, a file that cannot be read or a bad line of one (FILE:LINE).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, BackEndConfig* config, std::string* error);

void PrintUsage(std::FILE* out);

// An option's value as the command line writes it.
std::string OptionValue(const BackEndConfig& config, const std::string& name);

// What a reload found: the options that changed, those the running server
// takes at once and those that wait for a restart.
struct ReloadChanges {
    std::vector<std::string> applied;  // "NAME OLD -> NEW"
    std::vector<std::string> waiting;  // "NAME OLD -> NEW"
};
ReloadChanges CompareForReload(const BackEndConfig& running, const BackEndConfig& fresh);

// The running configuration with the options a reload may change taken from
// fresh; the others stay as they run.
BackEndConfig MergeReload(const BackEndConfig& running, const BackEndConfig& fresh);

}  // namespace backend
