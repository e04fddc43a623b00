// SPDX-License-Identifier: Apache-2.0
#include "cli.h"

#include "common/data_folders.h"
#include "formats/round_trip.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace cli {

ArgParser::ArgParser(std::span<const std::string> args, std::vector<std::string> flags,
                     std::vector<std::string> options) {
    auto known = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    bool onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyPositional || a.size() < 2 || a[0] != '-' || (a[1] >= '0' && a[1] <= '9')) {
            positional_.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = a, value;
        const auto eq = a.find('=');
        const bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        if (known(flags, name) && !inlineValue) {
            flags_[name] = 1;
        } else if (known(options, name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
                value = args[++i];
            }
            if (options_.count(name)) throw UsageError(name + " given twice");
            options_[name] = value;
        } else {
            throw UsageError("unknown option " + a);
        }
    }
}

std::optional<std::string> ArgParser::option(const std::string& name) const {
    const auto it = options_.find(name);
    if (it == options_.end()) return std::nullopt;
    return it->second;
}

const std::vector<std::string>& ArgParser::positional(std::size_t min, std::size_t max) const {
    if (positional_.size() < min) throw UsageError("missing arguments");
    if (positional_.size() > max) throw UsageError("unexpected argument " + positional_[max]);
    return positional_;
}

std::optional<double> ArgParser::number(const std::string& name, double lo, double hi) const {
    const auto text = option(name);
    if (!text) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(v) || v < lo ||
        v > hi)
        throw UsageError(name + " " + *text + ": a number from " + formats::shortestText(lo) +
                         " to " + formats::shortestText(hi) + " expected");
    return v;
}

std::optional<long long> ArgParser::integer(const std::string& name, long long lo,
                                            long long hi) const {
    const auto text = option(name);
    if (!text) return std::nullopt;
    long long v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size() || v < lo || v > hi)
        throw UsageError(name + " " + *text + ": a whole number from " + std::to_string(lo) +
                         " to " + std::to_string(hi) + " expected");
    return v;
}

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char c) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            escape(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence stays as it is, except the C1 controls U+0080..U+009F.
        const std::size_t len = c >= 0xf0 && c <= 0xf4   ? 4
                                : c >= 0xe0              ? 3
                                : c >= 0xc2 && c <= 0xdf ? 2
                                                         : 0;
        bool valid = len > 0 && c < 0xf5 && i + len <= text.size();
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (valid) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
                (c == 0xf4 && c1 >= 0x90))
                valid = false;                         // overlong, surrogate or beyond U+10FFFF
            if (c == 0xc2 && c1 < 0xa0) valid = false; // C1 control
        }
        if (!valid) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

void printNotes(Context& ctx, const std::vector<std::string>& notes) {
    for (const std::string& n : notes) ctx.err << "note: " << terminalText(n) << "\n";
}

formats::ReadResult loadSpectrum(Context& ctx, const std::string& path, std::size_t spectrum) {
    formats::ReadResult r = formats::readSpectrumFile(path, std::nullopt, spectrum);
    if (!r.ok) throw Failure(path + ": " + r.error);
    printNotes(ctx, r.notes);
    return r;
}

formats::ReadResult loadSpectrum(Context& ctx, const std::string& path, const ArgParser& args) {
    if (!args.flag("--sum")) return loadSpectrum(ctx, path, spectrumOption(args));
    if (args.option("--spectrum")) throw UsageError("--sum and --spectrum exclude each other");
    formats::ReadResult r = formats::sumSpectrumFile(path);
    if (!r.ok) throw Failure(path + ": " + r.error);
    printNotes(ctx, r.notes);
    return r;
}

std::size_t spectrumOption(const ArgParser& args) {
    return std::size_t(args.integer("--spectrum", 1, 1000000).value_or(0));
}

formats::Format outputFormat(const ArgParser& args, const std::string& out) {
    if (const auto to = args.option("--to")) {
        const auto f = formats::formatFromName(*to);
        if (!f || !formats::canWrite(*f))
            throw UsageError("--to " + *to + ": dat, asc, spe, n42, n42-2006 or csv expected");
        return *f;
    }
    const auto f = formats::formatFromExtension(out);
    if (!f) throw UsageError(out + ": no known extension; give --to");
    return *f;
}

void exportChecked(Context& ctx, const formats::Spectrum& s, const std::string& path,
                   formats::Format format) {
    const formats::RoundTripResult r = formats::exportChecked(s, path, format);
    if (!r.error.empty()) throw Failure(path + ": " + r.error);
    ctx.out << path << " (" << formats::formatName(format) << ")\n" << r.summary();
    if (!r.ok) throw Failure(path + ": the file read back differs from the spectrum written");
}

std::string jsonCoefficients(const formats::Calibration& calibration) {
    std::string json = "[";
    for (std::size_t i = std::max<std::size_t>(3, calibration.coefficients().size()); i-- > 0;)
        json += jsonNumber(calibration.coefficient(i)) + (i ? ", " : "");
    return json + "]";
}

std::string dataFolder(const Context& ctx) {
    const QByteArray env = qgetenv("SPEKTOLA_DATA");
    if (!env.isEmpty()) return env.toStdString();
    const QFileInfo program(QString::fromLocal8Bit(ctx.programPath.c_str()));
    const QString build = QDir::cleanPath(program.absolutePath() + QStringLiteral("/../data"));
    // An installed tree keeps the data in its shared data folder beside the programs.
    if (!QFileInfo(build).isDir()) {
        std::string shared = mca::sharedDataFolder(program.absolutePath().toStdString());
        if (!shared.empty()) return shared;
    }
    return build.toStdString();
}

} // namespace cli
