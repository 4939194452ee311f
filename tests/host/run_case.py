#!/usr/bin/env python3
"""Runs one command and checks its exit status and output.

usage: run_case.py [checks...] -- COMMAND [ARGS...]
  --exit N            the exit status expected
  --stdout RE         standard output matches the regular expression (searched, per line)
  --stdout-not RE     no line of standard output matches
  --stdout-empty      standard output is empty
  --stdout-line RE    standard output is exactly one line, and it matches
  --stderr RE         standard error matches
  --stderr-not RE     standard error does not match
  --stderr-line RE    standard error is exactly one line, and it matches
  --stdin TEXT        text fed to standard input
  --env NAME=VALUE    set in the command's environment (repeatable)
  --stdout-terminal   standard output is a pseudo-terminal (its "\r\n" read back as "\n")

Preconditions, for the runs of Windows modules under Wine; when one is not met the case prints
"skipped: REASON" and exits 77, which CTest counts as skipped (SKIP_RETURN_CODE), never passed,
and adds "TEST: skipped: REASON" to the file TARN_SKIP_LOG names, which ctest prints at its end
(tests/print_skips.cmake):
  --skip-unless-file PATH   the file exists (a Windows build: scripts/build-windows)
  --skip-unless-wine ARCH   Wine for ARCH (x64: wine64, x86: wine) is in $PATH or /usr/lib/wine
  --skip-unless-32bit       this machine runs 32-bit programs (scripts/can-run-32bit)
With TARN_TESTS_REQUIRE_WINDOWS=1 in the environment (CI, after building the Windows builds) a
missing file or Wine fails the case instead; a machine without 32-bit programs still skips.
"""
import os
import pty
import re
import shutil
import subprocess
import sys

SKIPPED = 77
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def wine_found(arch):
    name = "wine64" if arch == "x64" else "wine"
    return shutil.which(name) or shutil.which(name, path="/usr/lib/wine")


def unmet_precondition(preconditions):
    """The first precondition that does not hold: (reason, whether it may skip in CI)."""
    for name, value in preconditions:
        if name == "--skip-unless-file" and not os.path.isfile(value):
            return f"{value} is not built (scripts/build-windows)", False
        if name == "--skip-unless-wine" and not wine_found(value):
            wine = "wine64" if value == "x64" else "wine"
            return f"{wine} not found (scripts/install-deps windows)", False
        if name == "--skip-unless-32bit":
            probe = subprocess.run([os.path.join(SCRIPTS, "can-run-32bit")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if probe.returncode != 0:
                return "this machine cannot run 32-bit programs", True
    return None


def note_skip(reason):
    """Adds the skip and its reason to the list that ctest prints after the tests
    (TARN_SKIP_LOG, TARN_TEST_NAME: set by the test's CTest properties), since ctest itself shows
    a skipped test's name but not its output."""
    log, name = os.environ.get("TARN_SKIP_LOG"), os.environ.get("TARN_TEST_NAME")
    if log and name:
        try:
            with open(log, "a") as skips:
                skips.write(f"{name}: skipped: {reason}\n")
        except OSError as error:
            print(f"(the skip could not be added to {log}: {error})")


def run_on_terminal(command, stdin, env):
    """Runs the command with standard output on a pseudo-terminal: its exit status and both
    outputs as text, the terminal's "\r\n" read back as "\n"."""
    master, slave = pty.openpty()
    with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=slave, stderr=subprocess.PIPE,
                          env=env) as proc:
        os.close(slave)
        proc.stdin.write(stdin.encode())
        proc.stdin.close()
        chunks = []
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the terminal's last writer has closed it
                break
            if not data:
                break
            chunks.append(data)
        os.close(master)
        err = proc.stderr.read()
        proc.wait(timeout=120)
    out = b"".join(chunks).replace(b"\r\n", b"\n")
    return proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    checks = []
    preconditions = []
    expected_exit = None
    stdin = ""
    env = dict(os.environ)
    terminal = False
    i = 0
    while i < len(options):
        name = options[i]
        if name == "--stdout-terminal":
            terminal = True
            i += 1
            continue
        if name in ("--stdout-empty", "--skip-unless-32bit"):
            (preconditions if name.startswith("--skip") else checks).append((name, None))
            i += 1
            continue
        value = options[i + 1]
        i += 2
        if name == "--exit":
            expected_exit = int(value)
        elif name == "--stdin":
            stdin = value
        elif name == "--env":
            key, _, setting = value.partition("=")
            env[key] = setting
        elif name.startswith("--skip-unless-"):
            preconditions.append((name, value))
        else:
            checks.append((name, value))

    unmet = unmet_precondition(preconditions)
    if unmet:
        reason, may_skip = unmet
        if not may_skip and os.environ.get("TARN_TESTS_REQUIRE_WINDOWS") == "1":
            print(f"FAILED: {reason}, and TARN_TESTS_REQUIRE_WINDOWS=1 requires it")
            return 1
        print(f"skipped: {reason}")
        note_skip(reason)
        return SKIPPED

    if terminal:
        returncode, out, err = run_on_terminal(command, stdin, env)
    else:
        run = subprocess.run(command, input=stdin.encode(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=120, env=env)
        returncode = run.returncode
        out = run.stdout.decode("utf-8", "replace")
        err = run.stderr.decode("utf-8", "replace")
    failures = []
    if expected_exit is not None and returncode != expected_exit:
        failures.append(f"exit status {returncode}, expected {expected_exit}")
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
        elif name == "--stderr-not" and re.search(value, err, re.MULTILINE):
            found = re.search(value, err, re.MULTILINE)
            failures.append(f"standard error matches {value!r} at {found.group(0)!r}")
        elif name in ("--stdout-line", "--stderr-line"):
            stream, text = ("output", out) if name == "--stdout-line" else ("error", err)
            lines = text.splitlines()
            if len(lines) != 1 or not re.search(value, lines[0]):
                failures.append(f"standard {stream} is not one line matching {value!r}")
    if failures:
        print("command:", " ".join(command))
        print("--- standard output (last 40 lines)")
        print("\n".join(out.splitlines()[-40:]))
        print("--- standard error")
        print(err)
        for failure in failures:
            print("FAILED:", failure)
        return 1
    print(f"ok: exit {returncode}, {len(checks)} output checks")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
