#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Reads every spectrum file in this folder on its own, without the suite's code, and writes
expected.json: for each file every spectrum it holds (channel count, a SHA-256 of the counts as
decimal text joined by ',', their sum, live and real time, start, energy calibration) or the reason
the file is refused.

Only the Python standard library is used, so the reading stays independent of the formats layer
it checks. Run it again after adding a file:

    python3 read_independent.py            # writes expected.json beside this script
    python3 read_independent.py --check    # exit status 1 when expected.json differs
"""

import datetime
import hashlib
import json
import math
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSIONS = (".n42", ".spe", ".chn", ".cnf", ".xml", ".csv")


class Refused(Exception):
    """The file is not a spectrum this suite can count with; the text says why."""


# ---------------------------------------------------------------------------------------------
# Shared pieces


def counts_hash(counts):
    return hashlib.sha256(",".join(str(c) for c in counts).encode("ascii")).hexdigest()


def whole_count(text, where):
    """A count as written: a non-negative whole number (also '12.0' or '1.2E3' when whole)."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        v = float(text)
    except ValueError:
        raise Refused(f"{where}: {text!r} is not a number")
    if not math.isfinite(v) or v != math.floor(v):
        raise Refused(f"{where}: non-integer counts ({text}); a counting spectrum holds whole counts")
    if v < 0:
        raise Refused(f"{where}: negative count {text}")
    return int(v)


def trim_calibration(coefficients):
    """Ascending coefficients with trailing zeros dropped; None when there is no slope."""
    k = [float(c) for c in coefficients]
    while len(k) > 2 and k[-1] == 0.0:
        k.pop()
    if len(k) < 2 or all(c == 0.0 for c in k[1:]):
        return None
    return k


def iso_duration(text):
    """'PT639.920S', 'PT1H2M3S' -> seconds."""
    m = re.fullmatch(r"\s*-?P(?:(\d+(?:\.\d*)?)D)?(?:T(?:(\d+(?:\.\d*)?)H)?(?:(\d+(?:\.\d*)?)M)?"
                     r"(?:(\d+(?:\.\d*)?)S)?)?\s*", text or "")
    if not m:
        try:
            return float(text)  # some writers give plain seconds
        except (TypeError, ValueError):
            return None
    d, h, mi, s = (float(g) if g else 0.0 for g in m.groups())
    return ((d * 24 + h) * 60 + mi) * 60 + s


def start_text(year, month, day, hour=0, minute=0, second=0):
    return f"{year:04d}-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:{int(second):02d}"


def parse_date(text):
    """The local date and time as written, to the second (a fraction and a zone are not kept).
    Reads ISO 8601, 'MM/DD/YYYY hh:mm:ss' with or without AM/PM, two-digit years."""
    t = (text or "").strip()
    if not t:
        return None
    m = re.fullmatch(r"(\d{4})-(\d{2})-(\d{2})[T ](\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d*)?)?"
                     r"\s*([AaPp][Mm])?(?:Z|[+-]\d{2}:?\d{2})?", t)
    if m:
        y, mo, d, h, mi, s = (int(g) if g else 0 for g in m.groups()[:6])
        if m.group(7):  # one writer puts a 12-hour clock into the ISO form
            h = h % 12 + (12 if m.group(7).lower() == "pm" else 0)
        return start_text(y, mo, d, h, mi, s)
    m = re.fullmatch(r"(\d{1,2})/(\d{1,2})/(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d*)?)?"
                     r"\s*([AaPp][Mm])?", t)
    if m:
        mo, d, y, h, mi, s = (int(g) if g else 0 for g in m.groups()[:6])
        ampm = m.group(7)
        if y < 100:
            y += 2000 if y < 70 else 1900
        if ampm:
            h = h % 12 + (12 if ampm.lower() == "pm" else 0)
        return start_text(y, mo, d, h, mi, s)
    return None


def spectrum_record(counts, live, real, start, calibration, sid="", gamma=True,
                    background=False, notes=()):
    rec = {
        "id": sid,
        "gamma": gamma,
        "background": background,
        "channels": len(counts),
        "sha256": counts_hash(counts),
        "sum": sum(counts),
        "live_time": live,
        "real_time": real,
        "start": start,
        "calibration": calibration,
    }
    if notes:
        rec["notes"] = list(notes)
    return rec


