#!/usr/bin/env python3
"""The installed tarn-host names its installed scenarios, never a path of the sources: the SDK's
linux component installed from BUILD into a prefix of OUT's, its run --help names
share/tarn-host/demo.scenario and share/tarn-host/any_script.scenario, and a run without
--scenario of a script other than kovalin names the installed any_script.scenario, presses the
script's own controls and passes --strict.

usage: installed_names.py CMAKE BUILD MODULE RESOURCES OUT
  MODULE, RESOURCES: a script other than kovalin whose layout has no ActionAll (tests/host's
  fake_script and its data folder).
"""
import os
import re
import shutil
import subprocess
import sys

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED:", what)


def main(argv):
    if len(argv) != 6:
        print(__doc__)
        return 2
    cmake, build, module, resources, out = argv[1:]
    shutil.rmtree(out, ignore_errors=True)
    prefix = os.path.join(out, "prefix")
    installed = subprocess.run([cmake, "--install", build, "--prefix", prefix, "--component",
                                "linux"], capture_output=True, text=True)
    check(installed.returncode == 0, f"cmake --install: {installed.stderr}")
    tarn_host = os.path.join(prefix, "bin", "tarn-host")
    scenarios = os.path.join(prefix, "share", "tarn-host")
    for name in ("demo.scenario", "any_script.scenario"):
        check(os.path.isfile(os.path.join(scenarios, name)), f"{name} is installed")
    help_text = subprocess.run([tarn_host, "run", "--help"], capture_output=True,
                               text=True).stdout
    flat = " ".join(help_text.split())
    check("share/tarn-host/demo.scenario" in flat and "share/tarn-host/any_script.scenario" in flat,
          "run --help names the installed scenarios")
    check("examples/" not in help_text, "run --help names no path of the sources")
    result = subprocess.run([tarn_host, "run", "--strict", "--module", module, "--resources",
                             resources], capture_output=True, text=True)
    check(result.returncode == 0, f"run --strict without --scenario: {result.returncode} "
          f"{result.stderr}")
    heading = result.stdout.splitlines()[1] if result.stdout.count("\n") > 1 else ""
    check(heading.endswith("(" + os.path.realpath(os.path.join(scenarios, "any_script.scenario"))
                           + ")"), f"the run names the installed scenario: {heading!r}")
    check("examples/" not in result.stdout + result.stderr, "the run names no path of the sources")
    check(re.search(r"^>> press ", result.stdout, re.M) is not None and
          re.search(r", 0 warnings, 0 contract violations,", result.stdout) is not None,
          "it pressed the script's own controls, without a warning")
    print("installed_names:", "FAILED" if FAILURES else "passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
