// SPDX-License-Identifier: Apache-2.0
// N42.42 (2006 and 2011) and the pocket spectrometer XML, read through QXmlStreamReader into a
// small element tree and interpreted from there. A document type declaration is refused, so no
// entity is ever resolved.
#include "formats_impl.h"
#include "text_util.h"

#include <QByteArray>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace formats::detail {

namespace {

struct Node {
    std::string name; // local name
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;

    const Node* child(std::string_view n) const {
        for (const auto& c : children)
            if (c->name == n) return c.get();
        return nullptr;
    }
    std::vector<const Node*> all(std::string_view n) const {
        std::vector<const Node*> out;
        for (const auto& c : children)
            if (c->name == n) out.push_back(c.get());
        return out;
    }
    std::string childText(std::string_view n) const {
        const Node* c = child(n);
        return c ? std::string(trim(c->text)) : std::string();
    }
    std::string attribute(std::string_view n) const {
        for (const auto& [k, v] : attributes)
            if (lower(k) == lower(n)) return v;
        return {};
    }
};

constexpr std::size_t kMaxElements = 1u << 20; // a 65536-channel pocket file has 65536 + a few
constexpr int kMaxDepth = 64;
// 65536 channels of 20-digit counts are 1.4 MB of text.
constexpr std::size_t kMaxElementText = 8u << 20;

struct Tree {
    std::unique_ptr<Node> root;
    std::string error;
    std::vector<std::string> skipped; // elements left out, as "<prefix:Name>"
};

// N42 and pocket elements have a handful of attributes; the XML reader checks each attribute
// against all before it, so thousands on one element would cost quadratic time.
constexpr std::size_t kMaxAttributes = 64;

// One linear pass over the markup before the XML reader sees it: "" or why the file is refused.
std::string markupBounds(std::string_view b) {
    std::size_t i = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t e = b.find(end, i);
        i = e == std::string_view::npos ? b.size() : e + end.size();
    };
    while ((i = b.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = b.substr(i);
        if (rest.starts_with("<!--")) {
            i += 4;
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i += 9;
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            i += 2;
            skipPast("?>");
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            i += 2;
            skipPast(">");
        } else {
            std::size_t attributes = 0;
            char quote = 0;
            for (++i; i < b.size(); ++i) {
                const char c = b[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > kMaxAttributes)
                        return "an XML element has more than " + std::to_string(kMaxAttributes) +
                               " attributes";
                } else if (c == '>') {
                    break;
                }
            }
        }
    }
    return {};
}

// Elements in a namespace whose prefix the file never declares (an extension some writers add
// after the spectrum) are not well-formed XML with namespaces; they are skipped with their content
// and named in `skipped`, so that the rest of the file can be read. Namespaces are tracked here:
// the XML reader reads names without them.
Tree parseTree(std::string_view bytes) {
    Tree tree;
    tree.error = markupBounds(bytes);
    if (!tree.error.empty()) return tree;
    const QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QXmlStreamReader xml(data);
    xml.setNamespaceProcessing(false);
    // Entities are never expanded: a DTD is refused below, and this keeps any resolver out.
    xml.setEntityResolver(nullptr);
    Node* current = nullptr;
    std::size_t elements = 0;
    int depth = 0;
    // The prefixes declared by each open element (a stack of scopes), and the depth of an element
    // being skipped (0: none).
    std::vector<std::vector<std::string>> scopes;
    int skipDepth = 0;
    const auto declared = [&scopes](const std::string& prefix) {
        if (prefix.empty() || prefix == "xml" || prefix == "xmlns") return true;
        for (const auto& scope : scopes)
            for (const std::string& p : scope)
                if (p == prefix) return true;
        return false;
    };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            tree.error = "the XML has a document type declaration (DOCTYPE/ENTITY); such files "
                         "are refused so that no entity is expanded";
            return tree;
        }
        if (token == QXmlStreamReader::EntityReference) {
            tree.error = "the XML refers to an entity (&" + xml.name().toString().toStdString() +
                         ";) that is not defined";
            return tree;
        }
        if (token == QXmlStreamReader::StartElement) {
            if (++elements > kMaxElements || ++depth > kMaxDepth) {
                tree.error = "the XML is nested too deeply or holds too many elements";
                return tree;
            }
            if (skipDepth) continue;
            std::vector<std::string> scope;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                const QStringView q = a.qualifiedName();
                if (q.startsWith(QLatin1String("xmlns:")))
                    scope.push_back(q.mid(6).toString().toStdString());
            }
            scopes.push_back(std::move(scope));
            const std::string prefix = xml.prefix().toString().toStdString();
            if (!declared(prefix)) {
                skipDepth = depth;
                scopes.pop_back();
                const std::string what = "<" + xml.qualifiedName().toString().toStdString() + ">";
                if (tree.skipped.size() < 8 &&
                    std::find(tree.skipped.begin(), tree.skipped.end(), what) == tree.skipped.end())
                    tree.skipped.push_back(what);
                continue;
            }
            auto node = std::make_unique<Node>();
            node->name = xml.name().toString().toStdString();
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                const QStringView q = a.qualifiedName();
                if (q == QLatin1String("xmlns") || q.startsWith(QLatin1String("xmlns:"))) continue;
                node->attributes.emplace_back(a.name().toString().toStdString(),
                                              a.value().toString().toStdString());
            }
            Node* raw = node.get();
            if (!current) {
                if (tree.root) break;
                tree.root = std::move(node);
            } else {
                raw->parent = current;
                current->children.push_back(std::move(node));
            }
            current = raw;
        } else if (token == QXmlStreamReader::EndElement) {
            if (skipDepth) {
                if (depth-- == skipDepth) skipDepth = 0;
                continue;
            }
            --depth;
            if (!scopes.empty()) scopes.pop_back();
            if (current) current = current->parent;
        } else if (token == QXmlStreamReader::Characters && current && !skipDepth) {
            const QStringView text = xml.text();
            if (current->text.size() + std::size_t(text.size()) > kMaxElementText) {
                tree.error = "<" + current->name + "> holds more than " +
                             std::to_string(kMaxElementText >> 20) + " MB of text";
                return tree;
            }
            current->text += text.toString().toStdString();
        }
    }
    if (xml.hasError()) {
        tree.root.reset();
        tree.error = "XML error at line " + std::to_string(xml.lineNumber()) + ": " +
                     xml.errorString().toStdString();
    } else if (!tree.root) {
        tree.error = "the file holds no XML element";
    }
    return tree;
}

