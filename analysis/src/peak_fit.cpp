// SPDX-License-Identifier: Apache-2.0
#include "analysis/peak_fit.h"

#include "analysis/scatter_energy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace analysis {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kSqrtPi = 1.7724538509055159;
constexpr double kFwhmPerSigma = 2.3548200450309493;
constexpr double kInf = std::numeric_limits<double>::infinity();

// exp(z²) erfc(z) for z >= 0 (asymptotic series where erfc underflows).
double erfcx(double z) {
    if (z < 5.0) return std::exp(z * z) * std::erfc(z);
    const double z2 = z * z;
    return (1.0 - 0.5 / z2 + 0.75 / (z2 * z2) - 1.875 / (z2 * z2 * z2)) / (z * kSqrtPi);
}

// A peak of unit area at offset d = x - mu: the Gaussian, the tail (an exponential of length
// tailSlope sigma convolved with the Gaussian, unit area) and the step (0.5 erfc).
struct Shape {
    double gauss = 0.0;
    double tail = 0.0;
    double step = 0.0;
};

Shape unitShape(double d, double sigma, double tailSlope, bool withTail, bool withStep) {
    Shape s;
    const double u = d / sigma;
    // Far from the peak: nothing above it, the full step (and the tail) below it.
    if (u > 9.0 || (u < -9.0 && !withTail) || u < -40.0) {
        s.step = u < 0 && withStep ? 1.0 : 0.0;
        if (u < 0 && withTail && u >= -40.0) {
            const double tau = tailSlope * sigma;
            s.tail = std::exp(d / tau + 0.5 / (tailSlope * tailSlope)) *
                     std::erfc(u / kSqrt2 + 1.0 / (kSqrt2 * tailSlope)) / (2 * tau);
        }
        return s;
    }
    const double e = std::exp(-0.5 * u * u);
    s.gauss = e / (kSqrt2Pi * sigma);
    if (withTail) {
        const double tau = tailSlope * sigma;
        const double arg = u / kSqrt2 + 1.0 / (kSqrt2 * tailSlope);
        if (arg < 0)
            s.tail = std::exp(d / tau + 0.5 / (tailSlope * tailSlope)) * std::erfc(arg) / (2 * tau);
        else
            s.tail = e * erfcx(arg) / (2 * tau);
    }
    if (withStep) s.step = 0.5 * std::erfc(u / kSqrt2);
    return s;
}

// Solves the symmetric system a x = b (n × n, row-major) by Gaussian elimination with partial
// pivoting; false when singular.
bool solve(std::vector<double> a, std::vector<double>& b, int n) {
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(a[i * n + k]) > std::abs(a[piv * n + k])) piv = i;
        if (!(std::abs(a[piv * n + k]) > 0) || !std::isfinite(a[piv * n + k])) return false;
        if (piv != k) {
            for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[piv * n + j]);
            std::swap(b[k], b[piv]);
        }
        for (int i = k + 1; i < n; ++i) {
            const double f = a[i * n + k] / a[k * n + k];
            if (f == 0) continue;
            for (int j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
            b[i] -= f * b[k];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        double s = b[k];
        for (int j = k + 1; j < n; ++j) s -= a[k * n + j] * b[j];
        b[k] = s / a[k * n + k];
    }
    return true;
}

// Gauss-Jordan elimination with partial pivoting: inv = a⁻¹; false when singular.
bool invert(std::vector<double> a, std::vector<double>& inv, int n) {
    inv.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) inv[i * n + i] = 1.0;
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(a[i * n + k]) > std::abs(a[piv * n + k])) piv = i;
        const double d = a[piv * n + k];
        if (!(std::abs(d) > 0) || !std::isfinite(d)) return false;
        if (piv != k)
            for (int j = 0; j < n; ++j) {
                std::swap(a[k * n + j], a[piv * n + j]);
                std::swap(inv[k * n + j], inv[piv * n + j]);
            }
        for (int j = 0; j < n; ++j) {
            a[k * n + j] /= d;
            inv[k * n + j] /= d;
        }
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            const double f = a[i * n + k];
            if (f == 0) continue;
            for (int j = 0; j < n; ++j) {
                a[i * n + j] -= f * a[k * n + j];
                inv[i * n + j] -= f * inv[k * n + j];
            }
        }
    }
    return true;
}

// A peak of a scintillator: FWHM above 2 % of its energy and above 3 keV (a semiconductor's
// peaks are wider than 2 % only at the lowest energies, and narrower than 3 keV there).
bool isWide(double fwhmKeV, double eKeV) {
    return fwhmKeV > 0.02 * std::abs(eKeV) && fwhmKeV > 3.0;
}

// v at the fractional index i, linear between its entries (held beyond its ends); 0 when empty.
double interpolated(const std::vector<double>& v, double i) {
    if (v.empty()) return 0.0;
    if (v.size() == 1) return v[0];
    i = std::clamp(i, 0.0, double(v.size() - 1));
    const std::size_t k = std::min(static_cast<std::size_t>(i), v.size() - 2);
    return v[k] + (i - k) * (v[k + 1] - v[k]);
}

// ---- One region's fit ----

struct PeakParams {
    double area = 0.0, mu = 0.0, sigma = 1.0;
    // The centroid stays within half a FWHM of where the search put it: two peaks of a multiplet
    // cannot trade places or run onto a neighbour's side.
    double muLo = -kInf, muHi = kInf;
    bool sigmaFree = false;
    // A width taken from the FWHM calibration: its relative standard uncertainty there.
    double sigmaRelU = 0.0;
    double areaVar = 0.0, muVar = 0.0, sigmaVar = 0.0;
};

struct RegionModel {
    int left = 0, right = 0;
    double x0 = 0.0;
    int order = 1;
    std::vector<double> cont;
    // Smeared Compton edges of the region's peaks (scintillators), part of the continuum: across
    // edges[k] = {channel, sigma} the counts drop by edgeAmp[k] per channel, and below it they
    // slope by edgeSlope[k] per sigma more than above (the Compton continuum rising to its edge).
    std::vector<std::array<double, 2>> edges;
    std::vector<double> edgeAmp, edgeSlope;
    struct EdgeTable {
        int left = 0, right = -1;
        std::vector<std::array<double, 2>> edges;
        std::vector<double> columns;
    };
    // Shared by the copies a fit makes of the model at each step; see edgeColumns().
    mutable std::shared_ptr<const EdgeTable> edgeTable;
    // The single-scatter (Klein-Nishina) continuum of the spectrum's other strong lines whose
    // Compton edges lie above the region (wide peaks): its shape per channel from `left` (1 at x0)
    // and scatterAmp counts per channel of it; empty when none.
    std::vector<double> scatter;
    double scatterAmp = 0.0;
    double scatterAt(double x) const { return interpolated(scatter, x - left); }
    double eta = 0.0, tailSlope = 1.5, step = 0.0;
    bool shapeFree = false; // tail and step fitted (else both fixed)
    // The tail share held at the spectrum's (a multiplet of narrow peaks: fitted free, the
    // strongest peak's tail takes in a weaker line just below it).
    bool tailHeld = false;
    bool wide = false; // a peak of the region is wide (a scintillator's)
    // The relative variance of a channel's counts beyond counting statistics (the square of
    // PeakFitResult::channelSpread): a channel expecting f counts varies by f + spread2 f².
    double spread2 = 0.0;
    double variance(double f) const { return f + spread2 * f * f; }
    bool withTail = false, withStep = false;
    std::vector<PeakParams> peaks;
    double chi2 = 0.0;
    int ndf = 0;
    bool converged = false;
    std::vector<double> areaCov; // peaks x peaks
    // How each net area answers the counts: areaInfluence[k][i] is the change of peak k's area
    // per count added to channel left + i (the inverse Fisher matrix times the score's
    // derivative), and counts[i] the model there, the variance of those counts. The covariance
    // of two fits of the same counts follows from them.
    std::vector<std::vector<double>> areaInfluence;
    std::vector<double> counts;
    // How far each net area moves when the widths taken from the FWHM calibration move by one
    // standard uncertainty of it (all together: they come from one calibration). Part of the
    // areas' covariance.
    std::vector<double> widthShift;

    bool etaFree() const { return shapeFree && withTail && !tailHeld; }
    bool stepFree() const { return shapeFree && withStep; }
    // Index of the first peak parameter.
    int peakOffset() const {
        return static_cast<int>(cont.size() + edgeAmp.size() + edgeSlope.size()) +
               (scatter.empty() ? 0 : 1) + (etaFree() ? 1 : 0) + (stepFree() ? 1 : 0);
    }
    int paramCount() const {
        int n = peakOffset();
        for (const auto& p : peaks) n += p.sigmaFree ? 3 : 2;
        return n;
    }
    std::vector<double> pack() const {
        std::vector<double> v(cont.begin(), cont.end());
        v.insert(v.end(), edgeAmp.begin(), edgeAmp.end());
        v.insert(v.end(), edgeSlope.begin(), edgeSlope.end());
        if (!scatter.empty()) v.push_back(scatterAmp);
        if (etaFree()) v.push_back(eta);
        if (stepFree()) v.push_back(step);
        for (const auto& p : peaks) {
            v.push_back(p.area);
            v.push_back(p.mu);
            if (p.sigmaFree) v.push_back(p.sigma);
        }
        return v;
    }
    void unpack(const std::vector<double>& v) {
        std::size_t i = 0;
        for (auto& c : cont) c = v[i++];
        for (auto& c : edgeAmp) c = v[i++];
        for (auto& c : edgeSlope) c = v[i++];
        if (!scatter.empty()) scatterAmp = std::max(v[i++], 0.0);
        if (etaFree()) eta = std::clamp(v[i++], 0.0, 0.5);
        if (stepFree()) step = std::clamp(v[i++], 0.0, 0.1);
        for (auto& p : peaks) {
            p.area = v[i++];
            p.mu =
                std::clamp(v[i++], std::max(double(left), p.muLo), std::min(double(right), p.muHi));
            if (p.sigmaFree) p.sigma = std::clamp(v[i++], 0.3, 0.5 * (right - left + 1));
        }
    }
    // Lower and upper bounds of each parameter (in the order of pack()).
    void bounds(std::vector<double>& lo, std::vector<double>& hi) const {
        const int n = paramCount();
        lo.assign(n, -kInf);
        hi.assign(n, kInf);
        int i = static_cast<int>(cont.size() + edgeAmp.size() + edgeSlope.size());
        if (!scatter.empty()) lo[i++] = 0.0;
        if (etaFree()) {
            lo[i] = 0.0;
            hi[i++] = 0.5;
        }
        if (stepFree()) {
            lo[i] = 0.0;
            hi[i++] = 0.1;
        }
        for (const auto& p : peaks) {
            ++i; // area
            lo[i] = std::max(double(left), p.muLo);
            hi[i++] = std::min(double(right), p.muHi);
            if (p.sigmaFree) {
                lo[i] = 0.3;
                hi[i++] = 0.5 * (right - left + 1);
            }
        }
    }
    double continuum(double x) const {
        double s = 0.0, t = 1.0;
        for (double c : cont) {
            s += c * t;
            t *= x - x0;
        }
        if (const double* col = edgeColumns(x)) {
            for (std::size_t k = 0; k < edges.size(); ++k)
                s += edgeAmp[k] * col[k] + edgeSlope[k] * col[edges.size() + k];
        } else {
            for (std::size_t k = 0; k < edges.size(); ++k)
                s += edgeAmp[k] * edgeShape(x, edges[k]) + edgeSlope[k] * edgeRamp(x, edges[k]);
        }
        return s + scatterAmp * scatterAt(x);
    }
    // The edges' shapes at channel x of the region (each edge's edgeShape, then each one's
    // edgeRamp), nullptr where x is no channel of it. The edges stay where they are while the
    // region is fitted, and a fit evaluates them at every channel in every step: they are computed
    // once for the region (again when its channels or edges change).
    const double* edgeColumns(double x) const {
        if (edges.empty() || !(x >= left && x <= right) || x != std::floor(x)) return nullptr;
        if (!edgeTable || edgeTable->left != left || edgeTable->right != right ||
            edgeTable->edges != edges) {
            auto t = std::make_shared<EdgeTable>();
            t->left = left;
            t->right = right;
            t->edges = edges;
            const std::size_t ne = edges.size();
            t->columns.resize(static_cast<std::size_t>(right - left + 1) * 2 * ne);
            for (int c = left; c <= right; ++c)
                for (std::size_t k = 0; k < ne; ++k) {
                    double* row = &t->columns[static_cast<std::size_t>(c - left) * 2 * ne];
                    row[k] = edgeShape(c, edges[k]);
                    row[ne + k] = edgeRamp(c, edges[k]);
                }
            edgeTable = std::move(t);
        }
        return &edgeTable->columns[static_cast<std::size_t>(x - left) * 2 * edges.size()];
    }
    static double edgeShape(double x, const std::array<double, 2>& e) {
        return 0.5 * std::erfc((x - e[0]) / (kSqrt2 * e[1]));
    }
    // A straight line (x - channel) / sigma below the edge and nothing above it, smeared by the
    // resolution there: z Phi(-z) - phi(z), z = (x - channel) / sigma.
    static double edgeRamp(double x, const std::array<double, 2>& e) {
        const double z = (x - e[0]) / e[1];
        return z * 0.5 * std::erfc(z / kSqrt2) - std::exp(-0.5 * z * z) / kSqrt2Pi;
    }
    // A peak of unit area at offset d with width sigma: Gaussian, tail and step in their shares.
    double unit(double d, double sigma) const {
        const Shape s = unitShape(d, sigma, tailSlope, withTail, withStep);
        return (1 - eta) * s.gauss + eta * s.tail + step * s.step;
    }
    double value(double x) const {
        double f = continuum(x);
        for (const auto& p : peaks) f += p.area * unit(x - p.mu, p.sigma);
        return f;
    }
    double background(double x) const {
        double f = continuum(x);
        if (withStep)
            for (const auto& p : peaks)
                f += p.area * step * unitShape(x - p.mu, p.sigma, tailSlope, false, true).step;
        return f;
    }
};

