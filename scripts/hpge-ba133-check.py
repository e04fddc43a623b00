#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""By hand: the fitted peaks of a real HPGe Ba-133 spectrum against the published energies.

    hpge-ba133-check.py EU152.Spe BA133.Spe [--cli PATH]

Both files come from the same detector (a Eu-152 and a Ba-133 measurement of one series, ORTEC
SPE), for example jtmorrell/npat (MIT) test/test_spectra/Calibration/AY170825_40cm_Eu152.Spe and
AX170825_40cm_Ba133.Spe (the latter is a fixture of the real-file tests). The energy calibration
is made here from the Eu-152 spectrum alone: the fitted centroids (channels) of eleven Eu-152
lines, each the most significant peak within 2 keV of it on the file's own scale, and a weighted
quadratic through them; the Ba-133 spectrum gets that calibration (a copy in a temporary folder)
and `spektola-cli fit` fits and names its lines. Printed: the calibration's residuals, then each
Ba-133 line above 1 % with the peak found within 1 keV (energy, difference, FWHM, net area), and
the nuclides named. The line energies and intensities are the suite's own table
(data/gamma_lines.csv).
"""
import argparse
import csv
import json
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
EU152 = [121.7817, 244.6974, 344.2785, 411.1165, 443.9606, 778.9045, 867.380, 964.057,
         1085.837, 1112.076, 1408.013]


def fit(cli, path):
    out = subprocess.run([cli, "fit", str(path), "--json"], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)


def solve(a, b):
    n = len(b)
    m = [row[:] + [v] for row, v in zip(a, b)]
    for i in range(n):
        p = max(range(i, n), key=lambda r: abs(m[r][i]))
        m[i], m[p] = m[p], m[i]
        for r in range(n):
            if r != i:
                f = m[r][i] / m[i][i]
                for c in range(i, n + 1):
                    m[r][c] -= f * m[i][c]
    return [m[i][n] / m[i][i] for i in range(n)]


def calibrate(peaks):
    """A quadratic channel -> keV through the Eu-152 lines: each is the most significant peak
    within 2 keV of it on the file's own energy scale (the strongest peaks need not be Eu-152's:
    samarium X-rays at 40 keV can be stronger)."""
    pairs = []
    for e in EU152:
        near = [p for p in peaks if abs(p["energy_keV"] - e) < 2.0 and p["significance"] >= 10]
        if near:
            best = max(near, key=lambda p: p["significance"])
            pairs.append((best["centroid"], e, 1 / max(best["u_centroid"], 0.01) ** 2))
    a = [[0.0] * 3 for _ in range(3)]
    b = [0.0] * 3
    for x, e, w in pairs:
        v = [1, x, x * x]
        for i in range(3):
            b[i] += w * v[i] * e
            for j in range(3):
                a[i][j] += w * v[i] * v[j]
    c = solve(a, b)
    return c, [(e, x, e - (c[0] + c[1] * x + c[2] * x * x)) for x, e, _ in pairs]


def with_calibration(src, dst, c):
    lines = src.read_text().split("\n")
    out, i = [], 0
    while i < len(lines):
        if lines[i].startswith("$ENER_FIT:"):
            out += [lines[i], f"{c[0]:.6f} {c[1]:.6f}"]
            i += 2
        elif lines[i].startswith("$MCA_CAL:"):
            out += [lines[i], "3", f"{c[0]:.6E} {c[1]:.6E} {c[2]:.6E} keV"]
            i += 3
        else:
            out.append(lines[i])
            i += 1
    dst.write_text("\n".join(out))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("eu152")
    ap.add_argument("ba133")
    ap.add_argument("--cli", default=str(ROOT / "build" / "bin" / "spektola-cli"))
    args = ap.parse_args()
    c, residuals = calibrate(fit(args.cli, args.eu152)["peaks"])
    print(f"calibration from Eu-152: E = {c[0]:.5f} + {c[1]:.7f} ch + {c[2]:.4e} ch^2 keV")
    for e, x, r in residuals:
        print(f"  {e:9.3f} keV at channel {x:8.2f}: residual {r:+.3f} keV")
    with tempfile.TemporaryDirectory() as tmp:
        ba = pathlib.Path(tmp) / "ba133.spe"
        with_calibration(pathlib.Path(args.ba133), ba, c)
        result = fit(args.cli, ba)
    with open(ROOT / "data" / "gamma_lines.csv", newline="") as f:
        lines = [(float(r["energy_keV"]), float(r["intensity_percent"]))
                 for r in csv.DictReader(f) if r["nuclide"] == "Ba-133"]
    print("Ba-133 line keV  I %    found keV   diff    FWHM   net area")
    worst = 0.0
    missing = 0
    for e, i in sorted(lines):
        if i < 1.0:
            continue
        near = [p for p in result["peaks"] if abs(p["energy_keV"] - e) <= 1.0]
        if not near:
            missing += 1
            print(f"  {e:9.4f}   {i:5.2f}   not found")
            continue
        p = min(near, key=lambda p: abs(p["energy_keV"] - e))
        worst = max(worst, abs(p["energy_keV"] - e))
        print(f"  {e:9.4f}   {i:5.2f}   {p['energy_keV']:9.3f}  {p['energy_keV'] - e:+.3f}  "
              f"{p['fwhm_keV']:6.3f}   {p['net']:.0f} +- {p['u_net']:.0f}")
    print("named:", ", ".join(f"{n['name']} ({n['confidence']:.2f})"
                             for n in result.get("nuclides", [])))
    print(f"largest difference {worst:.3f} keV, lines not found: {missing}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
