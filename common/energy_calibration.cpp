// SPDX-License-Identifier: Apache-2.0
#include "common/energy_calibration.h"

#include "common/status_record.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mca {

namespace {

// p(u·x + v) for p in ascending powers.
std::vector<double> composeAffine(std::span<const double> p, double u, double v) {
    std::vector<double> out;
    for (std::size_t i = p.size(); i-- > 0;) {
        // out = out·(u x + v) + p[i]
        std::vector<double> next(out.size() + 1, 0.0);
        for (std::size_t j = 0; j < out.size(); ++j) {
            next[j] += out[j] * v;
            next[j + 1] += out[j] * u;
        }
        next[0] += p[i];
        out = std::move(next);
    }
    return out;
}

double evaluate(std::span<const double> k, double x) {
    // Highest power first, each term k·x·x·... (left to right), as the record's
    // A·ch·ch + B·ch + C has always been evaluated.
    double sum = 0.0;
    for (std::size_t i = k.size(); i-- > 0;) {
        double term = k[i];
        for (std::size_t p = 0; p < i; ++p) term *= x;
        sum = i + 1 == k.size() ? term : sum + term;
    }
    return sum;
}

constexpr double kSearchEnd = 1048576.0; // channels searched for a rising range

} // namespace

EnergyCalibration::EnergyCalibration(std::span<const double> ascending) {
    std::size_t n = ascending.size();
    while (n > 0 && ascending[n - 1] == 0.0) --n;
    if (n > kMaxTerms) throw std::length_error("an energy calibration of more than 10 terms");
    std::copy_n(ascending.begin(), n, k_.begin());
    n_ = n;
}

bool EnergyCalibration::operator==(const EnergyCalibration& other) const {
    return std::ranges::equal(coefficients(), other.coefficients());
}

EnergyCalibration EnergyCalibration::fromRecord(const McaStatus& r) {
    return fromRecordCoefficients(r.energyA, r.energyB, r.energyC);
}

std::optional<std::array<float, 3>> EnergyCalibration::recordCoefficients() const {
    if (n_ > 3) return std::nullopt;
    // The three terms as held, not as trimmed: a record's -0.0 goes back as -0.0, bit for bit.
    const double a = k_[2], b = k_[1], c = k_[0];
    for (const double k : {a, b, c}) // a finite value beyond the float range has no float
        if (std::isfinite(k) && std::fabs(k) > double(std::numeric_limits<float>::max()))
            return std::nullopt;
    return std::array<float, 3>{float(a), float(b), float(c)};
}

bool EnergyCalibration::toRecord(McaStatus& r) const {
    const auto abc = recordCoefficients();
    if (!abc) return false;
    r.energyA = (*abc)[0];
    r.energyB = (*abc)[1];
    r.energyC = (*abc)[2];
    return true;
}

bool EnergyCalibration::allFinite() const {
    return std::all_of(k_.begin(), k_.begin() + n_, [](double v) { return std::isfinite(v); });
}

double EnergyCalibration::energyOfHigherDegree(double ch) const {
    return evaluate(coefficients(), ch);
}

double EnergyCalibration::slope(double ch) const {
    double sum = 0.0; // Horner on i·k_i
    for (std::size_t i = n_; i-- > 1;) sum = sum * ch + k_[i] * double(i);
    return sum;
}

std::optional<double> EnergyCalibration::channel(double e) const {
    const double a = coefficient(2), b = coefficient(1), c = coefficient(0);
    double ch = 0.0;
    if (degree() <= 1) {
        if (b == 0.0) return std::nullopt;
        ch = (e - c) / b;
    } else if (degree() == 2 && std::fabs(a) < 1e-12 * std::fabs(b)) {
        ch = (e - c) / b; // the root formula would lose every digit to cancellation
    } else if (degree() == 2) {
        const double d = b * b - 4.0 * a * (c - e);
        if (d < 0.0) return std::nullopt;
        ch = (-b + std::sqrt(d)) / (2.0 * a);
    } else {
        // The rising range that holds channel 0 or begins after it, on a grid of the search span,
        // then bisection for the energy inside it.
        constexpr int kSteps = 4096;
        const double lo = 0.0, step = kSearchEnd / kSteps;
        double start = std::numeric_limits<double>::quiet_NaN(), end = start;
        for (int i = 0; i <= kSteps; ++i) {
            const double x = lo + step * i;
            const bool rising = slope(x) > 0.0;
            if (rising && std::isnan(start)) start = x;
            if (!std::isnan(start)) {
                if (!rising) break;
                end = x;
            }
        }
        if (std::isnan(start) || !(end > start)) return std::nullopt;
        // Channels below 0 on the same rise, down to where the slope ends.
        if (start == 0.0) {
            double x = 0.0;
            while (x > -kSearchEnd && slope(x - step) > 0.0) x -= step;
            start = x;
        }
        double l = start, h = end;
        if (!(energy(l) <= e && e <= energy(h))) return std::nullopt;
        for (int i = 0; i < 200 && h - l > 1e-12 * std::max(1.0, std::fabs(l)); ++i) {
            const double m = 0.5 * (l + h);
            (energy(m) < e ? l : h) = m;
        }
        ch = 0.5 * (l + h);
    }
    if (!std::isfinite(ch)) return std::nullopt;
    return ch;
}