# ---------------------------------------------------------------------------------------------
# IAEA SPE


def read_spe(data):
    text = data.decode("latin-1")
    sections = {}
    current = None
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("$"):
            current = s.rstrip(":").upper()
            sections[current] = []
        elif current is not None:
            sections[current].append(s)
    if "$DATA" not in sections:
        raise Refused("no $DATA section: not an SPE spectrum")
    lines = [s for s in sections["$DATA"] if s]
    first, last = (int(v) for v in lines[0].split()[:2])
    values = " ".join(lines[1:]).split()
    n = last - first + 1
    if len(values) < n:
        raise Refused(f"$DATA: {len(values)} counts for {n} channels")
    counts = [whole_count(v, f"$DATA channel {first + i}") for i, v in enumerate(values[:n])]
    live = real = None
    if sections.get("$MEAS_TIM"):
        lv, rv = sections["$MEAS_TIM"][0].split()[:2]
        live, real = float(lv), float(rv)
    start = parse_date(sections["$DATE_MEA"][0]) if sections.get("$DATE_MEA") else None
    notes = []
    cal = None
    if sections.get("$MCA_CAL") and len(sections["$MCA_CAL"]) >= 2:
        k = int(sections["$MCA_CAL"][0].split()[0])
        words = sections["$MCA_CAL"][1].split()
        cal = trim_calibration(words[:k])
        notes.append("calibration from $MCA_CAL")
    elif sections.get("$ENER_FIT"):
        cal = trim_calibration(sections["$ENER_FIT"][0].split())
        notes.append("calibration from $ENER_FIT")
    if cal is not None and first != 0:
        notes.append(f"first channel {first}")
    title = sections["$SPEC_ID"][0] if sections.get("$SPEC_ID") else ""
    return "spe", [spectrum_record(counts, live, real, start, cal, title, notes=notes)]


# ---------------------------------------------------------------------------------------------
# N42 (2006 and 2011)


def local(tag):
    return tag.rsplit("}", 1)[-1].split(":")[-1]


def declare_unknown_prefixes(text):
    """Some writers use an element prefix they never declare; declare it so the XML parser reads
    the document (the elements are not used here)."""
    declared = set(re.findall(r"xmlns:([A-Za-z_][\w.-]*)\s*=", text))
    used = set(re.findall(r"</?([A-Za-z_][\w.-]*):[A-Za-z_]", text)) - {"xml"}
    missing = sorted(used - declared)
    if not missing:
        return text, []
    m = re.search(r"<(RadInstrumentData|N42InstrumentData)\b", text)
    if not m:
        return text, []
    decl = "".join(f' xmlns:{p}="urn:undeclared:{p}"' for p in missing)
    end = m.end()
    return text[:end] + decl + text[end:], missing


def children(el, name):
    return [c for c in el if local(c.tag) == name]


def child(el, name):
    for c in el:
        if local(c.tag) == name:
            return c
    return None


def child_text(el, name):
    c = child(el, name) if el is not None else None
    return (c.text or "").strip() if c is not None else ""


def channel_counts(el, where):
    words = (el.text or "").split()
    compression = el.get("compressionCode") or el.get("Compression") or ""
    counts = []
    if compression.lower() == "countedzeroes":
        i = 0
        while i < len(words):
            v = float(words[i])
            if v == 0.0:
                counts.extend([0] * int(float(words[i + 1])))
                i += 2
            else:
                counts.append(whole_count(words[i], where))
                i += 1
    else:
        counts = [whole_count(w, where) for w in words]
    return counts


def read_n42(data):
    text = data.decode("utf-8-sig")
    text, undeclared = declare_unknown_prefixes(text)
    root = ET.fromstring(text)
    name = local(root.tag)
    if name == "RadInstrumentData":
        fmt, spectra = "n42-2011", read_n42_2011(root)
    elif name == "N42InstrumentData":
        fmt, spectra = "n42-2006", read_n42_2006(root)
    else:
        raise Refused(f"root element {name}: not an N42 document")
    if undeclared:
        for s in spectra:
            s.setdefault("notes", []).append("undeclared prefixes: " + ", ".join(undeclared))
    if not spectra:
        raise Refused("no spectrum in the document")
    return fmt, spectra