// The reader's note for elements skipped because their namespace prefix is not declared.
std::string skippedNote(const std::vector<std::string>& skipped) {
    std::string list;
    for (std::size_t i = 0; i < skipped.size(); ++i) list += (i ? ", " : "") + skipped[i];
    return "skipped " + list +
           " with their content: the namespace prefix is not declared in the file (not used "
           "for the spectrum)";
}

// A count written as an integer or as a number with no fraction ("12", "12.0", "1.2E1").
std::optional<uint64_t> countValue(std::string_view w) {
    if (const auto v = parseCount(w)) return v;
    const auto d = parseNumber(w);
    if (!d || *d < 0 || *d != std::floor(*d) || *d >= 18446744073709551616.0) return std::nullopt;
    return uint64_t(*d);
}

// ChannelData, plain or CountedZeroes ("0 n" stands for n zero channels).
std::optional<std::vector<uint64_t>> channelData(const std::string& text, bool countedZeroes,
                                                 std::string& error) {
    std::vector<uint64_t> counts;
    // Every word adds a channel or, with CountedZeroes, half one at the least: one word more
    // than twice the channel limit already exceeds it, whatever follows.
    const auto words = splitWords(text, 2 * kMaxReadChannels + 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto v = countValue(words[i]);
        if (!v) {
            error = "ChannelData: \"" + std::string(words[i].substr(0, 40)) + "\" is not a count";
            return std::nullopt;
        }
        if (countedZeroes && *v == 0) {
            const auto n = i + 1 < words.size() ? countValue(words[i + 1]) : std::nullopt;
            if (!n || *n == 0) {
                error = "ChannelData: a zero without its number of zero channels";
                return std::nullopt;
            }
            if (*n > kMaxReadChannels - counts.size()) {
                error = "ChannelData: more than " + std::to_string(kMaxReadChannels) + " channels";
                return std::nullopt;
            }
            counts.insert(counts.end(), std::size_t(*n), 0);
            ++i;
            continue;
        }
        if (counts.size() >= kMaxReadChannels) {
            error = "ChannelData: more than " + std::to_string(kMaxReadChannels) + " channels";
            return std::nullopt;
        }
        counts.push_back(*v);
    }
    if (counts.empty()) {
        error = "ChannelData holds no channels";
        return std::nullopt;
    }
    return counts;
}

std::size_t wordCount(std::string_view text) {
    std::size_t n = 0;
    forEachWord(text, [&n](std::string_view) { return ++n, true; });
    return n;
}

std::vector<double> numberList(const std::string& text, bool* bad = nullptr) {
    std::vector<double> out;
    const auto words = splitWords(text, kMaxReadChannels + 2);
    if (words.size() > kMaxReadChannels + 1) {
        if (bad) *bad = true;
        return {};
    }
    for (std::string_view w : words) {
        const auto v = parseNumber(w);
        if (!v) {
            if (bad) *bad = true;
            return {};
        }
        out.push_back(*v);
    }
    return out;
}

