// SPDX-License-Identifier: Apache-2.0
// Activities in becquerel from a spectrum: the regions of the library's lines, the efficiency
// calibration from a certified source, activities per line and per nuclide with their combined
// standard uncertainties, ISO 11929 decision thresholds and detection limits, and the report.
//
// A line's region is 2.5 FWHM wide (FWHM from the spectrum's FWHM fit), centred on the peak the
// peak search found within one FWHM of the line, else on the line's energy. The continuum under
// it is a straight line between two side windows of about half the region's width each, placed
// as close to the region as they can be while clear of every library line and every peak the
// search found (regionAreaBetween in detection_limit.h); with a clear window on one side only the
// continuum is flat at its level, and where none is in reach the line is disturbed. Lines of one
// nuclide whose regions would overlap are taken as one group (their emission probabilities add,
// each weighted by the efficiency at its energy); lines of two nuclides that both show in the
// spectrum and whose regions overlap are flagged as interfering, and a 511 keV line is annihilation
// radiation before it is a nuclide's.
//
// A nuclide is detected on its own lines only: the lines that are neither disturbed (by another
// nuclide, annihilation or an unclear continuum) nor outside the measurable channels. Their mean
// must pass its decision threshold and the lines must agree (within 3 u of the mean); lines that
// disagree make the nuclide "inconsistent", never a plain activity. Disturbed lines give a value
// only when the nuclide has no other, and never a detection.
//
// Decay: a nuclide of decay constant λ measured for real time t_r from t_start, with activity
// A at the reference date t_ref, gives on average A · exp(-λ (t_start - t_ref)) ·
// (1 - exp(-λ t_r)) / (λ t_r) during the measurement. Counting covers the live time t_l.
//   efficiency point:  ε = N / (t_l · A_ref · D · P)
//   activity:          A_ref = N / (t_l · D · Σ P_i ε(E_i))
// with D the decay factor above. Uncertainties (k = 1) combine the net area, the efficiency
// (from the fit covariance, with the correlation between the lines of one nuclide and the
// certificate's uncertainty shared by all points of the calibration), the emission
// probabilities and the half-life.
#pragma once

#include "analysis/detection_limit.h"
#include "analysis/efficiency.h"
#include "analysis/nuclide_library.h"
#include "common/date_time.h"
#include "common/spectrum.h"
#include "common/status_record.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace analysis {

// A spectrum as the activity analysis reads it: the suite's one spectrum type (counts, live and
// real time, start, energy calibration of at most the second degree) with the two things of the
// slot's record the analysis takes beside it.
struct AnalysisSpectrum {
    mca::Spectrum spectrum;
    double fwhmA = 0.0, fwhmB = 0.0; // the record's FWHM fit, FWHM(keV) = A √E + B
    mca::PeakSearchSettings peakSearch{};
};

// Seconds of a PHA time unit 0..7 (1 µs .. 10 s); 0 for EXT and unknown units.
double timeUnitSeconds(int index);

struct AnalysisSpectrumRead {
    std::optional<AnalysisSpectrum> spectrum;
    std::string error;
};
// From a slot's record and counts: needs a PHA spectrum with a live time in seconds (not the
// EXT unit), an increasing energy calibration and a start date. Channels 0 and 1 (the times in
// the suite's files) and negative counts count as 0; the real time is at least the live time.
AnalysisSpectrumRead analysisSpectrum(const mca::McaStatus& record,
                                      std::span<const int32_t> counts);

// Flags of a line (bits).
enum LineFlag : unsigned {
    kFlagNoPeak = 1u << 0,         // the peak search found no peak at the line
    kFlagGroup = 1u << 1,          // several lines of the nuclide in one region
    kFlagInterference = 1u << 2,   // a line of another nuclide in the spectrum overlaps
    kFlagExtrapolated = 1u << 3,   // outside the efficiency calibration's energy range
    kFlagInconsistent = 1u << 4,   // differs from the nuclide's mean by more than 3 σ
    kFlagBelowThreshold = 1u << 5, // net area below the decision threshold: "< limit"
    kFlagNoLimit = 1u << 6,        // the detection limit does not exist (uncertainty too large)
    kFlagOutside = 1u << 7,        // the region lies outside the spectrum
    kFlagAnnihilation = 1u << 8,   // at 511 keV: annihilation radiation first
    kFlagContinuum = 1u << 9,      // no clear continuum window on either side
    kFlagCut = 1u << 10,           // below the lower level or above the upper level
    kFlagOneSided = 1u << 11,      // the continuum from one side only (flat)
    kFlagFitted = 1u << 12,        // net area from the peak fit
};
// Flags that make a line disturbed, and those that leave it unmeasured.
inline constexpr unsigned kFlagsDisturbed = kFlagInterference | kFlagAnnihilation | kFlagContinuum;
inline constexpr unsigned kFlagsUnmeasured = kFlagOutside | kFlagCut;
std::string flagText(unsigned flags); // short words, comma-separated

struct LineResult {
    std::string nuclide;
    std::vector<GammaEmission> members; // one, or the lines of a group
    double energyKeV = 0.0;             // emission-weighted energy of the members
    double probability = 0.0;           // Σ P
    double probabilityUnc = 0.0;
    double centreKeV = 0.0;  // centre of the region
    RegionArea area;         // after background subtraction
    double efficiency = 0.0; // Σ P_i ε(E_i) / Σ P_i
    double efficiencyUnc = 0.0;
    double activity = 0.0;    // Bq at the reference date (per kg or L with a sample amount)
    double activityUnc = 0.0; // k = 1
    DetectionLimits limits;   // in the activity's unit
    unsigned flags = 0;
    bool usedInMean = false;
    std::string disturbedBy; // nuclides whose lines overlap, or "annihilation"
};

