#!/usr/bin/env python3
"""tarn-host without serve's HTTP library: run and check start, serve is one line and exit 2.

usage: serve_without_library.py OBJDUMP TARN_HOST MODULE LIBRARY_FILE PACKAGE [RUN_ARG...]

LIBRARY_FILE and PACKAGE may be empty: the build found no shared library for serve (then the
hidden-library part is skipped, saying so) or no package that holds it. RUN_ARGs are given to
"tarn-host run" (a scenario for a module other than kovalin, whose demo is run's default).

A tarn-host alone, without tarn-host-serve, says so in one line with exit status 2. tarn-host
itself must not need LIBRARY_FILE (Debian's cpp-httplib: its dynamic section names
no such library), and with the library hidden (a mount namespace of this test's own, in which
/dev/null is bound over the file: the dynamic loader then finds a file too short to load), run
and check work on MODULE while "tarn-host serve" says in one line that it cannot start, naming
PACKAGE, with exit status 2. Where no mount namespace can be made (no privileges for unshare),
the hidden-library part prints "skipped: REASON" and exits 77, never counted as a pass.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def needed_libraries(objdump, program):
    """The libraries the program's dynamic section names (objdump -p: its NEEDED lines)."""
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True)
    return re.findall(r"^\s*NEEDED\s+(\S+)", dump.stdout, re.MULTILINE)


def namespace_command():
    """The unshare command that makes a mount namespace here (as root, or mapped to root in a
    user namespace of its own); (None, why) when neither can."""
    if shutil.which("unshare") is None:
        return None, "unshare (util-linux) is missing"
    why = ""
    for command in (["unshare", "--mount"], ["unshare", "--map-root-user", "--mount"]):
        probe = subprocess.run(command + ["true"], capture_output=True, text=True)
        if probe.returncode == 0:
            return command, ""
        why = probe.stderr.strip()
    return None, f"no mount namespace can be made here ({why})"


def run_hidden(unshare, tarn_host, library, args):
    """(status, stdout, stderr) of tarn-host ARGS with the library hidden."""
    script = 'mount --bind /dev/null "$1" || exit 125; shift; exec "$@"'
    run = subprocess.run(unshare + ["sh", "-c", script, "sh", library, tarn_host, *args],
                         capture_output=True, text=True, timeout=300)
    return run.returncode, run.stdout, run.stderr


def main(objdump, tarn_host, module, library, package, run_args):
    failures = []
    needed = needed_libraries(objdump, tarn_host)
    print("tarn-host needs:", ", ".join(needed))
    soname = os.path.basename(library).split(".so")[0]
    for name in needed:
        if (soname and soname in name) or name.startswith(("libssl", "libcrypto", "libbrotli")):
            failures.append(f"tarn-host needs {name}, which only serve should")

    # A tarn-host without tarn-host-serve beside it or installed with it.
    with tempfile.TemporaryDirectory() as alone:
        copy = shutil.copy(tarn_host, alone)
        run = subprocess.run([copy, "serve", "--module", module], capture_output=True, text=True,
                             timeout=60)
        expected = (r"^tarn-host serve: this tarn-host has no serve: no tarn-host-serve beside "
                    r"it \(" + re.escape(alone) + r"/tarn-host-serve\)")
        lines = run.stderr.splitlines()
        if run.returncode != 2 or len(lines) != 1 or not re.search(expected, lines[0]):
            failures.append(f"tarn-host alone: exit {run.returncode} and {run.stderr!r}, "
                            f"expected exit 2 and one line matching {expected!r}")
        print(f"tarn-host serve without tarn-host-serve: exit {run.returncode}")

    unshare, why = namespace_command()
    if not library:
        unshare, why = None, "the build found no shared HTTP library for serve to need"
    if unshare is None:
        for failure in failures:
            print("FAILED:", failure)
        print(f"skipped: {why}, so the library cannot be hidden from run, check and serve")
        return 1 if failures else SKIPPED

    if package:
        install = (r"serve needs Debian's package " + re.escape(package) + r" \(apt-get install " +
                   re.escape(package) + r"\)")
    else:
        install = r"serve needs \S*" + re.escape(soname) + r"\S* and what it needs"
    cases = [
        (["run", "--quiet", "--module", module, *run_args], 0, None),
        (["check", "--module", module, "--only", "exports.*,kinds.*"], 0, None),
        (["serve", "--module", module, "--port", "0"], 2,
         r"^tarn-host serve: cannot start \S*tarn-host-serve: \S*" + re.escape(soname) +
         r"\.so[^:]*: file too short; " + install + "$"),
    ]
    for args, status, stderr_line in cases:
        code, out, err = run_hidden(unshare, tarn_host, library, args)
        what = "tarn-host " + " ".join(args[:1]) + " without " + os.path.basename(library)
        if code == 125:
            failures.append(f"{what}: the library could not be hidden: {err.strip()}")
            continue
        if code != status:
            failures.append(f"{what}: exit status {code}, expected {status}\n{out}{err}")
        if stderr_line is not None:
            lines = err.splitlines()
            if len(lines) != 1 or not re.search(stderr_line, lines[0]):
                failures.append(f"{what}: standard error is not one line matching "
                                f"{stderr_line!r}:\n{err}")
        print(f"{what}: exit {code}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 6:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:6], sys.argv[6:]))
