// SPDX-License-Identifier: Apache-2.0
#include "analysis/efficiency.h"

#include "activity_text.h"
#include "analysis/nuclide_library.h"
#include "common/data_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace analysis {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

std::string twoDigits(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Values of a record after its key, as numbers; false when one is not a number.
bool numbersOf(const CsvLine& line, std::size_t from, std::vector<double>& out) {
    out.clear();
    for (std::size_t i = from; i < line.fields.size(); ++i) {
        if (trimmed(line.fields[i]).empty() && i + 1 == line.fields.size()) break; // trailing ","
        const auto v = parseNumber(line.fields[i]);
        if (!v) return false;
        out.push_back(*v);
    }
    return true;
}

std::string lineError(int line, std::string_view why) {
    return "line " + std::to_string(line) + ": " + std::string(why);
}

} // namespace

double secondsSinceEpoch(const mca::LocalDateTime& t) {
    return static_cast<double>(daysFromCivil(t.year, static_cast<unsigned>(t.month),
                                             static_cast<unsigned>(t.day))) *
               86400.0 +
           t.hour * 3600.0 + t.minute * 60.0 + t.second;
}

std::optional<mca::LocalDateTime> parseDateTime(std::string_view text) {
    const std::string t = trimmed(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep1 = 0, sep2 = 0, mid = 0;
    int used = 0;
    const int n = std::sscanf(t.c_str(), "%4d%c%2d%c%2d%c%2d:%2d%n", &y, &sep1, &mo, &sep2, &d,
                              &mid, &h, &mi, &used);
    if (n < 8 || (sep1 != '-' && sep1 != '/') || sep2 != sep1 || (mid != ' ' && mid != 'T'))
        return std::nullopt;
    std::size_t pos = static_cast<std::size_t>(used);
    if (pos < t.size()) {
        int more = 0;
        if (std::sscanf(t.c_str() + pos, ":%2d%n", &s, &more) != 1 ||
            pos + static_cast<std::size_t>(more) != t.size())
            return std::nullopt;
    }
    if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h < 0 ||
        h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    return mca::LocalDateTime{static_cast<int16_t>(y),  static_cast<int16_t>(mo),
                              static_cast<int16_t>(d),  static_cast<int16_t>(h),
                              static_cast<int16_t>(mi), static_cast<int16_t>(s)};
}

std::string formatDateTime(const mca::LocalDateTime& t) {
    return std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " +
           twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

// ---- Certificate ----

CertificateRead parseCertificate(std::string_view text) {
    CertificateRead out;
    const auto lines = csvLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& f = lines[i].fields;
        if (i == 0 && !f.empty() && sameText(trimmed(f[0]), "nuclide")) continue; // header
        if (f.size() < 4) {
            out.error = lineError(lines[i].number, "needs nuclide, activity (Bq), reference date "
                                                   "and time, relative uncertainty");
            out.entries.clear();
            return out;
        }
        CertifiedActivity e;
        e.nuclide = trimmed(f[0]);
        const auto activity = parseNumber(f[1]);
        const auto reference = parseDateTime(f[2]);
        const auto unc = parseNumber(f[3]);
        std::string why;
        if (e.nuclide.empty() || e.nuclide.size() > 32)
            why = "nuclide name missing or too long";
        else if (!activity || *activity <= 0)
            why = "activity must be a number of Bq above 0";
        else if (!reference)
            why = "reference must be a date and time YYYY-MM-DD HH:MM:SS";
        else if (!unc || *unc < 0 || *unc >= 1)
            why = "relative uncertainty must be a number from 0 to below 1";
        for (const auto& seen : out.entries)
            if (why.empty() && sameText(seen.nuclide, e.nuclide)) why = "nuclide listed twice";
        if (!why.empty()) {
            out.error = lineError(lines[i].number, why);
            out.entries.clear();
            return out;
        }
        e.activityBq = *activity;
        e.reference = *reference;
        e.relativeUncertainty = *unc;
        out.entries.push_back(std::move(e));
    }
    if (out.entries.empty()) out.error = "no certified nuclide";
    return out;
}

namespace {

// Reads a file of at most 1 MiB and parses it; a file that cannot be read gives the error.
template <class Result>
Result readAndParse(const std::string& path, Result (*parse)(std::string_view)) {
    const auto text = readTextFile(path, 1 << 20);
    if (text) return parse(*text);
    Result out;
    out.error = "Cannot read " + path;
    return out;
}

} // namespace

CertificateRead readCertificate(const std::string& path) {
    return readAndParse(path, &parseCertificate);
}

std::string certificateText(const std::vector<CertifiedActivity>& entries) {
    std::string out = "nuclide,activity_Bq,reference,relative_uncertainty\n";
    for (const auto& e : entries)
        out += csvField(e.nuclide) + "," + numberText(e.activityBq) + "," +
               formatDateTime(e.reference) + "," + numberText(e.relativeUncertainty) + "\n";
    return out;
}

// ---- Curve ----

namespace {

std::vector<double> powersOfLn(double energyKeV, int order) {
    std::vector<double> g(static_cast<std::size_t>(order) + 1, 1.0);
    const double x = std::log(energyKeV);
    for (int i = 1; i <= order; ++i) g[i] = g[i - 1] * x;
    return g;
}

} // namespace

double EfficiencyCurve::at(double energyKeV) const {
    if (energyKeV <= 0 || coefficients.empty()) return 0.0;
    const auto g = powersOfLn(energyKeV, static_cast<int>(coefficients.size()) - 1);
    double lnEff = 0.0;
    for (std::size_t i = 0; i < g.size(); ++i) lnEff += coefficients[i] * g[i];
    return std::exp(lnEff);
}

double EfficiencyCurve::lnCovariance(double e1KeV, double e2KeV) const {
    const int p = static_cast<int>(coefficients.size());
    if (e1KeV <= 0 || e2KeV <= 0 || p == 0 || covariance.size() != std::size_t(p * p)) return 0.0;
    const auto g1 = powersOfLn(e1KeV, p - 1);
    const auto g2 = powersOfLn(e2KeV, p - 1);
    double v = 0.0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) v += g1[i] * covariance[i * p + j] * g2[j];
    return v;
}

