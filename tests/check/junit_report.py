#!/usr/bin/env python3
"""The JUnit reports of tarn-host, read back as a CI server reads them, and the rerun line of a
failed check, run as printed and under gdb.

usage: junit_report.py check-kovalin REPORT TARN_HOST
         the report that check.kovalin wrote: every check that --list names a test case, all
         passed
       junit_report.py check-broken TARN_HOST MODULE CHECK OUT
         check on a module broken on purpose: CHECK fails in the report with its reason, the
         rerun line printed under it, executed, runs CHECK alone and fails it again
       junit_report.py rerun-in-gdb TARN_HOST MODULE CHECK OUT
         the rerun line of CHECK, failed on a module that crashes, run with --in-process under gdb
         as the check guide shows it: gdb stops at the crash in the module's own code (skipped,
         exit status 77, where gdb is not installed or may not trace)
       junit_report.py run TARN_HOST MODULE RESOURCES SCENARIO HELD FAILED OUT
         run's report: a case per expectation, HELD passed and FAILED failed (those name the
         scenario file and line), and the case of the host contract
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

# What "left running" means is tests/host's: living processes whose command line names a path.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from misbehaving import leftovers  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def read_report(path):
    """The one testsuite of the file, its cases as (name, outcome, message, element)."""
    root = ET.parse(path).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    check(len(suites) == 1, f"{path}: {len(suites)} testsuite elements")
    suite = suites[0]
    cases = []
    for case in suite.findall("testcase"):
        failure, skipped = case.find("failure"), case.find("skipped")
        outcome = "failed" if failure is not None else "skipped" if skipped is not None else "passed"
        message = (failure if failure is not None else skipped).get("message") if outcome != "passed" else ""
        cases.append((case.get("name"), outcome, message, case))
    counted = {k: int(suite.get(k)) for k in ("tests", "failures", "skipped")}
    check(counted["tests"] == len(cases), f"tests=\"{counted['tests']}\" but {len(cases)} cases")
    check(counted["failures"] == sum(c[1] == "failed" for c in cases), "failures count wrong")
    check(counted["skipped"] == sum(c[1] == "skipped" for c in cases), "skipped count wrong")
    return suite, cases


def check_kovalin(report, tarn_host):
    suite, cases = read_report(report)
    listed = subprocess.run([tarn_host, "check", "--list"], capture_output=True, text=True,
                            timeout=60).stdout.splitlines()
    listed = [line.split()[0] for line in listed if line and not line[0].isspace()]
    check([c[0] for c in cases] == listed, f"cases {[c[0] for c in cases]}, checks {listed}")
    # kovalin fails nothing; a check with nothing to exercise in it is skipped, with its reason.
    for name, outcome, message, _ in cases:
        check(outcome in ("passed", "skipped"), f"{name}: {outcome} ({message})")
        if outcome == "skipped":
            check(len(message) > len("skipped: "), f"{name}: skipped without a reason")
    names = [c[0] for c in cases]
    check(len(set(names)) == len(names), "a check named twice")
    props = {p.get("name"): p.get("value") for p in suite.iter("property")}
    check(props.get("module", "").endswith("kovalin.so"), f"module property {props.get('module')}")
    check(re.fullmatch(r"\d+", props.get("seed", "")) is not None, "no seed property")


def rerun_line(output, wanted):
    """The rerun line printed under the failed check wanted, without its "rerun: "."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if re.match(re.escape(wanted) + r" +(failed|crashed|timed out)", line):
            return next((l.strip()[len("rerun: "):] for l in lines[i + 1:]
                         if l.strip().startswith("rerun: ")), None)
    return None


