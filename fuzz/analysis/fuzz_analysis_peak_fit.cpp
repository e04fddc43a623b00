// SPDX-License-Identifier: Apache-2.0
// Random spectra for the peak fit, the labels, the energy correction from the library's lines and
// the identification: the first 12 bytes give the energy scale (three 32-bit floats), the rest
// the counts (16 bits a channel). Whatever the spectrum, the fit returns an error or peaks with
// finite values inside the spectrum, each in a region that holds it, the correction leaves no
// energy's u undefined that was defined, and the refit of a region keeps the peaks so. Inputs
// the fuzzer makes rarely hold the three library lines the correction takes; the first 4096
// channels of a real HPGe spectrum given by hand do (their mutants take up to a few minutes each
// under the sanitizers: regions of a dozen peaks and more that do not converge).
#include "analysis/nuclide_library.h"
#include "analysis/peak_fit.h"
#include "analysis/peak_identify.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(const analysis::PeakFitResult& r) {
    for (const auto& p : r.peaks) {
        if (p.region < 0 || p.region >= static_cast<int>(r.regions.size())) __builtin_trap();
        const auto& g = r.regions[p.region];
        if (!std::isfinite(p.area) || !std::isfinite(p.centroid) || !(p.areaUnc >= 0) ||
            p.centroid < g.left || p.centroid > g.right || g.left < 0 || g.right >= r.channels)
            __builtin_trap();
        (void)r.model(p.region, p.centroid);
        (void)r.background(p.region, p.centroid);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    float coef[3];
    std::memcpy(coef, data, sizeof coef);
    std::vector<int32_t> counts((size - 12) / 2);
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = data[12 + 2 * i] | (data[13 + 2 * i] << 8);
    const auto scale = mca::EnergyCalibration::quadratic(coef[0], coef[1], coef[2]);
    analysis::PeakFitResult r = analysis::fitPeaks(counts, static_cast<int>(counts.size()), scale);
    if (!r.error.empty()) {
        if (!r.peaks.empty()) __builtin_trap();
        return 0;
    }
    check(r);
    analysis::labelPeaks(r);
    static const analysis::NuclideLibraryRead library = analysis::readNuclideLibrary(FUZZ_DATA_DIR);
    if (!library.library) __builtin_trap();
    std::vector<bool> defined;
    for (const auto& p : r.peaks) defined.push_back(!std::isnan(p.energyUnc));
    if (analysis::recalibrateEnergy(r, *library.library).applied) {
        for (std::size_t i = 0; i < r.peaks.size(); ++i)
            if (defined[i] && std::isnan(r.peaks[i].energyUnc)) __builtin_trap();
        analysis::labelPeaks(r);
    }
    (void)analysis::identifyNuclides(r, *library.library);
    if (!r.regions.empty()) {
        const auto& g = r.regions[0];
        analysis::refitRegion(counts, r, 0, g.left - 3, g.right + 3);
        check(r);
    }
    return 0;
}