double EfficiencyCurve::uncertaintyAt(double energyKeV) const {
    return at(energyKeV) * std::sqrt(std::max(lnCovariance(energyKeV, energyKeV), 0.0));
}

bool EfficiencyCurve::inRange(double energyKeV) const {
    // Half a percent of slack: a line at the end of the range stays inside.
    return energyKeV >= lowestKeV * 0.995 && energyKeV <= highestKeV * 1.005;
}

EfficiencyFit fitEfficiency(const std::vector<EfficiencyPoint>& points, int order) {
    EfficiencyFit fit;
    if (order < kMinEfficiencyOrder || order > kMaxEfficiencyOrder) {
        fit.error = "The order must be 1 to 5.";
        return fit;
    }
    std::vector<EfficiencyPoint> usable;
    for (const auto& p : points)
        if (p.energyKeV > 0 && p.efficiency > 0 && p.uncertainty > 0 &&
            std::isfinite(p.efficiency) && std::isfinite(p.uncertainty))
            usable.push_back(p);
    std::vector<double> energies;
    for (const auto& p : usable) energies.push_back(p.energyKeV);
    std::sort(energies.begin(), energies.end());
    const auto distinct = std::unique(energies.begin(), energies.end()) - energies.begin();
    const int cols = order + 1;
    if (distinct < cols) {
        fit.error = "An order-" + std::to_string(order) + " fit needs " + std::to_string(cols) +
                    " points at different energies; " + std::to_string(distinct) + " usable.";
        return fit;
    }
    const int rows = static_cast<int>(usable.size());
    // Weighted design matrix and values, solved by Householder QR (the powers of ln E are far
    // from orthogonal; normal equations would lose the higher orders).
    std::vector<double> a(static_cast<std::size_t>(rows * cols)), b(rows);
    for (int r = 0; r < rows; ++r) {
        const auto g = powersOfLn(usable[r].energyKeV, order);
        for (int c = 0; c < cols; ++c) a[r * cols + c] = g[c];
        b[r] = std::log(usable[r].efficiency);
    }
    // Weights from each point's own uncertainty, without the certificate's part, which all points
    // share: it moves the whole curve, not one point (it is added to the curve's level below).
    double shared2 = 0.0;
    for (int r = 0; r < rows; ++r) {
        const EfficiencyPoint& pt = usable[r];
        const double total = std::pow(pt.uncertainty / pt.efficiency, 2);
        const double certificate = pt.certificateRelUnc * pt.certificateRelUnc;
        shared2 = std::max(shared2, certificate);
        const double s = std::sqrt(std::max(total - certificate, 1e-4 * total)); // u(ln ε) own
        for (int c = 0; c < cols; ++c) a[r * cols + c] /= s;
        b[r] /= s;
    }
    for (int c = 0; c < cols; ++c) {
        double norm = 0.0;
        for (int r = c; r < rows; ++r) norm += a[r * cols + c] * a[r * cols + c];
        norm = std::sqrt(norm);
        if (norm == 0.0) {
            fit.error = "The calibration points do not determine the curve.";
            return fit;
        }
        const double alpha = a[c * cols + c] > 0 ? -norm : norm;
        std::vector<double> v(rows, 0.0);
        for (int r = c; r < rows; ++r) v[r] = a[r * cols + c];
        v[c] -= alpha;
        double vv = 0.0;
        for (int r = c; r < rows; ++r) vv += v[r] * v[r];
        if (vv == 0.0) continue;
        for (int k = c; k < cols; ++k) {
            double dot = 0.0;
            for (int r = c; r < rows; ++r) dot += v[r] * a[r * cols + k];
            for (int r = c; r < rows; ++r) a[r * cols + k] -= 2.0 * v[r] * dot / vv;
        }
        double dot = 0.0;
        for (int r = c; r < rows; ++r) dot += v[r] * b[r];
        for (int r = c; r < rows; ++r) b[r] -= 2.0 * v[r] * dot / vv;
    }
    // R x = Qᵀb; covariance = R⁻¹ R⁻ᵀ.
    std::vector<double> rinv(static_cast<std::size_t>(cols * cols), 0.0), x(cols, 0.0);
    const double scale = std::abs(a[0]);
    for (int c = 0; c < cols; ++c)
        if (std::abs(a[c * cols + c]) <= 1e-13 * scale) {
            fit.error = "The calibration points do not determine the curve.";
            return fit;
        }
    for (int i = cols - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < cols; ++k) s -= a[i * cols + k] * x[k];
        x[i] = s / a[i * cols + i];
    }
    for (int j = 0; j < cols; ++j) { // column j of R⁻¹
        for (int i = j; i >= 0; --i) {
            double s = i == j ? 1.0 : 0.0;
            for (int k = i + 1; k <= j; ++k) s -= a[i * cols + k] * rinv[k * cols + j];
            rinv[i * cols + j] = s / a[i * cols + i];
        }
    }
    double chi2 = 0.0;
    for (int r = cols; r < rows; ++r) chi2 += b[r] * b[r];
    const int dof = rows - cols;
    const double inflate = dof > 0 && chi2 / dof > 1.0 ? chi2 / dof : 1.0;
    EfficiencyCurve curve;
    curve.order = order;
    curve.coefficients = x;
    curve.covariance.assign(static_cast<std::size_t>(cols * cols), 0.0);
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < cols; ++j) {
            double s = 0.0;
            for (int k = std::max(i, j); k < cols; ++k)
                s += rinv[i * cols + k] * rinv[j * cols + k];
            curve.covariance[i * cols + j] = s * inflate;
        }
    // The certificate's uncertainty is one for the whole calibration (fully correlated between
    // its points): it is the uncertainty of the curve's level, a_0 = ln ε at ln E = 0.
    curve.covariance[0] += shared2;
    curve.lowestKeV = energies.front();
    curve.highestKeV = energies[distinct - 1];
    curve.points = usable;
    fit.curve = std::move(curve);
    fit.chi2 = chi2;
    fit.degreesOfFreedom = dof;
    for (double v : fit.curve->coefficients)
        if (!std::isfinite(v)) {
            fit.curve.reset();
            fit.error = "The calibration points do not determine the curve.";
        }
    return fit;
}

