#!/usr/bin/env python3
"""Labels that are not plain ASCII, drawn by "tarn-host run": in the SVG and on the terminal.

usage: check_labels.py TARN_HOST FAKE_MODULE DATA_DIR SCENARIO SVG

Plays the scenario (tests/host/scenarios/fake_labels.scenario) on the fake script twice: in a
UTF-8 locale, where labels are drawn as their characters, and in the C locale, where a character
outside ASCII is one '?'. Checks that the SVG is well-formed and carries each label whole in
data-text, that a label longer than its cell is cut with an ellipsis after whole characters (a
combining accent kept with its letter) and shown whole in the title, that bytes which are no
UTF-8 and control characters are shown escaped (never raw), and that a control without a type
has the class "control" alone.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"


def run(tarn_host, module, data, scenario, svg, locale):
    env = dict(os.environ, LC_ALL=locale)
    env.pop("NO_COLOR", None)
    result = subprocess.run([tarn_host, "run", "--module", module, "--resources", data,
                             "--scenario", scenario, "--svg", svg], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if result.returncode != 0:
        sys.exit(f"tarn-host exited {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def check_svg(svg, failures):
    raw = open(svg, "rb").read()
    raw.decode("utf-8")  # raises on bytes that are no UTF-8
    if b"\x1b" in raw:
        failures.append("the SVG holds a raw escape character")
    root = ET.fromstring(raw)  # raises on XML that is not well-formed
    controls = {g.get("id"): g for g in root.iter(NS + "g")
                if "control" in g.get("class", "").split()}
    expected = {
        # id: (data-text, the label drawn in the cell)
        "Out_01": ("Zürich", "Zürich"),
        "Out_02": ("日本語", "日本語"),
        "Out_03": ("a very long label", "a very…"),
        "Out_05": ("bad\\xFFbyte", "bad…"),
        "In_101": ("\\x1B[31mred", "\\x1B[3…"),
        "Lamp": ("re\u0301sume\u0301 vitae", "re\u0301sume\u0301…"),
    }
    # The title, shown on hover, holds the whole label and the sheet.
    titles = {
        "Out_01": "Out_01: Zürich (off)",
        "Out_03": "Out_03: a very long label (off)",
        "In_101": "In_101: \\x1B[31mred (no sheet)",
    }
    for cid, title in titles.items():
        shown = controls[cid].find(NS + "title")
        if shown is None or shown.text != title:
            failures.append(f"{cid}: title {shown.text if shown is not None else None!r}, "
                            f"expected {title!r}")
    for cid, (text, label) in expected.items():
        g = controls[cid]
        drawn = g.find(NS + "text")
        if g.get("data-text") != text:
            failures.append(f"{cid}: data-text {g.get('data-text')!r}, expected {text!r}")
        if drawn is None or drawn.text != label:
            failures.append(f"{cid}: label {drawn.text if drawn is not None else None!r}, "
                            f"expected {label!r}")
    if controls["Lamp"].get("class") != "control":
        failures.append(f"Lamp (no type): class {controls['Lamp'].get('class')!r}")
    if controls["Out_01"].get("class") != "control button":
        failures.append(f"Out_01: class {controls['Out_01'].get('class')!r}")


def check_terminal(stdout, cells, locale, failures):
    if b"\x1b" in stdout:
        failures.append(f"{locale}: standard output holds a raw escape character")
    text = stdout.decode("utf-8")
    for cell in cells:
        if not re.search(cell, text):
            failures.append(f"{locale}: no cell matches {cell!r} in the panel")


def main(argv):
    tarn_host, module, data, scenario, svg = argv[1:6]
    failures = []
    stdout = run(tarn_host, module, data, scenario, svg, "C.UTF-8")
    check_svg(svg, failures)
    # A cell is as wide as the widest label (8 columns at most), then the sheet's mark (none
    # for Out_05 and In_101, which no report has reached).
    check_terminal(stdout, [r"\[Zürich   --\]", r"\[日本語   --\]", r"\[a very…  --\]",
                            r"\[bad\\xFF…   \]", r"\[\\x1B\[31…   \]",
                            "\\[re\u0301sume\u0301…    \\]"], "C.UTF-8", failures)
    stdout = run(tarn_host, module, data, scenario, svg, "C")
    check_terminal(stdout, [r"\[Z\?rich   --\]", r"\[\?\?\?      --\]", r"\[a ver\.\.\. --\]",
                            r"\[bad\.\.\.     \]"], "C", failures)
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("ok: labels drawn as characters, cut with an ellipsis, bad bytes escaped")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