// A candidate on a stronger one's flank is looked at with it from this matched-filter response.
constexpr double kFlankCandidateSigma = 5.0;
// A scintillator's free tail stays from this fall of the deviance on (the share is bounded at
// zero: half of chi-square's 1 % point with one degree of freedom, a chance of 0.5 % without one).
constexpr double kWideTailDeviance = 6.63;

// The smallest model value the likelihood takes as it is (counts per channel).
constexpr double kModelFloor = 1e-6;

// Poisson deviance of the model over the region (with a spread of the channels beyond counting
// statistics, the negative binomial's of that variance); infinite where the model is not positive.
double deviance(const RegionModel& m, std::span<const int32_t> y, std::vector<double>& f) {
    const int n = m.right - m.left + 1;
    f.resize(n);
    double d = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = m.value(m.left + i);
        f[i] = v;
        const double yi = y[m.left + i];
        if (!std::isfinite(v)) return kInf;
        // A model at or below zero: the deviance continued with its slope there, so the fit can
        // come back from it.
        const double vv = std::max(v, kModelFloor);
        const double own = yi > 0 ? yi * std::log(yi / vv) : 0.0;
        if (m.spread2 > 0) {
            // The negative binomial's, whose variance is f + spread2 f².
            const double k = 1.0 / m.spread2;
            d += 2.0 * (own - (yi + k) * std::log1p((yi - vv) / (vv + k)));
        } else {
            d += 2.0 * (vv - yi + own);
        }
        if (v < vv) d += 2.0 * (vv - v) * (1.0 + yi / vv);
    }
    return d;
}

// The deviance alone, when the model's values are not wanted after it.
double deviance(const RegionModel& m, std::span<const int32_t> y) {
    std::vector<double> f;
    return deviance(m, y, f);
}

// Jacobian (n × p, row-major) of the model at its parameters.
void jacobian(const RegionModel& m, std::vector<double>& jac) {
    const int n = m.right - m.left + 1;
    const int p = m.paramCount();
    jac.assign(static_cast<std::size_t>(n) * p, 0.0);
    for (int i = 0; i < n; ++i) {
        const double x = m.left + i;
        double* row = &jac[static_cast<std::size_t>(i) * p];
        int k = 0;
        double t = 1.0;
        for (std::size_t c = 0; c < m.cont.size(); ++c) {
            row[k++] = t;
            t *= x - m.x0;
        }
        if (const double* col = m.edgeColumns(x)) {
            std::copy(col, col + 2 * m.edges.size(), row + k);
            k += static_cast<int>(2 * m.edges.size());
        }
        if (!m.scatter.empty()) row[k++] = m.scatterAt(x);
        const int etaCol = m.etaFree() ? k++ : -1;
        const int stepCol = m.stepFree() ? k++ : -1;
        for (const auto& pk : m.peaks) {
            const double d = x - pk.mu;
            const Shape s = unitShape(d, pk.sigma, m.tailSlope, m.withTail, m.withStep);
            if (etaCol >= 0) row[etaCol] += pk.area * (s.tail - s.gauss);
            if (stepCol >= 0) row[stepCol] += pk.area * s.step;
            row[k++] = (1 - m.eta) * s.gauss + m.eta * s.tail + m.step * s.step;
            const double h = 1e-3 * pk.sigma;
            row[k++] = pk.area * (m.unit(d - h, pk.sigma) - m.unit(d + h, pk.sigma)) / (2 * h);
            if (pk.sigmaFree)
                row[k++] = pk.area * (m.unit(d, pk.sigma + h) - m.unit(d, pk.sigma - h)) / (2 * h);
        }
    }
}

// A channel's weight in the Fisher matrix: 1 / f, and where the model is not above zero (see
// deviance()) that of the counts.
double fisherWeight(double f, double y, double spread2) {
    return f < kModelFloor ? 1.0 / std::max(y, 1.0) : 1.0 / (f + spread2 * f * f);
}

// Fisher matrix J^T W J and score J^T W (y - f) with W = 1 / (f + spread2 f²).
void normal(const std::vector<double>& jac, const std::vector<double>& f,
            std::span<const int32_t> y, int left, int p, double spread2, std::vector<double>& nm,
            std::vector<double>& g) {
    const int n = static_cast<int>(f.size());
    nm.assign(static_cast<std::size_t>(p) * p, 0.0);
    g.assign(p, 0.0);
    for (int i = 0; i < n; ++i) {
        // Where the model is not above zero the deviance goes on with its slope there (see
        // deviance()): the score is that slope, and the weight that of the counts, so a step
        // leads back to positive values instead of being ruled by a vanishing model.
        const double yi = y[left + i];
        const bool below = f[i] < kModelFloor;
        const double w = fisherWeight(f[i], yi, spread2);
        const double r = below ? 1.0 + yi / kModelFloor : (yi - f[i]) * w;
        const double* row = &jac[static_cast<std::size_t>(i) * p];
        for (int a = 0; a < p; ++a) {
            if (row[a] == 0) continue;
            g[a] += row[a] * r;
            const double wa = row[a] * w;
            for (int b = a; b < p; ++b) nm[a * p + b] += wa * row[b];
        }
    }
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < a; ++b) nm[a * p + b] = nm[b * p + a];
}

// The widths held at the FWHM calibration are not exact: the optimum's parameters move with
// them by -cov J^T W dF, dF the model's change when each such width moves by one standard
// uncertainty of the calibration. The areas' share of that move joins their covariance (fully
// correlated within the region).
void addWidthShift(RegionModel& m, std::span<const int32_t> y, const std::vector<double>& f,
                   const std::vector<double>& jac, const std::vector<double>& cov) {
    const std::size_t np = m.peaks.size();
    m.widthShift.assign(np, 0.0);
    bool any = false;
    for (const auto& pk : m.peaks) any = any || (!pk.sigmaFree && pk.sigmaRelU > 0);
    if (!any) return;
    const int n = m.right - m.left + 1;
    const int p = m.paramCount();
    std::vector<double> h(p, 0.0);
    for (int i = 0; i < n; ++i) {
        const double x = m.left + i;
        double df = 0.0;
        for (const auto& pk : m.peaks) {
            if (pk.sigmaFree || !(pk.sigmaRelU > 0)) continue;
            const double ds = pk.sigma * pk.sigmaRelU;
            df += pk.area *
                  (m.unit(x - pk.mu, pk.sigma + 0.5 * ds) - m.unit(x - pk.mu, pk.sigma - 0.5 * ds));
        }
        if (df == 0.0) continue;
        const double yi = y[m.left + i];
        const double w = fisherWeight(f[i], yi, m.spread2);
        const double* row = &jac[static_cast<std::size_t>(i) * p];
        for (int a = 0; a < p; ++a) h[a] += row[a] * w * df;
    }
    int row = m.peakOffset();
    for (std::size_t k = 0; k < np; ++k) {
        double v = 0.0;
        for (int b = 0; b < p; ++b) v -= cov[static_cast<std::size_t>(row) * p + b] * h[b];
        m.widthShift[k] = v;
        row += m.peaks[k].sigmaFree ? 3 : 2;
    }
    for (std::size_t k = 0; k < np; ++k) {
        m.peaks[k].areaVar += m.widthShift[k] * m.widthShift[k];
        if (m.areaCov.size() == np * np)
            for (std::size_t l = 0; l < np; ++l)
                m.areaCov[k * np + l] += m.widthShift[k] * m.widthShift[l];
    }
}

