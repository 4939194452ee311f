#!/usr/bin/env python3
"""tarn-host interrupted: run and check end with the status a shell shows for the signal.

usage: interrupted.py TARN_HOST MODULE WORK_DIR

Each case starts "tarn-host run" or "tarn-host check" on MODULE, waits until it is under way,
sends it a signal and expects the status a shell shows for a program ended by that signal (130
for SIGINT, 129 for SIGHUP, 143 for SIGTERM), never 0 or 1, and no closing line, since the run
did not end by itself. On Linux the signal ends the program; given a DLL, tarn-host hands it to
its Windows build under Wine, and Wine would end that program with 0 on Ctrl-C (the program
turns Ctrl-C into 130 itself).

Under way means: for run, the heading has been printed (the module is loaded) and the traffic
of a long scenario fills the unread pipe, so the run waits on its output and cannot end before
the signal; for check, the first check's line has been printed and eleven more are to come.
"""
import os
import re
import signal
import subprocess
import sys
import threading

# More steps than the output pipe holds the traffic of: the run blocks on its output.
STEPS = 20000
# How long a case may take to be under way, and to end after its signal (Wine starts slowly
# on a loaded machine; about 1.5 s here). Within run_case.py's limit of 120 s for all cases.
PATIENCE = 40

# How long the output may stay open after the program ended.
LEFTOVERS = 10

CASES = [
    # (command, signal, the status a shell shows, what shows the command is under way,
    #  the closing line that an interrupted command must not print)
    ("run", signal.SIGINT, 130, r"^tarn-host: module ", r"^tarn-host: \d+ crossings"),
    ("run", signal.SIGHUP, 129, r"^tarn-host: module ", r"^tarn-host: \d+ crossings"),
    ("run", signal.SIGTERM, 143, r"^tarn-host: module ", r"^tarn-host: \d+ crossings"),
    ("check", signal.SIGINT, 130, r"^\S+ +(passed|FAILED)", r"^\d+ passed, \d+ failed"),
]


def write_scenario(path):
    with open(path, "w") as scenario:
        scenario.write("create\n")
        for step in range(STEPS):
            scenario.write(f"press Out_{step % 16 + 1:02d}\n")
        scenario.write("delete\n")


def shell_status(returncode):
    """The exit status as a shell shows it: 128 + the signal for a program a signal ended."""
    return 128 - returncode if returncode < 0 else returncode


def run_case(tarn_host, module, scenario, command, sig, status, under_way, closing):
    """A failure's description, or None."""
    args = [tarn_host, command, "--module", module]
    if command == "run":
        args += ["--scenario", scenario]
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               errors="replace")
    name = f"{command} {signal.Signals(sig).name}"
    try:
        seen = []
        # A timer ends a command that never gets under way, which ends the loop.
        timer = threading.Timer(PATIENCE, process.kill)
        timer.start()
        for line in process.stdout:
            seen.append(line)
            if re.search(under_way, line):
                break
        else:
            timer.cancel()
            process.wait(PATIENCE)
            return (f"{name}: ended (status {process.returncode}) before it was under way:\n" +
                    "".join(seen[-5:]) + process.stderr.read())
        timer.cancel()
        process.send_signal(sig)
        process.wait(PATIENCE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return f"{name}: still running {PATIENCE} s after the signal"
    try:
        # The rest of its output, which ends with it unless something it started outlived it.
        out, err = process.communicate(timeout=LEFTOVERS)
    except subprocess.TimeoutExpired:
        return (f"{name}: ended, but a process it started still holds its output "
                f"{LEFTOVERS} s later (a child outlived it)")
    shown = shell_status(process.returncode)
    print(f"{name}: status {shown} (returncode {process.returncode})")
    if shown != status:
        return f"{name}: status {shown}, expected {status}\n{err[-2000:]}"
    if any(re.search(closing, line) for line in out.splitlines()):
        return f"{name}: printed its closing line: it ended before the signal"
    return None


def main(tarn_host, module, work):
    os.makedirs(work, exist_ok=True)
    scenario = os.path.join(work, "long.scenario")
    write_scenario(scenario)
    failures = [failure for case in CASES
                if (failure := run_case(tarn_host, module, scenario, *case)) is not None]
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