// Everything a spectrum of any of the schemas needs, collected before the one asked for is read.
struct Candidate {
    SpectrumEntry entry;
    const Node* channelData = nullptr;
    bool countedZeroes = false;
    std::string live, real, start;
    std::optional<Calibration> calibration;
    std::string calibrationError;
    std::vector<std::string> calibrationNotes;
    // N42 2011 deviation pairs (energy, deviation keV) on the polynomial, applied once the
    // channel count is known.
    std::vector<std::pair<double, double>> deviationPairs;
    std::string title, remarks;
    std::size_t declaredChannels = 0; // pocket files: NumberOfChannels
};

bool isCountedZeroes(const Node& data) {
    const std::string v =
        lower(data.attribute("Compression").empty() ? data.attribute("compressionCode")
                                                    : data.attribute("Compression"));
    return v == "countedzeroes";
}

// A 2006 Calibration: Equation/Coefficients or ArrayXY/PointXY pairs.
std::optional<Calibration> calibration2006(const Node& cal, std::string& error) {
    if (const Node* eq = cal.child("Equation")) {
        bool bad = false;
        const auto k = numberList(eq->childText("Coefficients"), &bad);
        if (bad || k.size() < 2) {
            error = "Calibration: Coefficients expected";
            return std::nullopt;
        }
        auto c = fromAscending(k);
        if (!c)
            error =
                "Calibration: more than " + std::to_string(kMaxCalibrationTerms) + " coefficients";
        return c;
    }
    if (const Node* xy = cal.child("ArrayXY")) {
        std::vector<double> ch, en;
        for (const Node* p : xy->all("PointXY")) {
            const auto x = parseNumber(p->childText("X"));
            const auto y = parseNumber(p->childText("Y"));
            if (!x || !y) {
                error = "Calibration: PointXY without numeric X and Y";
                return std::nullopt;
            }
            ch.push_back(*x);
            en.push_back(*y);
        }
        auto c = fitCalibration(ch, en);
        if (!c) error = "Calibration: fewer than two distinct channel/energy pairs";
        return c;
    }
    error = "Calibration: neither Equation nor ArrayXY";
    return std::nullopt;
}

std::string remarksOf(const Node& n) {
    // One line per Remark, an empty one included (an empty title before remarks stays empty).
    std::string out;
    bool first = true;
    for (const Node* r : n.all("Remark")) {
        if (!first) out += '\n';
        first = false;
        out += std::string(trim(r->text));
    }
    return out;
}

void splitTitle(const std::string& remarks, Candidate& c) {
    const auto nl = remarks.find('\n');
    c.title = remarks.substr(0, nl);
    c.remarks = nl == std::string::npos ? std::string() : remarks.substr(nl + 1);
}

void collect2006(const Node& n, const Node* measurement, std::vector<Candidate>& out) {
    for (const auto& ch : n.children) {
        const Node& c = *ch;
        if (c.name == "Measurement") {
            collect2006(c, &c, out);
        } else if (c.name == "Spectrum") {
            Candidate cand;
            cand.channelData = c.child("ChannelData");
            if (!cand.channelData) continue;
            cand.countedZeroes = isCountedZeroes(*cand.channelData);
            // The spectrum's own value, else the nearest enclosing element's up to the
            // measurement (DetectorData holds the start of the spectra under it).
            auto pick = [&](const char* name) {
                for (const Node* n = &c; n; n = n->parent) {
                    std::string v = n->childText(name);
                    if (!v.empty() || n == measurement) return v;
                }
                return std::string();
            };
            cand.live = pick("LiveTime");
            cand.real = pick("RealTime");
            cand.start = pick("StartTime");
            std::string remarks = remarksOf(c);
            if (remarks.empty() && measurement) remarks = remarksOf(*measurement);
            splitTitle(remarks, cand);
            for (const Node* cal : c.all("Calibration")) {
                const std::string type = lower(cal->attribute("Type"));
                if (!type.empty() && type != "energy") continue;
                cand.calibration = calibration2006(*cal, cand.calibrationError);
                break;
            }
            const std::string detector =
                lower(c.attribute("DetectorType") + " " + c.attribute("Detector"));
            cand.entry.gamma = detector.find("neutron") == std::string::npos;
            const std::string kind =
                lower(c.attribute("Type") + " " + c.childText("SpectrumClass"));
            cand.entry.background = kind.find("background") != std::string::npos;
            cand.entry.id = c.attribute("ID").empty() ? "Spectrum " + std::to_string(out.size() + 1)
                                                      : c.attribute("ID");
            cand.entry.detector = c.attribute("Detector");
            for (const Node* n = c.parent; n && cand.entry.detector.empty() && n != measurement;
                 n = n->parent)
                cand.entry.detector = n->attribute("Detector");
            out.push_back(std::move(cand));
        } else {
            collect2006(c, measurement, out);
        }
    }
}