// Levenberg-Marquardt on the Poisson likelihood; fills the variances and chi-square.
void fitRegionModel(RegionModel& m, std::span<const int32_t> y) {
    std::vector<double> f, fTry, jac, nm, g, lo, hi;
    double dev = deviance(m, y, f);
    if (!std::isfinite(dev)) {
        // Start from a continuum that is positive everywhere.
        m.cont.assign(m.cont.size(), 0.0);
        double mean = 0.0;
        for (int c = m.left; c <= m.right; ++c) mean += y[c];
        m.cont[0] = std::max(mean / (m.right - m.left + 1), 0.1);
        for (auto& p : m.peaks) p.area = std::max(p.area, 0.0);
        dev = deviance(m, y, f);
        if (!std::isfinite(dev)) return;
    }
    double lambda = 1e-3;
    const int p = m.paramCount();
    m.converged = false;
    for (int iter = 0; iter < 200; ++iter) {
        jacobian(m, jac);
        normal(jac, f, y, m.left, p, m.spread2, nm, g);
        bool improved = false;
        const std::vector<double> v0 = m.pack();
        m.bounds(lo, hi);
        while (lambda < 1e12) {
            // A parameter at one of its bounds whose step leads out of its range stays there
            // (fixed for this step), and the step is solved again without it: clamping the step
            // instead would end the fit short of the optimum.
            std::vector<char> held(p, 0);
            std::vector<double> step;
            bool solved = false;
            for (int pass = 0; pass <= p; ++pass) {
                std::vector<double> a = nm;
                for (int k = 0; k < p; ++k) a[k * p + k] += lambda * std::max(nm[k * p + k], 1e-12);
                step = g;
                for (int k = 0; k < p; ++k)
                    if (held[k]) {
                        for (int j = 0; j < p; ++j) a[k * p + j] = a[j * p + k] = 0.0;
                        a[k * p + k] = 1.0;
                        step[k] = 0.0;
                    }
                solved = solve(a, step, p);
                if (!solved) break;
                bool more = false;
                for (int k = 0; k < p; ++k) {
                    const double tol = 1e-9 * std::max(1.0, std::abs(v0[k]));
                    if (!held[k] && ((v0[k] <= lo[k] + tol && step[k] < 0) ||
                                     (v0[k] >= hi[k] - tol && step[k] > 0))) {
                        held[k] = 1;
                        more = true;
                    }
                }
                if (!more) break;
            }
            if (!solved) {
                lambda *= 10;
                continue;
            }
            RegionModel trial = m;
            std::vector<double> v = v0;
            for (int k = 0; k < p; ++k) v[k] += step[k];
            trial.unpack(v);
            const double devTry = deviance(trial, y, fTry);
            if (devTry <= dev) {
                const double drop = dev - devTry;
                const double damping = lambda;
                m = std::move(trial);
                f.swap(fTry);
                dev = devTry;
                lambda = std::max(lambda * 0.1, 1e-9);
                improved = true;
                // Converged when the step is small against each parameter's resolution.
                double move = 0.0;
                for (int k = 0; k < p; ++k)
                    move =
                        std::max(move, std::abs(step[k]) * std::sqrt(std::max(nm[k * p + k], 0.0)));
                if ((move < 1e-2 || drop < 1e-4) && damping <= 1e-2) m.converged = true;
                break;
            }
            lambda *= 10;
        }
        if (!improved) {
            m.converged = true; // no step lowers the deviance: at the optimum
            break;
        }
        if (m.converged) break;
    }
    // Covariance: the inverse Fisher matrix at the optimum.
    jacobian(m, jac);
    normal(jac, f, y, m.left, p, m.spread2, nm, g);
    std::vector<double> cov;
    const int n = m.right - m.left + 1;
    double chi2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = y[m.left + i] - f[i];
        chi2 += r * r / std::max(m.variance(f[i]), 1.0);
    }
    m.chi2 = chi2;
    m.ndf = n - p;
    // Wide peaks: a tail or step share held at zero by its bound (the counts ask for less than
    // none) is not a free parameter of this optimum. It stays out of the covariance, else its
    // strong correlation with the areas (a scintillator's tail is hardly told from the step and
    // the continuum) counts a freedom the fit does not have: with it the areas scattered half
    // their u. Narrow peaks keep the full covariance (their shares are well determined).
    {
        const std::vector<double> v = m.pack();
        m.bounds(lo, hi);
        const int shape0 = static_cast<int>(m.cont.size() + m.edgeAmp.size() + m.edgeSlope.size());
        for (int k = shape0; k < m.peakOffset(); ++k)
            if (m.wide && v[k] <= lo[k] && g[k] <= 0) {
                for (int j = 0; j < p; ++j) nm[k * p + j] = nm[j * p + k] = 0.0;
                nm[k * p + k] = 1.0;
            }
    }
    if (!invert(nm, cov, p)) {
        for (auto& pk : m.peaks) pk.areaVar = pk.muVar = pk.sigmaVar = kInf;
        return;
    }
    {
        // Rows of the areas in the parameter vector.
        std::vector<int> rows;
        int row = m.peakOffset();
        for (const auto& pk : m.peaks) {
            rows.push_back(row);
            row += pk.sigmaFree ? 3 : 2;
        }
        const std::size_t np = rows.size();
        m.areaCov.assign(np * np, 0.0);
        for (std::size_t a = 0; a < np; ++a)
            for (std::size_t b = 0; b < np; ++b) m.areaCov[a * np + b] = cov[rows[a] * p + rows[b]];
        m.areaInfluence.assign(np, std::vector<double>(n, 0.0));
        m.counts.assign(n, 0.0);
        for (int i = 0; i < n; ++i) {
            const double yi = y[m.left + i];
            const double w = fisherWeight(f[i], yi, m.spread2);
            m.counts[i] = m.variance(std::max(f[i], 0.0));
            const double* jr = &jac[static_cast<std::size_t>(i) * p];
            for (std::size_t a = 0; a < np; ++a) {
                const double* cr = &cov[static_cast<std::size_t>(rows[a]) * p];
                double v = 0.0;
                for (int b = 0; b < p; ++b) v += cr[b] * jr[b];
                m.areaInfluence[a][i] = v * w;
            }
        }
    }
    int k = m.peakOffset();
    for (auto& pk : m.peaks) {
        pk.areaVar = std::max(cov[k * p + k], 0.0);
        ++k;
        pk.muVar = std::max(cov[k * p + k], 0.0);
        ++k;
        if (pk.sigmaFree) {
            pk.sigmaVar = std::max(cov[k * p + k], 0.0);
            ++k;
        }
    }
    addWidthShift(m, y, f, jac, cov);
}

// A fit with tail and step free that stopped short of its optimum (its steps crawled along a
// narrow valley of the likelihood for the whole of its iterations: on a scintillator's wide
// peaks the shares hardly differ from the continuum) is made again from the optimum of the
// same peaks without tail and step; the better of the two stays (and stays poor when neither
// converged).
void fitAgainFromPlainStart(RegionModel& m, std::span<const int32_t> y) {
    if (m.converged || !m.shapeFree) return;
    RegionModel plain = m;
    plain.shapeFree = plain.withTail = plain.withStep = false;
    plain.eta = plain.step = 0.0;
    for (auto& p : plain.peaks) p.area = std::max(p.area, 1.0);
    fitRegionModel(plain, y);
    RegionModel again = plain;
    again.shapeFree = true;
    again.withTail = m.withTail;
    again.withStep = m.withStep;
    again.eta = m.tailHeld ? m.eta : m.withTail ? 0.02 : 0.0;
    again.step = m.withStep ? 1e-4 : 0.0;
    fitRegionModel(again, y);
    const double before = deviance(m, y), after = deviance(again, y);
    if (std::isfinite(after) && (after < before || !std::isfinite(before))) m = std::move(again);
}

// A free tail share on a scintillator's peaks stays only when the counts ask for it clearly: the
// share is bounded at zero, so on peaks without a tail every fluctuation that looks like one is
// taken and none that looks like its opposite, and the net areas read high (NaI, Co-60 alone:
// +1.9 % and +1.4 % over 40 seeds). The region is fitted with the tail held at zero as well; the
// tail stays when it lowers the deviance by kWideTailDeviance.
void dropUnaskedWideTail(RegionModel& m, std::span<const int32_t> y) {
    if (!m.wide || !m.etaFree() || !(m.eta > 0.0)) return;
    RegionModel none = m;
    none.tailHeld = true;
    none.eta = 0.0;
    fitRegionModel(none, y);
    const double with = deviance(m, y), without = deviance(none, y);
    if (std::isfinite(without) && (!(with < without - kWideTailDeviance) || !std::isfinite(with)))
        m = std::move(none);
}

// ---- Filters ----

// Matched-filter response (negative second derivative of a Gaussian of `sigma` channels) and its
// significance at channel i.
struct Kernel {
    int half = 0;
    std::vector<double> w;
};

const Kernel& kernelFor(double sigma, std::map<int, Kernel>& cache) {
    const int key = static_cast<int>(std::lround(sigma * 20.0));
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Kernel k;
    const double s = key / 20.0;
    k.half = std::max(1, static_cast<int>(std::ceil(3.0 * s)));
    k.w.resize(2 * k.half + 1);
    double mean = 0.0;
    for (int j = -k.half; j <= k.half; ++j) {
        const double t = j / s;
        k.w[j + k.half] = (1 - t * t) * std::exp(-0.5 * t * t);
        mean += k.w[j + k.half];
    }
    mean /= k.w.size();
    for (auto& v : k.w) v -= mean;
    return cache.emplace(key, std::move(k)).first->second;
}

struct Candidate {
    double channel = 0.0;
    double z = 0.0;
    double fwhm = 0.0; // channels
};

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void zeroUpper() {
    _mm256_zeroupper();
}
#endif

// Code that ran before a fit in the same thread can leave the upper halves of the 256-bit vector
// registers in use (Qt's, building the peak fit window): until they are cleared every SSE
// instruction of the fit waits on them, and a fit of a 1024-channel spectrum took 12.4 s in the
// window where it takes 1.0 s alone. Nothing where the processor has no such registers.
void clearVectorUpperState() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) zeroUpper();
#endif
}

// The spread of the channels' counts beyond counting statistics, relative to the counts: an ADC
// whose channels differ in width (its differential non-linearity) puts a fixed share more or less
// into each, which on a long measurement outgrows the counts' own scatter (a RadiaCode's 26
// million counts vary by 6 % from channel to channel, some 20 times their Poisson scatter). From
// each channel's deviation from the mean of its neighbours, r = y_i - (y_i-1 + y_i+1) / 2, whose
// variance is P = y_i + (y_i-1 + y_i+1) / 4 from counting and s² Q, Q = y_i² + (y_i-1² + y_i+1²) /
// 4, from the spread s: the s at which the median of r² / (P + s² Q) is that of a chi-square of one
// degree of freedom (a median, so the curvature of peaks in a minority of the channels leaves it
// be). 0 where the channels scatter less than 1.5 times as counting alone gives at the median, or
// where fewer than 50 channel triples hold 20 counts or more each.
double channelSpread(std::span<const int32_t> y, int first, int last) {
    constexpr double kMedianChi2One = 0.454936423119573;
    struct Triple {
        double r2, p, q;
    };
    std::vector<Triple> t;
    for (int i = first + 1; i < last; ++i) {
        const double a = y[i - 1], b = y[i], c = y[i + 1];
        if (std::min({a, b, c}) < 20) continue;
        const double r = b - 0.5 * (a + c);
        t.push_back({r * r, b + 0.25 * (a + c), b * b + 0.25 * (a * a + c * c)});
    }
    if (t.size() < 50) return 0.0;
    std::vector<double> v(t.size());
    auto median = [&](double s2) {
        for (std::size_t i = 0; i < t.size(); ++i) v[i] = t[i].r2 / (t[i].p + s2 * t[i].q);
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    if (median(0.0) < 1.5 * kMedianChi2One) return 0.0;
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (median(mid) > kMedianChi2One ? lo : hi) = mid;
    }
    return std::sqrt(lo);
}

// Whether a fit of wide peaks (a scintillator's, whose shape on its Compton continuum the model
// follows to a percent or so) follows the counts well enough to calibrate the widths with: a
// chi-square per degree of freedom of 3 at most, or a misfit beyond the counts' scatter of at
// most 3 % of the highest peak's height (a simulated NaI Cs-137 line of 150 000 counts stood at
// chi-square 5.6 per degree of freedom, 2 % of its height, and the spectrum had no width
// calibration).
bool followsTheCounts(const RegionModel& m) {
    if (m.ndf <= 0) return false;
    const double perNdf = m.chi2 / m.ndf;
    if (perNdf <= 3.0) return true;
    if (m.counts.empty()) return false;
    double variance = 0.0, height = 0.0;
    for (double v : m.counts) variance += v;
    variance /= static_cast<double>(m.counts.size());
    for (const auto& p : m.peaks) height = std::max(height, p.area / (kSqrt2Pi * p.sigma));
    return std::sqrt((perNdf - 1.0) * variance) <= 0.03 * height;
}

