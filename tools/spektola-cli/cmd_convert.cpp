// SPDX-License-Identifier: Apache-2.0
// convert IN OUT [--to FORMAT] [--spectrum K | --sum]
#include "cli.h"

#include <ostream>

namespace cli {

int runConvert(Context& ctx) {
    const ArgParser args(ctx.args, {"--sum"}, {"--to", "--spectrum"});
    const auto& files = args.positional(2, 2);
    const formats::Format format = outputFormat(args, files[1]);
    const formats::ReadResult in = loadSpectrum(ctx, files[0], args);
    exportChecked(ctx, in.spectrum, files[1], format);
    return kExitOk;
}

} // namespace cli
