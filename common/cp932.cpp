// SPDX-License-Identifier: Apache-2.0
#include "common/cp932.h"

#include "common/cp932_bytes.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace mca {

namespace {
constexpr auto kFlags = QStringConverter::Flag::Stateless;
constexpr char16_t kConverterSubstitute = 0x1A; // what the converter puts for invalid input
} // namespace

QString fromCp932(std::string_view bytes) {
    // Decode valid runs only: the converter marks invalid bytes with U+001A, which a real
    // control character in the text would also give, so split at invalid positions ourselves.
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    QStringDecoder decoder("windows-31j", kFlags);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        const std::size_t len = isCp932LeadByte(b) ? 2 : 1;
        if (i + len > bytes.size()) break; // lone lead byte at the end
        const QString part = decoder.decode(QByteArrayView(bytes.data() + i, len));
        if (part.size() == 1 && (part[0] != QChar(kConverterSubstitute) || b == 0x1A))
            out += part;
        else
            out += QChar(QChar::ReplacementCharacter);
        i += len;
    }
    return out;
}

std::string toCp932(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QStringEncoder encoder("windows-31j", kFlags);
        const QByteArray part = encoder.encode(QStringView(text).mid(i, len));
        if (encoder.hasError() || part.isEmpty())
            out += '?';
        else
            out.append(part.constData(), static_cast<std::size_t>(part.size()));
        i += len;
    }
    return out;
}

std::string toCp932(const QString& text, std::size_t maxBytes) {
    std::string bytes = toCp932(text);
    bytes.resize(cp932CutLength(bytes, maxBytes));
    return bytes;
}

} // namespace mca
