// SPDX-License-Identifier: Apache-2.0
// The command table: one row per command. A new command is one source file with its run
// function and one row here (the file is picked up by the build from this folder).
#include "cli.h"

namespace cli {

int runInfo(Context&);
int runConvert(Context&);
int runPeaks(Context&);
int runCalibrate(Context&);
int runAcquire(Context&);
int runPlot(Context&);
int runActivity(Context&);
int runEfficiency(Context&);
int runFit(Context&);
int runIdentify(Context&);

namespace {

const Command kCommands[] = {
    {"info", "format, channels, times, start, calibration and total counts of a spectrum file",
     "usage: spektola-cli info FILE [--spectrum K | --sum] [--json]\n"
     "  Shows the format, channels, live and real time in seconds, start, calibration\n"
     "  (E = A*ch^2 + B*ch + C, keV) and total counts. A file holding several spectra lists\n"
     "  them with their detector, live and real time; --spectrum K (from 1) chooses one, else\n"
     "  the first gamma spectrum is shown; --sum shows the sum of the gamma spectra that are\n"
     "  not backgrounds (refused when their calibrations or channel counts differ).\n"
     "  --json prints one object: {\"format\", \"channels\", \"live_time_s\", \"real_time_s\",\n"
     "  \"start\", \"calibration\": [A, B, C], \"entries\": [{\"id\", \"detector\", ...}],\n"
     "  \"summed\": [K, ...], \"counts\": [...]}.\n",
     runInfo},
    {"convert", "converts a spectrum file, checking the written file by reading it back",
     "usage: spektola-cli convert IN OUT [--to dat|asc|spe|n42|n42-2006|csv]\n"
     "                               [--spectrum K | --sum]\n"
     "  Writes IN (any format read, also .chn and .cnf) as OUT in the format of --to, else of\n"
     "  OUT's extension (.dat .asc .spe .n42 .xml .csv); --spectrum K or --sum as for info.\n"
     "  The written file is read back and compared with the spectrum:\n"
     "  every channel, live and real time, start and calibration within the format's\n"
     "  precision. What the format cannot hold is named; a failed comparison exits 1.\n"
     "  More than 8192 channels are combined for dat and asc; other sizes padded.\n",
     runConvert},
    {"peaks", "the peak search over the whole spectrum, each net area judged",
     "usage: spektola-cli peaks FILE [--pfd PARAMS] [--iso TABLE] [--sensitivity S]\n"
     "                          [--report | --json] [--spectrum K]\n"
     "  Runs the peak search of the programs on the spectrum (combined to 8192 channels when\n"
     "  larger) with the settings of the file's record, of the .pfd parameter file PARAMS when\n"
     "  given, and --sensitivity, over the whole spectrum: up to its last channels (unless\n"
     "  PARAMS sets High Ch) in consecutive passes, each ending at the search's limit of 99\n"
     "  peaks and the next going on where it stopped. Prints the report's header, one line per\n"
     "  peak and the passes; a peak whose net area is below 3 standard uncertainties, below 0\n"
     "  or not measured at all (a multiplet split beyond the group's counts) is marked \"not\n"
     "  significant\", \"negative\" or \"not measured\" (with the reason), and its Err column is\n"
     "  the full standard uncertainty over the net area in percent. --report prints the\n"
     "  programs' own report of one search instead (with a note when it stopped at its\n"
     "  limit). --json prints {\"search\": {settings, \"passes\"}, \"calibration\", \"fwhm\",\n"
     "  \"peaks\": [{\"centroid\", \"left\", \"right\", \"fwhm\", \"net\", \"u_net\", \"error\",\n"
     "  \"background\", \"energy_keV\", \"kind\", \"status\", \"reason\", \"nuclide\"}]} (numbers\n"
     "  that are not finite or not measured are null). The isotope table is TABLE, else mca.iso\n"
     "  of the data folder ($SPEKTOLA_DATA, else ../data beside the program, else the\n"
     "  installed shared data folder).\n",
     runPeaks},
    {"fit", "fitted peaks of the whole spectrum with uncertainties, labels and nuclides",
     "usage: spektola-cli fit FILE [--json] [--threshold S] [--eff EFF] [--spectrum K]\n"
     "  Finds the peaks of the whole spectrum with a matched filter and fits them (a\n"
     "  Gaussian with a low-energy tail and a step on a local continuum; overlapping peaks\n"
     "  together as a multiplet) by the Poisson likelihood. Where the channels' counts\n"
     "  scatter clearly more than counting gives (an ADC's channels of unequal width, on a\n"
     "  long measurement), the spread is measured and every fit weighs the counts with it\n"
     "  (a line says so). Prints the file's energy calibration (of the file's degree,\n"
     "  highest power first; corrected by the strong lines of the library when they\n"
     "  agree), the FWHM calibration sqrt(a + b E + c E^2) fitted from the strong single\n"
     "  peaks, one line per peak (energy, centroid, FWHM and net area, each with its\n"
     "  standard uncertainty from the fit, the energy's with the library lines'\n"
     "  correction's as well: its uncertainty there and the lines' scatter about it, a\n"
     "  FWHM from the calibration with the calibration's; chi2/ndf of its region, flags\n"
     "  and what the line is when not a nuclide's own), and the identified nuclides. A\n"
     "  file without an energy calibration is fitted in channels (energies are channel\n"
     "  numbers) and names nothing. A peak is reported when its net area is at least S\n"
     "  standard uncertainties (default 3, from 1 to 100). EFF is an efficiency file for\n"
     "  the expected line ratios.\n"
     "  --json prints {\"energy_calibration\", \"energy_calibrated\" (false: none in the\n"
     "  file), \"fwhm_calibration\", \"channel_spread\" (0: counting alone), \"peaks\":\n"
     "  [{\"centroid\", \"u_centroid\", \"energy_keV\", \"u_energy_keV\", \"fwhm_keV\",\n"
     "  \"u_fwhm_keV\", \"net\", \"u_net\", \"significance\", \"left\", \"right\", \"chi2_ndf\",\n"
     "  \"multiplet\", \"poor_fit\", \"area_uncertain\", \"label\"}], \"nuclides\"} (see "
     "identify).\n"
     "  A wide peak (FWHM above 2 % of its energy and 3 keV, a scintillator) is flagged\n"
     "  \"area uncertain\": the continuum under it is modelled only roughly and its net area\n"
     "  can be off by more than its u.\n",
     runFit},
    {"identify", "the nuclides of the library that the fitted peaks show, with a confidence",
     "usage: spektola-cli identify FILE [--json] [--threshold S] [--eff EFF] [--spectrum K]\n"
     "  Fits the peaks as fit does and names the nuclides of the library (gamma_lines.csv and\n"
     "  half_lives.csv of the data folder) whose strongest expected line is among them, with a\n"
     "  confidence from 0 to 1 and the lines that support or contradict each; K-40 and the\n"
     "  members of the U and Th chains are named as natural background. Lines at 511 keV,\n"
     "  escape and sum peaks and lead X-rays support no nuclide. --json prints {\"nuclides\":\n"
     "  [{\"name\", \"confidence\", \"natural\", \"origin\", \"lines\": [{\"energy_keV\",\n"
     "  \"probability\", \"peak\", \"expected_area\", \"supports\", \"contradicts\", "
     "\"note\"}]}]}.\n",
     runIdentify},
    {"calibrate", "the automatic energy calibration with its matched pairs and residuals",
     "usage: spektola-cli calibrate FILE --eng TABLE [--type 1|2 --known CH,KEV]\n"
     "                              [--sensitivity S] [--write OUT [--to FORMAT]] [--json]\n"
     "                              [--spectrum K]\n"
     "  Runs the automatic calibration against the energy table TABLE (type 2: with the known\n"
     "  peak CH at KEV) and prints the old and new coefficients, the matched pairs with their\n"
     "  residuals, their energies under the old calibration and their peaks' net areas, the\n"
     "  largest and the rms residual, and warnings when the pairs cannot check the fit (no more\n"
     "  pairs than coefficients) or sit on a weak peak or the lower-level edge. --write OUT\n"
     "  writes the spectrum with the new calibration (checked by reading it back).\n",
     runCalibrate},
    {"acquire", "programs a module, acquires for a preset time and writes the spectrum",
     "usage: spektola-cli acquire --serial SERIAL --preset SECONDS [--live|--real]\n"
     "                            [--channels N] [--lld L] [--uld U] [--zero Z]\n"
     "                            [--quiet] [--to FORMAT] OUT\n"
     "  Opens the module SERIAL, clears it, presets SECONDS of live time (default) or real\n"
     "  time with N channels (64..8192, default 4096), starts it and shows the progress:\n"
     "  percent, time left, live and elapsed time, counts per second and dead time (a bar\n"
     "  fitted to the terminal's width, or a line a second when not a terminal; --quiet for\n"
     "  none). At the preset's end, or on Ctrl-C or SIGTERM (the module is stopped), the\n"
     "  spectrum is written to OUT in the format of its extension and checked. Exit status 0\n"
     "  at the preset's end, 130 after Ctrl-C and 143 after SIGTERM (the file is written).\n"
     "  --lld L and --uld U (0..4095, default 300 and 4000) are the lower and upper level\n"
     "  discriminators on the ADC's 0..4095 scale (0.5 keV a step: the default lower level\n"
     "  cuts everything below 150 keV); --zero Z (0..4095, default 2770) moves the pulse\n"
     "  heights by (Z - 2770) / 10 steps. The file's energy calibration is the module's\n"
     "  scale for N channels: 0.5 keV a channel at 4096 (2 keV at 1024, 0.25 keV at 8192),\n"
     "  a channel at the energy of its centre (0.25 keV for channel 0 at 4096), lower by\n"
     "  0.05 keV for each unit of Z above 2770.\n",
     runAcquire},
    {"plot", "draws a spectrum into a PNG, PDF or SVG file",
     "usage: spektola-cli plot FILE OUT.png|OUT.pdf|OUT.svg [--log] [--from CH --to CH]\n"
     "                         [--spectrum K]\n"
     "  Draws the spectrum (combined to 8192 channels when larger) as steps, linear or --log,\n"
     "  over channels CH to CH (default all): a channel axis below and, when the file is\n"
     "  calibrated, an energy axis in keV above, the count axis on the left, the file's ROIs\n"
     "  shaded, and the file, title, live and real time in seconds and start time above.\n"
     "  PDF (an A4 landscape page) and SVG hold vectors and text; PNG is 2200 x 1280 pixels.\n",
     runPlot},
    {"activity", "activities in Bq with uncertainties, decision thresholds and detection limits",
     "usage: spektola-cli activity FILE (--eff EFF | --calibration CAL --certificate CERT\n"
     "                             [--order N]) [--background BG] [--date DATE]\n"
     "                             [--mass KG | --volume L] [--fitted] [--all] [--json]\n"
     "                             [--spectrum K]\n"
     "  Activities of the nuclides of the library (gamma_lines.csv, half_lives.csv of the data\n"
     "  folder) in the spectrum FILE with the efficiency file EFF: one row per nuclide and\n"
     "  line with energy, net area, efficiency, activity with u (k=1) and U (k=2), decision\n"
     "  threshold and detection limit (ISO 11929) and flags, and the nuclide's weighted mean;\n"
     "  \"< limit\" below the decision threshold. BG is a background spectrum subtracted by\n"
     "  the live-time ratio. Activities refer to DATE (YYYY-MM-DD HH:MM:SS; default: the\n"
     "  start of the measurement), per kg or L with --mass or --volume. Without --all only\n"
     "  the nuclides the spectrum shows are listed: detected, or inconsistent (their lines\n"
     "  disagree; the reason is given); --json lists every nuclide with its status.\n"
     "  In one step instead of --eff: --calibration CAL --certificate CERT fits the\n"
     "  efficiency curve of order N (1..5, default 3) on the spectrum CAL of the certified\n"
     "  source CERT as the efficiency command does (its summary as a note on stderr) and\n"
     "  uses it without writing a file. A .dat spectrum is analysed with the peak-search\n"
     "  settings and FWHM fit of its own record, as the programs do. --fitted takes the net\n"
     "  areas from the peak fit (as the fit command) where a fitted peak stands at each line,\n"
     "  with the uncertainty from the fit's covariance (flag \"fitted\"); the decision\n"
     "  threshold and detection limit stay those of the line's region.\n",
     runActivity},
    {"efficiency", "fits the efficiency curve on a spectrum of a certified source, writes it",
     "usage: spektola-cli efficiency SPECTRUM --certificate CERT -o EFF [--order N]\n"
     "                               [--detector TEXT] [--geometry TEXT] [--json]\n"
     "                               [--spectrum K]\n"
     "  The efficiency calibration of the programs' efficiency window: the lines of the\n"
     "  nuclides of the certificate CERT (CSV: nuclide,activity_Bq,reference,\n"
     "  relative_uncertainty) are measured in SPECTRUM and ln(efficiency) is fitted as a\n"
     "  polynomial of order N (1..5, default 3) in ln(E). The curve is written to EFF as the\n"
     "  window saves it (for activity --eff), with the detector and geometry texts and\n"
     "  today's date. Prints per line the energy, nuclide, net area with u, efficiency with\n"
     "  u, fit residual and \"yes\" or why it is not a point of the fit, then the fit's order,\n"
     "  points, range and chi2 per degree of freedom and its coefficients with u. --json\n"
     "  prints {\"spectrum\", \"certificate\", \"efficiency_file\", \"lines\": [{\"energy_keV\",\n"
     "  \"nuclide\", \"net\", \"u_net\", \"efficiency\", \"u_efficiency\", \"residual_percent\",\n"
     "  \"used\", \"reason\"}], \"fit\": {\"order\", \"points\", \"chi2\", "
     "\"degrees_of_freedom\",\n"
     "  \"chi2_per_dof\", \"lowest_keV\", \"highest_keV\", \"coefficients\", \"coefficient_u\",\n"
     "  \"covariance\"} or null, \"error\"}; numbers without a value are null. Without a curve\n"
     "  (too few points) nothing is written and the exit status is 1. A .dat spectrum is\n"
     "  analysed with the peak-search settings and FWHM fit of its own record.\n",
     runEfficiency},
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
