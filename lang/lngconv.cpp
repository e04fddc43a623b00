// SPDX-License-Identifier: Apache-2.0
// Turns a UTF-8 language source into a language file: code page 932, CR LF line ends. Fails on
// a character without a code page 932 form, on a line longer than 126 bytes, on a missing tag
// and on a line count other than 261.
#include "common/cp932.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lngconv SOURCE.txt TARGET.LNG\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "lngconv: cannot read %s\n", argv[1]);
        return 1;
    }
    QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    if (lines.size() != 261 || lines.front() != QLatin1String("SPEKTOLALNG")) {
        std::fprintf(stderr, "lngconv: %s: expected the tag and 260 lines, got %d lines\n", argv[1],
                     int(lines.size()));
        return 1;
    }
    std::string out;
    for (int i = 0; i < lines.size(); ++i) {
        const std::string bytes = mca::toCp932(lines[i]);
        if (mca::fromCp932(bytes) != lines[i] || bytes.size() > 126) {
            std::fprintf(stderr, "lngconv: %s:%d: not code page 932 or longer than 126 bytes\n",
                         argv[1], i + 1);
            return 1;
        }
        out += bytes;
        out += "\r\n";
    }
    QFile target(QString::fromLocal8Bit(argv[2]));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        target.write(out.data(), qint64(out.size())) != qint64(out.size()) || !target.flush()) {
        std::fprintf(stderr, "lngconv: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
