// SPDX-License-Identifier: Apache-2.0
#include "analysis/peak_identify.h"

#include "analysis/scatter_energy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace analysis {

namespace {

std::string keV(double e) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f keV", e);
    return buf;
}

// FWHM at `e`: the fitted calibration, else the width of the peaks near it.
double fwhmAt(const PeakFitResult& r, double e) {
    if (r.fwhm.fitted) return std::max(r.fwhm.at(e), 0.1);
    double best = 0.0, dist = 1e300;
    for (const auto& p : r.peaks)
        if (std::abs(p.energy - e) < dist) {
            dist = std::abs(p.energy - e);
            best = p.fwhm;
        }
    return best > 0 ? best : 2.0;
}

// The peak within `tol` keV of `e` nearest it; -1 when none.
int peakAt(const PeakFitResult& r, double e, double tol) {
    int best = -1;
    for (std::size_t i = 0; i < r.peaks.size(); ++i) {
        if (r.peaks[i].region < 0) continue;
        const double d = std::abs(r.peaks[i].energy - e);
        if (d <= tol && (best < 0 || d < std::abs(r.peaks[best].energy - e)))
            best = static_cast<int>(i);
    }
    return best;
}

double matchTolerance(const PeakFitResult& r, double e, const FittedPeak& p) {
    return std::max({0.6 * fwhmAt(r, e), 3.0 * p.energyUnc, 0.3});
}

// A relative efficiency without a curve: falling as 1/E above 100 keV, as E below.
double genericEfficiency(double e) {
    return e >= 100.0 ? 100.0 / e : std::max(e, 1.0) / 100.0;
}

bool labelledOther(const FittedPeak& p) {
    // Labels that take a peak from the nuclides: the escape, sum, annihilation and X-ray lines.
    // Backscatter and Compton edges are broad features a line can sit on.
    return !p.label.empty() && p.label.rfind("possibly", 0) != 0;
}

// Whether the library holds one nuclide with lines at both peaks' energies (a cascade can sum
// in true coincidence only within one decay).
bool sameNuclide(const NuclideLibrary& library, const FittedPeak& a, const FittedPeak& b,
                 const PeakFitResult& r) {
    const double ta = std::max(0.6 * fwhmAt(r, a.energy), 3.0 * a.energyUnc);
    const double tb = std::max(0.6 * fwhmAt(r, b.energy), 3.0 * b.energyUnc);
    for (const auto& n : library.nuclides) {
        bool hasA = false, hasB = false;
        for (const auto& g : n.lines) {
            if (g.probability < 0.001) continue;
            hasA = hasA || std::abs(g.energyKeV - a.energy) <= ta;
            hasB = hasB || std::abs(g.energyKeV - b.energy) <= tb;
        }
        if (hasA && hasB) return true;
    }
    return false;
}

// A peak of a multiplet whose fit does not follow the counts, with a stronger peak beside it.
bool lesserPeakOfPoorFit(const PeakFitResult& r, const FittedPeak& p) {
    if (!p.multiplet || !p.poorFit || p.region < 0 ||
        p.region >= static_cast<int>(r.regions.size()))
        return false;
    for (int k : r.regions[p.region].peaks)
        if (r.peaks[k].area > p.area) return true;
    return false;
}

} // namespace

std::string naturalOrigin(const std::string& n) {
    if (n == "K-40") return "natural background (K-40)";
    for (const char* u : {"Ra-226", "Pb-214", "Bi-214", "U-238", "Th-234", "Pa-234m"})
        if (n == u) return "natural background (U chain)";
    for (const char* t : {"Th-232", "Ac-228", "Th-228", "Ra-224", "Pb-212", "Bi-212", "Tl-208"})
        if (n == t) return "natural background (Th chain)";
    return "";
}

