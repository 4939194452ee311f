#!/usr/bin/env python3
"""Runs one command and checks its exit status and output.

usage: run_case.py [checks...] -- COMMAND [ARGS...]
  --exit N            the exit status expected
  --stdout RE         standard output matches the regular expression (searched, per line)
  --stdout-not RE     no line of standard output matches
  --stdout-empty      standard output is empty
  --stderr RE         standard error matches
  --stderr-line RE    standard error is exactly one line, and it matches
  --stdin TEXT        text fed to standard input
"""
import re
import subprocess
import sys


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    checks = []
    expected_exit = None
    stdin = ""
    i = 0
    while i < len(options):
        name = options[i]
        if name == "--stdout-empty":
            checks.append((name, None))
            i += 1
            continue
        value = options[i + 1]
        i += 2
        if name == "--exit":
            expected_exit = int(value)
        elif name == "--stdin":
            stdin = value
        else:
            checks.append((name, value))

    run = subprocess.run(command, input=stdin.encode(), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=120)
    out = run.stdout.decode("utf-8", "replace")
    err = run.stderr.decode("utf-8", "replace")
    failures = []
    if expected_exit is not None and run.returncode != expected_exit:
        failures.append(f"exit status {run.returncode}, expected {expected_exit}")
    for name, value in checks:
        if name == "--stdout" and not re.search(value, out, re.MULTILINE):
            failures.append(f"no line of standard output matches {value!r}")
        elif name == "--stdout-not" and re.search(value, out, re.MULTILINE):
            found = re.search(value, out, re.MULTILINE)
            line = out[out.rfind("\n", 0, found.start()) + 1:].split("\n", 1)[0]
            failures.append(f"standard output matches {value!r}: {line!r}")
        elif name == "--stdout-empty" and out:
            failures.append("standard output is not empty")
        elif name == "--stderr" and not re.search(value, err, re.MULTILINE):
            failures.append(f"standard error does not match {value!r}")
        elif name == "--stderr-line":
            lines = err.splitlines()
            if len(lines) != 1 or not re.search(value, lines[0]):
                failures.append(f"standard error is not one line matching {value!r}")
    if failures:
        print("command:", " ".join(command))
        print("--- standard output (last 40 lines)")
        print("\n".join(out.splitlines()[-40:]))
        print("--- standard error")
        print(err)
        for failure in failures:
            print("FAILED:", failure)
        return 1
    print(f"ok: exit {run.returncode}, {len(checks)} output checks")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