// A calibration given as energies at channels (lower edges, or a polynomial corrected by
// deviation pairs) becomes the polynomial of the lowest degree (1 to kMaxTableDegree) that
// gives every energy back within kTableTolerance keV, else the closest of them; the note says
// which degree and how far off it is.
constexpr int kMaxTableDegree = 4;
constexpr double kTableTolerance = 1e-3;

std::optional<Calibration> tableCalibration(const std::vector<double>& x,
                                            const std::vector<double>& y, const std::string& what,
                                            std::vector<std::string>& notes) {
    std::optional<Calibration> best;
    double bestOff = 0, bestAt = 0;
    for (int degree = 1; degree <= kMaxTableDegree; ++degree) {
        const auto fit = mca::fitCalibration(x, y, degree);
        if (!fit) break;
        double off = 0, at = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double d = std::fabs(fit->energy(x[i]) - y[i]);
            if (!(d <= off)) off = d, at = x[i];
        }
        if (!std::isfinite(off)) break;
        if (!best || off < bestOff) best = fit, bestOff = off, bestAt = at;
        if (off <= kTableTolerance) break;
    }
    if (best)
        notes.push_back(what + " kept as a polynomial of degree " + std::to_string(best->degree()) +
                        " fitted to it: at most " + upperBoundText(bestOff) + " keV off (channel " +
                        numberText(bestAt) + ")");
    return best;
}

// A 2011 EnergyCalibration: CoefficientValues (with deviation pairs when EnergyValues and
// EnergyDeviationValues are given too), EnergyBoundaryValues (the lower edge of each channel),
// or ChannelValues/EnergyValues pairs.
void calibration2011(const Node& cal, Candidate& cand) {
    bool bad = false;
    const auto k = numberList(cal.childText("CoefficientValues"), &bad);
    if (!bad && k.size() >= 2) {
        cand.calibration = fromAscending(k);
        if (!cand.calibration) {
            cand.calibrationError = "EnergyCalibration: more than " +
                                    std::to_string(kMaxCalibrationTerms) + " coefficients";
            return;
        }
        const auto deviations = numberList(cal.childText("EnergyDeviationValues"), &bad);
        if (!bad && deviations.empty()) return; // EnergyValues alone are calibration points
        const auto energies = numberList(cal.childText("EnergyValues"), &bad);
        if (bad || energies.size() != deviations.size()) {
            cand.calibrationError =
                "EnergyCalibration: EnergyValues and EnergyDeviationValues differ in length";
            return;
        }
        for (std::size_t i = 0; i < energies.size(); ++i) {
            if (i > 0 && !(energies[i] > energies[i - 1])) {
                cand.calibrationError = "EnergyCalibration: the deviation pairs' energies do not "
                                        "rise";
                return;
            }
            cand.deviationPairs.emplace_back(energies[i], deviations[i]);
        }
        return;
    }
    bad = false;
    const auto edges = numberList(cal.childText("EnergyBoundaryValues"), &bad);
    if (!bad && edges.size() >= 2) {
        for (std::size_t i = 1; i < edges.size(); ++i)
            if (!(edges[i] > edges[i - 1])) {
                cand.calibrationError = "EnergyCalibration: EnergyBoundaryValues do not rise";
                return;
            }
        std::vector<double> x(edges.size());
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = double(i);
        cand.calibration = tableCalibration(x, edges,
                                            "the channels' lower-edge energies "
                                            "(EnergyBoundaryValues)",
                                            cand.calibrationNotes);
        if (!cand.calibration)
            cand.calibrationError = "EnergyCalibration: EnergyBoundaryValues give no calibration";
        return;
    }
    bad = false;
    const auto ch = numberList(cal.childText("ChannelValues"), &bad);
    const auto en = numberList(cal.childText("EnergyValues"), &bad);
    if (!bad && ch.size() == en.size() && ch.size() >= 2) cand.calibration = fitCalibration(ch, en);
    if (!cand.calibration)
        cand.calibrationError = "EnergyCalibration: CoefficientValues, EnergyBoundaryValues or "
                                "ChannelValues/EnergyValues expected";
}

