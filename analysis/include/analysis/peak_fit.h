// SPDX-License-Identifier: Apache-2.0
// Fitted peaks over a whole spectrum, beside the peak search of the windows:
// - candidates from a matched filter (the negative second derivative of a Gaussian as wide as
//   the peaks at that channel) whose response passes a threshold in standard deviations of the
//   counts, over every channel, without a peak limit;
// - a fit per region: each peak a Gaussian with a low-energy tail (an exponential convolved with
//   the Gaussian) and a step under it (the counts scattered in front of the detector), on a
//   straight or quadratic continuum; peaks whose regions overlap are fitted together as one
//   multiplet. The fit maximises the Poisson likelihood (Levenberg-Marquardt on the Fisher
//   information, exact for low counts too); the uncertainties come from the inverse of the
//   Fisher matrix at the optimum, chi-square per degree of freedom is Pearson's;
// - the FWHM calibration FWHM(E) = sqrt(a + b E + c E²) from the strong single peaks; the other
//   peaks are fitted with their width fixed to it, so a weak peak or a close doublet keeps the
//   detector's shape;
// - a peak is kept only when its net area is at least `reportSigma` standard uncertainties.
//
// Channels are the spectrum's: channel c holds counts of energies around E(c) where E is the
// spectrum's energy polynomial. Channels 0 and 1 (the times in the suite's files) are not fitted.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/energy_calibration.h"

