// SPDX-License-Identifier: Apache-2.0
// spektola-cli COMMAND [ARGS]: see cli.h for the conventions and command_table.cpp for the list.
#include "cli.h"

#include "common/program_info.h"

#include <clocale>
#include <exception>
#include <filesystem>
#include <iostream>

namespace {

void printCommands(std::ostream& out) {
    out << "usage: spektola-cli COMMAND [ARGS]  (spektola-cli COMMAND --help for its usage)\n"
           "commands:\n";
    for (const cli::Command& c : cli::commandTable()) {
        std::string name = c.name;
        name.resize(std::max<std::size_t>(name.size() + 2, 12), ' ');
        out << "  " << name << c.summary << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        printCommands(std::cerr);
        return cli::kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--version" && mca::answeredHelpOrVersion(argc, argv, "spektola-cli", ""))
        return cli::kExitOk;
    if (name == "--help" || name == "-h" || name == "help") {
        printCommands(std::cout);
        return cli::kExitOk;
    }
    const cli::Command* command = cli::findCommand(name);
    if (!command) {
        std::cerr << "spektola-cli: unknown command \"" << name << "\"\n";
        printCommands(std::cerr);
        return cli::kExitUsage;
    }
    // The program's own file, as the kernel knows it: argv[0] is only what was typed (a bare
    // name when found through PATH), so the data beside the program would be looked for in the
    // current folder.
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || self.empty()) self = argv[0];
    cli::Context ctx{*command, {}, std::cout, std::cerr, self};
    for (int i = 2; i < argc; ++i) ctx.args.emplace_back(argv[i]);
    for (const std::string& a : ctx.args)
        if (a == "--help" || a == "-h") {
            std::cout << command->usage;
            return cli::kExitOk;
        }
    try {
        return command->run(ctx);
    } catch (const cli::UsageError& e) {
        std::cerr << "spektola-cli " << command->name << ": " << cli::terminalText(e.what()) << "\n"
                  << command->usage;
        return cli::kExitUsage;
    } catch (const cli::Failure& e) {
        std::cerr << "spektola-cli " << command->name << ": " << cli::terminalText(e.what())
                  << "\n";
        return cli::kExitFailed;
    } catch (const std::exception& e) {
        std::cerr << "spektola-cli " << command->name << ": " << cli::terminalText(e.what())
                  << "\n";
        return cli::kExitFailed;
    }
}
