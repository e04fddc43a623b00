// SPDX-License-Identifier: Apache-2.0
#include "widgets/link_texts.h"

namespace widgets {

QString moduleLostText(int module, const QString& serial) {
    return QStringLiteral("MCA# %1 lost: serial %2 does not answer; reconnecting...")
        .arg(module)
        .arg(serial);
}

QString moduleHeldText(int module) {
    return QStringLiteral("MCA# %1 came back reset: the counts read before stay until Clear or "
                          "Start")
        .arg(module);
}

QString moduleReturnedText(int module, const QString& serial, bool reset) {
    if (reset)
        return QStringLiteral("MCA# %1 (serial %2) answers again, but its memory was reset: the "
                              "measurement in the module is lost.\nThe counts read before stay "
                              "in the slot until you clear it; save them first.")
            .arg(module)
            .arg(serial);
    return QStringLiteral("MCA# %1 (serial %2) answers again and kept its memory: polling goes on.")
        .arg(module)
        .arg(serial);
}

} // namespace widgets