def read_n42_2011(root):
    cals = {}
    for ec in children(root, "EnergyCalibration"):
        cv = child_text(ec, "CoefficientValues")
        rec = {"coefficients": trim_calibration(cv.split()) if cv else None}
        ev, dv = child_text(ec, "EnergyValues"), child_text(ec, "EnergyDeviationValues")
        if ev and dv:
            rec["deviation_pairs"] = [[float(a), float(b)] for a, b in zip(ev.split(), dv.split())]
        if not cv and child_text(ec, "EnergyBoundaryValues"):
            rec["form"] = "energy boundaries"
        cals[ec.get("id")] = rec
    detectors = {d.get("id"): child_text(d, "RadDetectorCategoryCode").lower()
                 for d in children(root, "RadDetectorInformation")}
    out = []
    for m in children(root, "RadMeasurement"):
        klass = child_text(m, "MeasurementClassCode")
        real = iso_duration(child_text(m, "RealTimeDuration")) if child(m, "RealTimeDuration") is not None else None
        start = parse_date(child_text(m, "StartDateTime"))
        for s in children(m, "Spectrum"):
            cd = child(s, "ChannelData")
            if cd is None:
                continue
            counts = channel_counts(cd, "ChannelData")
            live = iso_duration(child_text(s, "LiveTimeDuration")) if child(s, "LiveTimeDuration") is not None else None
            cal_rec = cals.get(s.get("energyCalibrationReference"), {})
            notes = []
            if "deviation_pairs" in cal_rec:
                notes.append("the calibration has deviation pairs")
            if cal_rec.get("form"):
                notes.append("calibration given as " + cal_rec["form"])
            category = detectors.get(s.get("radDetectorInformationReference"), "")
            sid = s.get("id") or f"Spectrum {len(out) + 1}"
            out.append(spectrum_record(counts, live, real, start, cal_rec.get("coefficients"), sid,
                                       gamma=category in ("", "gamma"),
                                       background=klass.lower() == "background", notes=notes))
            if "deviation_pairs" in cal_rec:
                out[-1]["deviation_pairs"] = cal_rec["deviation_pairs"]
    return out


def read_n42_2006(root):
    # Calibrations may sit in the spectrum or be referred to by id from anywhere in the document.
    cal_by_id = {}
    for c in root.iter():
        if local(c.tag) == "Calibration" and c.get("ID"):
            cal_by_id[c.get("ID")] = c

    def energy_calibration(cal):
        if cal is None or (cal.get("Type") or "Energy").lower() != "energy":
            return None, None
        eq = child(cal, "Equation")
        model = (eq.get("Model") if eq is not None else "") or "Polynomial"
        co = child_text(eq, "Coefficients") if eq is not None else ""
        if not co:
            return None, None
        if model.lower() != "polynomial":
            return None, f"calibration model {model} (not compared)"
        return trim_calibration(co.split()), None

    parents = {c: p for p in root.iter() for c in p}

    def inherited(el, name):
        """`name` in the element or its nearest ancestor that has it."""
        e = el
        while e is not None:
            c = child(e, name)
            if c is not None and (c.text or "").strip():
                return c.text.strip()
            e = parents.get(e)
        return ""

    out = []
    for s in root.iter():
        if local(s.tag) != "Spectrum":
            continue
        cd = child(s, "ChannelData")
        if cd is None:
            continue
        counts = channel_counts(cd, "ChannelData")
        live = iso_duration(child_text(s, "LiveTime")) if child(s, "LiveTime") is not None else None
        real = iso_duration(child_text(s, "RealTime")) if child(s, "RealTime") is not None else None
        start = parse_date(inherited(s, "StartTime"))
        cal, note = None, None
        for c in children(s, "Calibration"):
            if (c.get("Type") or "Energy").lower() == "energy":
                cal, note = energy_calibration(c)
                break
        else:
            for ref in (s.get("CalibrationIDs") or "").split():
                if ref in cal_by_id and (cal_by_id[ref].get("Type") or "").lower() == "energy":
                    cal, note = energy_calibration(cal_by_id[ref])
        kind = (s.get("DetectorType") or "").lower()
        gamma = kind in ("", "gamma") and "neutron" not in (s.get("Detector") or "").lower()
        background = (s.get("Type") or "").lower() == "background" or \
            (s.get("ID") or "").lower().startswith("background") or \
            child_text(s, "SourceType").lower() == "background"
        sid = s.get("Detector") or s.get("ID") or f"Spectrum {len(out) + 1}"
        out.append(spectrum_record(counts, live, real, start, cal, sid, gamma=gamma,
                                   background=background, notes=[note] if note else []))
    return out