// What the report says of a nuclide.
enum class NuclideVerdict {
    Detected,       // its own lines agree and their mean passes the decision threshold
    BelowThreshold, // "< detection limit"
    Inconsistent,   // its lines disagree: no activity is reported as such
    Disturbed,      // every line it has in the spectrum is disturbed: not determinable
    NotMeasurable,  // no line inside the measurable channels: no limit either
};
const char* verdictText(NuclideVerdict v); // "detected", "below threshold", ...

struct NuclideResult {
    std::string name;
    double activity = 0.0; // uncertainty-weighted mean of the lines used
    double activityUnc = 0.0;
    bool detected = false;  // verdict Detected
    DetectionLimits limits; // of the mean of the lines used
    bool inconsistent = false;
    NuclideVerdict verdict = NuclideVerdict::NotMeasurable;
    std::string reason; // why the verdict is not Detected, for the operator
    std::vector<LineResult> lines;

    // Detected or inconsistent: the spectrum shows the nuclide and the operator must see it.
    bool shows() const {
        return verdict == NuclideVerdict::Detected || verdict == NuclideVerdict::Inconsistent;
    }
};

struct ActivityOptions {
    std::optional<mca::LocalDateTime> reference;  // nothing: the measurement's start
    double massKg = 0.0;                          // > 0: Bq/kg
    double volumeL = 0.0;                         // > 0 (and no mass): Bq/L
    const AnalysisSpectrum* background = nullptr; // subtracted, scaled by live time
    std::vector<std::string> nuclides;            // empty: every nuclide of the library
    double kAlpha = kQuantile95;
    double kBeta = kQuantile95;
    // Net areas from the peak fit (peak_fit.h) where a fitted peak stands at every line of a
    // region: their sum with the variance from the fit's covariance. The region's own measure
    // stays where no fitted peak is there, with a background spectrum, and for the decision
    // threshold and detection limit (the variance at net area 0).
    bool fittedAreas = false;
};

struct ActivityReport {
    std::string error; // empty on success
    std::string unit;  // "Bq", "Bq/kg" or "Bq/L"
    mca::LocalDateTime start;
    mca::LocalDateTime reference;
    double liveS = 0.0, realS = 0.0;
    double backgroundLiveS = 0.0; // 0: no background subtracted
    double massKg = 0.0, volumeL = 0.0;
    std::string detector, geometry;
    double fwhmA = 0.0, fwhmB = 0.0; // the FWHM fit the regions took, and where it came from
    std::string fwhmSource;
    std::vector<NuclideResult> nuclides;

    const NuclideResult* find(std::string_view name) const;
};

// A spectrum without a start, a live time or an energy calibration of at most the second degree
// gives report.error (calibrateEfficiency: error) and nothing else.
ActivityReport analyseActivity(const AnalysisSpectrum& spectrum, const EfficiencyCurve& efficiency,
                               const NuclideLibrary& library, const ActivityOptions& options);

// The report as text: a header, then one row per nuclide and line with energy, net area ± u,
// efficiency ± u, activity ± u (k = 1) and ± U (k = 2), decision threshold, detection limit and
// flags; lines end with "\n", columns separated by tabs.
std::string activityReportText(const ActivityReport& report, const std::string& spectrumName,
                               const std::string& efficiencyName);
std::string activityReportJson(const ActivityReport& report, const std::string& spectrumName,
                               const std::string& efficiencyName);

// ---- Efficiency calibration from a spectrum of a certified source ----

struct CalibrationLine {
    LineResult line; // region, net area and flags; efficiency = the point's value
    double certifiedBq = 0.0;
    double decayFactor = 0.0; // D
    bool used = false;        // a point of the fit
    std::string reason;       // why not used
};

struct EfficiencyCalibration {
    std::vector<CalibrationLine> lines;
    EfficiencyFit fit;
    std::string error; // empty when fit.curve holds the curve
};
// Points of every certified line that the peak search found alone in its region and inside the
// spectrum, then the fit of `order`. The curve takes detector, geometry and the date from the
// arguments.
EfficiencyCalibration calibrateEfficiency(const AnalysisSpectrum& spectrum,
                                          const std::vector<CertifiedActivity>& certificate,
                                          const NuclideLibrary& library, int order,
                                          const std::string& detector, const std::string& geometry,
                                          const mca::LocalDateTime& date);

// Decay factor D (above) and its relative standard uncertainty from the half-life's.
struct DecayFactor {
    double value = 1.0;
    double relativeUnc = 0.0;
};
DecayFactor decayFactor(const Nuclide& nuclide, double secondsFromReference, double realS);

// ε = N / (t_l · A_ref · D · P) and its standard uncertainty from u²(N), the certificate's
// relative uncertainty, u(P) and D's relative uncertainty.
struct ValueUnc {
    double value = 0.0;
    double uncertainty = 0.0;
};
ValueUnc efficiencyFromNet(double net, double varianceNet, double liveS, double certifiedBq,
                           double certifiedRelUnc, const DecayFactor& decay, double probability,
                           double probabilityUnc);

// A = N / (t_l · D · ΣPε · amount) with u²(A) = w² u²(N) + A² (relResponse² + u_rel²(D)),
// w = 1 / (t_l · D · ΣPε · amount); the limits from u²(N) at N = 0 (ISO 11929).
struct ActivityValue {
    double activity = 0.0;
    double uncertainty = 0.0;
    double perCount = 0.0;            // w
    double relativeSystematic2 = 0.0; // relResponse² + u_rel²(D)
    DetectionLimits limits;
};
ActivityValue activityFromNet(const RegionArea& area, double liveS, const DecayFactor& decay,
                              double response, double relResponse2, double amount, double kAlpha,
                              double kBeta);

} // namespace analysis
