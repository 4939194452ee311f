#!/usr/bin/env python3
"""End-to-end cases of the panel coverage: "tarn-host run --coverage FILE", "tarn-host check
--coverage FILE" and "tarn-host coverage FILE".

usage: coverage_case.py CASE TARN_HOST BUILD SOURCE OUT [DLL]
  BUILD is the build folder (kovalin.so, alarm_panel.so beside it, tests/host/modules/), SOURCE
  the top of the sources (the scenarios), OUT a scratch folder of the case's own.

  kovalin     kovalin's own scenarios (the demo, examples/kovalin/, tests/host/scenarios/) add up in
              one file, each run's traffic still its golden transcript's: the report names the
              controls never pressed; a scenario that presses every control raises the figure.
              Prints kovalin's figures.
  union       two runs add up to the union of what each exercised; runs in parallel lose none of
              each other's records
  commands    on kovalin, the entries of its "_commands" reply never sent as messages are listed
  alarm_panel the example's scenario: the faults never given are listed. Prints its figures.
  fail_under  --fail-under exits 1 below the whole and 0 at or above it
  bad_file    a file that is no coverage file, holds no run, or is of another module: one line,
              exit status 2, for the report as for run and check, and nothing written
  check       check's storms add to the same file as run's
  windows     (DLL: kovalin.dll) the same through tarn-host.exe under Wine: runs in parallel and a
              storm of check add to one file, which the Linux tarn-host reports; a run with
              --coverage keeps its golden transcript; a file of kovalin.so is another module's
"""
import json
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


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, timeout=600)


class Setup:
    def __init__(self, tarn_host, build, source, out):
        self.tarn_host = tarn_host
        self.build = build
        self.source = source
        self.out = out
        self.kovalin = os.path.join(build, "kovalin.so")
        self.alarm_panel = os.path.join(build, "alarm_panel.so")
        self.fake = os.path.join(build, "tests", "host", "modules", "fake_script.so")
        self.scenarios = os.path.join(source, "tests", "host", "scenarios")
        self.golden = os.path.join(source, "tests", "host", "golden")

    def path(self, name):
        return os.path.join(self.out, name)

    def run(self, module, coverage, scenario=None, stdin=None, extra=()):
        """One run of tarn-host run --quiet with --coverage; its result."""
        args = [self.tarn_host, "run", "--quiet", "--module", module, "--coverage", coverage]
        if scenario is not None:
            args += ["--scenario", scenario]
        return run(args + list(extra), stdin)

    def report(self, coverage, *extra):
        """tarn-host coverage with --json: (result, the JSON report or None)."""
        json_path = coverage + ".json"
        if os.path.exists(json_path):
            os.remove(json_path)
        result = run([self.tarn_host, "coverage", coverage, "--json", json_path, *extra])
        report = None
        if os.path.exists(json_path):
            with open(json_path, encoding="utf-8") as f:
                report = json.load(f)
        return result, report


def figures(report):
    """The report's figures in a line: each area's and the whole."""
    parts = []
    for name, area in report["areas"].items():
        parts.append(f"{name} {area['exercisedCount']}/{area['items']}")
    whole = report["whole"]
    return ", ".join(parts) + f"; whole {whole['exercisedCount']}/{whole['items']} " \
        f"({whole['percent']:.1f}%)"


def kovalin_runs(s, coverage):
    """kovalin's own scenarios, each against its golden transcript where it has one."""
    runs = [(None, "kovalin_demo"),
            (os.path.join(s.source, "examples", "kovalin", "instances.scenario"),
             "kovalin_instances")]
    for name in ("startup", "toggle", "inputs", "messages", "edges", "resources"):
        runs.append((os.path.join(s.scenarios, f"kovalin_{name}.scenario"), f"kovalin_{name}"))
    for scenario, golden in runs:
        transcript = os.path.join(s.golden, golden + ".transcript")
        extra = ["--compare", transcript] if os.path.exists(transcript) else []
        result = s.run(s.kovalin, coverage, scenario, extra=extra)
        check(result.returncode == 0,
              f"{golden} with --coverage: exit {result.returncode}: {result.stderr}")