namespace analysis {

struct PeakFitOptions {
    double candidateSigma = 1.5; // matched-filter response of a candidate, in std. deviations
    double reportSigma = 3.0;    // net area / u(net area) of a reported peak
    double strongSigma = 30.0;   // a peak this significant fits its own width, tail and step
    double multipletFwhm = 3.0;  // region half-width in FWHM; overlapping regions fit together
    double tailReachFwhm = 1.0;  // the low side of a region reaches this much further
    int firstChannel = 2;        // channels 0 and 1 hold the times in the suite's files
    int lastChannel = -1;        // -1: the last channel of the spectrum
    bool tail = true;            // fit a low-energy tail on strong peaks
    bool step = true;            // fit a step under strong peaks
    bool comptonEdges = true;    // wide peaks: a smeared drop at their Compton edges in a region
    // Lines (keV) whose Compton edges a region of wide peaks holds wherever they fall in it, the
    // region's own lines or not (fitPeaks adds the spectrum's strong wide lines): without it the
    // smeared edge of a strong line comes out as a broad peak of a neighbouring region.
    std::vector<double> edgeLinesKeV;
    // The tail share of a multiplet of narrow peaks (a semiconductor's), held instead of fitted;
    // below 0 fitted per region. fitPeaks sets it to the median share of the strong single
    // peaks it calibrates the widths with (two at least): a free share in a multiplet is set
    // by its strongest peak and takes in a weaker line just below it.
    double multipletTailShare = -1.0;
    double fallbackFwhmChannels = 5.0; // FWHM when no strong single peak calibrates it
    // Narrow peaks (a semiconductor's: the FWHM calibration under 2 % of the energy in the middle
    // of the spectrum) sit on a continuum that stays smooth over many FWHM: candidates from this
    // matched-filter response there, which finds weak lines near the reporting threshold (the
    // fits decide what is reported). Wide peaks keep `candidateSigma`.
    double narrowCandidateSigma = 1.0;
    // The spread of the channels' counts beyond counting statistics, relative to the counts (a
    // channel expecting f counts varies by f + (spread f)²: an ADC whose channels differ in
    // width). Below 0: measured on the spectrum, 0 where it is not clearly there.
    double channelSpread = -1.0;
};

struct FittedPeak {
    double centroid = 0.0, centroidUnc = 0.0; // channels
    double energy = 0.0, energyUnc = 0.0;     // keV
    double fwhm = 0.0, fwhmUnc = 0.0;         // keV; u 0 where not known
    double area = 0.0, areaUnc = 0.0;         // net counts (Gaussian and tail) and u
    double sigmaCh = 0.0;                     // Gaussian sigma, channels
    double significance = 0.0;                // area / u
    int region = -1;                          // index into PeakFitResult::regions
    bool fwhmFitted = false; // the fit's own width; false: fixed to the FWHM calibration
    bool multiplet = false;  // fitted together with another peak
    bool poorFit = false;    // its region's fit is poor (chi-square too large for its ndf)
    // A wide peak (FWHM above 2 % of its energy and 3 keV, a scintillator): the continuum under it
    // (Compton edges and the scattered counts between edge and peak) is modelled only roughly. Its
    // net area is the mean of fits over several region widths and continuum orders (weighted by
    // their statistical variances), and areaUnc holds the counting statistics of that mean (the
    // fits share the counts) and the fits' spread beyond them.
    bool areaUncertain = false;
    std::string label; // what the line is besides a nuclide's own (annihilation, ...)
};

struct FitRegion {
    int left = 0, right = 0;       // channels, inclusive
    double x0 = 0.0;               // origin of the continuum polynomial
    std::vector<double> continuum; // counts/channel: c0 + c1 (x - x0) + c2 (x - x0)²
    // Compton edges in the continuum (wide peaks): {channel, sigma (channels), drop, slope},
    // adding drop * Phi(-z) + slope * (z Phi(-z) - phi(z)) counts per channel, z = (x - channel) /
    // sigma, Phi and phi the standard normal distribution and density: the counts drop across the
    // edge, and below it they slope by `slope` per sigma more than above.
    std::vector<std::array<double, 4>> edges;
    // The single-scatter continuum of stronger lines whose Compton edges lie above the region
    // (wide peaks): counts per channel from `left`, linear between channels; empty when none.
    std::vector<double> scatter;
    double tailFraction = 0.0; // share of each peak's area in its tail
    double tailSlope = 1.5;    // tail length in Gaussian sigmas
    double stepRatio = 0.0;    // step height per channel / area
    double chi2 = 0.0;
    int ndf = 0;
    bool poorFit = false;
    std::vector<int> peaks; // indices into PeakFitResult::peaks
    // Covariance of the net areas of the region's peaks (in the order of `peaks`), row-major.
    std::vector<double> areaCovariance;
    double chi2PerNdf() const { return ndf > 0 ? chi2 / ndf : 0.0; }
};

struct FwhmCalibration {
    double a = 0.0, b = 0.0, c = 0.0; // FWHM(keV) = sqrt(a + b E + c E²)
    // Covariance of a, b, c (row-major, keV^4 E^(i+j)): from the points' own uncertainties,
    // scaled up by their scatter about the curve when that is larger.
    std::array<double, 9> cov{};
    int points = 0; // strong single peaks fitted
    bool fitted = false;
    double at(double eKeV) const;
    // Standard uncertainty of FWHM(E) over FWHM(E).
    double relativeUncertainty(double eKeV) const;
};

struct PeakFitResult {
    std::vector<FittedPeak> peaks; // by centroid
    std::vector<FitRegion> regions;
    FwhmCalibration fwhm;
    // The lines whose Compton edges the regions of wide peaks hold (PeakFitOptions::edgeLinesKeV
    // and the strong wide lines found); a refit of a region holds them too.
    std::vector<double> edgeLinesKeV;
    // The tail share the multiplets of narrow peaks held (PeakFitOptions::multipletTailShare);
    // a refit of a region holds it too.
    double multipletTailShare = -1.0;
    // The relative spread of the channels' counts beyond counting statistics that every fit
    // weighed the counts with (PeakFitOptions::channelSpread; 0: counting statistics alone); a
    // refit of a region takes it too.
    double channelSpread = 0.0;
    // The spectrum's energy polynomial the energies were computed with, increasing over the
    // fitted channels (E = ch until a fit sets it).
    mca::EnergyCalibration energy = mca::EnergyCalibration::quadratic(0.0, 1.0, 0.0);
    int channels = 0;
    std::string error; // empty on success

    // The fitted counts of a region at channel `ch` (continuum, steps, peaks), and the continuum
    // with the steps alone.
    double model(int region, double ch) const;
    double background(int region, double ch) const;
};

// Fits the peaks of `counts` (the first `channels` of them) with the energy calibration of the
// spectrum (a quadratic at most). Never throws; a spectrum without counts gives no peaks.
PeakFitResult fitPeaks(std::span<const int32_t> counts, int channels,
                       const mca::EnergyCalibration& energy, const PeakFitOptions& options = {});

// Fits region `region` again over left..right with its peaks (as after the user moved its
// bounds); the peaks' results are replaced. Returns false when the bounds are not usable.
bool refitRegion(std::span<const int32_t> counts, PeakFitResult& result, int region, int left,
                 int right, const PeakFitOptions& options = {});

} // namespace analysis