// The polynomial's energies over `channels` channels corrected by the deviation pairs (linear
// between pairs, the end pair's deviation beyond them), kept as a polynomial fitted to them.
std::optional<Calibration> withDeviationPairs(const Calibration& cal,
                                              const std::vector<std::pair<double, double>>& pairs,
                                              std::size_t channels,
                                              std::vector<std::string>& notes) {
    std::vector<double> x(channels), y(channels);
    for (std::size_t i = 0; i < channels; ++i) {
        const double e = cal.energy(double(i));
        double dev = pairs.front().second;
        if (e >= pairs.back().first) {
            dev = pairs.back().second;
        } else if (e > pairs.front().first) {
            // The first pair at e or above (a binary search: a file may hold many pairs).
            const std::size_t j =
                std::size_t(std::lower_bound(pairs.begin(), pairs.end(), e,
                                             [](const auto& p, double v) { return p.first < v; }) -
                            pairs.begin());
            const auto& [e0, d0] = pairs[j - 1];
            const auto& [e1, d1] = pairs[j];
            dev = d0 + (d1 - d0) * (e - e0) / (e1 - e0);
        }
        x[i] = double(i);
        y[i] = e + dev;
    }
    return tableCalibration(
        x, y, "the calibration with its " + std::to_string(pairs.size()) + " deviation pairs",
        notes);
}

void collect2011(const Node& root, std::vector<Candidate>& out) {
    std::vector<std::pair<std::string, const Node*>> calibrations, detectors;
    for (const Node* c : root.all("EnergyCalibration"))
        calibrations.emplace_back(c->attribute("id"), c);
    for (const Node* d : root.all("RadDetectorInformation"))
        detectors.emplace_back(d->attribute("id"), d);
    auto find = [](const auto& list, const std::string& id) -> const Node* {
        for (const auto& [k, v] : list)
            if (k == id) return v;
        return nullptr;
    };
    for (const Node* m : root.all("RadMeasurement")) {
        const std::string klass = lower(m->childText("MeasurementClassCode"));
        for (const Node* s : m->all("Spectrum")) {
            Candidate cand;
            cand.channelData = s->child("ChannelData");
            if (!cand.channelData) continue;
            cand.countedZeroes = isCountedZeroes(*cand.channelData);
            cand.live = s->childText("LiveTimeDuration");
            cand.real = s->childText("RealTimeDuration");
            if (cand.real.empty()) cand.real = m->childText("RealTimeDuration");
            cand.start = m->childText("StartDateTime");
            std::string remarks = remarksOf(*s);
            if (remarks.empty()) remarks = remarksOf(*m);
            splitTitle(remarks, cand);
            const Node* cal = find(calibrations, s->attribute("energyCalibrationReference"));
            if (!cal && calibrations.size() == 1) cal = calibrations.front().second;
            if (cal) calibration2011(*cal, cand);
            const Node* det = find(detectors, s->attribute("radDetectorInformationReference"));
            const std::string category =
                det ? lower(det->childText("RadDetectorCategoryCode")) : "";
            cand.entry.gamma = category.empty() || category == "gamma";
            cand.entry.background = klass == "background";
            cand.entry.detector = s->attribute("radDetectorInformationReference");
            if (det && !det->childText("RadDetectorName").empty())
                cand.entry.detector = det->childText("RadDetectorName");
            std::string id = s->attribute("id");
            if (id.empty()) id = "Spectrum " + std::to_string(out.size() + 1);
            if (!klass.empty()) id += " (" + m->childText("MeasurementClassCode") + ")";
            cand.entry.id = id;
            out.push_back(std::move(cand));
        }
    }
}

void collectPocket(const Node& root, std::vector<Candidate>& out) {
    const Node* list = root.child("ResultDataList");
    if (!list) return;
    for (const Node* rd : list->all("ResultData")) {
        for (const char* kind : {"EnergySpectrum", "BackgroundEnergySpectrum"}) {
            const Node* es = rd->child(kind);
            if (!es) continue;
            Candidate cand;
            cand.channelData = es->child("Spectrum");
            if (!cand.channelData) continue;
            const bool background = std::string_view(kind) != "EnergySpectrum";
            cand.entry.background = background;
            cand.entry.id = es->childText("SpectrumName");
            if (cand.entry.id.empty()) cand.entry.id = background ? "background" : "foreground";
            cand.live = es->childText("MeasurementTime");
            if (!background) {
                cand.start = rd->childText("StartTime");
                // The real time is the span from start to end when both are given.
                const auto s = parseDateTime(rd->childText("StartTime"));
                const auto e = parseDateTime(rd->childText("EndTime"));
                if (s && e) {
                    auto secs = [](const DateTime& t) {
                        // Days from a civil date (proleptic Gregorian).
                        const int y = t.year - (t.month <= 2);
                        const int era = y / 400;
                        const int yoe = y - era * 400;
                        const int doy =
                            (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
                        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
                        const double days = double(era) * 146097 + doe;
                        return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
                    };
                    const double span = secs(*e) - secs(*s);
                    if (span >= 0) cand.real = numberText(span);
                }
                cand.title =
                    rd->child("SampleInfo") ? rd->child("SampleInfo")->childText("Name") : "";
                cand.remarks =
                    rd->child("SampleInfo") ? rd->child("SampleInfo")->childText("Note") : "";
            }
            if (const Node* cal = es->child("EnergyCalibration")) {
                std::vector<double> k;
                bool bad = false;
                if (const Node* co = cal->child("Coefficients"))
                    for (const Node* c : co->all("Coefficient")) {
                        const auto v = parseNumber(c->text);
                        if (!v)
                            bad = true;
                        else
                            k.push_back(*v);
                    }
                if (!bad && k.size() >= 2) cand.calibration = fromAscending(k);
                if (!cand.calibration)
                    cand.calibrationError = "EnergyCalibration: Coefficients of a polynomial (2 "
                                            "to " +
                                            std::to_string(kMaxCalibrationTerms) +
                                            " terms) expected";
            }
            const auto n = parseCount(es->childText("NumberOfChannels"));
            cand.declaredChannels =
                n ? std::size_t(std::min<uint64_t>(*n, kMaxReadChannels + 1)) : 0;
            out.push_back(std::move(cand));
        }
    }
}

} // namespace