def case_kovalin(s):
    coverage = s.path("kovalin.coverage")
    kovalin_runs(s, coverage)
    result, report = s.report(coverage)
    check(result.returncode == 0 and report is not None, f"coverage: {result.stderr}")
    controls = report["areas"]["controls"]
    print("kovalin by its own scenarios:", figures(report))
    print("  never pressed:", ", ".join(controls["missed"]))
    check(report["runs"] == 8, f"8 runs in the file, not {report['runs']}")
    check(controls["items"] == 112, f"112 controls, not {controls['items']}")
    check("Out_07" in controls["exercised"] and "Out_03" in controls["missed"],
          f"Out_07 pressed, Out_03 never: {controls}")
    check(set(controls["exercised"]) | set(controls["missed"]) == set(
        [f"Out_{i:02d}" for i in range(1, 65)] + [f"In_{i}" for i in range(101, 149)]),
        "the controls are kovalin's")
    # The text names them too, under the line of the area.
    listed = re.search(r"^  never pressed, changed by the script \((\d+)\): (.*?)\n(?!  )",
                       result.stdout, re.M | re.S)
    check(listed is not None and "Out_03," in listed.group(2)
          and int(listed.group(1)) == len(controls["missed"]),
          f"the text lists the controls never pressed: {result.stdout}")
    check(re.search(r"^tarn-host coverage: [0-9.]+% of the whole \(\d+ of \d+ items exercised\)$",
                    result.stdout, re.M) is not None, "the closing line with the whole")
    # A scenario that presses each control raises the figure.
    before = report
    result = s.run(s.kovalin, coverage, "-", stdin="press-each\nexpect violations 0\n")
    check(result.returncode == 0, f"press-each: {result.stderr}")
    _, after = s.report(coverage)
    print("with a scenario that presses each control:", figures(after))
    check(after["areas"]["controls"]["missed"] == [] and
          after["areas"]["controls"]["exercisedCount"] == 112, "every control pressed now")
    check(after["whole"]["exercisedCount"] > before["whole"]["exercisedCount"],
          "the whole rose")


