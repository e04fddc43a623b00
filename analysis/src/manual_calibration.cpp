// SPDX-License-Identifier: Apache-2.0
#include "analysis/manual_calibration.h"

#include "analysis/numeric_text.h"
#include "common/paths.h"
#include "numbra/numbra.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace analysis {

namespace {

// The set markers among the first 14.
std::vector<int> setMarkerChannels(std::span<const Marker> markers) {
    std::vector<int> out;
    const std::size_t n = std::min<std::size_t>(markers.size(), kCalibrationMarkers);
    for (std::size_t i = 0; i < n; ++i)
        if (markers[i].on) out.push_back(markers[i].channel);
    return out;
}

// A cell as the grid's number conversion takes it: the whole trimmed text is one number.
std::optional<float> wholeFloat(std::string_view cell) {
    const std::string t = trimmed(cell);
    std::string_view s = t;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

ManualCalibration fitted(std::span<const float> ch, std::span<const float> e,
                         const mca::EnergyCalibration& oldCoef,
                         const mca::EnergyCalibration& newCoef, bool changed) {
    ManualCalibration m;
    m.changed = changed;
    m.coef = newCoef;
    m.check.oldCoef = oldCoef;
    m.check.newCoef = newCoef;
    m.check.pairs = pairsWithResiduals(ch, e, newCoef, oldCoef);
    m.check.pairsExact = changed;
    return m;
}

} // namespace

TwoPointProposal twoPointProposal(std::span<const Marker> markers) {
    std::vector<std::string> texts;
    const std::size_t n = std::min<std::size_t>(markers.size(), kCalibrationMarkers);
    for (std::size_t i = 0; i < n; ++i)
        texts.push_back(markers[i].on ? format("%4d", markers[i].channel) : "9999");
    for (std::size_t i = n; i < kCalibrationMarkers; ++i) texts.push_back("9999");
    std::sort(texts.begin(), texts.end());
    TwoPointProposal p;
    if (texts[0] != "9999") p.lowChannel = texts[0];
    if (texts[1] != "9999") p.highChannel = texts[1];
    return p;
}

ManualCalibration twoPointCalibration(const TwoPointForm& form,
                                      const mca::EnergyCalibration& current) {
    const float e1 = scanFloat(form.lowEnergy).value_or(0.0f);
    const float c1 = scanFloat(form.lowChannel).value_or(0.0f);
    const float e2 = scanFloat(form.highEnergy).value_or(0.0f);
    const float c2 = scanFloat(form.highChannel).value_or(0.0f);
    // A line through the two points in the record's floats; the same points keep B and C.
    std::array<float, 3> abc = recordABC(current);
    abc[0] = 0.0f;
    if (c2 != c1) {
        abc[1] = (e2 - e1) / (c2 - c1);
        abc[2] = e1 - abc[1] * c1;
    }
    const mca::EnergyCalibration next =
        mca::EnergyCalibration::fromRecordCoefficients(abc[0], abc[1], abc[2]);
    const float ch[] = {c1, c2};
    const float e[] = {e1, e2};
    ManualCalibration m = fitted(ch, e, current, next, true);
    m.check.pairsExact = c2 != c1;
    m.check.coefficients = 2; // a straight line: two points fix it
    return m;
}

int usedRows(const CalibrationGrid& grid) {
    int n = 0;
    while (n < kGridRows && !grid[n].energy.empty() && !grid[n].channel.empty()) ++n;
    return n;
}

void fillGridFromMarkers(std::span<const Marker> markers, const mca::EnergyCalibration& current,
                         CalibrationGrid& grid) {
    std::vector<std::string> channels, energies;
    for (int ch : setMarkerChannels(markers)) {
        channels.push_back(format("%4d", ch));
        energies.push_back(format("%8.2f", current.energy(ch)));
    }
    std::sort(channels.begin(), channels.end());
    std::sort(energies.begin(), energies.end());
    for (std::size_t k = 0; k < channels.size() && k < grid.size(); ++k) {
        grid[k].channel = channels[k];
        grid[k].energy = energies[k];
    }
}

MultiPointOutcome multiPointCalibration(const CalibrationGrid& grid,
                                        const mca::EnergyCalibration& current) {
    MultiPointOutcome out;
    const int n = usedRows(grid);
    std::vector<float> ch, e;
    for (int r = 0; r < n; ++r) {
        for (const std::string* cell : {&grid[r].energy, &grid[r].channel}) {
            if (!wholeFloat(*cell)) {
                out.error = Notice{QStringLiteral("'%1' is not a valid floating point value")
                                       .arg(QString::fromLocal8Bit(cell->c_str())),
                                   QString(), NoticeIcon::Error};
                return out;
            }
        }
        e.push_back(*wholeFloat(grid[r].energy));
        ch.push_back(*wholeFloat(grid[r].channel));
    }
    const std::array<float, 3> abc = recordABC(current);
    float coef[3] = {abc[0], abc[1], abc[2]};
    const bool ok = CalcKaikiSquare(ch.data(), e.data(), n, coef) >= 0;
    const mca::EnergyCalibration next =
        ok ? mca::EnergyCalibration::fromRecordCoefficients(coef[0], coef[1], coef[2]) : current;
    out.calibration = fitted(ch, e, current, next, ok);
    return out;
}

std::string gridText(const CalibrationGrid& grid) {
    const int n = usedRows(grid);
    std::string s = grid[0].energy + "," + grid[0].channel;
    for (int r = 1; r < n; ++r) s += "\n" + grid[r].energy + "," + grid[r].channel;
    return s;
}

int applyGridText(std::string_view text, CalibrationGrid& grid) {
    constexpr std::size_t kLineChars = 255;
    int lines = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = line.substr(0, kLineChars);
        if (lines < kGridRows) {
            const std::size_t comma = line.find(',');
            grid[lines].energy = std::string(line.substr(0, comma));
            grid[lines].channel =
                comma == line.npos ? std::string() : std::string(line.substr(comma + 1));
        }
        ++lines;
    }
    if (lines == 0) grid[0] = GridRow{};
    return lines;
}