// ---- Efficiency file ----

EfficiencyRead parseEfficiencyFile(std::string_view text) {
    EfficiencyRead out;
    EfficiencyCurve c;
    const auto lines = csvLines(text);
    bool haveOrder = false, haveCoefficients = false, haveDate = false, inPoints = false;
    std::vector<double> values;
    int covarianceRows = 0;
    auto fail = [&out](int line, std::string_view why) {
        out.error = lineError(line, why);
        out.curve.reset();
        return out;
    };
    for (const auto& line : lines) {
        const std::string key = line.fields.empty() ? std::string() : trimmed(line.fields[0]);
        if (inPoints) {
            if (line.fields.size() < 3)
                return fail(line.number, "a point needs energy, "
                                         "efficiency and uncertainty");
            const auto e = parseNumber(line.fields[0]), eff = parseNumber(line.fields[1]),
                       u = parseNumber(line.fields[2]);
            if (!e || !eff || !u || *e <= 0 || *eff <= 0 || *u < 0)
                return fail(line.number, "a point needs positive numbers");
            c.points.push_back(
                {*e, *eff, *u, line.fields.size() > 3 ? trimmed(line.fields[3]) : std::string()});
            continue;
        }
        if (key == "detector") {
            c.detector = line.fields.size() > 1 ? trimmed(line.fields[1]) : std::string();
        } else if (key == "geometry") {
            c.geometry = line.fields.size() > 1 ? trimmed(line.fields[1]) : std::string();
        } else if (key == "date") {
            const auto d = line.fields.size() > 1 ? parseDateTime(line.fields[1]) : std::nullopt;
            if (!d) return fail(line.number, "date must be YYYY-MM-DD HH:MM:SS");
            c.date = *d;
            haveDate = true;
        } else if (key == "order") {
            const auto v = line.fields.size() > 1 ? parseNumber(line.fields[1]) : std::nullopt;
            if (!v || *v != std::floor(*v) || *v < kMinEfficiencyOrder || *v > kMaxEfficiencyOrder)
                return fail(line.number, "order must be 1 to 5");
            if (haveCoefficients) return fail(line.number, "order after the coefficients");
            c.order = static_cast<int>(*v);
            haveOrder = true;
        } else if (key == "coefficients") {
            if (!haveOrder) return fail(line.number, "coefficients before the order");
            if (!numbersOf(line, 1, values) || values.size() != std::size_t(c.order) + 1)
                return fail(line.number, "order + 1 coefficients expected");
            c.coefficients = values;
            haveCoefficients = true;
        } else if (key == "covariance") {
            if (!haveCoefficients) return fail(line.number, "covariance before the coefficients");
            if (covarianceRows > c.order) return fail(line.number, "too many covariance lines");
            if (!numbersOf(line, 1, values) || values.size() != std::size_t(c.order) + 1)
                return fail(line.number, "order + 1 covariance values expected");
            c.covariance.insert(c.covariance.end(), values.begin(), values.end());
            ++covarianceRows;
        } else if (key == "range_keV") {
            if (!numbersOf(line, 1, values) || values.size() != 2 || values[0] <= 0 ||
                values[1] < values[0])
                return fail(line.number, "range needs the lowest and highest energy (keV)");
            c.lowestKeV = values[0];
            c.highestKeV = values[1];
        } else if (key == "fwhm_keV") {
            if (!numbersOf(line, 1, values) || values.size() != 2 ||
                !(values[0] * std::sqrt(50.0) + values[1] > 0) ||
                !(values[0] * std::sqrt(3000.0) + values[1] > 0))
                return fail(line.number, "FWHM needs A and B of A·√E + B (keV), positive");
            c.fwhmA = values[0];
            c.fwhmB = values[1];
        } else if (key == "energy_keV") {
            inPoints = true;
        } else {
            return fail(line.number, "unknown key '" + key.substr(0, 32) + "'");
        }
    }
    if (!haveOrder || !haveCoefficients || !haveDate)
        return fail(0, "order, coefficients and "
                       "date are required");
    if (covarianceRows != c.order + 1) return fail(0, "order + 1 covariance lines expected");
    const int p = c.order + 1;
    for (int i = 0; i < p; ++i) {
        if (c.covariance[i * p + i] < 0) return fail(0, "covariance has a negative variance");
        for (int j = 0; j < i; ++j) {
            const double x = c.covariance[i * p + j], y = c.covariance[j * p + i];
            if (std::abs(x - y) > 1e-9 * std::max({std::abs(x), std::abs(y), 1e-300}))
                return fail(0, "covariance is not symmetric");
        }
    }
    if (c.highestKeV <= 0) {
        c.lowestKeV = 1e300;
        for (const auto& pt : c.points) {
            c.lowestKeV = std::min(c.lowestKeV, pt.energyKeV);
            c.highestKeV = std::max(c.highestKeV, pt.energyKeV);
        }
        if (c.points.empty()) return fail(0, "no energy range and no points");
    }
    if (const std::string problem = efficiencyCurveProblem(c); !problem.empty())
        return fail(0, problem);
    out.curve = std::move(c);
    return out;
}