def case_union(s):
    coverage = s.path("union.coverage")
    first = s.run(s.kovalin, coverage, "-", stdin="press Out_01\nreport 675 3 1\n")
    second = s.run(s.kovalin, coverage, "-", stdin="press Out_02\nmessage myParam=1\n")
    check(first.returncode == 0 and second.returncode == 0, "both runs")
    result, report = s.report(coverage)
    check(result.returncode == 0, f"coverage: {result.stderr}")
    areas = report["areas"]
    check(areas["controls"]["exercised"] == ["Out_01", "Out_02"],
          f"the union of the presses: {areas['controls']['exercised']}")
    check(areas["messages"]["exercised"] == ["myParam=[value]"], "the message of the second")
    # Out_01 and Out_02 driven, 3 reported: the union of the indices reported with a change.
    check(areas["indices"]["exercised"] == ["675:1-3"], f"indices: {areas['indices']}")
    check(report["runs"] == 2 and report["sources"] == {"run <stdin>": 2}, "two runs")

    # Runs at once, each appending its record: none is lost, none is cut.
    parallel = s.path("parallel.coverage")
    outputs = range(1, 13)
    processes = [subprocess.Popen(
        [s.tarn_host, "run", "--quiet", "--module", s.kovalin, "--coverage", parallel,
         "--scenario", "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, text=True) for _ in outputs]
    for output, process in zip(outputs, processes):
        process.stdin.write(f"press Out_{output:02d}\n")
        process.stdin.close()
    for process in processes:
        check(process.wait(timeout=600) == 0, f"a run in parallel: {process.stderr.read()}")
        process.stderr.close()
    result, report = s.report(parallel)
    check(result.returncode == 0, f"coverage of the parallel runs: {result.stderr}")
    check(report["runs"] == len(outputs), f"{len(outputs)} runs, not {report['runs']}")
    check(report["areas"]["controls"]["exercised"] == [f"Out_{o:02d}" for o in outputs],
          f"every run's press: {report['areas']['controls']['exercised']}")
    with open(parallel, encoding="utf-8") as f:
        lines = f.read().split("\n")
    check(lines[-1] == "" and all(line.startswith('{"tarnHostCoverage":1,') for line in lines[:-1]),
          "each record whole on its line")
    print(f"{len(outputs)} runs in parallel: {len(lines) - 1} records")


def case_commands(s):
    coverage = s.path("commands.coverage")
    result = s.run(s.kovalin, coverage, os.path.join(s.scenarios, "kovalin_toggle.scenario"))
    check(result.returncode == 0, f"toggle: {result.stderr}")
    result, report = s.report(coverage)
    messages = report["areas"]["messages"]
    check(messages["_commands"] == ["myParam=[value]"], f"kovalin's _commands: {messages}")
    check(messages["missed"] == ["myParam=[value]", "notify=*"], f"never sent: {messages}")
    check("  never sent (2): myParam=[value] (_commands), notify=* (_events)\n" in result.stdout,
          f"the text lists them with their lists: {result.stdout}")


def case_alarm_panel(s):
    coverage = s.path("alarm_panel.coverage")
    scenario = os.path.join(s.source, "examples", "alarm_panel", "alarm_panel.scenario")
    result = s.run(s.alarm_panel, coverage, scenario)
    check(result.returncode == 0, f"alarm_panel: {result.stderr}")
    result, report = s.report(coverage)
    check(result.returncode == 0, f"coverage: {result.stderr}")
    print("alarm_panel by its own scenario:", figures(report))
    host = report["areas"]["host"]
    print("  host, never given:", ", ".join(host["missed"]))
    check("fault XI many" in host["missed"] and "fault GS refused" in host["missed"],
          f"faults never given are listed: {host}")
    check(re.search(r"^  never given \(\d+\): .*fault XI many", result.stdout, re.M) is not None,
          "the text lists them")


def case_fail_under(s):
    coverage = s.path("fail_under.coverage")
    result = s.run(s.kovalin, coverage)
    check(result.returncode == 0, f"the demo: {result.stderr}")
    result, report = s.report(coverage)
    exercised, items = report["whole"]["exercisedCount"], report["whole"]["items"]
    below = exercised * 100 // items  # a whole percent at or below the figure
    for threshold, status in ((str(below), 0), ("0", 0), (str(below + 1), 1), ("100", 1)):
        result = run([s.tarn_host, "coverage", coverage, "--fail-under", threshold])
        check(result.returncode == status,
              f"--fail-under {threshold} of {exercised}/{items}: exit {result.returncode}")
        if status == 1:
            check(re.fullmatch(r"tarn-host coverage: the whole, [0-9.]+%, is below --fail-under "
                               + re.escape(threshold) + "%\n", result.stderr) is not None,
                  f"one line says why: {result.stderr!r}")
    # A figure met exactly is not below it: 1 of the 7 kinds of a record made to that end.
    exact = s.path("exact.coverage")
    with open(coverage, encoding="utf-8") as f:
        record = json.loads(f.readline())
    for key in ("panels", "entries", "timersStarted", "pressed", "changed", "sent", "timersFired",
                "host"):
        record[key] = []
    record["watched"], record["reported"] = {}, {}
    record["kinds"] = [1, 2, 3, 4, 5, 6, 7]
    with open(exact, "w", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")
    # 7 of 18 items (7 kinds, 11 of the host): 38.888...%.
    for threshold, status in (("38.888", 0), ("38.889", 1)):
        result = run([s.tarn_host, "coverage", exact, "--fail-under", threshold])
        check(result.returncode == status, f"7 of 18, --fail-under {threshold}: "
              f"exit {result.returncode} {result.stdout}")
    for bad in ("101", "-1", "50%", "12.3456", "abc"):
        result = run([s.tarn_host, "coverage", coverage, "--fail-under", bad])
        check(result.returncode == 2 and "--fail-under takes a percentage" in result.stderr,
              f"--fail-under {bad}: exit {result.returncode}")
    print(f"--fail-under {below}: 0, {below + 1}: 1 (the whole {exercised}/{items})")


def one_line(result, pattern, what):
    check(result.returncode == 2, f"{what}: exit {result.returncode}, not 2")
    check(result.stdout == "", f"{what}: something on standard output: {result.stdout!r}")
    lines = result.stderr.splitlines()
    check(len(lines) == 1 and re.fullmatch(pattern, lines[0]) is not None,
          f"{what}: not one line matching {pattern!r}: {result.stderr!r}")


def case_bad_file(s):
    notes = s.path("notes.txt")
    with open(notes, "w") as f:
        f.write("some notes\n")
    empty = s.path("empty.coverage")
    open(empty, "w").close()
    kovalin = s.path("kovalin.coverage")
    check(s.run(s.kovalin, kovalin).returncode == 0, "a run of kovalin")
    with open(kovalin, "rb") as f:
        kovalin_bytes = f.read()
    fake = s.path("fake.coverage")
    check(s.run(s.fake, fake, os.path.join(s.scenarios, "no_steps.scenario"),
                extra=["--resources", os.path.join(s.source, "tests", "host", "data")]).returncode
          == 0, "a run of the fake script")
    mixed = s.path("mixed.coverage")
    with open(mixed, "wb") as f:
        f.write(kovalin_bytes + open(fake, "rb").read())
    not_one = r"tarn-host coverage: '.*notes\.txt' is not a coverage file \(line 1: not a " \
              r"record of tarn-host's panel coverage\)"
    one_line(run([s.tarn_host, "coverage", notes]), not_one, "a text file")
    one_line(run([s.tarn_host, "coverage", empty]),
             r"tarn-host coverage: the coverage file '.*' holds no run", "an empty file")
    one_line(run([s.tarn_host, "coverage", s.path("absent.coverage")]),
             r"tarn-host coverage: cannot read '.*absent\.coverage': No such file or directory",
             "a missing file")
    one_line(run([s.tarn_host, "coverage", mixed]),
             r"tarn-host coverage: the coverage file '.*' holds runs of two modules, kovalin\.so "
             r"\(\d+ bytes, hash [0-9a-f]{16}\) and fake_script\.so \(.*\)", "two modules")
    another = r"(tarn-host coverage|tarn-host): the coverage file '.*kovalin\.coverage' is of " \
              r"module kovalin\.so \(\d+ bytes, hash [0-9a-f]{16}\), not of (fake_script|" \
              r"alarm_panel)\.so \(\d+ bytes, hash [0-9a-f]{16}\) \(another module, or another " \
              r"build of it: give another file, or remove this one to begin again\)"
    one_line(run([s.tarn_host, "coverage", kovalin, "--module", s.alarm_panel]), another,
             "the report of another module's file")
    one_line(s.run(s.fake, kovalin), another, "run of another module")
    one_line(run([s.tarn_host, "check", "--module", s.fake, "--coverage", kovalin]), another,
             "check of another module")
    one_line(s.run(s.kovalin, notes), r"tarn-host: " + not_one[len("tarn-host coverage: "):],
             "run into a text file")
    one_line(s.run(s.kovalin, s.out), r"tarn-host: cannot write the coverage file '.*': it is a "
             r"folder", "run into a folder")
    result = run([s.tarn_host, "run", "--coverage", kovalin, "--record", kovalin])
    check(result.returncode == 2 and result.stderr.splitlines()[0] ==
          "tarn-host run: --coverage and --record name the same file",
          f"the same file twice: {result.returncode} {result.stderr!r}")
    with open(kovalin, "rb") as f:
        check(f.read() == kovalin_bytes, "the refused runs changed the file")
    with open(notes) as f:
        check(f.read() == "some notes\n", "the refused run changed the notes")
    # The report of a good file with --module of its own is the report.
    result = run([s.tarn_host, "coverage", kovalin, "--module", s.kovalin])
    check(result.returncode == 0, f"--module of its own: {result.stderr}")


def case_check(s):
    coverage = s.path("check.coverage")
    result = run([s.tarn_host, "check", "--module", s.kovalin, "--coverage", coverage,
                  "--only", "storm.random,host.failing", "--seed", "7"])
    check(result.returncode == 0, f"check --coverage: {result.stdout}{result.stderr}")
    result, report = s.report(coverage)
    check(result.returncode == 0, f"coverage: {result.stderr}")
    check(report["sources"] == {"check storm.random": 1, "check host.failing": 1},
          f"a record of each storm: {report['sources']}")
    areas = report["areas"]
    print("kovalin by check's storms:", figures(report))
    check(areas["notifications"]["missed"] == [], "every kind delivered")
    check({"fault TG null", "fault TG empty", "fault XI null", "fault XI empty", "fault PS null",
           "several instances at once"} <= set(areas["host"]["exercised"]),
          f"the failing host's faults: {areas['host']}")
    check(areas["controls"]["exercisedCount"] > 0, "the storm pressed the script's own controls")
    check(areas["timers"]["items"] == 0, "the storm's random timers are no timers of the script's")
    # run adds to the same file.
    check(s.run(s.kovalin, coverage).returncode == 0, "run into check's file")
    _, report = s.report(coverage)
    check(report["runs"] == 3, f"three runs now: {report['sources']}")


def case_windows(s, dll):
    coverage = s.path("dll.coverage")
    toggle = os.path.join(s.scenarios, "kovalin_toggle.scenario")
    result = s.run(dll, coverage, toggle,
                   extra=["--compare", os.path.join(s.golden, "kovalin_toggle.transcript")])
    check(result.returncode == 0, f"the DLL's toggle with --coverage: {result.stderr}")
    processes = [subprocess.Popen(
        [s.tarn_host, "run", "--quiet", "--module", dll, "--coverage", coverage, "--scenario",
         "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        text=True) for _ in range(4)]
    for output, process in zip(range(20, 24), processes):
        process.stdin.write(f"press Out_{output}\n")
        process.stdin.close()
    for process in processes:
        check(process.wait(timeout=600) == 0, f"a DLL run in parallel: {process.stderr.read()}")
        process.stderr.close()
    result = run([s.tarn_host, "check", "--module", dll, "--coverage", coverage, "--only",
                  "storm.random", "--seed", "5"])
    check(result.returncode == 0, f"check --coverage on the DLL: {result.stdout}{result.stderr}")
    result, report = s.report(coverage)
    check(result.returncode == 0 and report is not None, f"the report: {result.stderr}")
    print("kovalin.dll, toggle, four presses and a storm:", figures(report))
    check(report["module"]["file"] == "kovalin.dll", f"the DLL's file: {report['module']}")
    check(report["sources"] == {"run kovalin_toggle.scenario": 1, "run <stdin>": 4,
                                "check storm.random": 1}, f"every run: {report['sources']}")
    controls = report["areas"]["controls"]
    check(controls["items"] == 112 and {"Out_20", "Out_21", "Out_22", "Out_23", "Out_07"} <=
          set(controls["exercised"]), f"the presses of every run: {controls['exercised']}")
    so_coverage = s.path("so.coverage")
    check(s.run(s.kovalin, so_coverage).returncode == 0, "a run of kovalin.so")
    one_line(s.run(dll, so_coverage),
             r"tarn-host: the coverage file '.*so\.coverage' is of module kovalin\.so .*, not of "
             r"kovalin\.dll .*", "the DLL into kovalin.so's file")


def main(argv):
    cases = {"kovalin": case_kovalin, "union": case_union, "commands": case_commands,
             "alarm_panel": case_alarm_panel, "fail_under": case_fail_under,
             "bad_file": case_bad_file, "check": case_check}
    windows = argv[1:2] == ["windows"] and len(argv) == 7
    if not windows and (len(argv) != 6 or argv[1] not in cases):
        print(__doc__)
        return 2
    out = argv[5]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    setup = Setup(argv[2], argv[3], argv[4], out)
    if windows:
        case_windows(setup, argv[6])
    else:
        cases[argv[1]](setup)
    print(f"{argv[1]}: {'FAILED' if FAILURES else 'passed'}")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
