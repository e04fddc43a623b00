// SPDX-License-Identifier: Apache-2.0
// Random certificate files of a calibration source. A certificate that reads must hold usable
// values and read back the same from what the writer makes of it.
#include "analysis/efficiency.h"
#include "support/fuzz_file.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    const analysis::CertificateRead r = analysis::readCertificate(file.path());
    if (!r.error.empty()) {
        if (!r.entries.empty()) __builtin_trap();
        return 0;
    }
    if (r.entries.empty()) __builtin_trap();
    for (const auto& e : r.entries)
        if (!(e.activityBq > 0) || !std::isfinite(e.activityBq) || !(e.relativeUncertainty >= 0) ||
            !(e.relativeUncertainty < 1) || e.nuclide.empty())
            __builtin_trap();
    const analysis::CertificateRead back =
        analysis::parseCertificate(analysis::certificateText(r.entries));
    if (!back.error.empty() || back.entries.size() != r.entries.size()) __builtin_trap();
    for (std::size_t i = 0; i < r.entries.size(); ++i)
        if (back.entries[i].activityBq != r.entries[i].activityBq ||
            back.entries[i].relativeUncertainty != r.entries[i].relativeUncertainty ||
            analysis::formatDateTime(back.entries[i].reference) !=
                analysis::formatDateTime(r.entries[i].reference))
            __builtin_trap();
    return 0;
}