std::string efficiencyCurveProblem(const EfficiencyCurve& c) {
    const std::size_t p = c.coefficients.size();
    if (p == 0) return "the curve has no coefficients";
    if (c.covariance.size() != p * p) return "the covariance does not fit the coefficients";
    for (double v : c.coefficients)
        if (!std::isfinite(v)) return "a coefficient is not a finite number";
    for (double v : c.covariance)
        if (!std::isfinite(v)) return "a covariance value is not a finite number";
    // Positive definite: a Cholesky factor exists (a variance of a combination of coefficients
    // that comes out zero or negative would make every uncertainty wrong).
    std::vector<double> l(p * p, 0.0);
    for (std::size_t j = 0; j < p; ++j) {
        double d = c.covariance[j * p + j];
        for (std::size_t k = 0; k < j; ++k) d -= l[j * p + k] * l[j * p + k];
        if (!(d > 1e-14 * std::abs(c.covariance[j * p + j])) || !(d > 0))
            return "the covariance is not positive definite";
        d = std::sqrt(d);
        l[j * p + j] = d;
        for (std::size_t i = j + 1; i < p; ++i) {
            double v = c.covariance[i * p + j];
            for (std::size_t k = 0; k < j; ++k) v -= l[i * p + k] * l[j * p + k];
            l[i * p + j] = v / d;
        }
    }
    // An absolute full-energy-peak efficiency lies between 0 and 1 over the calibrated range.
    const double lo = c.lowestKeV > 0 ? c.lowestKeV : 20.0;
    const double hi = c.highestKeV > lo ? c.highestKeV : std::max(lo, 3000.0);
    constexpr int kSteps = 64;
    for (int i = 0; i <= kSteps; ++i) {
        const double e = lo * std::pow(hi / lo, double(i) / kSteps);
        const double eff = c.at(e);
        if (!std::isfinite(eff) || !(eff > 0) || eff > 1.0) {
            char b[96];
            std::snprintf(b, sizeof b, "the curve gives an efficiency of %g at %.1f keV", eff, e);
            return b;
        }
    }
    return {};
}

