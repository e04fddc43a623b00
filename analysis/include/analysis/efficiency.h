// SPDX-License-Identifier: Apache-2.0
// Full-energy-peak efficiency: the certificate of a calibration source, the efficiency curve
// ln ε = Σ a_i (ln E)^i (E in keV, i = 0..order) fitted by weighted least squares with the
// covariance of its coefficients, and the efficiency file that keeps it for reuse.
//
// Certificate file (CSV, "#" starts a comment line, an optional header line):
//   nuclide,activity_Bq,reference,relative_uncertainty
//   Cs-137,37000,2024-01-15 12:00:00,0.015
// The relative uncertainty is the standard uncertainty over the activity (0.015 = 1.5 %).
//
// Efficiency file (CSV): header lines of key and values, then the calibration points:
//   detector,<text>
//   geometry,<text>
//   date,<YYYY-MM-DD HH:MM:SS>
//   order,<1..5>
//   coefficients,a0,...,a_order
//   covariance,<row 0>          (order + 1 lines of order + 1 values: cov(a_i, a_j))
//   range_keV,<lowest>,<highest>
//   fwhm_keV,<A>,<B>            (optional: FWHM = A √E + B keV of the calibration spectrum)
//   energy_keV,efficiency,uncertainty,nuclide
//   661.657,0.0123,0.0002,Cs-137
#pragma once

#include "common/date_time.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// Dates are civil local date and time as the spectrum records store them; differences are
// taken on that calendar (no time zone, no leap seconds).
double secondsSinceEpoch(const mca::LocalDateTime& t);
// "YYYY-MM-DD HH:MM[:SS]" (or with "T" or "/" as the records' texts write it); nothing for a
// text that is not a valid date and time.
std::optional<mca::LocalDateTime> parseDateTime(std::string_view text);
std::string formatDateTime(const mca::LocalDateTime& t); // "YYYY-MM-DD HH:MM:SS"

struct CertifiedActivity {
    std::string nuclide;
    double activityBq = 0.0;
    mca::LocalDateTime reference;
    double relativeUncertainty = 0.0;
};

struct CertificateRead {
    std::vector<CertifiedActivity> entries; // at least one when error is empty
    std::string error;                      // "line N: reason"
};
CertificateRead parseCertificate(std::string_view text);
CertificateRead readCertificate(const std::string& path);
std::string certificateText(const std::vector<CertifiedActivity>& entries);

struct EfficiencyPoint {
    double energyKeV = 0.0;
    double efficiency = 0.0;
    double uncertainty = 0.0; // standard uncertainty of the efficiency, all parts
    std::string nuclide;
    // The part of u(ε)/ε that the point shares with every other point of the calibration (one
    // certified source): the certificate's relative uncertainty, included in `uncertainty`.
    double certificateRelUnc = 0.0;
};

inline constexpr int kMinEfficiencyOrder = 1;
inline constexpr int kMaxEfficiencyOrder = 5;
inline constexpr int kDefaultEfficiencyOrder = 3;

struct EfficiencyCurve {
    std::string detector;
    std::string geometry;
    mca::LocalDateTime date;
    int order = kDefaultEfficiencyOrder;
    std::vector<double> coefficients; // a_0..a_order
    std::vector<double> covariance;   // (order + 1)², row-major
    double lowestKeV = 0.0;           // energy range of the calibration points
    double highestKeV = 0.0;
    // The detector's FWHM fit from the calibration spectrum (both 0: none): the regions of a
    // spectrum whose own peaks cannot give a reliable fit take it.
    double fwhmA = 0.0, fwhmB = 0.0;
    std::vector<EfficiencyPoint> points;

    double at(double energyKeV) const;
    // cov(ln ε(E1), ln ε(E2)) from the coefficient covariance.
    double lnCovariance(double e1KeV, double e2KeV) const;
    // Standard uncertainty of ε(E).
    double uncertaintyAt(double energyKeV) const;
    bool inRange(double energyKeV) const;
};

// Why a curve cannot be used (coefficients or covariance not finite, a covariance that is not
// positive definite, an efficiency outside 0..1 over the calibrated range), or empty.
std::string efficiencyCurveProblem(const EfficiencyCurve& curve);

struct EfficiencyFit {
    std::optional<EfficiencyCurve> curve;
    double chi2 = 0.0;
    int degreesOfFreedom = 0;
    std::string error;
};
// Weighted least squares of ln ε over (ln E)^i with weights 1 / u²(ln ε) from each point's own
// uncertainty (u(ε)/ε less the certificate's part). The covariance of the coefficients is
// (Jᵀ W J)⁻¹, multiplied by χ²/ν when that is above 1 (the scatter of the points then shows
// more than their uncertainties); the certificate's relative uncertainty, shared by all points,
// is then added once to the variance of a_0 (the curve's level), so it is not averaged away
// over many lines (the largest of the points' when they differ). Needs at least order + 1
// points with ε > 0 and u > 0 at distinct energies.
EfficiencyFit fitEfficiency(const std::vector<EfficiencyPoint>& points, int order);

struct EfficiencyRead {
    std::optional<EfficiencyCurve> curve;
    std::string error; // "line N: reason"
};
EfficiencyRead parseEfficiencyFile(std::string_view text);
EfficiencyRead readEfficiencyFile(const std::string& path);
std::string efficiencyFileText(const EfficiencyCurve& curve);

// Replaces the file at `path` with `text` as a whole; the error text, or empty on success.
std::string writeTextFile(const std::string& path, const std::string& text);

} // namespace analysis