void labelPeaks(PeakFitResult& r, const LabelOptions& o) {
    for (auto& p : r.peaks) p.label.clear();
    std::vector<int> strong;
    for (std::size_t i = 0; i < r.peaks.size(); ++i)
        if (r.peaks[i].significance >= 10.0) strong.push_back(static_cast<int>(i));
    std::sort(strong.begin(), strong.end(),
              [&](int a, int b) { return r.peaks[a].area > r.peaks[b].area; });
    if (strong.size() > 12) strong.resize(12);
    for (auto& p : r.peaks) {
        const double tol = std::max(1.5 * fwhmAt(r, p.energy), 0.5);
        auto set = [&](const std::string& text) {
            if (p.label.empty()) p.label = text;
        };
        // A line at a known energy: within half a FWHM of it, its centroid's 3 u, or 1 keV (a
        // scintillator's Am-241 line at 59.5 keV lies 0.7 FWHM below lead's Kα2 at 72.8 keV,
        // Tl-208's 583 keV 1.1 FWHM above 511 keV; the FWHM and a half took both).
        const double at = std::max({0.5 * fwhmAt(r, p.energy), 3.0 * p.energyUnc, 1.0});
        if (std::abs(p.energy - kElectronMassKeV) <= at) set("annihilation 511 keV");
        for (double x : {72.80, 74.97, 84.45, 84.94, 87.30})
            if (std::abs(p.energy - x) <= at) set("lead X-ray");
        // A semiconductor (below 1 % FWHM): escape peaks of strong lines above 1.5 MeV.
        for (int s : strong) {
            const FittedPeak& q = r.peaks[s];
            if (&q == &p || q.energy < 1500.0 || fwhmAt(r, q.energy) > 0.01 * q.energy) continue;
            if (std::abs(p.energy - (q.energy - kElectronMassKeV)) <= tol)
                set("single escape of " + keV(q.energy));
            if (std::abs(p.energy - (q.energy - 2 * kElectronMassKeV)) <= tol)
                set("double escape of " + keV(q.energy));
        }
        // Sum peaks of two strong lines: a cascade in true coincidence, or random summing.
        for (std::size_t a = 0; a < strong.size(); ++a)
            for (std::size_t b = a + 1; b < strong.size(); ++b) {
                const FittedPeak& qa = r.peaks[strong[a]];
                const FittedPeak& qb = r.peaks[strong[b]];
                // A sum peak lies where the two energies add up: within its centroid's
                // uncertainty and a fraction of its width (a peak 2.8 keV, six of its standard
                // uncertainties, from 302.9 + 356.0 keV on germanium is not their sum).
                const double sumTol =
                    std::max({0.6 * fwhmAt(r, p.energy),
                              3.0 * std::hypot(p.energyUnc, qa.energyUnc, qb.energyUnc), 0.3});
                if (&qa == &p || &qb == &p || qa.significance < 30 || qb.significance < 30 ||
                    !(std::abs(p.energy - (qa.energy + qb.energy)) <= sumTol))
                    continue;
                const std::string pair = keV(std::min(qa.energy, qb.energy)) + " and " +
                                         keV(std::max(qa.energy, qb.energy));
                const double small = std::min(qa.area, qb.area);
                const bool cascade = o.library && sameNuclide(*o.library, qa, qb, r);
                double expected = 0.0;
                bool known = false;
                if (cascade) {
                    expected += o.peakEfficiency * small;
                    known = true;
                }
                if (o.liveSeconds > 0) {
                    expected += 2e-6 * o.resolvingTimeUs * qa.area * qb.area / o.liveSeconds;
                    known = known || o.library;
                }
                const double u = std::isfinite(p.areaUnc) ? p.areaUnc : 0.0;
                if (known) {
                    if (p.area - 3 * u <= expected) set("sum of " + pair);
                } else if (p.area < o.peakEfficiency * small) {
                    set("possibly sum of " + pair);
                }
            }
        // Backscatter peaks and Compton edges of strong lines: broad, so a wider window.
        for (int s : strong) {
            const FittedPeak& q = r.peaks[s];
            if (&q == &p || q.energy < 150.0) continue;
            const double back = backscatterKeV(q.energy);
            const double edge = comptonEdgeKeV(q.energy);
            if (p.area < 0.3 * q.area && std::abs(p.energy - back) <= std::max(3 * tol, 0.1 * back))
                set("possibly backscatter of " + keV(q.energy));
            if (p.area < 0.3 * q.area &&
                std::abs(p.energy - edge) <= std::max(3 * tol, 0.03 * edge))
                set("possibly Compton edge of " + keV(q.energy));
        }
    }
}