// Strong peaks at any width: a zero-area box filter (a central box of 1.2 FWHM, half-weight
// boxes as wide on each side) over widths growing by 25 %, prefix sums keep it linear in the
// channels. The width with the largest response estimates the peak's.
std::vector<Candidate> strongCandidates(std::span<const int32_t> y, int first, int last,
                                        double zMin, double spread2) {
    const int n = last + 1;
    std::vector<double> pre(n + 1, 0.0), pre2(n + 1, 0.0);
    for (int i = 0; i < n; ++i) {
        const double v = i >= first ? y[i] : 0;
        pre[i + 1] = pre[i] + v;
        pre2[i + 1] = pre2[i] + v * v;
    }
    auto sum = [&](int a, int b) { return pre[b + 1] - pre[a]; };
    // The counts' variance beyond counting statistics (see channelSpread()).
    auto excess = [&](int a, int b) { return spread2 * (pre2[b + 1] - pre2[a]); };
    std::vector<Candidate> all;
    for (double w = 2.0; 3.6 * w < (last - first); w *= 1.25) {
        const int m = std::max(1, static_cast<int>(std::lround(0.6 * w)));
        const int nc = 2 * m + 1;
        std::vector<double> z(n, 0.0);
        for (int i = first + m + nc; i + m + nc <= last; ++i) {
            const double c = sum(i - m, i + m);
            const double s = sum(i - m - nc, i - m - 1) + sum(i + m + 1, i + m + nc);
            const double ex = excess(i - m, i + m) + 0.25 * (excess(i - m - nc, i - m - 1) +
                                                             excess(i + m + 1, i + m + nc));
            z[i] = (c - 0.5 * s) / std::sqrt(c + 0.25 * s + ex + 1.0);
        }
        for (int i = first; i <= last; ++i) {
            if (z[i] < zMin) continue;
            bool top = true;
            for (int j = std::max(first, i - m); j <= std::min(last, i + m) && top; ++j)
                if (z[j] > z[i] || (z[j] == z[i] && j < i)) top = false;
            if (top) all.push_back({double(i), z[i], w});
        }
    }
    // The width at half maximum above the level beside the peak (3-channel means): the filter's
    // best width runs wide on strong peaks over a low continuum.
    auto mean3 = [&](int c) {
        c = std::clamp(c, first + 1, last - 1);
        return (y[c - 1] + y[c] + y[c + 1]) / 3.0;
    };
    for (auto& c : all) {
        const int w = std::max(1, static_cast<int>(std::lround(c.fwhm)));
        int top = static_cast<int>(c.channel);
        for (int j = std::max(first, top - w); j <= std::min(last, top + w); ++j)
            if (mean3(j) > mean3(top)) top = j;
        const double level = 0.5 * (mean3(top - 2 * w) + mean3(top + 2 * w));
        const double half = 0.5 * (mean3(top) + level);
        int l = top, r = top;
        while (l > first + 1 && mean3(l) > half && top - l < 4 * w) --l;
        while (r < last - 1 && mean3(r) > half && r - top < 4 * w) ++r;
        const double fl = mean3(l + 1) - mean3(l);
        const double fr = mean3(r - 1) - mean3(r);
        const double xl = l + (fl > 0 ? (half - mean3(l)) / fl : 0.5);
        const double xr = r - (fr > 0 ? (half - mean3(r)) / fr : 0.5);
        c.channel = top;
        c.fwhm = std::max(xr - xl, 1.5);
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.z > b.z; });
    std::vector<Candidate> kept;
    for (const auto& c : all) {
        bool near = false;
        for (const auto& k : kept)
            if (std::abs(k.channel - c.channel) < std::max(k.fwhm, c.fwhm)) near = true;
        if (!near) kept.push_back(c);
    }
    return kept;
}

// The channels between the first and the last one holding counts within first..last: the
// channels outside are those a lower- or upper-level cut emptied (or that hold nothing anyway).
std::pair<int, int> dataRange(std::span<const int32_t> y, int first, int last) {
    while (first <= last && y[first] <= 0) ++first;
    while (last >= first && y[last] <= 0) --last;
    return {first, last};
}

double sigmaAt(const FwhmCalibration& cal, const mca::EnergyCalibration& e, double ch,
               double fallback) {
    if (!cal.fitted) return fallback / kFwhmPerSigma;
    const double s = cal.at(e.energy(ch)) / std::max(e.slope(ch), 1e-9) / kFwhmPerSigma;
    return std::isfinite(s) && s > 0.3 ? s : 0.3;
}

// FWHM² = a + b E + c E², weighted. The terms the points' energy span can carry: below a factor
// 1.5 in energy one (a constant for a semiconductor, b E for a scintillator, whose width grows as
// sqrt(E)) unless a + b E with both terms at least zero follows the points clearly better, the
// straight a + b E (a semiconductor's noise and charge statistics) below a factor 3, with fewer
// than 5 points or over less than 500 keV, the quadratic only above that and only when it follows
// the points clearly better (chi-square lower by 4 or more). A curve fitted over a narrow span and
// bent by its quadratic term runs far off outside it. Each curve stays positive over the spectrum.
FwhmCalibration fitFwhm(std::vector<std::array<double, 3>> pts, double eLo, double eHi) {
    FwhmCalibration best;
    for (int round = 0; round < 8; ++round) {
        FwhmCalibration cal;
        const int np = static_cast<int>(pts.size());
        if (np == 0) return best;
        double eMin = kInf, eMax = 0.0;
        for (const auto& p : pts) {
            eMin = std::min(eMin, p[0]);
            eMax = std::max(eMax, p[0]);
        }
        const double span = eMin > 0 ? eMax / eMin : 1.0;
        // The quadratic term (charge trapping, growing as E²) is told from the straight b E only
        // over a wide range: with the points 500 keV apart at least. Fitted over less it mostly
        // follows the points' own scatter and bends the curve far off outside them.
        const bool covers = eMax - eMin >= 500.0;
        const int maxTerms = std::min(np, (span < 3.0 || np < 5 || !covers) ? 2 : 3);
        const bool wide = pts.front()[1] > 0.02 * pts.front()[0];
        // A point's FWHM² and its standard uncertainty.
        auto squared = [](double f, double u) {
            const double v = f * f;
            return std::pair{v, std::max(2 * f * u, 1e-6 * v)};
        };
        double chiBest = kInf;
        for (int terms = 1; terms <= maxTerms; ++terms) {
            // Basis: 1, E, E²; one term of a scintillator is E alone.
            auto basisOf = [&](double e, int i) {
                if (terms == 1 && wide) return e;
                return i == 0 ? 1.0 : i == 1 ? e : e * e;
            };
            std::vector<double> a(terms * terms, 0.0), b(terms, 0.0);
            for (const auto& [e, f, u] : pts) {
                const auto [v, uv] = squared(f, u);
                const double w = 1.0 / (uv * uv);
                for (int i = 0; i < terms; ++i) {
                    b[i] += w * basisOf(e, i) * v;
                    for (int j = 0; j < terms; ++j)
                        a[i * terms + j] += w * basisOf(e, i) * basisOf(e, j);
                }
            }
            std::vector<double> inv;
            if (!invert(a, inv, terms) || !solve(a, b, terms)) continue;
            FwhmCalibration c;
            if (terms == 1 && wide) {
                c.b = b[0];
            } else {
                c.a = b[0];
                c.b = terms > 1 ? b[1] : 0.0;
                c.c = terms > 2 ? b[2] : 0.0;
            }
            // Over the spectrum's positive energies: the first channels of a calibration with a
            // negative offset lie below zero, where no width is asked for (and b E, a
            // scintillator's, is not positive).
            bool positive = true;
            const double from = std::max(eLo, 1.0);
            for (int k = 0; k <= 20; ++k) {
                const double e = from + (eHi - from) * k / 20.0;
                if (!(c.a + c.b * e + c.c * e * e > 0)) positive = false;
            }
            if (!positive) continue;
            double chi = 0.0;
            for (const auto& [e, f, u] : pts) {
                const auto [v, uv] = squared(f, u);
                const double d = (v - (c.a + c.b * e + c.c * e * e)) / uv;
                chi += d * d;
            }
            // The coefficients' covariance, scaled up by the points' scatter about the curve
            // when it is larger than their uncertainties say.
            const double scatter = np > terms ? std::max(1.0, chi / (np - terms)) : 1.0;
            for (int i = 0; i < terms; ++i)
                for (int j = 0; j < terms; ++j) {
                    const int ci = terms == 1 && wide ? 1 : i, cj = terms == 1 && wide ? 1 : j;
                    c.cov[ci * 3 + cj] = inv[i * terms + j] * scatter;
                }
            // A further term stays only when it follows the points clearly better.
            if (cal.fitted && chi > chiBest - 4.0) continue;
            // Over less than a factor 1.5 the slope is held only when it is a detector's (both
            // the noise and the charge statistics terms at least zero): else the level alone.
            if (terms == 2 && span < 1.5 && !(c.a >= 0.0 && c.b >= 0.0)) continue;
            c.points = np;
            c.fitted = true;
            cal = c;
            chiBest = chi;
        }
        if (!cal.fitted) return best;
        best = cal;
        // Drop the worst point when it is far from the curve (a broad bump, not a line).
        int worst = -1;
        double worstPull = 0.0;
        for (int i = 0; i < np; ++i) {
            const auto& [e, f, u] = pts[i];
            const double pull = std::abs(f - cal.at(e)) / std::max(u, 0.02 * f);
            if (pull > worstPull && std::abs(f - cal.at(e)) > 0.08 * f) {
                worst = i;
                worstPull = pull;
            }
        }
        if (worst < 0 || worstPull < 4.0 || np <= 2) return best;
        pts.erase(pts.begin() + worst);
    }
    return best;
}

// A fit that does not follow the counts: chi-square per degree of freedom above 1 by more than
// three standard deviations of it.
bool misfit(const RegionModel& m) {
    return m.ndf > 0 && m.chi2 / m.ndf > 1.0 + 3.0 * std::sqrt(2.0 / m.ndf);
}

// What a user is told is a poor fit: one that does not follow the counts, or one that did not
// reach its optimum (its figures are those of wherever the fit stopped).
bool poorFit(const RegionModel& m) {
    return misfit(m) || !m.converged;
}

void fillPeaks(const RegionModel& m, int regionIndex, const mca::EnergyCalibration& e,
               const PeakFitOptions& o, PeakFitResult& r, std::vector<FittedPeak>& out) {
    (void)r;
    const bool poor = poorFit(m);
    (void)o;
    for (const auto& p : m.peaks) {
        FittedPeak fp;
        fp.centroid = p.mu;
        fp.centroidUnc = std::sqrt(p.muVar);
        const double slope = e.slope(p.mu);
        fp.energy = e.energy(p.mu);
        fp.energyUnc = slope * fp.centroidUnc;
        fp.sigmaCh = p.sigma;
        fp.fwhm = p.sigma * kFwhmPerSigma * slope;
        // A width held at the FWHM calibration has the calibration's uncertainty there.
        fp.fwhmUnc = p.sigmaFree ? std::sqrt(p.sigmaVar) * kFwhmPerSigma * slope
                                 : fp.fwhm * std::max(p.sigmaRelU, 0.0);
        fp.fwhmFitted = p.sigmaFree;
        fp.area = p.area;
        fp.areaUnc = std::sqrt(p.areaVar);
        fp.significance = fp.areaUnc > 0 ? fp.area / fp.areaUnc : 0.0;
        fp.region = regionIndex;
        fp.multiplet = m.peaks.size() > 1;
        fp.poorFit = poor;
        fp.areaUncertain = isWide(fp.fwhm, fp.energy);
        out.push_back(fp);
    }
}

FitRegion regionOf(const RegionModel& m) {
    FitRegion r;
    r.left = m.left;
    r.right = m.right;
    r.x0 = m.x0;
    r.continuum = m.cont;
    for (std::size_t k = 0; k < m.edges.size(); ++k)
        r.edges.push_back({m.edges[k][0], m.edges[k][1], m.edgeAmp[k], m.edgeSlope[k]});
    for (double v : m.scatter) r.scatter.push_back(m.scatterAmp * v);
    r.tailFraction = m.withTail ? m.eta : 0.0;
    r.tailSlope = m.tailSlope;
    r.stepRatio = m.withStep ? m.step : 0.0;
    r.chi2 = m.chi2;
    r.ndf = m.ndf;
    r.poorFit = poorFit(m);
    r.areaCovariance = m.areaCov;
    return r;
}

