// SPDX-License-Identifier: Apache-2.0
#include "activity_inputs.h"
#include "suite_spectrum.h"

#include "common/date_time.h"
#include "common/spectrum_file.h"

#include <array>
#include <memory>

namespace cli {

analysis::AnalysisSpectrum activitySpectrum(Context& ctx, const std::string& path,
                                            std::size_t spectrum) {
    const LoadedSuiteSpectrum in = loadSuiteSpectrum(ctx, path, spectrum);
    analysis::AnalysisSpectrumRead s;
    if (in.file.format == formats::Format::Dat) {
        auto record = std::make_unique<mca::McaStatus>(mca::defaultStatus());
        auto counts = std::make_unique<std::array<int32_t, mca::kMaxChannels>>();
        const mca::SpectrumRead read = mca::readSpectrumFile(path, *record, *counts);
        if (read.result != mca::kSpectrumRead)
            throw Failure(path + ": the suite's reader refuses the file (" +
                          std::to_string(read.result) + ")");
        // Channels 0 and 1 of a PHA file hold the live and real time, not counts.
        if (record->mode == mca::kModePha) std::fill_n(counts->begin(), formats::kTimeChannels, 0);
        s = analysis::analysisSpectrum(*record, *counts);
    } else {
        s = analysis::analysisSpectrum(in.suite.record, in.suite.counts);
    }
    if (!s.spectrum) throw Failure(path + ": " + s.error);
    return *s.spectrum;
}

analysis::NuclideLibrary nuclideLibrary(const Context& ctx) {
    analysis::NuclideLibraryRead lib = analysis::readNuclideLibrary(dataFolder(ctx));
    if (!lib.library) throw Failure(lib.error);
    return std::move(*lib.library);
}

int efficiencyOrder(const ArgParser& args) {
    return int(args.integer("--order", analysis::kMinEfficiencyOrder, analysis::kMaxEfficiencyOrder)
                   .value_or(analysis::kDefaultEfficiencyOrder));
}

analysis::EfficiencyCalibration calibrateFromCertificate(const analysis::AnalysisSpectrum& spectrum,
                                                         const std::string& certificatePath,
                                                         const analysis::NuclideLibrary& library,
                                                         int order, const std::string& detector,
                                                         const std::string& geometry) {
    const analysis::CertificateRead certificate = analysis::readCertificate(certificatePath);
    if (!certificate.error.empty()) throw Failure(certificatePath + ": " + certificate.error);
    return analysis::calibrateEfficiency(spectrum, certificate.entries, library, order, detector,
                                         geometry, mca::currentDateTime());
}

} // namespace cli