std::optional<Format> xmlFormat(std::string_view b) {
    // The root element's name, read from the bytes up to it: the declaration, comments,
    // processing instructions and a document type declaration are skipped, nothing else is read.
    std::size_t i = b.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t e = b.find(end, i);
        i = e == std::string_view::npos ? b.size() : e + end.size();
    };
    while (i < b.size()) {
        const char c = b[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '<') return std::nullopt;
        const std::string_view rest = b.substr(i);
        if (rest.starts_with("<?")) {
            i += 2;
            skipPast("?>");
        } else if (rest.starts_with("<!--")) {
            i += 4;
            skipPast("-->");
        } else if (rest.starts_with("<!")) {
            // A document type declaration, with an internal subset in brackets.
            const std::size_t close = b.find('>', i);
            const std::size_t open = b.find('[', i);
            i += 2;
            skipPast(open != std::string_view::npos && open < close ? "]>" : ">");
        } else {
            std::size_t end = i + 1;
            while (end < b.size() && !std::strchr(" \t\r\n/>", b[end])) ++end;
            std::string_view name = b.substr(i + 1, end - i - 1);
            if (const auto colon = name.find(':'); colon != std::string_view::npos)
                name.remove_prefix(colon + 1);
            if (name == "N42InstrumentData") return Format::N42_2006;
            if (name == "RadInstrumentData") return Format::N42_2011;
            if (name == "ResultDataFile") return Format::PocketXml;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

ReadResult parseXml(std::string_view bytes, std::size_t wanted) {
    Tree tree = parseTree(bytes);
    if (!tree.root) return failure(Format::N42_2011, tree.error);
    const std::string skipped = tree.skipped.empty() ? std::string() : skippedNote(tree.skipped);
    // What was skipped is named with any refusal: it may have held what was looked for.
    const auto refuse = [&skipped](Format f, std::string reason) {
        if (!skipped.empty()) reason += " (" + skipped + ")";
        return failure(f, std::move(reason));
    };
    const Node& root = *tree.root;
    Format format;
    std::vector<Candidate> cands;
    if (root.name == "N42InstrumentData") {
        format = Format::N42_2006;
        collect2006(root, nullptr, cands);
    } else if (root.name == "RadInstrumentData") {
        format = Format::N42_2011;
        collect2011(root, cands);
    } else if (root.name == "ResultDataFile") {
        format = Format::PocketXml;
        collectPocket(root, cands);
    } else {
        return refuse(Format::N42_2011, "the XML root element <" + root.name +
                                            "> is not N42InstrumentData, RadInstrumentData or "
                                            "ResultDataFile");
    }
    if (cands.empty()) return refuse(format, "the file holds no spectrum");

    ReadResult out;
    out.format = format;
    // The counts of every spectrum are decoded only for the one read; the list shows sizes as
    // the number of values (CountedZeroes lists are expanded for the one read).
    for (const Candidate& c : cands) {
        SpectrumEntry e = c.entry;
        e.channels = c.declaredChannels ? c.declaredChannels
                                        : (c.countedZeroes ? 0 : wordCount(c.channelData->text));
        if (c.channelData->name == "Spectrum") // pocket files: one DataPoint per channel
            e.channels = c.channelData->all("DataPoint").size();
        e.liveTime = parseDuration(c.live);
        e.realTime = parseDuration(c.real);
        out.entries.push_back(e);
    }
    std::size_t index = 0;
    if (wanted == 0) {
        index = cands.size();
        for (std::size_t i = 0; i < cands.size() && index == cands.size(); ++i)
            if (cands[i].entry.gamma && !cands[i].entry.background) index = i;
        for (std::size_t i = 0; i < cands.size() && index == cands.size(); ++i)
            if (cands[i].entry.gamma) index = i;
        if (index == cands.size()) return refuse(format, "the file holds no gamma spectrum");
    } else if (wanted > cands.size()) {
        return refuse(format, "spectrum " + std::to_string(wanted) + " asked for; the file holds " +
                                  std::to_string(cands.size()));
    } else {
        index = wanted - 1;
    }
    out.index = index;
    const Candidate& c = cands[index];
    Spectrum& s = out.spectrum;
    std::string error;
    if (c.channelData->name == "Spectrum") {
        const auto points = c.channelData->all("DataPoint");
        if (points.size() > kMaxReadChannels)
            return refuse(format, "more than " + std::to_string(kMaxReadChannels) + " channels");
        for (const Node* p : points) {
            const auto v = countValue(trim(p->text));
            if (!v)
                return refuse(format, "DataPoint \"" + std::string(trim(p->text)).substr(0, 40) +
                                          "\" is not a count");
            s.counts.push_back(*v);
        }
        if (s.counts.empty()) return refuse(format, "the spectrum holds no DataPoint");
        if (c.declaredChannels && c.declaredChannels != s.counts.size())
            return refuse(format, "NumberOfChannels is " + std::to_string(c.declaredChannels) +
                                      ", the spectrum holds " + std::to_string(s.counts.size()) +
                                      " DataPoint values");
    } else {
        auto counts = channelData(c.channelData->text, c.countedZeroes, error);
        if (!counts) return refuse(format, error);
        s.counts = std::move(*counts);
    }
    out.entries[index].channels = s.counts.size();
    auto duration = [&](const std::string& text, const char* what, double& target) {
        if (text.empty()) {
            out.notes.push_back(std::string("no ") + what + "; taken as 0");
            return true;
        }
        const auto v = parseDuration(text);
        if (!v) {
            error = std::string(what) + " \"" + text.substr(0, 40) + "\" is not a duration";
            return false;
        }
        target = *v;
        return true;
    };
    if (!duration(c.live, "live time", s.liveTime)) return refuse(format, error);
    if (c.real.empty() && format == Format::PocketXml) {
        s.realTime = s.liveTime;
        out.notes.push_back("no end time: the real time is taken as the measurement time");
    } else if (!duration(c.real, "real time", s.realTime)) {
        return refuse(format, error);
    }
    if (!c.start.empty()) {
        std::string dropped;
        s.start = parseDateTime(c.start, &dropped);
        if (!s.start)
            out.notes.push_back(unreadableStartNote(c.start));
        else if (!dropped.empty())
            out.notes.push_back(startTimeNote(dropped));
    }
    if (!c.calibrationError.empty()) return refuse(format, c.calibrationError);
    s.calibration = c.calibration;
    out.notes.insert(out.notes.end(), c.calibrationNotes.begin(), c.calibrationNotes.end());
    if (s.calibration && !c.deviationPairs.empty()) {
        s.calibration =
            withDeviationPairs(*s.calibration, c.deviationPairs, s.counts.size(), out.notes);
        if (!s.calibration)
            return failure(format, "EnergyCalibration: the deviation pairs give no calibration");
    }
    // A calibration of all zeros is how files say "none" (the 2011 schema asks every spectrum
    // for one).
    if (s.calibration && s.calibration->isZero()) s.calibration.reset();
    s.title = c.title;
    s.remarks = c.remarks;
    if (!skipped.empty()) out.notes.push_back(skipped);
    out.ok = true;
    return out;
}

std::string encodeN42(const Spectrum& s, bool y2011) {
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    auto text = [&](const char* name, const std::string& v) {
        w.writeTextElement(QString::fromLatin1(name), QString::fromUtf8(v.c_str()));
    };
    std::string data;
    data.reserve(s.counts.size() * 4);
    for (std::size_t i = 0; i < s.counts.size();) {
        if (!data.empty()) data += ' ';
        if (s.counts[i] == 0) {
            std::size_t run = 0;
            while (i + run < s.counts.size() && s.counts[i + run] == 0) ++run;
            data += "0 " + std::to_string(run);
            i += run;
        } else {
            data += std::to_string(s.counts[i++]);
        }
    }
    auto writeRemarks = [&] {
        if (s.title.empty() && s.remarks.empty()) return;
        text("Remark", s.title);
        for (std::string_view l : splitLines(s.remarks)) text("Remark", std::string(l));
    };
    // The counts, then the spectrum, measurement and root elements end.
    auto writeChannelData = [&](const QString& compressionAttribute) {
        w.writeStartElement(QStringLiteral("ChannelData"));
        w.writeAttribute(compressionAttribute, QStringLiteral("CountedZeroes"));
        w.writeCharacters(QString::fromLatin1(data.c_str()));
        for (int level = 0; level < 4; ++level) w.writeEndElement();
    };
    // Every term of the polynomial, and at least the three that readers expect.
    std::string coefficients, form = "E = Term0";
    if (s.calibration) {
        const std::size_t terms = std::max<std::size_t>(3, s.calibration->coefficients().size());
        for (std::size_t i = 0; i < terms; ++i) {
            coefficients += (i ? " " : "") + numberText(s.calibration->coefficient(i));
            if (i > 0)
                form += " + Term" + std::to_string(i) + "*Ch" +
                        (i > 1 ? "^" + std::to_string(i) : std::string());
        }
    }
    if (!y2011) {
        w.writeDefaultNamespace(QStringLiteral(
            "http://physics.nist.gov/Divisions/Div846/Gp4/ANSIN4242/2005/ANSIN4242"));
        w.writeStartElement(QStringLiteral("N42InstrumentData"));
        w.writeStartElement(QStringLiteral("Measurement"));
        w.writeStartElement(QStringLiteral("Spectrum"));
        w.writeAttribute(QStringLiteral("ID"), QStringLiteral("spectrum-1"));
        w.writeAttribute(QStringLiteral("Type"), QStringLiteral("PHA"));
        w.writeAttribute(QStringLiteral("DetectorType"), QStringLiteral("Gamma"));
        writeRemarks();
        if (s.start) text("StartTime", isoText(*s.start));
        text("RealTime", durationText(s.realTime));
        text("LiveTime", durationText(s.liveTime));
        if (s.calibration) {
            w.writeStartElement(QStringLiteral("Calibration"));
            w.writeAttribute(QStringLiteral("Type"), QStringLiteral("Energy"));
            w.writeAttribute(QStringLiteral("EnergyUnits"), QStringLiteral("keV"));
            w.writeStartElement(QStringLiteral("Equation"));
            w.writeAttribute(QStringLiteral("Model"), QStringLiteral("Polynomial"));
            w.writeAttribute(QStringLiteral("Form"), QString::fromLatin1(form.c_str()));
            text("Coefficients", coefficients);
            w.writeEndElement();
            w.writeEndElement();
        }
        writeChannelData(QStringLiteral("Compression"));
    } else {
        w.writeDefaultNamespace(QStringLiteral("http://physics.nist.gov/N42/2011/N42"));
        w.writeStartElement(QStringLiteral("RadInstrumentData"));
        // Each document its own random (version 4) UUID, as the standard asks.
        w.writeAttribute(QStringLiteral("n42DocUUID"),
                         QUuid::createUuid().toString(QUuid::WithoutBraces));
        w.writeStartElement(QStringLiteral("RadInstrumentInformation"));
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("instrument-1"));
        text("RadInstrumentManufacturerName", "Quellbrook Analytic");
        text("RadInstrumentModelName", "MCA");
        text("RadInstrumentClassCode", "Spectroscopic Personal Radiation Detector");
        // The schema asks for at least one version: the software that wrote the file.
        w.writeStartElement(QStringLiteral("RadInstrumentVersion"));
        text("RadInstrumentComponentName", "Software");
        text("RadInstrumentComponentVersion", FORMATS_SUITE_VERSION);
        w.writeEndElement();
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("RadDetectorInformation"));
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("detector-1"));
        text("RadDetectorCategoryCode", "Gamma");
        text("RadDetectorKindCode", "Other");
        w.writeEndElement();
        // Every spectrum names a calibration; coefficients of all zeros stand for none (and are
        // read as none).
        w.writeStartElement(QStringLiteral("EnergyCalibration"));
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("calibration-1"));
        text("CoefficientValues", s.calibration ? coefficients : std::string("0 0 0"));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("RadMeasurement"));
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("measurement-1"));
        writeRemarks();
        text("MeasurementClassCode", "Foreground");
        if (s.start) text("StartDateTime", isoText(*s.start));
        text("RealTimeDuration", durationText(s.realTime));
        w.writeStartElement(QStringLiteral("Spectrum"));
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("spectrum-1"));
        w.writeAttribute(QStringLiteral("radDetectorInformationReference"),
                         QStringLiteral("detector-1"));
        w.writeAttribute(QStringLiteral("energyCalibrationReference"),
                         QStringLiteral("calibration-1"));
        text("LiveTimeDuration", durationText(s.liveTime));
        writeChannelData(QStringLiteral("compressionCode"));
    }
    w.writeEndDocument();
    return bytes.toStdString();
}

} // namespace formats::detail
