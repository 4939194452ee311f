#!/usr/bin/env python3
"""tarn-host-serve, the program behind "tarn-host serve": what it needs, and a tarn-host without it.

usage: serve_program.py OBJDUMP TARN_HOST TARN_HOST_SERVE MODULE

tarn-host and tarn-host-serve need no shared library beyond the C and C++ runtimes: serve's HTTP
stack (Boost.Beast and Asio) is built into tarn-host-serve, and tarn-host links none of it, so the
dynamic section of each (objdump -p: its NEEDED lines) names nothing else. A tarn-host alone,
without tarn-host-serve beside it or installed with it, says so in one line with exit status 2.
"""
import re
import shutil
import subprocess
import sys
import tempfile

# The C and C++ runtimes, and the dynamic loader; and in a sanitizer build the runtimes of the
# build's own instrumentation.
RUNTIMES = re.compile(r"^(libc|libm|libstdc\+\+|libgcc_s|ld-linux[-\w.]*|libasan|libubsan|liblsan|"
                      r"libtsan)\.so[.\d]*$")


def needed_libraries(objdump, program):
    """The libraries the program's dynamic section names (objdump -p: its NEEDED lines)."""
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True)
    return re.findall(r"^\s*NEEDED\s+(\S+)", dump.stdout, re.MULTILINE)


def main(objdump, tarn_host, tarn_host_serve, module):
    failures = []
    for program in (tarn_host, tarn_host_serve):
        needed = needed_libraries(objdump, program)
        print(f"{program} needs:", ", ".join(needed))
        others = [name for name in needed if not RUNTIMES.match(name)]
        if others or "libc.so.6" not in needed:
            failures.append(f"{program} needs {', '.join(others) or 'no libc'}: more than the C "
                            "and C++ runtimes")

    # A tarn-host without tarn-host-serve beside it or installed with it.
    with tempfile.TemporaryDirectory() as alone:
        copy = shutil.copy(tarn_host, alone)
        run = subprocess.run([copy, "serve", "--module", module], capture_output=True, text=True,
                             timeout=60)
        expected = (r"^tarn-host serve: this tarn-host has no serve: no tarn-host-serve beside "
                    r"it \(" + re.escape(alone) + r"/tarn-host-serve\) or installed with it \(")
        lines = run.stderr.splitlines()
        if run.returncode != 2 or len(lines) != 1 or not re.search(expected, lines[0]):
            failures.append(f"tarn-host alone: exit {run.returncode} and {run.stderr!r}, "
                            f"expected exit 2 and one line matching {expected!r}")
        print(f"tarn-host serve without tarn-host-serve: exit {run.returncode}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:5]))
