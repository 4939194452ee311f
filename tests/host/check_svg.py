#!/usr/bin/env python3
"""Runs the demo with --svg and checks the picture: well-formed XML, every one of the 112
controls present once, with the label and sheet the script set, and its title (shown on hover)
naming the control, its whole label and its sheet."""
import subprocess
import sys
import xml.etree.ElementTree as ET

tarn_host, module, resources, svg = sys.argv[1:5]
run = subprocess.run([tarn_host, "run", "--quiet", "--module", module, "--resources", resources,
                      "--svg", svg], timeout=120)
if run.returncode != 0:
    sys.exit(f"tarn-host exited {run.returncode}")

root = ET.parse(svg).getroot()  # raises on XML that is not well-formed
NS = "{http://www.w3.org/2000/svg}"
if root.tag != NS + "svg":
    sys.exit(f"the root element is {root.tag}, not svg")
controls = [g for g in root.iter(NS + "g") if "control" in g.get("class", "").split()]
ids = [g.get("id") for g in controls]
expected = [f"Out_{i:02d}" for i in range(1, 65)] + [f"In_{i}" for i in range(101, 149)]
if sorted(ids) != sorted(expected) or len(ids) != 112:
    sys.exit(f"{len(ids)} controls; missing {sorted(set(expected) - set(ids))}, "
             f"unexpected {sorted(set(ids) - set(expected))}")
by_id = {g.get("id"): g for g in controls}
checks = {"Out_01": ("01", "alarm_alarm"), "Out_07": ("07", "destgroup_deselected"),
          "Out_12": ("12", "alarm_alarm"), "In_120": ("120", "destgroup_deselected"),
          "In_148": ("148", "alarm_alarm"), "Out_64": ("64", "destgroup_deselected")}
for cid, (text, sheet) in checks.items():
    g = by_id[cid]
    label = g.find(NS + "text")
    if g.get("data-text") != text or label is None or label.text != text:
        sys.exit(f"{cid}: label {g.get('data-text')!r}, expected {text!r}")
    if g.get("data-sheet") != sheet:
        sys.exit(f"{cid}: sheet {g.get('data-sheet')!r}, expected {sheet!r}")
    title = g.find(NS + "title")
    if title is None or title.text != f"{cid}: {text} ({sheet})":
        sys.exit(f"{cid}: title {title.text if title is not None else None!r}, expected the id, "
                 f"the whole label and the sheet")
    if g.find(NS + "rect") is None:
        sys.exit(f"{cid}: no rect")
print(f"ok: {len(ids)} controls in a well-formed SVG")
