#!/usr/bin/env python3
"""tarn-host run whose script crashes: the traffic up to the crash reaches its destination.

usage: crashed.py TARN_HOST CRASHING_MODULE WORK_DIR

Each case plays a scenario whose third step is a timer on which the module falls over in its
own way (tests/host/fake_modules/crashes_on_timer.cpp), with standard output a pipe (fully
buffered, as in CI) and --record. Expected: the run ends by the crash's signal; standard output
and the transcript hold the traffic up to and including the crashing step's ">>" line; standard
error is exactly one line naming the crash, the step and the call into the script.
"""
import os
import re
import signal
import subprocess
import sys

# (timer, signal, its name as the crash line gives it)
CASES = [
    (7, signal.SIGSEGV, "SIGSEGV, Segmentation fault"),
    (8, signal.SIGABRT, "SIGABRT, Aborted"),
    (9, signal.SIGILL, "SIGILL, Illegal instruction"),
    (10, signal.SIGFPE, "SIGFPE, Floating point exception"),
]

# The line numbers differ from the step numbers: the crash line must name both.
SCENARIO = "# falls over at the third step\ncreate\n\ntimer 1\ntimer {timer}\ntimer 2\n"

# The traffic that must have reached standard output and the transcript, in order: the
# crossings of the steps, the last one that of the step that crashed.
TRAFFIC = [r'>> create ".+"', r">> timer 1", r"<< ET 1", r">> timer {timer}"]


def traffic_lines(text):
    """The crossing lines of a run's output or transcript, without indentation (the heading's
    legend of the markers left out)."""
    return [line.strip() for line in text.splitlines()
            if re.match(r"^ *(>>|<<) ", line) and "host to script," not in line]


def matches(lines, patterns):
    return len(lines) == len(patterns) and all(
        re.fullmatch(pattern, line) for pattern, line in zip(patterns, lines))


def run_case(tarn_host, module, work, timer, sig, name):
    scenario = os.path.join(work, f"crash{timer}.scenario")
    record = os.path.join(work, f"crash{timer}.transcript")
    with open(scenario, "w") as f:
        f.write(SCENARIO.format(timer=timer))
    if os.path.exists(record):
        os.remove(record)
    done = subprocess.run(
        [tarn_host, "run", "--strict", "--module", module, "--scenario", scenario, "--record",
         record], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, text=True)
    problems = []
    if done.returncode != -sig:
        problems.append(f"exit status {done.returncode}, expected the signal {-sig}")
    expected = [line.format(timer=timer) for line in TRAFFIC]
    crossings = traffic_lines(done.stdout)
    if not matches(crossings, expected):
        problems.append(f"standard output's traffic {crossings}, expected {expected}")
    transcript = open(record).read() if os.path.exists(record) else ""
    if not matches(traffic_lines(transcript), expected):
        problems.append(f"the transcript's traffic {traffic_lines(transcript)}, expected "
                        f"{expected}")
    wanted = (f"tarn-host run: the script crashed ({name}) in step 3 (line 5: timer {timer}), "
              f"during the call: timer {timer}")
    if done.stderr.splitlines() != [wanted]:
        problems.append(f"standard error {done.stderr!r}, expected the one line {wanted!r}")
    return problems


def main():
    tarn_host, module, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    failed = 0
    for timer, sig, name in CASES:
        problems = run_case(tarn_host, module, work, timer, sig, name)
        print(f"{'FAILED' if problems else 'passed'}: {name} at timer {timer}")
        for problem in problems:
            print(f"  {problem}")
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