// A region model around peaks at `mus` with widths from the calibration; start values from the
// counts.
RegionModel startModel(std::span<const int32_t> y, int left, int right,
                       const std::vector<std::pair<double, double>>& peaks /*mu, sigma*/,
                       const std::vector<bool>& sigmaFree, bool shapeFree, const PeakFitOptions& o,
                       const mca::EnergyCalibration& scale, int order = 0) {
    RegionModel m;
    m.left = left;
    m.right = right;
    m.x0 = 0.5 * (left + right);
    double fwhmMax = 0.0;
    for (const auto& pk : peaks) fwhmMax = std::max(fwhmMax, pk.second * kFwhmPerSigma);
    m.order = order > 0 ? order : (right - left) > 14 * fwhmMax ? 2 : 1;
    // Continuum through the means of the edge channels.
    const int edge = std::max(2, static_cast<int>((right - left + 1) / 10));
    double l = 0, rr = 0;
    for (int i = 0; i < edge; ++i) {
        l += y[left + i];
        rr += y[right - i];
    }
    l /= edge;
    rr /= edge;
    const double xl = left + 0.5 * (edge - 1), xr = right - 0.5 * (edge - 1);
    m.cont.assign(m.order + 1, 0.0);
    const double slope = (rr - l) / std::max(xr - xl, 1.0);
    m.cont[0] = std::max(l + slope * (m.x0 - xl), 0.5);
    m.cont[1] = slope;
    m.spread2 = o.channelSpread > 0 ? o.channelSpread * o.channelSpread : 0.0;
    m.shapeFree = shapeFree;
    m.withTail = shapeFree && o.tail;
    m.withStep = shapeFree && o.step;
    m.eta = m.withTail ? 0.05 : 0.0;
    m.step = m.withStep ? 1e-4 : 0.0;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        PeakParams p;
        p.mu = peaks[k].first;
        p.sigma = peaks[k].second;
        p.sigmaFree = sigmaFree[k];
        p.muLo = p.mu - std::max(0.5 * kFwhmPerSigma * p.sigma, 2.0);
        p.muHi = p.mu + std::max(0.5 * kFwhmPerSigma * p.sigma, 2.0);
        const int c = std::clamp(static_cast<int>(std::lround(p.mu)), left, right);
        const double height = y[c] - (m.cont[0] + slope * (c - m.x0));
        p.area = std::max(height, 1.0) * kSqrt2Pi * p.sigma;
        m.peaks.push_back(p);
        // A wide peak (above 2 % FWHM) whose Compton edge falls in the region: the counts drop
        // there within the resolution, which no low polynomial follows.
        const double e = scale.energy(p.mu), sE = p.sigma * scale.slope(p.mu);
        m.wide = m.wide || isWide(kFwhmPerSigma * sE, e);
        if (!o.comptonEdges || !isWide(kFwhmPerSigma * sE, e)) continue;
        const double ec = comptonEdgeKeV(e);
        const std::optional<double> ch = scale.channel(ec);
        if (!ch || *ch < left || *ch > right) continue;
        const double sc = sE * std::sqrt(ec / e) / std::max(scale.slope(*ch), 1e-9);
        m.edges.push_back({*ch, sc});
        m.edgeAmp.push_back(0.0);
        m.edgeSlope.push_back(0.0);
    }
    if (m.withTail && !m.wide && peaks.size() > 1 && o.multipletTailShare >= 0) {
        m.tailHeld = true;
        m.eta = std::min(o.multipletTailShare, 0.5);
    }
    // The Compton edges of the spectrum's other strong wide lines that fall in the region, smeared
    // by a scintillator's resolution there (growing as sqrt(E) from that of the region's peak).
    if (m.wide && o.comptonEdges && !m.peaks.empty())
        for (double line : o.edgeLinesKeV) {
            const double ec = comptonEdgeKeV(line);
            const std::optional<double> ch = scale.channel(ec);
            if (!ch || *ch < left || *ch > right) continue;
            const PeakParams& p = m.peaks.front();
            const double e = scale.energy(p.mu), sE = p.sigma * scale.slope(p.mu);
            if (!(e > 0)) continue;
            const double sc = sE * std::sqrt(ec / e) / std::max(scale.slope(*ch), 1e-9);
            bool known = false;
            for (const auto& g : m.edges) known = known || std::abs(g[0] - *ch) < sc;
            if (known) continue;
            m.edges.push_back({*ch, sc});
            m.edgeAmp.push_back(0.0);
            m.edgeSlope.push_back(0.0);
        }
    // Below the Compton edge of a stronger line its single-scattered photons give a continuum that
    // bends (the Klein-Nishina distribution rises to the edge), and a straight continuum took the
    // bend for a peak's flanks: on NaI, Cs-137 beside Co-60 (40 seeds) was fitted 0.3 % narrow,
    // the widths calibrated from it 0.4 % narrow and the Co-60 areas held at them 0.3 to 0.4 %
    // low. The lines' distributions (their mean shape) join the continuum with a free amplitude of
    // at least zero.
    if (m.wide && o.comptonEdges && !m.peaks.empty()) {
        const PeakParams& p = m.peaks.back();
        const double eTop = scale.energy(p.mu);
        const double fwhm = kFwhmPerSigma * p.sigma * scale.slope(p.mu);
        const double eRight = scale.energy(right), eCentre = scale.energy(m.x0);
        std::vector<double> shape(right - left + 1, 0.0);
        int used = 0;
        for (double line : o.edgeLinesKeV) {
            // Only where the region lies clear of the edge smeared by the resolution there.
            const double ec = comptonEdgeKeV(line);
            if (!(line > eTop) || !(eTop > 0) || ec - 2.0 * fwhm * std::sqrt(ec / eTop) <= eRight)
                continue;
            const double atCentre = kleinNishinaShape(line, eCentre);
            if (!(atCentre > 0)) continue;
            for (int c = left; c <= right; ++c)
                shape[c - left] += kleinNishinaShape(line, scale.energy(c)) / atCentre;
            ++used;
        }
        // Only a shape that bends over the region: one that is nearly straight is the straight
        // continuum again, and the fit could not tell their amplitudes apart.
        if (used > 0 && shape.size() > 1) {
            for (auto& v : shape) v /= used;
            const std::size_t n = shape.size();
            double bend = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                bend =
                    std::max(bend, std::abs(shape[i] - shape[0] -
                                            (shape[n - 1] - shape[0]) * double(i) / double(n - 1)));
            if (bend > 0.002) m.scatter = std::move(shape);
        }
    }
    return m;
}

} // namespace

double FwhmCalibration::at(double e) const {
    const double v = a + b * e + c * e * e;
    return v > 0 ? std::sqrt(v) : 0.0;
}

double FwhmCalibration::relativeUncertainty(double e) const {
    const double g[3] = {1.0, e, e * e};
    double v = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v += g[i] * cov[i * 3 + j] * g[j];
    const double f2 = a + b * e + c * e * e;
    return f2 > 0 && v > 0 ? 0.5 * std::sqrt(v) / f2 : 0.0;
}

namespace {

// A fitted region's model as the fit left it, for drawing.
RegionModel drawnModel(const PeakFitResult& result, const FitRegion& r) {
    RegionModel m;
    m.left = r.left;
    m.x0 = r.x0;
    m.cont = r.continuum;
    m.scatter = r.scatter;
    m.scatterAmp = 1.0;
    for (const auto& e : r.edges) {
        m.edges.push_back({e[0], e[1]});
        m.edgeAmp.push_back(e[2]);
        m.edgeSlope.push_back(e[3]);
    }
    m.eta = r.tailFraction;
    m.tailSlope = r.tailSlope;
    m.step = r.stepRatio;
    m.withTail = r.tailFraction > 0;
    m.withStep = r.stepRatio > 0;
    for (int k : r.peaks) {
        PeakParams p;
        p.area = result.peaks[k].area;
        p.mu = result.peaks[k].centroid;
        p.sigma = result.peaks[k].sigmaCh;
        m.peaks.push_back(p);
    }
    return m;
}

} // namespace

double PeakFitResult::model(int region, double ch) const {
    if (region < 0 || region >= static_cast<int>(regions.size())) return 0.0;
    return drawnModel(*this, regions[region]).value(ch);
}
double PeakFitResult::background(int region, double ch) const {
    if (region < 0 || region >= static_cast<int>(regions.size())) return 0.0;
    return drawnModel(*this, regions[region]).background(ch);
}