# ---------------------------------------------------------------------------------------------
# Pocket spectrometer XML (ResultDataFile)


def read_pocket(root):
    out = []
    lst = child(root, "ResultDataList")
    for rd in children(lst, "ResultData") if lst is not None else []:
        for kind in ("EnergySpectrum", "BackgroundEnergySpectrum"):
            es = child(rd, kind)
            if es is None or child(es, "Spectrum") is None:
                continue
            counts = [whole_count((p.text or "").strip(), "DataPoint")
                      for p in children(child(es, "Spectrum"), "DataPoint")]
            declared = child_text(es, "NumberOfChannels")
            notes = []
            if declared and int(declared) != len(counts):
                notes.append(f"NumberOfChannels {declared}, {len(counts)} data points")
            live = float(child_text(es, "MeasurementTime")) if child_text(es, "MeasurementTime") else None
            background = kind != "EnergySpectrum"
            start = real = None
            if not background:
                st, en = child_text(rd, "StartTime"), child_text(rd, "EndTime")
                start = parse_date(st)
                if start and parse_date(en):
                    a = datetime.datetime.fromisoformat(start)
                    b = datetime.datetime.fromisoformat(parse_date(en))
                    if b >= a:
                        real = (b - a).total_seconds()
            if real is None and live is not None:
                # Only the measurement time is given (the background): the device counts without
                # a dead time of its own, so the real time is that time.
                real = live
                notes.append("real time taken as the measurement time")
            cal = None
            ec = child(es, "EnergyCalibration")
            if ec is not None and child(ec, "Coefficients") is not None:
                cal = trim_calibration([(c.text or "").strip()
                                        for c in children(child(ec, "Coefficients"), "Coefficient")])
            sid = child_text(es, "SpectrumName") or ("background" if background else "foreground")
            out.append(spectrum_record(counts, live, real, start, cal, sid,
                                       background=background, notes=notes))
    return out


def read_xml(data):
    text = data.decode("utf-8-sig")
    root = ET.fromstring(text)
    if local(root.tag) == "ResultDataFile":
        spectra = read_pocket(root)
        if not spectra:
            raise Refused("no EnergySpectrum in the file")
        return "pocket-xml", spectra
    return read_n42(data)


# ---------------------------------------------------------------------------------------------
# ORTEC CHN (binary, little-endian)

