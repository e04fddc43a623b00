// SPDX-License-Identifier: Apache-2.0
// spektola-cli: commands for scripts, on the suite's libraries.
//
// Every command is one row of the command table (command_table.cpp): its name, a one-line
// summary, its usage text and the function that runs it. A command lives in its own source file
// (cmd_<name>.cpp) and reads its arguments through ArgParser. Conventions: --help prints the
// usage on stdout (exit 0); a usage error prints the reason and the usage on stderr (exit 2); a
// failed operation prints "spektola-cli <command>: <file>: <reason>" on stderr (exit 1); nothing
// ever prompts.
#pragma once

#include "common/text_fields.h"
#include "formats/spectrum_io.h"

#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Context;
using RunFunction = int (*)(Context&);

struct Command {
    const char* name;
    const char* summary; // one line for the command list
    const char* usage;   // the full --help text
    RunFunction run;
};

std::span<const Command> commandTable();
const Command* findCommand(std::string_view name);

// Thrown by argument parsing; main prints it with the command's usage and exits 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown where an operation fails; main prints it and exits 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options of one command: "--name" flags and "--name VALUE" options, then positional arguments.
class ArgParser {
public:
    // `flags` take no value, `options` take one.
    ArgParser(std::span<const std::string> args, std::vector<std::string> flags,
              std::vector<std::string> options);
    bool flag(const std::string& name) const { return flags_.count(name) > 0; }
    std::optional<std::string> option(const std::string& name) const;
    // The positional arguments; UsageError unless there are `min`..`max` of them.
    const std::vector<std::string>& positional(std::size_t min, std::size_t max) const;
    // Number options: UsageError when present but not a number in [lo, hi].
    std::optional<double> number(const std::string& name, double lo, double hi) const;
    std::optional<long long> integer(const std::string& name, long long lo, long long hi) const;

private:
    std::map<std::string, int> flags_;
    std::map<std::string, std::string> options_;
    std::vector<std::string> positional_;
};

struct Context {
    const Command& command;
    std::vector<std::string> args; // after the command name
    std::ostream& out;
    std::ostream& err;
    std::string programPath; // the program's own file (not argv[0]), for the default tables
};

// Reads a spectrum file; Failure naming the file and the reason. Notes of the reader go to err.
formats::ReadResult loadSpectrum(Context& ctx, const std::string& path, std::size_t spectrum = 0);
// The spectrum that --spectrum K or --sum (the sum of the file's spectra) names; UsageError when
// both are given. Failure as loadSpectrum.
formats::ReadResult loadSpectrum(Context& ctx, const std::string& path, const ArgParser& args);
// --spectrum K (1-based), 0 when absent.
std::size_t spectrumOption(const ArgParser& args);
// The output format: --to NAME, else OUT's extension; UsageError when neither gives one.
formats::Format outputFormat(const ArgParser& args, const std::string& out);
// Writes with the checked round trip and prints its summary on out; Failure when it fails.
void exportChecked(Context& ctx, const formats::Spectrum& s, const std::string& path,
                   formats::Format format);
// Text from a file for a terminal: control characters (C0, DEL and the C1 range of UTF-8) and
// bytes that are not UTF-8 are shown as \xNN (a backslash as \\), so a file cannot move the
// cursor, change colours or retitle the terminal.
std::string terminalText(std::string_view text);
// Prints "note: ..." lines on err (escaped with terminalText).
void printNotes(Context& ctx, const std::vector<std::string>& notes);
// Folder of the default tables and the nuclide library: $SPEKTOLA_DATA, else ../data beside the
// program (a build tree), else the shared data folder of an installed tree.
std::string dataFolder(const Context& ctx);
using mca::jsonNumber;
using mca::jsonString;
// A calibration's coefficients as a JSON array, highest power first, at least A, B, C.
std::string jsonCoefficients(const formats::Calibration& calibration);

} // namespace cli
