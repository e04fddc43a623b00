// SPDX-License-Identifier: Apache-2.0
// The one home of channel <-> energy: a polynomial E(ch) = k0 + k1·ch + k2·ch² + ... of any
// degree, in keV, ch the channel number from 0. Every layer converts with it (the renderer, the
// analysis, the exchange formats, the command line); the status record keeps its three
// coefficients A, B, C (E = A ch² + B ch + C) as single-precision floats, and
// fromRecordCoefficients/recordCoefficients (with fromRecord/toRecord on a whole record) are the
// one place where a calibration enters or leaves that form.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mca {

struct McaStatus;

class EnergyCalibration {
public:
    // Terms held (degree 9): files bring degree 3 or 4. The terms live in the value, so making
    // one from the record's fields costs no allocation.
    static constexpr std::size_t kMaxTerms = 10;

    constexpr EnergyCalibration() = default; // no terms: every energy is 0
    // There is no constructor from a list of numbers: `{c, b, a}` would read like A, B, C. A
    // calibration is made by name, in the order the name says.

    // Coefficients in ascending powers, k0 first: ascending({k0, k1, k2, ...}); zero terms above
    // the highest non-zero one are dropped. More than kMaxTerms terms throw std::length_error
    // (readers refuse such files first).
    static EnergyCalibration ascending(std::span<const double> coefficients) {
        return EnergyCalibration(coefficients);
    }
    static EnergyCalibration ascending(std::initializer_list<double> coefficients) {
        return EnergyCalibration(
            std::span<const double>(coefficients.begin(), coefficients.size()));
    }
    // E = a·ch² + b·ch + c, in the order of the status record (highest power first).
    static constexpr EnergyCalibration quadratic(double a, double b, double c) {
        EnergyCalibration out;
        out.k_[0] = c;
        out.k_[1] = b;
        out.k_[2] = a;
        out.n_ = a != 0.0 ? 3 : b != 0.0 ? 2 : c != 0.0 ? 1 : 0;
        return out;
    }

    // The status record's form: A, B, C of E = A·ch² + B·ch + C as the record and the suite's
    // files store them, single-precision floats. fromRecordCoefficients takes them as they are;
    // recordCoefficients rounds each coefficient to the float the record keeps and is nothing
    // for a polynomial of degree 3 or more (the record holds no higher term: a caller that has to
    // drop one uses reduceDegree and says how far off the result is) and for a finite
    // coefficient beyond the float range.
    static constexpr EnergyCalibration fromRecordCoefficients(float a, float b, float c) {
        return quadratic(a, b, c);
    }
    std::optional<std::array<float, 3>> recordCoefficients() const;
    static EnergyCalibration fromRecord(const McaStatus& record);
    // Writes A, B, C into the record; false, with the record unchanged, where recordCoefficients
    // gives nothing.
    bool toRecord(McaStatus& record) const;

    // Ascending powers, without zero terms at the top (empty for the all-zero polynomial).
    std::span<const double> coefficients() const { return {k_.data(), n_}; }
    double coefficient(std::size_t power) const { return power < n_ ? k_[power] : 0.0; }
    double a() const { return coefficient(2); }
    double b() const { return coefficient(1); }
    double c() const { return coefficient(0); }
    // Highest power with a non-zero coefficient; 0 for a constant or no terms.
    int degree() const { return n_ == 0 ? 0 : int(n_) - 1; }
    bool isZero() const { return n_ == 0; }
    bool allFinite() const;

    // The highest power first, each term k·ch·ch·...: for a quadratic exactly a·ch·ch + b·ch + c.
    double energy(double ch) const {
        switch (n_) { // the record's forms inline
        case 0:
            return 0.0;
        case 1:
            return k_[0];
        case 2:
            return k_[1] * ch + k_[0];
        case 3:
            return k_[2] * ch * ch + k_[1] * ch + k_[0];
        default:
            return energyOfHigherDegree(ch);
        }
    }
    // dE/dch, keV per channel.
    double slope(double ch) const;

    // The channel of an energy on the rising branch. Degree 1: (E - c)/b for any b != 0;
    // degree 2: the root where the slope is not negative; degree 3 and more: the root on the
    // rising range that holds channel 0 (or begins after it), searched up to channel 2^20.
    // Nothing when no such channel exists (a constant, an energy the branch never reaches).
    std::optional<double> channel(double energy) const;
    // Why the calibration cannot be inverted over channels first..last (it does not rise all
    // along them, its energies are not finite), "" when it can: then channel() gives every
    // energy between energy(first) and energy(last) back exactly once.
    std::string notInvertible(double first, double last) const;

    // Equal polynomials: the same non-zero coefficients (a quadratic with a = 0 equals the line).
    bool operator==(const EnergyCalibration& other) const;

private:
    explicit EnergyCalibration(std::span<const double> ascending);
    double energyOfHigherDegree(double ch) const;

    std::array<double, kMaxTerms> k_{};
    std::size_t n_ = 0;
};

// Least squares polynomial of `degree` through the points (x[i], y[i]); x is scaled to [-1, 1]
// for conditioning. Nothing when there are fewer distinct x than terms or the system is singular.
std::optional<EnergyCalibration> fitCalibration(std::span<const double> x,
                                                std::span<const double> y, int degree);

// A calibration brought down to `degree` over channels 0..channels-1: the least squares fit of
// its energies at every channel, with the largest deviation and where it lies. A calibration of
// that degree or less comes back unchanged with deviation 0.
struct ReducedCalibration {
    EnergyCalibration calibration;
    double maxDeviation = 0.0; // keV, the largest |E_fit(ch) - E(ch)| over the channels
    double atChannel = 0.0;
    bool reduced = false; // a term was dropped
};
std::optional<ReducedCalibration> reduceDegree(const EnergyCalibration& calibration, int degree,
                                               std::size_t channels);

// The calibration on channels combined by `factor`: channel k of the result stands for the
// middle of the original channels factor·k .. factor·k + factor - 1, E'(k) = E(factor·k + d) with
// d = (factor - 1)/2; and its inverse.
EnergyCalibration combinedCalibration(const EnergyCalibration& original, int factor);
EnergyCalibration uncombinedCalibration(const EnergyCalibration& combined, int factor);

} // namespace mca
