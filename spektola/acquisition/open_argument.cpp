// SPDX-License-Identifier: Apache-2.0
#include "acquisition/open_argument.h"

#include <QFileInfo>

namespace spektola {

OpenArgument takeOpenArgument(const QStringList& arguments) {
    static const QString option = QStringLiteral("--open");
    static const QString withValue = QStringLiteral("--open=");
    OpenArgument out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The program name is never the option.
        if (i > 0 && a == option) {
            if (i + 1 < arguments.size()) out.file = arguments[++i];
            continue;
        }
        if (i > 0 && a.startsWith(withValue)) {
            out.file = a.mid(withValue.size());
            continue;
        }
        out.arguments.append(a);
    }
    return out;
}

QString readCommandFor(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("asc") || suffix == QLatin1String("txt"))
        return QStringLiteral("ASCIIRead1");
    for (const char* exchange : {"spe", "n42", "xml", "chn", "cnf", "csv"})
        if (suffix == QLatin1String(exchange)) return QStringLiteral("Import1");
    return QStringLiteral("BinaryRead1");
}

} // namespace spektola
