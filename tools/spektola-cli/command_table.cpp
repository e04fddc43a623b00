// The command table: one row per command. A new command is one source file with its run
// function and one row here (the file is picked up by the build from this folder).
#include "cli.h"

namespace cli {

int runInfo(Context&);
int runConvert(Context&);

namespace {

const Command kCommands[] = {
    {"info", "format, channels, times, start, calibration and total counts of a spectrum file",
     "usage: spektola-cli info FILE [--spectrum K] [--json]\n"
     "  Shows the format, channels, live and real time in seconds, start, calibration\n"
     "  (E = A*ch^2 + B*ch + C, keV) and total counts. A file holding several spectra lists\n"
     "  them; --spectrum K (from 1) chooses one, else the first gamma spectrum is shown.\n"
     "  --json prints one object: {\"format\", \"channels\", \"live_time_s\", \"real_time_s\",\n"
     "  \"start\", \"calibration\": [A, B, C], \"counts\": [...]}.\n",
     runInfo},
    {"convert", "converts a spectrum file, checking the written file by reading it back",
     "usage: spektola-cli convert IN OUT [--to dat|asc|spe|n42|n42-2006|csv] [--spectrum K]\n"
     "  Writes IN as OUT in the format of --to, else of OUT's extension (.dat .asc .spe\n"
     "  .n42 .xml .csv). The written file is read back and compared with the spectrum:\n"
     "  every channel, live and real time, start and calibration within the format's\n"
     "  precision. What the format cannot hold is named; a failed comparison exits 1.\n"
     "  More than 8192 channels are combined for dat and asc; other sizes padded.\n",
     runConvert},
};

} // namespace

std::span<const Command> commandTable() {
    return kCommands;
}

const Command* findCommand(std::string_view name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

} // namespace cli