def check_broken(tarn_host, module, wanted, out):
    report = os.path.join(out, "broken.xml")
    run = subprocess.run([tarn_host, "check", "--module", module, "--junit", report, "--seed", "7"],
                         capture_output=True, text=True, timeout=900)
    check(run.returncode == 1, f"exit status {run.returncode}, not 1")
    _, cases = read_report(report)
    failed = {name: (message, case) for name, outcome, message, case in cases if outcome == "failed"}
    check(wanted in failed, f"{wanted} not failed in the report (failed: {sorted(failed)})")
    if wanted in failed:
        message, case = failed[wanted]
        check(len(message) > len("failed: "), f"{wanted}: no reason in the message '{message}'")
        check(f"rerun: {shlex.quote(os.path.realpath(tarn_host))} check" in case.find("failure").text,
              "no rerun line naming the tarn-host that ran it in the details")
    # The line under the check in the output, and the check alone when it is run.
    rerun = rerun_line(run.stdout, wanted)
    if not check(rerun is not None, f"no rerun line under {wanted}:\n{run.stdout}"):
        return
    words = shlex.split(rerun)
    check(words[:2] == [os.path.realpath(tarn_host), "check"] and "--only" in words and
          "--seed" in words, f"rerun line '{rerun}'")
    check(words[words.index("--seed") + 1] == "7", f"the rerun line has another seed: {rerun}")
    # Pasted as it is into a shell whose PATH has no tarn-host.
    again = subprocess.run(["sh", "-c", rerun], capture_output=True, text=True, timeout=900,
                           env=dict(os.environ, PATH="/usr/bin:/bin"))
    check(again.returncode == 1, f"the rerun line exits {again.returncode}, not 1")
    ran = [l.split()[0] for l in again.stdout.splitlines()
           if re.match(r"^\S+ +(passed|failed|crashed|timed out)$", l)]
    check(ran == [wanted], f"the rerun line ran {ran}, not [{wanted}]")
    check(re.search(r"^0 passed, 1 failed, 0 skipped$", again.stdout, re.M) is not None,
          f"the rerun did not fail the check:\n{again.stdout}")


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def check_rerun_in_gdb(tarn_host, module, wanted, out):
    if os.environ.get("CHECK_SANITIZED") == "1":
        skip("in a sanitizer build the sanitizers' runtime reports the module's fault and ends "
             "the process itself, so no SIGSEGV reaches the debugger")
    gdb = shutil.which("gdb")
    if gdb is None:
        skip("gdb is not installed (scripts/install-deps installs it)")
    # A copy of its own, so that the processes of this test alone are looked for at the end.
    folder = os.path.join(out, "rerun-in-gdb")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, os.path.basename(module))
    shutil.copyfile(module, copy)
    run = subprocess.run([tarn_host, "check", "--module", copy, "--only", wanted, "--seed", "7"],
                         capture_output=True, text=True, timeout=300)
    check(run.returncode == 1, f"exit status {run.returncode}, not 1")
    rerun = rerun_line(run.stdout, wanted)
    if not check(rerun is not None, f"no rerun line under {wanted}:\n{run.stdout}"):
        return
    words = shlex.split(rerun)
    debugged = subprocess.run([gdb, "-nx", "-batch", "-ex", "set follow-fork-mode child",
                               "-ex", "run", "-ex", "bt", "--args", tarn_host] + words[1:] +
                              ["--in-process"], capture_output=True, text=True, timeout=300,
                              stdin=subprocess.DEVNULL)
    said = debugged.stdout + debugged.stderr
    if "ptrace: Operation not permitted" in said:
        skip("gdb may not trace processes here (ptrace: Operation not permitted)")
    check(re.search(r"received signal SIGSEGV", said) is not None,
          f"gdb saw no SIGSEGV:\n{said}")
    first = next((l for l in said.splitlines() if l.startswith("#0 ")), "")
    stem = os.path.splitext(os.path.basename(module))[0]
    check(stem in first, f"gdb's first frame is not the module's ({stem}): '{first}'\n{said}")
    # gdb ends the process it debugged; the watcher it left goes with it.
    deadline = time.monotonic() + 10
    while leftovers(copy) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = leftovers(copy)
    check(not left, f"processes left running with the module: {left}")


def check_run(tarn_host, module, resources, scenario, held, failed_count, out):
    report = os.path.join(out, os.path.basename(scenario) + ".xml")
    run = subprocess.run([tarn_host, "run", "--quiet", "--module", module, "--resources", resources,
                          "--scenario", scenario, "--junit", report],
                         capture_output=True, text=True, timeout=300)
    check(run.returncode == (1 if int(failed_count) else 0), f"exit status {run.returncode}")
    _, cases = read_report(report)
    expectations = [c for c in cases if c[0].startswith("line ")]
    passed = [c for c in expectations if c[1] == "passed"]
    failed = [c for c in expectations if c[1] == "failed"]
    check(len(passed) == int(held), f"{len(passed)} expectations passed, not {held}")
    check(len(failed) == int(failed_count), f"{len(failed)} expectations failed, not {failed_count}")
    for name, _, message, _ in failed:
        line = name.split(":")[0][len("line "):]
        check(f"{scenario}:{line}: " in message, f"'{message}' names no {scenario}:{line}")
    contract = [c for c in cases if c[0] == "host contract"]
    check(len(contract) == 1 and contract[0][1] == "passed", "no passed case of the host contract")


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    {"check-kovalin": check_kovalin, "check-broken": check_broken,
     "rerun-in-gdb": check_rerun_in_gdb, "run": check_run}[mode](*args)
    for failure in failures:
        print("FAILED:", failure)
    print("passed" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