EnergyRecalibration recalibrateEnergy(PeakFitResult& r, const NuclideLibrary& library) {
    EnergyRecalibration out;
    struct Match {
        double fitted, u, line;
    };
    std::vector<Match> m;
    for (const auto& p : r.peaks) {
        if (p.significance < 20.0 || !p.label.empty() || p.region < 0 ||
            !std::isfinite(p.energyUnc) ||
            (p.region < static_cast<int>(r.regions.size()) && r.regions[p.region].poorFit &&
             p.multiplet))
            continue;
        const double tol = 2.0 + 0.002 * p.energy;
        double best = 0.0, dist = tol;
        int near = 0;
        for (const auto& n : library.nuclides)
            for (const auto& g : n.lines)
                if (g.probability >= 0.01 && std::abs(g.energyKeV - kElectronMassKeV) > 2.0 &&
                    std::abs(g.energyKeV - p.energy) < tol) {
                    if (std::abs(g.energyKeV - best) > 0.05) ++near;
                    if (std::abs(g.energyKeV - p.energy) < dist) {
                        dist = std::abs(g.energyKeV - p.energy);
                        best = g.energyKeV;
                    }
                }
        if (best > 0 && near == 1) m.push_back({p.energy, std::max(p.energyUnc, 0.01), best});
    }
    // The straight line through the matches, weighted by their u and 0.01 keV of the table's own.
    auto weight = [](const Match& k) { return 1.0 / (k.u * k.u + 0.01 * 0.01); };
    double offset = 0.0, gain = 1.0, sw = 0, sx = 0, sxx = 0, det = 0;
    auto fitLine = [&] {
        double sy = 0, sxy = 0, lo = 1e300, hi = -1e300;
        sw = sx = sxx = 0;
        for (const auto& k : m) {
            const double w = weight(k);
            sw += w;
            sx += w * k.fitted;
            sy += w * k.line;
            sxx += w * k.fitted * k.fitted;
            sxy += w * k.fitted * k.line;
            lo = std::min(lo, k.fitted);
            hi = std::max(hi, k.fitted);
        }
        det = sw * sxx - sx * sx;
        if (m.size() < 3 || hi - lo < 300.0 || !(det > 0)) return false;
        gain = (sw * sxy - sx * sy) / det;
        offset = (sy - gain * sx) / sw;
        return true;
    };
    for (int round = 0; round < 4; ++round) {
        if (!fitLine()) return out;
        // Drop the worst match when it is off by more than 3 u and 0.5 keV.
        int worst = -1;
        double worstOff = 0.0;
        for (std::size_t i = 0; i < m.size(); ++i) {
            const double off = std::abs(offset + gain * m[i].fitted - m[i].line);
            if (off > 0.5 && off > 3 * m[i].u && off > worstOff) {
                worstOff = off;
                worst = static_cast<int>(i);
            }
        }
        if (worst < 0) break;
        m.erase(m.begin() + worst);
        if (round == 3 && !fitLine()) return out; // the line through the matches kept
    }
    if (!(gain > 0.9 && gain < 1.1)) return out;
    double ss = 0.0;
    for (const auto& k : m) ss += std::pow(offset + gain * k.fitted - k.line, 2);
    // The lines scatter about the straight line by more than their u where the detector's scale
    // is not straight: the scatter s beyond the u (the s at which the weighted residuals have
    // their expected sum, n - 2) is that of any other peak's energy as well. Each corrected energy
    // carries it and the line's own uncertainty there, Σ c_i(E)² (u_i² + 0.01² + s²) with c_i the
    // line's weights of the matches at E.
    auto scaledResiduals = [&](double s2) {
        double chi2 = 0.0;
        for (const auto& k : m)
            chi2 += std::pow(offset + gain * k.fitted - k.line, 2) / (1.0 / weight(k) + s2);
        return chi2;
    };
    const double dof = static_cast<double>(m.size()) - 2.0;
    double s2 = 0.0;
    if (scaledResiduals(0.0) > dof) {
        double hiS2 = ss;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (s2 + hiS2);
            if (scaledResiduals(mid) > dof)
                s2 = mid;
            else
                hiS2 = mid;
        }
    }
    auto correctionVariance = [&](double e) {
        double v = s2;
        for (const auto& k : m) {
            const double c = weight(k) * ((sxx - sx * k.fitted) + e * (sw * k.fitted - sx)) / det;
            v += c * c * (1.0 / weight(k) + s2);
        }
        return v;
    };
    out.applied = true;
    out.lines = static_cast<int>(m.size());
    out.offset = offset;
    out.gain = gain;
    out.rmsKeV = std::sqrt(ss / m.size());
    out.scatterKeV = std::sqrt(s2);
    std::vector<double> k(r.energy.coefficients().begin(), r.energy.coefficients().end());
    k.resize(std::max<std::size_t>(k.size(), 2), 0.0);
    for (auto& v : k) v *= gain;
    k[0] += offset;
    r.energy = mca::EnergyCalibration::ascending(k);
    for (auto& p : r.peaks) {
        p.energyUnc = std::sqrt(std::pow(gain * p.energyUnc, 2) + correctionVariance(p.energy));
        p.energy = offset + gain * p.energy;
        p.fwhm *= gain;
        p.fwhmUnc *= gain;
    }
    if (r.fwhm.fitted) {
        // FWHM'(E') = gain FWHM(E) with E = (E' - offset) / gain.
        const double a = r.fwhm.a, b = r.fwhm.b, c = r.fwhm.c;
        const double g2 = gain * gain;
        r.fwhm.a = g2 * (a - b * offset / gain + c * offset * offset / g2);
        r.fwhm.b = g2 * (b / gain - 2 * c * offset / g2);
        r.fwhm.c = c;
        // The same linear map carries the coefficients' covariance: cov' = T cov Tᵀ.
        const double t[9] = {g2, -gain * offset, offset * offset, 0.0, gain, -2 * offset, 0.0, 0.0,
                             1.0};
        std::array<double, 9> cov{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l)
                        cov[i * 3 + j] += t[i * 3 + k] * r.fwhm.cov[k * 3 + l] * t[j * 3 + l];
        r.fwhm.cov = cov;
    }
    return out;
}