namespace {

// The significance (area / u) of each peak of a model, and the index of the least significant
// one below `threshold`; -1 when every peak reaches it. A peak without a finite u has none.
int leastSignificant(const RegionModel& m, double threshold, std::vector<double>& sig) {
    sig.assign(m.peaks.size(), 0.0);
    int worst = -1;
    for (std::size_t k = 0; k < m.peaks.size(); ++k) {
        const auto& p = m.peaks[k];
        const double u = std::sqrt(p.areaVar);
        sig[k] = u > 0 && std::isfinite(u) ? p.area / u : -kInf;
        if (sig[k] < threshold) {
            threshold = sig[k];
            worst = static_cast<int>(k);
        }
    }
    return worst;
}

// Fits one group of candidates, dropping the peaks whose net area is not significant and fitting
// again without them. Empty when no peak stays.
std::optional<RegionModel> fitGroup(std::span<const int32_t> y, std::vector<Candidate> group,
                                    int first, int last, const FwhmCalibration& cal,
                                    const mca::EnergyCalibration& e, const PeakFitOptions& o,
                                    std::optional<std::pair<int, int>> bounds = std::nullopt,
                                    int order = 0) {
    while (!group.empty()) {
        std::vector<std::pair<double, double>> pk;
        std::vector<bool> free;
        double zMax = 0.0;
        int left = last, right = first;
        for (const auto& c : group) {
            const double s = sigmaAt(cal, e, c.channel, o.fallbackFwhmChannels);
            pk.push_back({c.channel, s});
            zMax = std::max(zMax, c.z);
            const double f = s * kFwhmPerSigma;
            left = std::min(left, static_cast<int>(std::floor(
                                      c.channel - (o.multipletFwhm + o.tailReachFwhm) * f)));
            right = std::max(right, static_cast<int>(std::ceil(c.channel + o.multipletFwhm * f)));
        }
        if (bounds) {
            left = bounds->first;
            right = bounds->second;
        }
        left = std::max(left, first);
        right = std::min(right, last);
        const bool strong = zMax >= o.strongSigma;
        for (const auto& c : group)
            free.push_back(!cal.fitted || (group.size() == 1 && c.z >= o.strongSigma));
        if (right - left + 1 < static_cast<int>(3 * group.size()) + 4) return std::nullopt;
        RegionModel m = startModel(y, left, right, pk, free, strong, o, e, order);
        for (std::size_t k = 0; k < m.peaks.size(); ++k)
            if (!free[k] && cal.fitted)
                m.peaks[k].sigmaRelU = cal.relativeUncertainty(e.energy(pk[k].first));
        fitRegionModel(m, y);
        fitAgainFromPlainStart(m, y);
        dropUnaskedWideTail(m, y);
        // Keep the significant peaks: drop those far below the threshold at once, else the least
        // significant one, and fit again.
        std::vector<double> sig;
        const int worst = leastSignificant(m, o.reportSigma, sig);
        if (worst < 0) return m;
        std::vector<Candidate> next;
        for (std::size_t k = 0; k < m.peaks.size(); ++k) {
            if (static_cast<int>(k) == worst || sig[k] < 0.5 * o.reportSigma) continue;
            Candidate c = group[k];
            c.channel = m.peaks[k].mu; // start where this fit put it
            next.push_back(c);
        }
        group = std::move(next);
    }
    return std::nullopt;
}

// The peaks of a model as startModel takes them: {centroid, sigma} and whether the width is free.
std::pair<std::vector<std::pair<double, double>>, std::vector<bool>>
peakList(const RegionModel& m) {
    std::pair<std::vector<std::pair<double, double>>, std::vector<bool>> l;
    for (const auto& p : m.peaks) {
        l.first.push_back({p.mu, p.sigma});
        l.second.push_back(p.sigmaFree);
    }
    return l;
}

// A narrow region whose fit stays poor may hold a weaker line beside a stronger one that the
// stronger peak's free width and tail took in. A peak is proposed where the counts stand highest
// above the model (summed over a FWHM, at least a FWHM of the neighbour's fitted width away from
// every peak), with the width of its nearest neighbour (its fitted one when free, else the
// calibration's), and the region fitted again. The peak stays when its area is at least 5 u and
// the deviance falls by at least 25; at most two a region. Returns the number added.
int addHiddenPeaks(std::span<const int32_t> y, RegionModel& m, const FwhmCalibration& cal,
                   const mca::EnergyCalibration& e, const PeakFitOptions& o) {
    int added = 0;
    std::vector<double> f;
    for (const auto& p : m.peaks) {
        const double ep = e.energy(p.mu), fw = kFwhmPerSigma * p.sigma * e.slope(p.mu);
        // X-ray groups (a width above 3 % of the energy) hold lines closer than the search
        // resolves and of shapes a single line does not follow; the annihilation line is wider
        // than the detector's resolution (Doppler broadening): neither is a line beside a line.
        if (fw > 0.03 * ep || std::abs(ep - kElectronMassKeV) < 3.0) return 0;
    }
    if (m.wide || m.peaks.empty() || !misfit(m)) return 0;
    // A fit poor only because its peaks' tail and step were held fixed is no sign of a line:
    // the region is fitted with them free first, and the peaks are added to that fit.
    RegionModel base = m;
    if (!m.shapeFree) {
        const auto [pk, free] = peakList(m);
        base = startModel(y, m.left, m.right, pk, free, true, o, e, m.order);
        fitRegionModel(base, y);
    }
    // A free tail share far above the spectrum's (that of its strong single peaks) can be a
    // weaker line just below the strong peak, taken in by its tail: the line shows against the
    // same peaks with the spectrum's share, and the peaks are added to that fit. What is added
    // must then follow the counts better than the free tail did.
    const double devFree = deviance(base, y, f);
    if (base.etaFree() && o.multipletTailShare >= 0 && base.eta > o.multipletTailShare + 0.1) {
        RegionModel held = base;
        held.tailHeld = true;
        held.eta = o.multipletTailShare;
        fitRegionModel(held, y);
        base = std::move(held);
    }
    while (added < 2 && misfit(base)) {
        const double dev0 = deviance(base, y, f);
        if (!std::isfinite(dev0)) break;
        // Window of a FWHM at the calibrated width (else the narrowest fitted one).
        double best = 0.0;
        int at = -1;
        for (int c = base.left; c <= base.right; ++c) {
            double fw = kFwhmPerSigma * sigmaAt(cal, e, c, o.fallbackFwhmChannels);
            if (!cal.fitted) fw = kFwhmPerSigma * base.peaks.front().sigma;
            const int h = std::max(1, static_cast<int>(std::lround(0.5 * fw)));
            if (c - h < base.left + h || c + h > base.right - h) continue;
            bool clear = true;
            for (const auto& p : base.peaks)
                clear = clear && std::abs(c - p.mu) >= kFwhmPerSigma * p.sigma;
            if (!clear) continue;
            double s = 0.0, v = 0.0;
            for (int j = c - h; j <= c + h; ++j) {
                s += y[j] - f[j - base.left];
                v += std::max(base.variance(f[j - base.left]), 1.0);
            }
            const double z = s / std::sqrt(v);
            if (z > best) {
                best = z;
                at = c;
            }
        }
        if (at < 0 || best < 4.0) break;
        // The nearest peak lends its width.
        std::size_t near = 0;
        for (std::size_t k = 1; k < base.peaks.size(); ++k)
            if (std::abs(base.peaks[k].mu - at) < std::abs(base.peaks[near].mu - at)) near = k;
        const double sNew = base.peaks[near].sigmaFree || !cal.fitted
                                ? base.peaks[near].sigma
                                : sigmaAt(cal, e, at, o.fallbackFwhmChannels);
        // In channel order: after every peak at or below it.
        auto [pk, free] = peakList(base);
        const std::size_t newIndex = static_cast<std::size_t>(std::count_if(
            base.peaks.begin(), base.peaks.end(), [&](const PeakParams& p) { return p.mu <= at; }));
        pk.insert(pk.begin() + static_cast<std::ptrdiff_t>(newIndex), {double(at), sNew});
        free.insert(free.begin() + static_cast<std::ptrdiff_t>(newIndex), false);
        RegionModel t =
            startModel(y, base.left, base.right, pk, free, base.shapeFree, o, e, base.order);
        fitRegionModel(t, y);
        // The added peak takes the width its neighbour fits now (the two widths tied).
        const std::size_t nb = near < newIndex ? near : near + 1;
        if (t.peaks[nb].sigmaFree && std::abs(t.peaks[nb].sigma - sNew) > 0.02 * sNew) {
            for (std::size_t k = 0; k < pk.size(); ++k) pk[k].first = t.peaks[k].mu;
            pk[newIndex].second = t.peaks[nb].sigma;
            t = startModel(y, base.left, base.right, pk, free, base.shapeFree, o, e, base.order);
            fitRegionModel(t, y);
        }
        const auto& np = t.peaks[newIndex];
        const double u = std::sqrt(np.areaVar), dev1 = deviance(t, y, f);
        if (!(u > 0 && std::isfinite(u) && np.area >= 5.0 * u && dev0 - dev1 >= 25.0)) break;
        // It stays a FWHM from every other peak (else it only widens its neighbour).
        bool apart = true;
        for (std::size_t k = 0; k < t.peaks.size(); ++k)
            if (k != newIndex)
                apart = apart && std::abs(t.peaks[k].mu - np.mu) >=
                                     kFwhmPerSigma * std::max(t.peaks[k].sigma, np.sigma);
        if (!apart) break;
        base = std::move(t);
        ++added;
    }
    if (added == 0 || deviance(base, y, f) > devFree - 25.0) return 0;
    m = std::move(base);
    return added;
}

// Wide peaks (a scintillator's) sit on a continuum of Compton edges and scattered counts that a
// low polynomial with smeared edges follows only roughly: the area then depends on how far the
// region reaches and on the continuum's order. The region is fitted again over 1.5 to 3 FWHM on
// each side with a straight and a quadratic continuum, the better of the two staying for each
// reach (a fit that does not follow the counts is left out). Each area becomes the mean of those
// fits and of the first one weighted by their statistical variances. The fits share the counts: the
// statistical covariance of that mean comes from each fit's influence on every channel's counts,
// not from the fits as if they were independent (their spread is mostly the counting statistics
// again, counted twice before). What the areas spread beyond what the statistics explain is the
// continuum model's own uncertainty, added to the variance. A chi-square per degree of freedom
// above 1 scales the statistical part. The region's continuum stays that of the first fit.
// `keepArea`: the first fit's region is the user's, its areas stay with their own statistical
// variance and the model spread.
void addContinuumSpread(std::span<const int32_t> y, RegionModel& m, int first, int last,
                        const FwhmCalibration& cal, const mca::EnergyCalibration& e,
                        const PeakFitOptions& o, bool keepArea = false) {
    bool wide = false;
    for (const auto& p : m.peaks)
        wide = wide || isWide(kFwhmPerSigma * p.sigma * e.slope(p.mu), e.energy(p.mu));
    if (!wide || m.peaks.empty()) return;
    std::vector<Candidate> group;
    double lo = kInf, hi = -kInf;
    for (const auto& p : m.peaks) {
        group.push_back({p.mu, m.shapeFree ? o.strongSigma : 0.0, kFwhmPerSigma * p.sigma});
        lo = std::min(lo, p.mu - kFwhmPerSigma * p.sigma);
        hi = std::max(hi, p.mu + kFwhmPerSigma * p.sigma);
    }
    const double fwhmLo = group.front().fwhm, fwhmHi = group.back().fwhm;
    PeakFitOptions keep = o;
    keep.reportSigma = -kInf;
    const std::size_t np = m.peaks.size();
    std::vector<RegionModel> alts;
    alts.reserve(8);
    for (double reach : {1.5, 2.0, 2.5, 3.0}) {
        const int left =
            std::max(first, static_cast<int>(std::floor(lo + fwhmLo - reach * fwhmLo)));
        const int right = std::min(last, static_cast<int>(std::ceil(hi - fwhmHi + reach * fwhmHi)));
        // A straight and a quadratic continuum; the better fit stays. The continuum under a
        // scintillator's peak bends within a few FWHM (the Compton continuum of another line under
        // Cs-137, of the pair's own lines under Co-60), and with both kept the straight ones,
        // statistically the more precise, set the mean where it bent: over 40 seeds of NaI,
        // Cs-137 beside Co-60 read 0.47 % low, with the better one 0.35 %. The quadratic alone
        // ran off where the continuum is nearly straight.
        std::optional<RegionModel> best;
        double bestDev = kInf;
        for (int order : {1, 2}) {
            auto alt = fitGroup(y, group, first, last, cal, e, keep, std::pair{left, right}, order);
            if (!alt || alt->peaks.size() != np || alt->areaInfluence.size() != np) continue;
            bool ok = true;
            for (const auto& p : alt->peaks) ok = ok && std::isfinite(p.area) && p.areaVar < kInf;
            // A fit that does not follow the counts (chi-square far above its degrees of
            // freedom) or did not reach its optimum tells nothing about this continuum model.
            if (!ok || poorFit(*alt)) continue;
            const double dev = deviance(*alt, y);
            if (dev < bestDev) {
                bestDev = dev;
                best = std::move(alt);
            }
        }
        if (best) alts.push_back(std::move(*best));
    }
    if (m.areaInfluence.size() != np) return;
    std::vector<const RegionModel*> fits{&m};
    for (const auto& a : alts) fits.push_back(&a);
    const std::size_t nf = fits.size();
    // The channels of all fits and the variance of their counts (the fits' mean model).
    int cLo = m.left, cHi = m.right;
    for (const auto* f : fits) {
        cLo = std::min(cLo, f->left);
        cHi = std::max(cHi, f->right);
    }
    const int nc = cHi - cLo + 1;
    std::vector<double> var(nc, 0.0), cover(nc, 0.0);
    for (const auto* f : fits)
        for (int c = f->left; c <= f->right; ++c) {
            var[c - cLo] += f->counts[c - f->left];
            cover[c - cLo] += 1.0;
        }
    for (int c = 0; c < nc; ++c) var[c] = cover[c] > 0 ? std::max(var[c] / cover[c], 1.0) : 1.0;
    // Covariance of two fits' areas of peaks k and l from their influences on the same counts.
    auto covOf = [&](const RegionModel* a, std::size_t k, const RegionModel* b, std::size_t l) {
        const int from = std::max(a->left, b->left), to = std::min(a->right, b->right);
        double v = 0.0;
        for (int c = from; c <= to; ++c)
            v += a->areaInfluence[k][c - a->left] * b->areaInfluence[l][c - b->left] * var[c - cLo];
        return v;
    };
    const double scale = m.ndf > 0 ? std::max(1.0, m.chi2 / m.ndf) : 1.0;
    // Weights of the fits per peak: inverse statistical variance (a fit whose continuum cannot
    // be told from its peak adds noise, not information), normalised.
    std::vector<std::vector<double>> w(np, std::vector<double>(nf, 0.0));
    std::vector<std::vector<double>> ownVar(np, std::vector<double>(nf, 0.0));
    for (std::size_t k = 0; k < np; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j < nf; ++j) {
            ownVar[k][j] = std::max(covOf(fits[j], k, fits[j], k), 1e-12);
            w[k][j] = 1.0 / ownVar[k][j];
            sum += w[k][j];
        }
        for (auto& v : w[k]) v /= sum;
    }
    // Statistical covariance of the combined areas: sum over fits and channels of the weighted
    // influences (the fits share the counts, so they are far from independent).
    std::vector<double> statCov(np * np, 0.0);
    for (std::size_t k = 0; k < np; ++k)
        for (std::size_t l = k; l < np; ++l) {
            double v = 0.0;
            for (std::size_t i = 0; i < nf; ++i)
                for (std::size_t j = 0; j < nf; ++j) {
                    const double wij =
                        keepArea ? (i == 0 && j == 0 ? 1.0 : 0.0) : w[k][i] * w[l][j];
                    if (wij != 0.0) v += wij * covOf(fits[i], k, fits[j], l);
                }
            statCov[k * np + l] = statCov[l * np + k] = v;
        }
    std::vector<double> combined(np, 0.0), sys(np, 0.0);
    for (std::size_t k = 0; k < np; ++k) {
        double mean = 0.0, spread = 0.0, expected = 0.0, sumW2 = 0.0;
        for (std::size_t j = 0; j < nf; ++j) mean += w[k][j] * fits[j]->peaks[k].area;
        double meanVar = 0.0;
        for (std::size_t i = 0; i < nf; ++i)
            for (std::size_t j = 0; j < nf; ++j)
                meanVar += w[k][i] * w[k][j] * covOf(fits[i], k, fits[j], k);
        for (std::size_t j = 0; j < nf; ++j) {
            const double d = fits[j]->peaks[k].area - mean;
            spread += w[k][j] * d * d;
            expected += w[k][j] * ownVar[k][j];
            sumW2 += w[k][j] * w[k][j];
        }
        // The spread the counting statistics explain: E[sum w (a - mean)^2] = sum w var(a) -
        // var(mean). What is left is the continuum model's own spread.
        expected -= meanVar;
        const double nEff = 1.0 / std::max(sumW2, 1e-12);
        sys[k] = nf > 1 ? std::max(0.0, spread - expected) * nEff / std::max(nEff - 1.0, 1.0) : 0.0;
        combined[k] = mean;
    }
    // The move of the combined areas with the FWHM calibration (the fits' moves, weighted alike).
    std::vector<double> shift(np, 0.0);
    for (std::size_t k = 0; k < np; ++k)
        for (std::size_t j = 0; j < nf; ++j)
            if (fits[j]->widthShift.size() == np && (!keepArea || j == 0))
                shift[k] += (keepArea ? 1.0 : w[k][j]) * fits[j]->widthShift[k];
    for (std::size_t k = 0; k < np; ++k) {
        if (!keepArea) m.peaks[k].area = combined[k];
        m.peaks[k].areaVar = scale * statCov[k * np + k] + sys[k] + shift[k] * shift[k];
    }
    if (m.areaCov.size() == np * np)
        for (std::size_t k = 0; k < np; ++k)
            for (std::size_t l = 0; l < np; ++l)
                m.areaCov[k * np + l] =
                    scale * statCov[k * np + l] + (k == l ? sys[k] : 0.0) + shift[k] * shift[l];
}

} // namespace

