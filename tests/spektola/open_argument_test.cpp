// SPDX-License-Identifier: Apache-2.0
// The file given on the command line for the desktop's "open with": taken out of the arguments
// (the base name keeps its place), and read by the command File > Open uses for its kind.
#include "acquisition/open_argument.h"

#include <gtest/gtest.h>

namespace spektola {
namespace {

struct OpenCase {
    const char* what;
    QStringList arguments;
    QStringList left;
    QString file;
};

TEST(OpenArgument, IsTakenOutOfTheCommandLine) {
    const QString p = QStringLiteral("Spektola");
    const QString f = QStringLiteral("/data/run 1.dat");
    const OpenCase cases[] = {
        {"nothing given", {p}, {p}, {}},
        {"base name only", {p, "NONE"}, {p, "NONE"}, {}},
        {"file only (the module number is asked)", {p, "--open", f}, {p}, f},
        {"file before the base name", {p, "--open", f, "NONE"}, {p, "NONE"}, f},
        {"file after the base name", {p, "Lab", "--open", f}, {p, "Lab"}, f},
        {"--open=FILE", {p, "--open=" + f}, {p}, f},
        // The desktop's %f expands to nothing when the entry starts without a file.
        {"--open without a file", {p, "--open"}, {p}, {}},
        {"the last file counts", {p, "--open", "a.dat", "--open", "b.dat"}, {p}, "b.dat"},
        // A file named like an option is still the option's value.
        {"file named --open", {p, "--open", "--open"}, {p}, "--open"},
        // The program name is never the option.
        {"program named --open", {"--open", "NONE"}, {"--open", "NONE"}, {}},
    };
    for (const OpenCase& c : cases) {
        const OpenArgument out = takeOpenArgument(c.arguments);
        EXPECT_EQ(out.arguments, c.left) << c.what;
        EXPECT_EQ(out.file, c.file) << c.what;
    }
}

TEST(OpenArgument, ChoosesTheReadCommandByKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/run.dat", "BinaryRead1"}, {"/d/RUN.DAT", "BinaryRead1"},
        {"/d/noext", "BinaryRead1"},   {"/d/run.asc", "ASCIIRead1"},
        {"/d/run.TXT", "ASCIIRead1"},  {"/d/run.spe", "Import1"},
        {"/d/run.n42", "Import1"},     {"/d/run.Chn", "Import1"},
        {"/d/run.cnf", "Import1"},     {"/d/x.spe/run.dat", "BinaryRead1"},
    };
    for (const auto& [path, command] : cases)
        EXPECT_EQ(readCommandFor(QString::fromUtf8(path)), QString::fromUtf8(command)) << path;
}

} // namespace
} // namespace spektola