std::string EnergyCalibration::notInvertible(double first, double last) const {
    if (!allFinite()) return "the calibration coefficients are not all finite numbers";
    if (degree() == 0) return "the calibration is a constant: every channel has the same energy";
    if (!std::isfinite(energy(first)) || !std::isfinite(energy(last)))
        return "the energies of the channels are not finite numbers";
    // The slope is a polynomial of one degree less: where it is not positive between the
    // channels, the energy does not rise. Its sign is checked at the ends, at the roots of a
    // linear or quadratic slope, and on a fine grid for higher degrees.
    std::vector<double> at = {first, last};
    const double a = coefficient(3) * 3, b = coefficient(2) * 2, c = coefficient(1);
    if (degree() == 2 && b != 0.0) {
        at.push_back(-c / b);
    } else if (degree() == 3) {
        const double d = b * b - 4 * a * c;
        if (d >= 0) {
            at.push_back((-b + std::sqrt(d)) / (2 * a));
            at.push_back((-b - std::sqrt(d)) / (2 * a));
        }
    } else if (degree() > 3) {
        constexpr int kSteps = 8192;
        for (int i = 1; i < kSteps; ++i) at.push_back(first + (last - first) * i / kSteps);
    }
    for (double x : at) {
        if (x < first || x > last) continue;
        const double s = slope(x);
        if (!(s > 0.0))
            return "the energy does not rise with the channel at channel " +
                   std::to_string(int64_t(std::floor(x)));
    }
    return {};
}

std::optional<EnergyCalibration> fitCalibration(std::span<const double> x,
                                                std::span<const double> y, int degree) {
    const std::size_t n = std::min(x.size(), y.size());
    if (degree < 0 || std::size_t(degree) >= EnergyCalibration::kMaxTerms ||
        n < std::size_t(degree) + 1)
        return std::nullopt;
    double lo = x[0], hi = x[0];
    for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
    }
    if (degree > 0 && hi <= lo) return std::nullopt;
    const double mid = (hi + lo) / 2, half = hi > lo ? (hi - lo) / 2 : 1.0;
    const std::size_t m = std::size_t(degree) + 1;
    std::vector<std::vector<double>> A(m, std::vector<double>(m + 1, 0.0));
    std::vector<double> p(m);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (x[i] - mid) / half;
        p[0] = 1;
        for (std::size_t j = 1; j < m; ++j) p[j] = p[j - 1] * t;
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t c = 0; c < m; ++c) A[r][c] += p[r] * p[c];
            A[r][m] += p[r] * y[i];
        }
    }
    for (std::size_t col = 0; col < m; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < m; ++r)
            if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
        if (std::fabs(A[pivot][col]) < 1e-300) return std::nullopt;
        std::swap(A[col], A[pivot]);
        for (std::size_t r = 0; r < m; ++r) {
            if (r == col) continue;
            const double f = A[r][col] / A[col][col];
            for (std::size_t c = col; c <= m; ++c) A[r][c] -= f * A[col][c];
        }
    }
    std::vector<double> q(m); // E = Σ q_j t^j, t = (x - mid) / half
    for (std::size_t r = 0; r < m; ++r) q[r] = A[r][m] / A[r][r];
    EnergyCalibration cal = EnergyCalibration::ascending(composeAffine(q, 1.0 / half, -mid / half));
    if (!cal.allFinite()) return std::nullopt;
    return cal;
}

std::optional<ReducedCalibration> reduceDegree(const EnergyCalibration& cal, int degree,
                                               std::size_t channels) {
    ReducedCalibration out;
    if (cal.degree() <= degree) {
        out.calibration = cal;
        return out;
    }
    if (channels < std::size_t(degree) + 1) return std::nullopt;
    std::vector<double> x(channels), y(channels);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        x[ch] = double(ch);
        y[ch] = cal.energy(double(ch));
    }
    const auto fit = fitCalibration(x, y, degree);
    if (!fit) return std::nullopt;
    out.calibration = *fit;
    out.reduced = true;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        const double d = std::fabs(fit->energy(x[ch]) - y[ch]);
        if (!(d <= out.maxDeviation)) {
            out.maxDeviation = d;
            out.atChannel = x[ch];
        }
    }
    if (!std::isfinite(out.maxDeviation)) return std::nullopt;
    return out;
}

EnergyCalibration combinedCalibration(const EnergyCalibration& c, int factor) {
    const double f = factor, d = (f - 1) / 2;
    return EnergyCalibration::ascending(composeAffine(c.coefficients(), f, d));
}

EnergyCalibration uncombinedCalibration(const EnergyCalibration& k, int factor) {
    // E(ch) = E'((ch - d) / f) with d = (f - 1) / 2.
    const double f = factor, d = (f - 1) / 2;
    return EnergyCalibration::ascending(composeAffine(k.coefficients(), 1.0 / f, -d / f));
}

} // namespace mca