MONTHS = {m: i + 1 for i, m in enumerate(
    ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"])}


def read_chn(data):
    if len(data) < 32:
        raise Refused("shorter than the 32-byte header")
    tag, _mca, _segment = struct.unpack_from("<hHH", data, 0)
    if tag != -1:
        raise Refused("the first word is not -1: not a CHN file")
    seconds = data[6:8].decode("ascii")
    real20, live20 = struct.unpack_from("<II", data, 8)
    date = data[16:24].decode("ascii")
    hhmm = data[24:28].decode("ascii")
    offset, n = struct.unpack_from("<HH", data, 28)
    if 32 + 4 * n > len(data):
        raise Refused(f"{n} channels declared, the file holds fewer")
    counts = list(struct.unpack_from(f"<{n}I", data, 32))
    start = None
    if date.strip("\0 ") and date[2:5].lower() in MONTHS:
        year = int(date[5:7]) + (2000 if date[7] == "1" else 1900)
        start = start_text(year, MONTHS[date[2:5].lower()], int(date[0:2]), int(hhmm[0:2]),
                           int(hhmm[2:4]), int(seconds))
    cal = None
    notes = []
    t = 32 + 4 * n
    if len(data) >= t + 16:
        trailer = struct.unpack_from("<h", data, t)[0]
        if trailer in (-101, -102):
            c, b, a = struct.unpack_from("<fff", data, t + 4)
            # The values are single-precision floats; the exact float value is kept.
            cal = trim_calibration([c, b, a] if trailer == -102 else [c, b])
            notes.append(f"trailer {trailer}")
    if offset:
        notes.append(f"first channel {offset}")
    return "chn", [spectrum_record(counts, live20 * 0.02, real20 * 0.02, start, cal, notes=notes)]


# ---------------------------------------------------------------------------------------------
# Canberra CNF (binary, little-endian; block directory from offset 112, 48-byte entries)


def le(data, i, n):
    return int.from_bytes(data[i:i + n], "little")


def pdp11_float(data, i):
    """A 32-bit float in the DEC PDP-11 layout (words swapped, exponent bias 128)."""
    b0, b1, b2, b3 = data[i:i + 4]
    sign = -1.0 if b1 & 0x80 else 1.0
    exponent = ((b1 & 0x7F) << 1) | (b0 >> 7)
    if exponent == 0:
        return 0.0
    mantissa = ((0x80 | (b0 & 0x7F)) << 16 | b3 << 8 | b2) / float(1 << 24)
    return sign * mantissa * 2.0 ** (exponent - 128)


def read_cnf(data):
    if len(data) < 112 + 48:
        raise Refused("too short for a CNF file")
    blocks = {}
    i = 112
    while i + 48 <= min(len(data), 128 * 1024):
        kind = data[i]
        if data[i + 1] == 0x20 and data[i + 2] == 0x01 or data[i + 1] == 0 or data[i + 2] == 0:
            blocks.setdefault(kind, []).append(le(data, i + 10, 4))
        if data[i] == 0 and data[i + 1] == 0 and data[i + 2] == 0 and i > 112:
            break
        i += 48
    acq = [o for o in blocks.get(0, []) if o]
    chan = [o for o in blocks.get(5, []) if o]
    if not acq or not chan:
        raise Refused("no acquisition or channel block: not a CNF spectrum")
    a = acq[0]
    enc = acq[1] if len(acq) > 1 else a
    if data[a] != 0 or data[a + 1] != 0x20:
        raise Refused("acquisition block not found")
    off1, off2 = le(data, a + 34, 2), le(data, a + 36, 2)
    # The channel count in units of 256, in the parameters after the block's 48-byte header and
    # 128 bytes (older writers put the word "PHA" before it, newer ones leave it blank).
    n = 256 * le(data, a + 48 + 128 + 10, 2)
    if not 256 <= n <= 65536:
        raise Refused(f"channel count {n} in the acquisition block")
    d = a + 48 + off2 + 1
    # The start: 100 ns ticks since 1858-11-17 (0: not set). The times: the ones' complement of
    # a count of 100 ns ticks (0: not set).
    ticks = le(data, d, 8)
    start = None
    if ticks:
        start_dt = datetime.datetime(1858, 11, 17) + datetime.timedelta(microseconds=ticks // 10)
        start = start_text(start_dt.year, start_dt.month, start_dt.day, start_dt.hour,
                           start_dt.minute, start_dt.second)

    def duration(i):
        raw = le(data, i, 8)
        return ((1 << 64) - 1 & ~raw) * 1e-7 if raw else None

    real, live = duration(d + 8), duration(d + 16)
    c = chan[0]
    if data[c] != 5 or data[c + 1] != 0x20 or c + 512 + 4 * n > len(data):
        raise Refused("channel data not found")
    counts = [le(data, c + 512 + 4 * k, 4) for k in range(n)]
    notes = []
    # The first two channels may hold the real and live time in whole seconds instead of counts.
    for k in range(2):
        if counts[k] and counts[k] in (int(real or -1), int(live or -1)):
            notes.append(f"channel {k} held a time ({counts[k]}), read as 0")
            counts[k] = 0
    cal = None
    for base in (enc + 48 + 32 + off1, enc + 48 + 32):
        k = [pdp11_float(data, base + 36 + 4 * j) for j in range(4)]
        if k[1] != 0.0:
            cal = trim_calibration(k)
            break
    return "cnf", [spectrum_record(counts, live, real, start, cal, notes=notes)]


# ---------------------------------------------------------------------------------------------
# CSV


def fit_polynomial(xs, ys, degree):
    """Least squares in a scaled variable, solved by Gaussian elimination; ascending coefficients."""
    scale = max(xs) or 1.0
    us = [x / scale for x in xs]
    m = degree + 1
    a = [[sum(u ** (i + j) for u in us) for j in range(m)] for i in range(m)]
    b = [sum(y * u ** i for u, y in zip(us, ys)) for i in range(m)]
    for col in range(m):
        piv = max(range(col, m), key=lambda r: abs(a[r][col]))
        a[col], a[piv] = a[piv], a[col]
        b[col], b[piv] = b[piv], b[col]
        for r in range(m):
            if r != col:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
                b[r] -= f * b[col]
    return [b[i] / a[i][i] / scale ** i for i in range(m)]


def read_csv(data):
    rows = [r for r in (line.strip() for line in data.decode("utf-8-sig").splitlines()) if r]
    table = [[f.strip() for f in r.split(",")] for r in rows]
    header = None
    try:
        [float(f) for f in table[0]]
    except ValueError:
        header = [h.lower() for h in table[0]]
        table = table[1:]
    cols = len(table[0])
    notes = []
    if header:
        names = header
    elif cols == 1:
        names = ["counts"]
    elif cols == 2:
        first = [float(r[0]) for r in table]
        names = ["channel", "counts"] if first == list(range(len(first))) else ["energy", "counts"]
    else:
        names = ["channel", "energy", "counts"]
    ci = next(i for i, h in enumerate(names) if h in ("counts", "data", "count"))
    ei = next((i for i, h in enumerate(names) if h.startswith("energy")), None)
    counts = [whole_count(r[ci], f"line {k + 1 + bool(header)}") for k, r in enumerate(table)]
    cal = None
    if ei is not None:
        energies = [float(r[ei]) for r in table]
        xs = list(range(len(energies)))
        cal = fit_polynomial(xs, energies, 2)
        worst = max(abs(sum(c * x ** i for i, c in enumerate(cal)) - e) for x, e in zip(xs, energies))
        notes.append(f"calibration fitted to the energy column (largest residual {worst:.2g} keV)")
    return "csv", [spectrum_record(counts, None, None, None, cal, notes=notes)]


# ---------------------------------------------------------------------------------------------


def read_file(path):
    with open(path, "rb") as f:
        data = f.read()
    ext = os.path.splitext(path)[1].lower()
    reader = {".spe": read_spe, ".n42": read_n42, ".xml": read_xml, ".chn": read_chn,
              ".cnf": read_cnf, ".csv": read_csv}[ext]
    fmt = {".spe": "spe", ".chn": "chn", ".cnf": "cnf", ".csv": "csv"}.get(ext, "xml")
    try:
        fmt, spectra = reader(data)
    except Refused as e:
        return {"format": fmt, "refused": str(e)}
    entry = {"format": fmt, "spectra": spectra}
    # What a plain read gives: the first gamma spectrum that is not a background (else the first).
    default = next((k for k, s in enumerate(spectra) if s["gamma"] and not s["background"]), 0)
    entry["default"] = default + 1
    return entry


def main():
    names = sorted(n for n in os.listdir(HERE) if n.lower().endswith(EXTENSIONS))
    result = {"about": "written by read_independent.py; counts hashed as SHA-256 of the counts "
                       "as decimal text joined by ','; calibration: ascending coefficients, keV; "
                       "start: local time as written, to the second",
              "files": {n: read_file(os.path.join(HERE, n)) for n in names}}
    text = json.dumps(result, indent=1, sort_keys=True) + "\n"
    out = os.path.join(HERE, "expected.json")
    if "--check" in sys.argv:
        with open(out, encoding="utf-8") as f:
            same = f.read() == text
        print("expected.json is up to date" if same else "expected.json differs")
        return 0 if same else 1
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    for n, e in result["files"].items():
        if "refused" in e:
            print(f"{n}: refused: {e['refused']}")
        else:
            s = e["spectra"][e["default"] - 1]
            print(f"{n}: {e['format']}, {len(e['spectra'])} spectra, {s['channels']} ch, "
                  f"sum {s['sum']}, live {s['live_time']}, real {s['real_time']}, start {s['start']}, "
                  f"cal {s['calibration']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