PeakFitResult fitPeaks(std::span<const int32_t> counts, int channels,
                       const mca::EnergyCalibration& energy, const PeakFitOptions& options) {
    clearVectorUpperState();
    PeakFitOptions o = options;
    PeakFitResult r;
    r.energy = energy;
    channels = std::clamp(channels, 0, static_cast<int>(counts.size()));
    r.channels = channels;
    const int firstNominal = std::max(o.firstChannel, 0);
    const int lastNominal =
        o.lastChannel < 0 ? channels - 1 : std::min(o.lastChannel, channels - 1);
    if (lastNominal - firstNominal < 16) {
        r.error = "The spectrum has too few channels to fit.";
        return r;
    }
    // A quadratic rises all along when it rises at both ends; a higher degree is asked in full.
    if (!(energy.slope(firstNominal) > 0) || !(energy.slope(lastNominal) > 0) ||
        (energy.degree() > 2 && !energy.notInvertible(firstNominal, lastNominal).empty())) {
        r.error = "The energy calibration does not increase over the spectrum.";
        return r;
    }
    std::vector<int32_t> y(counts.begin(), counts.begin() + channels);
    for (auto& v : y) v = std::max(v, 0);
    const std::span<const int32_t> ys(y);
    // Only the channels that hold data: below a lower-level cut and above an upper one the
    // channels are empty, and a region reaching into them would fit a continuum falling to zero.
    const auto [first, last] = dataRange(ys, firstNominal, lastNominal);
    if (last - first < 16) return r; // (nearly) no counts: no peaks
    if (!(o.channelSpread >= 0)) o.channelSpread = channelSpread(ys, first, last);
    r.channelSpread = o.channelSpread;
    const double spread2 = o.channelSpread * o.channelSpread;

    // 1. The FWHM calibration from strong single peaks fitted with their own width.
    auto strong = strongCandidates(ys, first, last, std::max(o.strongSigma / 2, 8.0), spread2);
    if (strong.empty()) strong = strongCandidates(ys, first, last, 5.0, spread2);
    std::vector<std::array<double, 3>> pts;
    std::vector<double> tailShares;           // of the narrow calibration peaks
    std::vector<std::array<double, 3>> loose; // the widths taken where `pts` stays empty
    const FwhmCalibration none;
    int tried = 0;
    // A bump within 10 % of a stronger wide line's Compton edge is most likely that edge smeared
    // by a scintillator's resolution (the single-scatter continuum rises to it), and one there of
    // its backscatter peak (photons scattered back at 180 degrees from behind the source,
    // broadened by the spread of angles) is no line either: neither calibrates the width.
    auto scatterBump = [&](const Candidate& c) {
        const double ec = energy.energy(c.channel);
        for (const auto& s : strong) {
            const double e = energy.energy(s.channel);
            if (s.z <= c.z || !isWide(s.fwhm * energy.slope(s.channel), e)) continue;
            if (std::abs(ec - comptonEdgeKeV(e)) < 0.1 * ec ||
                std::abs(ec - backscatterKeV(e)) < 0.1 * ec)
                return true;
        }
        return false;
    };
    std::vector<Candidate> lines;
    for (const auto& c : strong)
        if (!scatterBump(c)) lines.push_back(c);
    for (std::size_t i = 0; i < strong.size() && tried < 24; ++i) {
        const auto& c = strong[i];
        if (c.fwhm > (last - first) / 20.0) continue;
        // Alone: no other line of about its width or narrower within 4 FWHM.
        bool alone = true;
        for (std::size_t j = 0; j < strong.size(); ++j)
            if (j != i && strong[j].fwhm < 2 * c.fwhm &&
                std::abs(strong[j].channel - c.channel) < 4 * std::max(c.fwhm, strong[j].fwhm))
                alone = false;
        if (!alone) continue;
        if (scatterBump(c)) continue;
        ++tried;
        PeakFitOptions single = o;
        single.fallbackFwhmChannels = c.fwhm;
        // The other strong lines' Compton edges and single-scatter continua in its region.
        for (const auto& l : lines) single.edgeLinesKeV.push_back(energy.energy(l.channel));
        // A scintillator's line is a Gaussian on the counts scattered in front of the detector:
        // its width is measured without a tail, which would take in the low side of the
        // Gaussian and calibrate every width narrow.
        if (isWide(c.fwhm * energy.slope(c.channel), energy.energy(c.channel))) single.tail = false;
        auto m = fitGroup(ys, {c}, first, last, none, energy, single);
        if (!m || m->peaks.size() != 1) continue;
        // A weaker line beside it (its free width and tail took it in): fitted with it, the
        // strong peak's width holds again.
        addHiddenPeaks(ys, *m, none, energy, single);
        std::size_t main = 0;
        for (std::size_t k = 0; k < m->peaks.size(); ++k)
            if (m->peaks[k].sigmaFree) main = k;
        const auto& p = m->peaks[main];
        // A width known to 10 % in a fit of chi-square 3 per degree of freedom at most; where no
        // peak of the spectrum is that (a scintillator's strong line at high counts, or its
        // lines at low counts), a wide one known to 20 % whose fit follows the counts within 3 %
        // of its height (see followsTheCounts()).
        const bool strict =
            p.sigmaVar < 0.01 * p.sigma * p.sigma && m->ndf > 0 && m->chi2 / m->ndf <= 3.0;
        if (!strict &&
            !(isWide(p.sigma * kFwhmPerSigma * energy.slope(p.mu), energy.energy(p.mu)) &&
              p.sigmaVar < 0.04 * p.sigma * p.sigma && followsTheCounts(*m)))
            continue;
        // Alone at its fitted width as well (the search's width runs narrow where a neighbour
        // fills the half-maximum level).
        bool near = false;
        for (std::size_t j = 0; j < strong.size(); ++j)
            near = near || (j != i && strong[j].z >= 0.25 * c.z &&
                            std::abs(strong[j].channel - p.mu) < 4 * kFwhmPerSigma * p.sigma);
        if (near) continue;
        const double slope = energy.slope(p.mu);
        const double e = energy.energy(p.mu), f = p.sigma * kFwhmPerSigma * slope;
        // The most significant point is a line; a point much wider than a line at its energy
        // can be (growing at most as sqrt(E)) is a bump of scattered counts.
        const auto& first = pts.empty() ? loose : pts;
        if (!first.empty() &&
            f > 1.3 * first.front()[1] * std::sqrt(std::max(1.0, e / first.front()[0])))
            continue;
        (strict ? pts : loose).push_back({e, f, std::sqrt(p.sigmaVar) * kFwhmPerSigma * slope});
        if (strict && m->withTail && !m->tailHeld && !isWide(f, e)) tailShares.push_back(m->eta);
    }
    if (pts.empty()) pts = std::move(loose);
    // No strong line alone (a pair of wide lines a few FWHM apart, Co-60 on a scintillator):
    // the two most significant lines fitted together with a width of each. Without them such a
    // spectrum has no width calibration, and every fit of the pair trades each width against
    // the continuum under it.
    bool widePair = false;
    if (pts.empty() && lines.size() >= 2) {
        Candidate a = lines[0], b = lines[1];
        if (b.channel < a.channel) std::swap(a, b);
        const double fw = std::max(a.fwhm, b.fwhm);
        PeakFitOptions pair = o;
        pair.fallbackFwhmChannels = fw;
        auto m = b.z >= 0.2 * a.z && fw <= (last - first) / 20.0
                     ? fitGroup(ys, {a, b}, first, last, none, energy, pair)
                     : std::nullopt;
        if (m && m->peaks.size() == 2 && followsTheCounts(*m)) {
            std::vector<std::array<double, 3>> two;
            for (const auto& p : m->peaks) {
                const double slope = energy.slope(p.mu);
                const double e = energy.energy(p.mu), f = p.sigma * kFwhmPerSigma * slope;
                if (p.sigmaVar < 0.01 * p.sigma * p.sigma && isWide(f, e))
                    two.push_back({e, f, std::sqrt(p.sigmaVar) * kFwhmPerSigma * slope});
            }
            // Both resolved: the two lines at least 2 FWHM apart.
            if (two.size() == 2 && two[1][0] - two[0][0] > std::max(two[0][1], two[1][1]) * 2.0) {
                pts = two;
                widePair = true;
            }
        }
    }
    r.fwhm = fitFwhm(pts, energy.energy(first), energy.energy(last));
    // The two lines of a wide pair span too little energy for a slope of their own: the
    // scintillator's sqrt(E) through both (weighted by their u).
    if (widePair) {
        double sw = 0.0, sb = 0.0, sv = 0.0;
        for (const auto& [e, f, u] : pts) {
            const double w = 1.0 / std::max(u * u, 1e-6 * f * f);
            sw += w;
            sb += w * f * f / e;
            sv += w * w * std::pow(2 * f * u / e, 2); // variance of f² / E
        }
        r.fwhm = FwhmCalibration{};
        r.fwhm.b = sb / sw;
        r.fwhm.cov[4] = sv / (sw * sw);
        r.fwhm.points = 2;
        r.fwhm.fitted = true;
    }
    double fallback = o.fallbackFwhmChannels;
    if (!r.fwhm.fitted && !strong.empty()) fallback = strong.front().fwhm;
    PeakFitOptions opt = o;
    opt.fallbackFwhmChannels = fallback;
    for (const auto& c : lines) {
        const double e = energy.energy(c.channel);
        if (isWide(r.fwhm.fitted ? r.fwhm.at(e) : c.fwhm * energy.slope(c.channel), e))
            opt.edgeLinesKeV.push_back(e);
    }
    r.edgeLinesKeV = opt.edgeLinesKeV;
    if (opt.multipletTailShare < 0 && opt.tail && tailShares.size() >= 2) {
        std::sort(tailShares.begin(), tailShares.end());
        const std::size_t h = tailShares.size() / 2;
        opt.multipletTailShare =
            tailShares.size() % 2 ? tailShares[h] : 0.5 * (tailShares[h - 1] + tailShares[h]);
    }
    r.multipletTailShare = opt.multipletTailShare;
    // The wide peaks of a scintillator (above 2 % FWHM) sit on a continuum that bends within a
    // few FWHM: their regions reach 2 FWHM at most, and no further on the low side.
    if (r.fwhm.fitted) {
        const double e = energy.energy(0.5 * (first + last));
        if (r.fwhm.at(e) > 0.02 * e) {
            opt.multipletFwhm = std::min(opt.multipletFwhm, 2.0);
            opt.tailReachFwhm = 0.0;
        } else {
            opt.candidateSigma = std::min(opt.candidateSigma, opt.narrowCandidateSigma);
        }
    }

    // 2. Candidates from the matched filter at the calibrated width.
    std::map<int, Kernel> cache;
    std::vector<double> z(channels, 0.0);
    std::vector<double> sig(channels, 0.0);
    for (int i = first; i <= last; ++i) {
        sig[i] = sigmaAt(r.fwhm, energy, i, fallback);
        const Kernel& k = kernelFor(sig[i], cache);
        if (i - k.half < first || i + k.half > last) continue;
        double resp = 0.0, var = 0.0;
        for (int j = -k.half; j <= k.half; ++j) {
            const double w = k.w[j + k.half];
            resp += w * y[i + j];
            var += w * w * (y[i + j] + spread2 * double(y[i + j]) * y[i + j]);
        }
        z[i] = resp / std::sqrt(var + 1.0);
    }
    std::vector<Candidate> cands;
    for (int i = first; i <= last; ++i) {
        if (z[i] < opt.candidateSigma) continue;
        const int m = std::max(1, static_cast<int>(std::lround(0.5 * sig[i] * kFwhmPerSigma)));
        bool top = true;
        for (int j = std::max(first, i - m); j <= std::min(last, i + m) && top; ++j)
            if (z[j] > z[i] || (z[j] == z[i] && j < i)) top = false;
        if (top) cands.push_back({double(i), z[i], sig[i] * kFwhmPerSigma});
    }

    // A quick look at each candidate: the area of a Gaussian of the calibrated width at its
    // channel over a straight continuum, by linear least squares with the counts' variance
    // taken as the region's mean; candidates far below the threshold are noise. The strongest
    // stronger candidate within the window is fitted with it (its flank is no straight
    // continuum: a line there looked like noise).
    {
        std::vector<Candidate> kept;
        for (const auto& c : cands) {
            const double s = sigmaAt(r.fwhm, energy, c.channel, fallback);
            const int lo = std::max(first, static_cast<int>(c.channel - 3 * kFwhmPerSigma * s));
            const int hi = std::min(last, static_cast<int>(c.channel + 3 * kFwhmPerSigma * s));
            // Only for a clear response of its own: a weak one on a strong peak's flank is mostly
            // the peak's shape beside a Gaussian, and each kept one costs a fit of its region.
            const Candidate* near = nullptr;
            for (const auto& d : cands)
                if (c.z >= kFlankCandidateSigma && d.z > c.z && d.channel >= lo &&
                    d.channel <= hi && (!near || d.z > near->z))
                    near = &d;
            const double sNear = near ? sigmaAt(r.fwhm, energy, near->channel, fallback) : 1.0;
            // Basis: 1, x - c, the candidate's Gaussian, the neighbour's.
            const int nb = near ? 4 : 3;
            std::vector<double> a(nb * nb, 0.0), b(nb, 0.0);
            auto gauss = [](double d, double sg) {
                return std::exp(-0.5 * d * d / (sg * sg)) / (kSqrt2Pi * sg);
            };
            double sy = 0.0;
            for (int x = lo; x <= hi; ++x) {
                const double dx = x - c.channel;
                const double u[4] = {1.0, dx, gauss(dx, s),
                                     near ? gauss(x - near->channel, sNear) : 0.0};
                for (int k = 0; k < nb; ++k) {
                    b[k] += u[k] * y[x];
                    for (int l = 0; l < nb; ++l) a[k * nb + l] += u[k] * u[l];
                }
                sy += y[x];
            }
            const double n = hi - lo + 1;
            std::vector<double> inv;
            if (n < 6 + nb - 3 || !invert(a, inv, nb)) continue;
            double area = 0.0;
            for (int l = 0; l < nb; ++l) area += inv[2 * nb + l] * b[l];
            const double var =
                std::max(sy / n + spread2 * (sy / n) * (sy / n), 1.0) * inv[2 * nb + 2];
            if (area >= (o.reportSigma - 1.0) * std::sqrt(var)) kept.push_back(c);
        }
        cands.swap(kept);
    }

    // 3. Groups of overlapping regions, fitted together.
    std::size_t i = 0;
    std::vector<RegionModel> models;
    while (i < cands.size()) {
        std::vector<Candidate> group{cands[i]};
        double reach = cands[i].channel + opt.multipletFwhm * cands[i].fwhm;
        std::size_t j = i + 1;
        // At most 16 peaks a multiplet: a longer chain (a spectrum of noise, or lines closer than
        // a region) goes on in the next one, so one fit stays small.
        while (j < cands.size() && group.size() < 16 &&
               cands[j].channel - (opt.multipletFwhm + opt.tailReachFwhm) * cands[j].fwhm <=
                   reach) {
            group.push_back(cands[j]);
            reach = std::max(reach, cands[j].channel + opt.multipletFwhm * cands[j].fwhm);
            ++j;
        }
        i = j;
        auto mm = fitGroup(ys, group, first, last, r.fwhm, energy, opt);
        // Wide peaks whose region found no stable fit: the region a FWHM wider, then narrower.
        if (!mm && isWide(group.front().fwhm * energy.slope(group.front().channel),
                          energy.energy(group.front().channel)))
            for (double reach : {opt.multipletFwhm + 1.0, opt.multipletFwhm - 0.5}) {
                const int left = static_cast<int>(
                    std::floor(group.front().channel - reach * group.front().fwhm));
                const int right =
                    static_cast<int>(std::ceil(group.back().channel + reach * group.back().fwhm));
                mm = fitGroup(ys, group, first, last, r.fwhm, energy, opt,
                              std::pair{std::max(left, first), std::min(right, last)});
                if (mm) break;
            }
        if (mm) {
            addHiddenPeaks(ys, *mm, r.fwhm, energy, opt);
            addContinuumSpread(ys, *mm, first, last, r.fwhm, energy, opt);
        }
        // A peak whose area is not significant once the continuum models' spread is in its u (a
        // wide peak's; a narrow one's u is its fit's) is no line the counts show (listed at 0.8 to
        // 2.9 u on real scintillator spectra before): the region is fitted again without the
        // least significant one, until each is.
        std::vector<double> sig;
        while (mm) {
            const int weakest = leastSignificant(*mm, opt.reportSigma, sig);
            if (weakest < 0) break;
            std::vector<Candidate> rest;
            for (std::size_t k = 0; k < mm->peaks.size(); ++k) {
                if (static_cast<int>(k) == weakest) continue;
                const auto& p = mm->peaks[k];
                // With the search's significance of the candidate it came from.
                const auto from =
                    std::min_element(group.begin(), group.end(), [&](const auto& a, const auto& b) {
                        return std::abs(a.channel - p.mu) < std::abs(b.channel - p.mu);
                    });
                rest.push_back({p.mu, from->z, kFwhmPerSigma * p.sigma});
            }
            mm = rest.empty() ? std::nullopt : fitGroup(ys, rest, first, last, r.fwhm, energy, opt);
            if (mm) addContinuumSpread(ys, *mm, first, last, r.fwhm, energy, opt);
        }
        if (mm) models.push_back(*mm);
    }
    for (auto& m : models) {
        const int index = static_cast<int>(r.regions.size());
        FitRegion region = regionOf(m);
        std::vector<FittedPeak> ps;
        fillPeaks(m, index, energy, opt, r, ps);
        for (auto& p : ps) {
            region.peaks.push_back(static_cast<int>(r.peaks.size()));
            r.peaks.push_back(p);
        }
        r.regions.push_back(region);
    }
    return r;
}