TextSave saveGridFile(std::string_view name, const CalibrationGrid& grid) {
    TextSave r;
    r.path = mca::withDefaultExtension(name, ".txt");
    std::ofstream out(r.path, std::ios::binary | std::ios::trunc);
    if (!out) return r;
    const std::string text = gridText(grid);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    r.ok = !out.fail();
    return r;
}

bool loadGridFile(const std::string& path, CalibrationGrid& grid) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        grid[0] = GridRow{};
        return false;
    }
    // Only the first 20 lines, each cut to 256 characters (255 and a "\r"), reach the grid; the
    // rest of the file is not kept in memory.
    std::string text;
    int lines = 0;
    std::size_t lineLength = 0;
    for (std::istreambuf_iterator<char> it(in), end; it != end && lines < kGridRows; ++it) {
        const char c = *it;
        if (c == '\n') {
            text += c;
            ++lines;
            lineLength = 0;
        } else if (lineLength < 256) {
            text += c;
            ++lineLength;
        }
    }
    applyGridText(text, grid);
    return true;
}

void clearGrid(CalibrationGrid& grid) {
    grid.fill(GridRow{});
}

EnergyTable presetEnergyTable() {
    EnergyTable t{};
    const float preset[] = {112.06f, 136.47f,  165.86f, 661.66f,
                            898.04f, 1173.24f, 1332.5f, 1836.06f};
    std::copy(std::begin(preset), std::end(preset), t.begin());
    return t;
}

std::string energyFieldText(float keV) {
    return format("%-2.1f", double(keV));
}

void showTable(const EnergyTable& table, EnergyTableEditor& editor) {
    for (int k = 0; k < kEnergyTableEntries; ++k) editor.fields[k] = energyFieldText(table[k]);
}

std::string slotDateText(const mca::McaStatus& s) {
    return format("%04d/%02d/%02d %02d:%02d:%02d", s.startYear, s.startMonth, s.startDay,
                  s.startHour, s.startMinute, s.startSecond);
}

EnergyTableEditor openEnergyTableEditor(const mca::McaStatus& slot) {
    EnergyTableEditor e;
    e.coefText = format("A=%6.4e B=%6.4e C=%6.4e", double(slot.energyA), double(slot.energyB),
                        double(slot.energyC));
    showTable(presetEnergyTable(), e);
    return e;
}

Notice newCreateQuestion() {
    return {QStringLiteral("New Create ?"), QStringLiteral("  ** Edit User EngTbl **"),
            NoticeIcon::Information};
}

std::optional<Notice> loadEnergyTableFile(const std::string& path, const mca::McaStatus& slot,
                                          EnergyTableEditor& editor) {
    EnergyTable table{};
    const int32_t r = FileEngRead(path.c_str(), table.data(), kEnergyTableEntries);
    if (r == -11 || r == -12 || r < 0) {
        return Notice{QString::fromLatin1(r == -11 ? "Can't open file !!" : "Can't read data !!"),
                      QStringLiteral("Energy table File load"), NoticeIcon::Warning};
    }
    editor.dateText = slotDateText(slot);
    editor.path = path;
    showTable(table, editor);
    return std::nullopt;
}

std::string energyTableSavePath(std::string_view pathEdit) {
    return mca::withDefaultExtension(pathEdit, ".eng");
}

Notice overwriteQuestion() {
    return {QStringLiteral("The same file exists.Do you overwrite?"), QStringLiteral("File Save"),
            NoticeIcon::Question};
}

EnergyTable readEnergyFields(const EnergyTableEditor& editor) {
    EnergyTable t{};
    for (int k = 0; k < kEnergyTableEntries; ++k) t[k] = scanFloat(editor.fields[k]).value_or(0.0f);
    return t;
}

std::optional<Notice> saveEnergyTableFile(const std::string& path, const EnergyTable& table) {
    if (FileEngWrite(path.c_str(), table.data(), kEnergyTableEntries) == 0) return std::nullopt;
    return Notice{QStringLiteral("Can't save file !!"), QStringLiteral("Energy table File Save"),
                  NoticeIcon::Warning};
}

void copyCalibrationToSetup(const mca::McaStatus& slot, mca::McaStatus& setup) {
    setup.energyA = slot.energyA;
    setup.energyB = slot.energyB;
    setup.energyC = slot.energyC;
    setup.startYear = slot.startYear;
    setup.startMonth = slot.startMonth;
    setup.startDay = slot.startDay;
    setup.startHour = slot.startHour;
    setup.startMinute = slot.startMinute;
    setup.startSecond = slot.startSecond;
}

bool isValidUnitText(std::string_view text) {
    if (text.size() != 3) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool setUnitText(mca::McaStatus& record, std::string_view text) {
    if (!isValidUnitText(text)) return false;
    mca::setFieldText(record.unit, text);
    return true;
}

} // namespace analysis
