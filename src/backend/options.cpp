/*
 * Turns command-line arguments and NAME = VALUE files into a BackEndConfig, and works out what a
 * reload may change in a running server. One table, kOptions, drives it: parsing, the usage text,
 * OptionValue, the comparison and the merge all search it or loop over it. Text goes in through a
 * row's setter, which checks before it stores, and comes back through its getter. Both reload
 * functions take a fresh configuration that is already parsed: CompareForReload describes the
 * differences, MergeReload builds the configuration to run with.
 */
#include "backend/options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace backend {

namespace {

using Setter = bool (*)(BackEndConfig&, const std::string&);
using Getter = std::string (*)(const BackEndConfig&);

// The name is held without its dashes, as files write it; argument appears only in the usage text.
// The getter must return text the setter accepts, because MergeReload copies a value by feeding
// one to the other.
struct Option {
    const char* name;
    const char* argument;
    // A reload takes it while the server runs; the others need a restart.
    bool live;
    // Returns false for text it refuses and then leaves the configuration as it was.
    Setter set;
    Getter get;
};

// Accepts the text only if all of it is a decimal number from minimum to maximum, both included,
// and writes *value only on success. Leading white space and a sign pass, as strtol takes them;
// "60s" is refused for what follows the digits.
bool number(const std::string& text, long minimum, long maximum, long* value)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol gives 0 with end at the terminator, which would pass
    // wherever 0 is in range.
    if (text.empty() || *end || errno == ERANGE || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

// The field and its bounds are template arguments, so each option gets a plain function that fits
// Setter; a lambda that captured them would not convert to one.
template <std::uint32_t ServerOptions::*Field, long Minimum, long Maximum>
bool setCount(BackEndConfig& config, const std::string& text)
{
    long n = 0;
    if (!number(text, Minimum, Maximum, &n))
        return false;
    // The cast loses nothing while the bounds in kOptions stay between 0 and what 32 bits hold;
    // the widest is 0x7FFFFFFF.
    config.server.*Field = static_cast<std::uint32_t>(n);
    return true;
}

template <std::uint32_t ServerOptions::*Field>
std::string getCount(const BackEndConfig& config)
{
    return std::to_string(config.server.*Field);
}

// With MayBeEmpty false, as for database and secret-file, a line such as "database =" is a bad
// option and does not clear the name.
template <std::string ServerOptions::*Field, bool MayBeEmpty>
bool setText(BackEndConfig& config, const std::string& text)
{
    if (!MayBeEmpty && text.empty())
        return false;
    config.server.*Field = text;
    return true;
}

template <std::string ServerOptions::*Field>
std::string getText(const BackEndConfig& config)
{
    return config.server.*Field;
}

// Shared by auth-port and secure-port; 0 passes for both. The maximum must not exceed 65535, or
// the cast would wrap. auth-port stops at 65534 to leave room for the secure port, which at 0 is
// the next number up.
bool setPort(std::uint16_t& port, const std::string& text, long maximum)
{
    long n = 0;
    if (!number(text, 0, maximum, &n))
        return false;
    port = static_cast<std::uint16_t>(n);
    return true;
}

// Row order is the order of the usage text and of the changes CompareForReload lists. A row's
// setter and getter must name the same field, or a reload would compare and copy the wrong one.
const Option kOptions[] = {
    {"database", "FILE", false, setText<&ServerOptions::database, false>, getText<&ServerOptions::database>},
    {"bind", "ADDRESS", false,
     [](BackEndConfig& c, const std::string& text) {
         // The parsed address is thrown away: inet_pton serves only as the check, and the text is
         // kept. It takes dotted IPv4 alone here, so a host name or an empty value is refused.
         in_addr address{};
         if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
             return false;
         c.server.bindAddress = text;
         return true;
     },
     getText<&ServerOptions::bindAddress>},
    {"auth-port", "N", false,
     [](BackEndConfig& c, const std::string& text) { return setPort(c.server.authPort, text, 65534); },
     [](const BackEndConfig& c) { return std::to_string(c.server.authPort); }},
    {"secure-port", "N", false,
     [](BackEndConfig& c, const std::string& text) { return setPort(c.server.securePort, text, 65535); },
     [](const BackEndConfig& c) { return std::to_string(c.server.securePort); }},
    {"http-port", "N|off", false,
     [](BackEndConfig& c, const std::string& text) {
         // -1 stands for off, which leaves 0 to ask for a free port. The getter turns a negative
         // value back into "off", so the text survives the round trip.
         long n = 0;
         if (text == "off")
             c.server.httpPort = -1;
         else if (number(text, 0, 65535, &n))
             c.server.httpPort = static_cast<int>(n);
         else
             return false;
         return true;
     },
     [](const BackEndConfig& c) {
         return c.server.httpPort < 0 ? std::string("off") : std::to_string(c.server.httpPort);
     }},
    {"public-address", "ADDRESS", false, setText<&ServerOptions::publicAddress, true>,
     getText<&ServerOptions::publicAddress>},
    {"latest-build", "N", true, setCount<&ServerOptions::latestBuild, 0, 0x7FFFFFFF>,
     getCount<&ServerOptions::latestBuild>},
    {"access-key", "TEXT", false, setText<&ServerOptions::accessKey, true>, getText<&ServerOptions::accessKey>},
    {"guest-password", "TEXT", false, setText<&ServerOptions::guestPassword, true>,
     getText<&ServerOptions::guestPassword>},
    {"max-gatherings-per-player", "N", true, setCount<&ServerOptions::maxGatheringsPerPlayer, 1, 1000000>,
     getCount<&ServerOptions::maxGatheringsPerPlayer>},
    {"accounts-per-address", "N", true, setCount<&ServerOptions::accountsPerAddress, 1, 1000000000>,
     getCount<&ServerOptions::accountsPerAddress>},
    {"report-timeout", "SECONDS", true, setCount<&ServerOptions::reportTimeOutSeconds, 1, 30 * 24 * 3600>,
     getCount<&ServerOptions::reportTimeOutSeconds>},
    {"guess-delay", "MS", true, setCount<&ServerOptions::guessDelayMs, 1, 3600 * 1000>,
     getCount<&ServerOptions::guessDelayMs>},
    {"guess-delay-max", "MS", true, setCount<&ServerOptions::guessDelayMaxMs, 1, 3600 * 1000>,
     getCount<&ServerOptions::guessDelayMaxMs>},
    {"secret-file", "FILE", false, setText<&ServerOptions::secretFile, false>, getText<&ServerOptions::secretFile>},
    {"leave-grace", "SECONDS", true, setCount<&ServerOptions::leaveGraceSeconds, 1, 24 * 3600>,
     getCount<&ServerOptions::leaveGraceSeconds>},
    {"clock-offset", "SECONDS", false,
     [](BackEndConfig& c, const std::string& text) {
         long n = 0;
         // Negative offsets are refused, so the clock can run ahead but not behind; the most is
         // 3650 days, 315360000 seconds.
         if (!number(text, 0, 3650L * 24 * 3600, &n))
             return false;
         c.clockOffsetSeconds = n;
         return true;
     },
     [](const BackEndConfig& c) { return std::to_string(c.clockOffsetSeconds); }},
    {"max-connections", "N", true, setCount<&ServerOptions::maxConnections, 16, 1000000>,
     getCount<&ServerOptions::maxConnections>},
    {"connections-per-address", "N", true, setCount<&ServerOptions::connectionsPerAddress, 1, 1000000>,
     getCount<&ServerOptions::connectionsPerAddress>},
    {"pending-per-address", "N", true, setCount<&ServerOptions::pendingPerAddress, 1, 1000000>,
     getCount<&ServerOptions::pendingPerAddress>},
    {"pending-time", "SECONDS", true, setCount<&ServerOptions::pendingSeconds, 1, 24 * 3600>,
     getCount<&ServerOptions::pendingSeconds>},
    {"http-connections", "N", false, setCount<&ServerOptions::httpConnections, 1, 100000>,
     getCount<&ServerOptions::httpConnections>},
    {"http-connections-per-address", "N", false, setCount<&ServerOptions::httpConnectionsPerAddress, 1, 100000>,
     getCount<&ServerOptions::httpConnectionsPerAddress>},
    {"http-timeout", "SECONDS", false, setCount<&ServerOptions::httpTimeoutSeconds, 1, 3600>,
     getCount<&ServerOptions::httpTimeoutSeconds>},
    {"log-interval", "SECONDS", true,
     [](BackEndConfig& c, const std::string& text) {
         long n = 0;
         if (!number(text, 1, 24 * 3600, &n))
             return false;
         c.logIntervalSeconds = static_cast<std::uint32_t>(n);
         return true;
     },
     [](const BackEndConfig& c) { return std::to_string(c.logIntervalSeconds); }},
};

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid. Null covers the empty name and "config", which has no row.
const Option* findOption(const std::string& name)
{
    for (const Option& option : kOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

std::string trimmed(const std::string& text)
{
    // The carriage return is stripped so that files with Windows line ends read the same; left on,
    // it would make number() refuse the values.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    // For " a b " first is 1 and the last character kept is at 3, so the length is 3 + 1 - 1 = 3.
    // The second search cannot fail, as the first found a character to keep.
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// Options from a file, one a line: NAME = VALUE, blank lines and lines
// starting with '#' left out. The first bad line stops the reading, named
// in the error with its number.
bool readConfigFile(BackEndConfig& config, const std::string& path, std::string* error)
{
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Recorded once the file opens, before its lines are checked, so a file with a bad line is
    // listed too.
    config.files.push_back(path);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        // The split is at the first '=', so "access-key = a=b" sets "a=b". A line without one
        // gives a null option, and the test of that comes before equals is used again. A file
        // cannot name another file, since "config" is not in the table.
        const std::size_t equals = text.find('=');
        const Option* option = equals == std::string::npos ? nullptr : findOption(trimmed(text.substr(0, equals)));
        if (!option || !option->set(config, trimmed(text.substr(equals + 1)))) {
            *error = path + ":" + std::to_string(number) + ": bad option \"" + text + "\"";
            return false;
        }
    }
    // getline ends the loop at the end of the file and on a read error alike; bad() picks out the
    // error, so a half-read file is not taken for a complete one.
    if (file.bad()) {
        *error = "cannot read the configuration file " + path;
        return false;
    }
    return true;
}

std::string shown(const std::string& value)
{
    return value.empty() ? "(none)" : value;
}

}  // namespace

// Applies the arguments in order to a configuration reset to its defaults, a --config file at the
// place where it stands: "--config F --max-connections 100" ends with 100 whatever F says. When
// the result is not kRun, *config may hold just the options read so far.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, BackEndConfig* config, std::string* error)
{
    *config = BackEndConfig();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Looked for only where an option's name is expected: "--database --help" takes "--help"
        // as the file name.
        if (argument == "--help" || argument == "-h")
            return CommandLine::kHelp;
        if (argument == "--version")
            return CommandLine::kVersion;
        // An argument without the dashes becomes the empty name, which no row has, so it is
        // reported as unknown.
        const std::string name = argument.rfind("--", 0) == 0 ? argument.substr(2) : std::string();
        const Option* option = findOption(name);
        if (name != "config" && !option) {
            *error = "unknown option \"" + argument + "\" (zept-backend --help lists them)";
            return CommandLine::kBad;
        }
        if (i + 1 >= arguments.size()) {
            *error = "option " + argument + " needs a value";
            return CommandLine::kBad;
        }
        // The step past the value keeps the loop from reading it as the next option. For "config"
        // option is null here, so the name must be tested before option is used.
        const std::string& value = arguments[++i];
        if (name == "config") {
            if (!readConfigFile(*config, value, error))
                return CommandLine::kBad;
        } else if (!option->set(*config, value)) {
            *error = "bad option " + argument + " " + value;
            return CommandLine::kBad;
        }
    }
    return CommandLine::kRun;
}

void PrintUsage(std::FILE* out)
{
    std::string text = "usage: zept-backend";
    std::size_t column = text.size();
    auto add = [&](const std::string& word) {
        // The 1 is the space before the word. The indent of 19 is the length of "usage:
        // zept-backend", so wrapped words line up under the first one.
        if (column + 1 + word.size() > 100) {
            text += "\n                   ";
            column = 19;
        }
        text += " " + word;
        column += 1 + word.size();
    };
    for (const Option& option : kOptions)
        add(std::string("[--") + option.name + " " + option.argument + "]");
    // Added by hand, as these three have no row in kOptions.
    add("[--config FILE]");
    add("[--help]");
    add("[--version]");
    std::fprintf(out,
                 "%s\n"
                 "Serves the ZEPT games' logins, match-making, race reports and leaderboards, and the version file.\n"
                 "  --bind listens on one IPv4 address only (default: every interface). --auth-port 0 takes two\n"
                 "  free neighbouring ports; --secure-port 0 is the authentication port + 1; --http-port 0 takes\n"
                 "  a free port. The secret that wraps the stored keys is read from (or made in) the secret\n"
                 "  file, by default the database's name + \".secret\". One server to a database: another\n"
                 "  process that holds it makes this one refuse to start. --config FILE reads options from FILE,\n"
                 "  one a line as NAME = VALUE (the option's name without \"--\"); options are taken in order,\n"
                 "  so a later one overrides an earlier. --clock-offset runs the server's clock ahead of the\n"
                 "  system's (tests of the rules that count days).\n"
                 "  Connections, on each UDP port: at most --max-connections (4096), --connections-per-address\n"
                 "  (128) from one address; of these, a connection that has not logged in is pending: at most\n"
                 "  --pending-per-address (16) from one address, the oldest making room for a new one, each closed\n"
                 "  after --pending-time (30) seconds, and the oldest of all making room when the port is full.\n"
                 "  HTTP: at most --http-connections (4096) at once, --http-connections-per-address (32) from one\n"
                 "  address, more refused as they come, each closed --http-timeout (5) seconds after it came.\n"
                 "  The log (standard error) sums up guesses and floods slowed every --log-interval (60) seconds\n"
                 "  while they go on. SIGHUP reads the command line's configuration files again: the limits,\n"
                 "  delays, time-outs and the newest build change at once, the rest at the next start.\n"
                 "  SIGINT or SIGTERM stops the server. Exit status: 0 stopped, 1 could not start, 2 bad option.\n",
                 text.c_str());
}

// An unknown name gives the empty text, just as an option with an empty value does.
std::string OptionValue(const BackEndConfig& config, const std::string& name)
{
    const Option* option = findOption(name);
    return option ? option->get(config) : std::string();
}

ReloadChanges CompareForReload(const BackEndConfig& running, const BackEndConfig& fresh)
{
    ReloadChanges changes;
    for (const Option& option : kOptions) {
        // Comparing the getters' text lets one loop serve fields of different types. Two spellings
        // of a number, such as 060 and 60, are no change, since both are stored as 60. A
        // max-connections going from 4096 to 2048 is live and lands in applied as "max-connections
        // 4096 -> 2048".
        const std::string before = option.get(running);
        const std::string after = option.get(fresh);
        if (before == after)
            continue;
        (option.live ? changes.applied : changes.waiting)
            .push_back(std::string(option.name) + " " + shown(before) + " -> " + shown(after));
    }
    return changes;
}

BackEndConfig MergeReload(const BackEndConfig& running, const BackEndConfig& fresh)
{
    BackEndConfig merged = running;
    for (const Option& option : kOptions) {
        // The setter's result is not looked at: a value it refused would leave the running one in
        // place.
        if (option.live)
            option.set(merged, option.get(fresh));
    }
    // files has no row, so the loop does not reach it. Options that wait for a restart keep their
    // running value in merged, so comparing merged with the same fresh configuration would list
    // them as waiting again.
    merged.files = fresh.files;
    return merged;
}

}  // namespace backend