int IdentifiedNuclide::supporting() const {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.supports; }));
}
int IdentifiedNuclide::contradicting() const {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.contradicts; }));
}

std::vector<IdentifiedNuclide>
identifyNuclides(const PeakFitResult& r, const NuclideLibrary& library, const IdentifyOptions& o) {
    std::vector<IdentifiedNuclide> out;
    if (r.peaks.empty() || r.channels <= 0) return out;
    const double eLo = r.energy.energy(2) + 2 * fwhmAt(r, r.energy.energy(2));
    const double eHi =
        r.energy.energy(r.channels - 1) - 2 * fwhmAt(r, r.energy.energy(r.channels - 1));
    auto eff = [&](double e) {
        if (o.efficiency) {
            const double v = o.efficiency->at(e);
            if (v > 0 && std::isfinite(v)) return v;
        }
        return genericEfficiency(e);
    };
    for (const Nuclide& n : library.nuclides) {
        IdentifiedNuclide id;
        id.name = n.name;
        id.natural = !naturalOrigin(n.name).empty();
        for (const auto& g : n.lines) {
            if (g.probability < o.minProbability || g.energyKeV < eLo || g.energyKeV > eHi)
                continue;
            if (std::abs(g.energyKeV - kElectronMassKeV) < 2.0) continue; // annihilation
            LineEvidence l;
            l.energyKeV = g.energyKeV;
            l.probability = g.probability;
            id.lines.push_back(l);
        }
        if (id.lines.empty()) continue;
        std::sort(id.lines.begin(), id.lines.end(), [&](const auto& a, const auto& b) {
            return a.probability * eff(a.energyKeV) > b.probability * eff(b.energyKeV);
        });
        for (auto& l : id.lines) {
            const int k = peakAt(r, l.energyKeV, std::max(0.6 * fwhmAt(r, l.energyKeV), 0.3) + 1.0);
            if (k < 0) continue;
            const FittedPeak& p = r.peaks[k];
            if (labelledOther(p)) continue;
            const double d = std::abs(p.energy - l.energyKeV);
            if (d > matchTolerance(r, l.energyKeV, p)) continue;
            // A line of another nuclide clearly nearer the centroid takes the peak: nearer by
            // more than twice the centroid's u and a tenth of the FWHM (a scintillator's energy
            // scale and the lines under a wide peak move it by that much: Bi-214's 665.4 keV line,
            // 1.5 %, took a NaI peak at 666.8 keV from Cs-137's 661.7 keV).
            const double margin = std::max({2 * p.energyUnc, 0.1 * fwhmAt(r, p.energy), 0.1});
            bool nearer = false;
            for (const Nuclide& other : library.nuclides)
                if (&other != &n)
                    for (const auto& g : other.lines)
                        if (g.probability >= o.minProbability &&
                            std::abs(p.energy - g.energyKeV) + margin < d)
                            nearer = true;
            if (!nearer) l.peak = k;
        }
        // The strongest expected line must be there.
        const LineEvidence& top = id.lines.front();
        if (top.peak < 0) continue;
        const FittedPeak& tp = r.peaks[top.peak];
        const double scale = tp.area / (top.probability * eff(top.energyKeV));
        const double topSig = std::max(tp.significance, 0.0);
        double support = 0.0, against = 0.0;
        for (auto& l : id.lines) {
            l.expectedArea = scale * l.probability * eff(l.energyKeV);
            const double ratio = l.expectedArea / std::max(tp.area, 1e-9);
            // The significance the line should have, if its continuum is like the top line's.
            const double expectedSig = topSig * ratio;
            const double shapeSpread =
                o.efficiency ? 0.05 : 0.1 + 0.3 * std::abs(std::log(l.energyKeV / top.energyKeV));
            if (l.peak >= 0) {
                const FittedPeak& p = r.peaks[l.peak];
                const double u = std::hypot(p.areaUnc, l.expectedArea * shapeSpread,
                                            l.expectedArea * tp.areaUnc / std::max(tp.area, 1e-9));
                l.pull = u > 0 ? (p.area - l.expectedArea) / u : 0.0;
                if (&l == &top || std::abs(l.pull) <= 3.0) {
                    l.supports = true;
                    support += std::max(expectedSig, 1.0);
                } else if (l.pull > 3.0) {
                    // More than expected: another nuclide may share the peak.
                    l.supports = true;
                    l.note = "stronger than expected (shared peak?)";
                    support += 0.5 * std::max(expectedSig, 1.0);
                } else {
                    l.contradicts = true;
                    l.note = "weaker than expected";
                    against += std::max(expectedSig, 1.0);
                }
            } else if (expectedSig >= 5.0) {
                l.contradicts = true;
                l.note = "missing";
                against += expectedSig;
            }
        }
        // The strongest line is known only as well as the efficiency: a missing line whose
        // expected area comes within that of the top line's (and stands 3 u or more) is a
        // strongest line missing too (Ac-228's 911.2 keV beside its 338.3 keV line, which the
        // generic efficiency ranks first, named Ac-228 from a 338 keV peak on a spectrum of
        // Cs-137 and Co-60).
        const bool topMissing = std::any_of(id.lines.begin(), id.lines.end(), [&](const auto& l) {
            const double spread =
                o.efficiency ? 0.05 : 0.1 + 0.3 * std::abs(std::log(l.energyKeV / top.energyKeV));
            return l.peak < 0 && l.expectedArea * (1.0 + spread) >= top.expectedArea &&
                   topSig * l.expectedArea / std::max(tp.area, 1e-9) >= 3.0;
        });
        if (topMissing) continue;
        if (id.lines.size() == 1 || support + against <= 0) {
            // One line: only its own significance speaks for the nuclide.
            id.confidence = std::clamp(0.5 + 0.05 * (topSig - 3.0), 0.0, 0.95);
        } else {
            id.confidence = support / (support + against);
            // A nuclide shown by its top line alone, with the others too weak to show, is less
            // certain than one whose other lines are there.
            if (id.supporting() == 1)
                id.confidence = std::min(id.confidence, 0.5 + 0.05 * (topSig - 3.0));
            id.confidence = std::clamp(id.confidence, 0.0, 0.99);
        }
        // A top line on a peak that may be a backscatter bump or a Compton edge, with no other
        // line beside it, does not name a nuclide.
        if (!tp.label.empty() && id.supporting() <= 1) id.confidence = std::min(id.confidence, 0.4);
        // Nor does a top line on a lesser peak of a multiplet that the fit does not follow, with no
        // line elsewhere that bears it out (one where its intensity says, not on such a peak as
        // well): the strongest peak holds most of the region's counts, the lesser ones' areas are
        // where the model puts what it cannot place (a NaI Cs-137 spectrum named Eu-152 from a
        // bump at 121 keV, and Co-57 from that bump and another at 132 keV of the same area, in a
        // region of X-rays and backscatter at chi-square 15 per degree of freedom).
        if (lesserPeakOfPoorFit(r, tp) &&
            std::none_of(id.lines.begin(), id.lines.end(), [&](const LineEvidence& l) {
                return &l != &top && l.supports && l.note.empty() &&
                       !lesserPeakOfPoorFit(r, r.peaks[l.peak]);
            }))
            id.confidence = std::min(id.confidence, 0.4);
        // Its top line alone while a line that should show at 5 u or more is missing: the peak is
        // most likely another nuclide's line nearby (Eu-152 121.8 keV is not Co-57 122.1 keV
        // without 136.5 keV).
        const bool missing = std::any_of(id.lines.begin(), id.lines.end(),
                                         [](const auto& l) { return l.contradicts && l.peak < 0; });
        if (missing && id.supporting() <= 1) id.confidence = std::min(id.confidence, 0.4);
        if (id.supporting() <= 1 && topSig < o.minSingleLineSignificance) continue;
        if (id.confidence >= o.minConfidence) out.push_back(std::move(id));
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
    return out;
}

} // namespace analysis