EfficiencyRead readEfficiencyFile(const std::string& path) {
    return readAndParse(path, &parseEfficiencyFile);
}

std::string efficiencyFileText(const EfficiencyCurve& c) {
    std::string out;
    out += "detector," + csvField(c.detector) + "\n";
    out += "geometry," + csvField(c.geometry) + "\n";
    out += "date," + formatDateTime(c.date) + "\n";
    out += "order," + std::to_string(c.order) + "\n";
    out += "coefficients";
    for (double v : c.coefficients) out += "," + numberText(v);
    out += "\n";
    const std::size_t p = c.coefficients.size();
    for (std::size_t i = 0; i < p; ++i) {
        out += "covariance";
        for (std::size_t j = 0; j < p; ++j)
            out +=
                "," + numberText(i * p + j < c.covariance.size() ? c.covariance[i * p + j] : 0.0);
        out += "\n";
    }
    out += "range_keV," + numberText(c.lowestKeV) + "," + numberText(c.highestKeV) + "\n";
    if (c.fwhmA != 0 || c.fwhmB != 0)
        out += "fwhm_keV," + numberText(c.fwhmA) + "," + numberText(c.fwhmB) + "\n";
    out += "energy_keV,efficiency,uncertainty,nuclide\n";
    for (const auto& pt : c.points)
        out += numberText(pt.energyKeV) + "," + numberText(pt.efficiency) + "," +
               numberText(pt.uncertainty) + "," + csvField(pt.nuclide) + "\n";
    return out;
}

std::string writeTextFile(const std::string& path, const std::string& text) {
    const int error = mca::replaceFile(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (error == 0) return {};
    return "Cannot write " + path + ": " + std::strerror(error);
}

} // namespace analysis
