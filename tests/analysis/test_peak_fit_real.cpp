// SPDX-License-Identifier: Apache-2.0
// Fitted peaks of real HPGe spectra (tests/data/real-files, provenance in its README) against the
// published line energies of the nuclide library: each line of 1 % per decay or more of the
// nuclides present that shows at 5 u or more is found within 0.3 keV, the nuclides present are
// named, and nothing artificial that is not there.
#include "analysis/nuclide_library.h"
#include "analysis/peak_fit.h"
#include "analysis/peak_identify.h"
#include "formats/spectrum_io.h"
#include "formats/suite_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>

using namespace analysis;

namespace {

const std::string kRealFiles = REAL_FILES_DIR;

const NuclideLibrary& library() {
    static const NuclideLibraryRead r = readNuclideLibrary(ANALYSIS_TEST_DATA_DIR);
    EXPECT_TRUE(r.library) << r.error;
    static const NuclideLibrary empty;
    return r.library ? *r.library : empty;
}

struct Fitted {
    PeakFitResult fit;
    std::vector<IdentifiedNuclide> nuclides;
};

// As `spektola-cli fit` does: the file's calibration, labels, the energy correction from the
// strong clean lines, labels again, identification.
Fitted fitFile(const std::string& name) {
    Fitted out;
    const formats::ReadResult read = formats::readSpectrumFile(kRealFiles + "/" + name);
    EXPECT_TRUE(read.ok) << name << ": " << read.error;
    if (!read.ok) return out;
    const formats::SuiteSpectrum s = formats::toSuiteRecord(read.spectrum);
    EXPECT_TRUE(s.ok) << name << ": " << s.error;
    out.fit = fitPeaks(s.counts, s.channels, formats::peakFitCalibration(s));
    EXPECT_TRUE(out.fit.error.empty()) << name << ": " << out.fit.error;
    LabelOptions lo;
    lo.library = &library();
    lo.liveSeconds = s.record.liveTime * formats::timeUnitSeconds(s.record.phaTimeUnit);
    labelPeaks(out.fit, lo);
    if (recalibrateEnergy(out.fit, library()).applied) labelPeaks(out.fit, lo);
    out.nuclides = identifyNuclides(out.fit, library());
    return out;
}

const FittedPeak* peakNear(const PeakFitResult& r, double e, double tol) {
    const FittedPeak* best = nullptr;
    for (const auto& p : r.peaks)
        if (std::abs(p.energy - e) <= tol &&
            (!best || std::abs(p.energy - e) < std::abs(best->energy - e)))
            best = &p;
    return best;
}

struct Case {
    const char* file;
    std::set<std::string> present;    // artificial nuclides in the measurement
    std::set<double> tooWeak;         // lines of them under 5 u above their continuum here
    std::set<std::string> notPresent; // nuclides that must not be named
    // Lines about a FWHM below one ten times stronger: found, but their centroid rides on the
    // shape of the neighbour's low side, so they are held to 0.5 keV instead of 0.3.
    std::set<double> besideStronger;
};

TEST(PeakFitReal, LinesOfTheNuclidesPresentAreFoundAtTheirPublishedEnergies) {
    const Case cases[] = {
        // Canberra Lynx HPGe, Eu-152 surface contamination (with room background and Cs-137).
        // 1089.7 keV (1.7 %) sits about 3 u above the continuum beside 1085.8 keV.
        {"interspec_lynx_AEGIS_Eu152_surface_contamination.n42",
         {"Eu-152", "Cs-137"},
         {1089.737},
         {"Co-57", "Co-60", "Na-22"},
         {}},
        // ORTEC PopTop in a lead cave of a neutron activation laboratory: five days of background.
        // Co-60 (activated steel) and Cs-137 (fallout) are in it: both Co-60 lines at the published
        // energies with the area ratio of the efficiency, Cs-137 at 661.7 keV.
        {"gammavision_1110C_NAA_cave_background_May_2017.spe",
         {"Co-60", "Cs-137"},
         {},
         {"Na-22", "Cs-134", "Eu-152", "Co-57", "Am-241"},
         {}},
        // The same detector and cave, a kelp sample: the same Co-60, and Cs-137.
        {"maestro_poptop_Mendocino_07-10-13_Acq-10-10-13.spe",
         {"Co-60", "Cs-137"},
         {},
         {"Na-22", "Cs-134", "Eu-152", "Co-57", "Am-241"},
         {}},
        // An HPGe with a Ba-133 source at 40 cm for 17 hours, and the room background. 79.6 keV
        // (2.65 %) lies 1.4 keV below 81.0 keV (32.9 %) at a FWHM of 1.3 keV, in a region of lead
        // X-rays: found with 88 % of the area its intensity gives beside 81.0 keV and 0.15 keV
        // further from 81.0 keV than it is (the 81.0 keV peak's low side is not all tail share).
        // The straight recalibration (through lines from 276 to 2614 keV, where the detector bends
        // above 1.4 MeV) puts 81.0 keV 0.16 keV low; on a quadratic from the same detector's
        // Eu-152 spectrum (scripts/hpge-ba133-check.py) the seven lines lie 0.26-0.32 keV high
        // together and 79.6 keV 0.15 keV below that.
        {"maestro_hpge-det2_AX170825_40cm_Ba133.Spe",
         {"Ba-133"},
         {},
         {"Cs-137", "Eu-152", "Co-57", "Co-60", "Na-22", "Am-241"},
         {79.6142}},
    };
    for (const Case& c : cases) {
        const Fitted f = fitFile(c.file);
        std::set<std::string> named;
        for (const auto& n : f.nuclides) {
            named.insert(n.name);
            if (!n.natural) {
                EXPECT_TRUE(c.present.count(n.name))
                    << c.file << ": " << n.name << " named at " << n.confidence;
            }
        }
        for (const auto& n : c.present) EXPECT_TRUE(named.count(n)) << c.file << ": " << n;
        for (const auto& n : c.notPresent) EXPECT_FALSE(named.count(n)) << c.file << ": " << n;
        double worst = 0.0;
        int checked = 0;
        for (const auto& name : c.present) {
            const Nuclide* n = library().find(name);
            ASSERT_NE(n, nullptr) << name;
            for (const auto& g : n->lines) {
                if (g.probability < 0.01 || g.energyKeV < 50.0 ||
                    g.energyKeV > f.fit.energy.energy(f.fit.channels - 1) - 10)
                    continue;
                const FittedPeak* p = peakNear(f.fit, g.energyKeV, 1.0);
                std::printf("%-24.24s %-7s %9.3f keV %6.2f %%: ", c.file, name.c_str(), g.energyKeV,
                            100 * g.probability);
                if (!p) {
                    std::printf("not found\n");
                    EXPECT_TRUE(c.tooWeak.count(g.energyKeV))
                        << c.file << ": " << name << " " << g.energyKeV << " keV not found";
                    continue;
                }
                std::printf("%9.3f keV (%+.3f, u %.3f), %.1f u\n", p->energy,
                            p->energy - g.energyKeV, p->energyUnc, p->significance);
                if (p->significance < 5.0) continue;
                ++checked;
                worst = std::max(worst, std::abs(p->energy - g.energyKeV));
                EXPECT_NEAR(p->energy, g.energyKeV, c.besideStronger.count(g.energyKeV) ? 0.5 : 0.3)
                    << c.file << ": " << name;
                // The energy's u holds the calibration's: the published energy within 3 u (the
                // fit's u alone put 81.0 keV 150 u off on the Ba-133 spectrum).
                EXPECT_LT(std::abs(p->energy - g.energyKeV), 3 * p->energyUnc)
                    << c.file << ": " << name << " " << g.energyKeV;
            }
        }
        std::printf("%s: %d lines checked, largest deviation %.3f keV\n", c.file, checked, worst);
    }
}

// Scintillators: a wide peak's u holds the spread of the continuum models, and a peak is listed
// only when its area stands 3 u with that u (these files listed peaks at 0.8 to 2.9 u). No
// nuclide named from them that cannot be there: Co-57 (half-life 272 days) in trinitite of 1945,
// Eu-152 or Co-57 in a Cs-137 source's spectrum (from bumps of a poorly fitted region of X-rays
// and backscatter).
TEST(PeakFitReal, ScintillatorPeaksAreSignificantWithTheirWholeUncertainty) {
    const struct {
        const char* file;
        const char* present;
        std::set<std::string> notPresent;
    } cases[] = {
        {"rase_generic-nai_VABCD_M001_Cs137.n42", "Cs-137", {"Eu-152", "Co-57"}},
        {"radiacode_trinitite.xml", "", {"Co-57"}},
        {"kromek-d3s_SGM102432.spe", "", {}},
        {"interspec_identifinder-ng_NaI_I131_Phantom_with_info.n42", "I-131", {}},
        // RadiaCode 102 (CsI), whose channels scatter 6-8 % beyond counting statistics (the
        // ADC's channel widths): an Am-241 source (its 59.5 keV line was labelled a lead X-ray),
        // Co-60 at 300 s and a thorium source over two days, where Tl-208 (583 and 2614 keV)
        // went unnamed before (three peaks found, the widths uncalibrated).
        {"radiacode_data_am241.xml", "Am-241", {}},
        {"radiacode_deadtime_Co60_a.xml", "Co-60", {}},
        {"radiacode_th232_plus_background.xml", "Tl-208", {}},
    };
    for (const auto& c : cases) {
        const Fitted f = fitFile(c.file);
        ASSERT_FALSE(f.fit.peaks.empty()) << c.file;
        for (const auto& p : f.fit.peaks)
            EXPECT_GE(p.area, 3.0 * p.areaUnc) << c.file << ": " << p.energy << " keV";
        std::set<std::string> named;
        for (const auto& n : f.nuclides) named.insert(n.name);
        if (*c.present) {
            EXPECT_TRUE(named.count(c.present)) << c.file;
        }
        for (const auto& n : c.notPresent) EXPECT_FALSE(named.count(n)) << c.file << ": " << n;
    }
}

// Below a stronger line's Compton edge the single-scattered photons give a continuum that bends
// (rising to the edge); the regions of wide peaks there hold its shape. With a straight continuum
// the region of Cs-137's backscatter on the rase NaI spectrum stood at chi-square 15 per degree of
// freedom with two bumps at 117 and 129 keV fitted as peaks, and the region of I-131's 284 and 364
// keV lines on the identiFINDER spectrum at 33.
TEST(PeakFitReal, RegionsBelowAStrongerLinesComptonEdgeFollowTheCounts) {
    const struct {
        const char* file;
        double peakKeV, maxChi2PerNdf;
        double bumpsKeV; // no peak of the region within 10 keV of it (0: none looked for)
    } cases[] = {
        {"rase_generic-nai_VABCD_M001_Cs137.n42", 188.0, 2.0, 123.0},
        {"interspec_identifinder-ng_NaI_I131_Phantom_with_info.n42", 364.0, 20.0, 0.0},
    };
    for (const auto& c : cases) {
        const Fitted f = fitFile(c.file);
        const FittedPeak* p = peakNear(f.fit, c.peakKeV, 5.0);
        ASSERT_NE(p, nullptr) << c.file;
        const FitRegion& g = f.fit.regions[p->region];
        EXPECT_FALSE(g.scatter.empty()) << c.file;
        EXPECT_LT(g.chi2PerNdf(), c.maxChi2PerNdf) << c.file;
        for (int k : g.peaks)
            EXPECT_FALSE(c.bumpsKeV > 0 && std::abs(f.fit.peaks[k].energy - c.bumpsKeV) < 10.0)
                << c.file << ": " << f.fit.peaks[k].energy << " keV";
    }
}

// A file's calibration of a higher degree than the suite's record holds: the identiFINDER keeps
// E = -0.21 + 2.9746089 ch with eleven deviation pairs, which the record's quadratic misses by up
// to 6 keV. The peaks come out where the file's own calibration puts their centroids, worked out
// here from the file's values (the reader keeps the pairs as a degree-4 curve within 2.65 keV of
// them; on the record's quadratic Cs-137 was 2.6 keV and K-40 1.8 keV off).
TEST(PeakFitReal, PeaksTakeTheFilesOwnCalibration) {
    const Fitted f = fitFile("interspec_identifinder-ng_NaI_I131_Phantom_with_info.n42");
    const double at[] = {32, 60, 81, 122, 239, 356, 661, 834, 1332, 1836, 2614};
    const double dev[] = {-1, -2.5, -2, 1, 0, 2, 5, 8, 15, 16, 0};
    auto fileEnergy = [&](double ch) {
        const double e = -0.209999993 + 2.9746089 * ch;
        std::size_t k = 1;
        while (k + 1 < std::size(at) && at[k] < e) ++k;
        const double t = std::clamp((e - at[k - 1]) / (at[k] - at[k - 1]), 0.0, 1.0);
        return e + dev[k - 1] + t * (dev[k] - dev[k - 1]);
    };
    for (double line : {661.657, 1460.822}) {
        const FittedPeak* p = peakNear(f.fit, line, 15.0);
        ASSERT_NE(p, nullptr) << line;
        EXPECT_NEAR(p->energy, fileEnergy(p->centroid), 0.5) << line;
    }
}

} // namespace
