// SPDX-License-Identifier: Apache-2.0
// The module-number text of the start-up input box and the command line: any text.
#include "acquisition/startup.h"

#include <QStringList>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int n = spektola::moduleNumberFromText(text);
    if (n < 1 || n > 16) std::abort();
    const QString base = spektola::setupBaseName(QStringList{"Spektola", text});
    if (base.isEmpty() && !text.isEmpty()) std::abort();
    return 0;
}