bool refitRegion(std::span<const int32_t> counts, PeakFitResult& r, int region, int left, int right,
                 const PeakFitOptions& o) {
    clearVectorUpperState();
    if (region < 0 || region >= static_cast<int>(r.regions.size())) return false;
    const int last = std::min(r.channels, static_cast<int>(counts.size())) - 1;
    const auto [dataFirst, dataLast] = dataRange(counts, std::max(o.firstChannel, 0), last);
    left = std::max(left, dataFirst);
    right = std::min(right, dataLast);
    FitRegion& reg = r.regions[region];
    std::vector<Candidate> group;
    for (int k : reg.peaks) {
        // Every peak of the region stays in it.
        if (r.peaks[k].centroid < left || r.peaks[k].centroid > right) return false;
        group.push_back(
            {r.peaks[k].centroid, r.peaks[k].significance, r.peaks[k].sigmaCh * kFwhmPerSigma});
    }
    if (group.empty() || right - left < 8) return false;
    std::vector<int32_t> y(counts.begin(), counts.begin() + last + 1);
    for (auto& v : y) v = std::max(v, 0);
    PeakFitOptions opt = o;
    opt.reportSigma = -kInf; // keep the region's peaks
    opt.edgeLinesKeV.insert(opt.edgeLinesKeV.end(), r.edgeLinesKeV.begin(), r.edgeLinesKeV.end());
    if (opt.multipletTailShare < 0) opt.multipletTailShare = r.multipletTailShare;
    if (!(opt.channelSpread >= 0)) opt.channelSpread = r.channelSpread;
    auto m = fitGroup(std::span<const int32_t>(y), group, left, right, r.fwhm, r.energy, opt,
                      std::pair{left, right});
    if (!m) return false;
    addContinuumSpread(std::span<const int32_t>(y), *m, dataFirst, dataLast, r.fwhm, r.energy, opt,
                       true);
    std::vector<FittedPeak> ps;
    fillPeaks(*m, region, r.energy, opt, r, ps);
    FitRegion fresh = regionOf(*m);
    if (ps.size() != reg.peaks.size()) return false;
    for (std::size_t k = 0; k < ps.size(); ++k) {
        const int slot = reg.peaks[k];
        ps[k].label = r.peaks[slot].label;
        r.peaks[slot] = ps[k];
        fresh.peaks.push_back(slot);
    }
    reg = fresh;
    return true;
}

} // namespace analysis
