#!/usr/bin/env python3
"""tarn-host on modules that misbehave towards the process that hosts them.

usage: misbehaving.py TARN_HOST MODULES_DIR WORK_DIR [--serve]

MODULES_DIR holds the host's test modules (tests/host/fake_modules/): misbehaves.so, which does
on request what a careless script does (ends the process from any call, closes standard output,
writes into a pipe nobody reads, hands over unreadable pointers, calls from another thread,
sends control bytes), data_factory.so, and fake_script.so, of which broken copies are made here
(cut short, built for another machine) beside a FIFO, a device and a path with control bytes.

Each case runs one command with a time limit and expects its exit status, a line on standard
error, what standard output and the transcript hold, and that nothing it started is left
running afterwards (no process whose command line names this case's work folder). With
--serve, the module-file cases are tried on "tarn-host serve" too.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

LIMIT = 30  # seconds a case may take; the file cases must end at once (FILE_LIMIT)
FILE_LIMIT = 10

PATH_WORD = "fake.tarn_ui"


def ancestors():
    """This process and those it descends from."""
    found = set()
    pid = os.getpid()
    while pid > 1 and pid not in found:
        found.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            break
    return found


def leftovers(work):
    """Processes whose command line names the work folder (this test's own left out)."""
    found = []
    mine = ancestors()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) in mine:
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if work.encode() in cmdline and state != "Z":
            found.append(f"{pid}: {cmdline.decode(errors='replace')}")
    return found


def run(command, env=None, limit=LIMIT):
    start = time.monotonic()
    full_env = dict(os.environ)
    full_env.update(env or {})
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=limit, env=full_env)
    return done, time.monotonic() - start


class Cases:
    def __init__(self, tarn_host, modules, work):
        self.tarn_host = tarn_host
        self.modules = modules
        self.work = work
        self.failed = 0

    def report(self, name, problems):
        print(f"{'FAILED' if problems else 'passed'}: {name}")
        for problem in problems:
            print(f"  {problem}")
        self.failed += bool(problems)

    def scenario(self, name, text):
        path = os.path.join(self.work, name + ".scenario")
        with open(path, "w") as f:
            f.write(text)
        return path

    def check(self, name, command, exit_status, stderr=None, stdout=(), stdout_not=(),
              env=None, transcript=None, limit=LIMIT):
        """Runs command; stderr is a regular expression the whole of standard error (one line)
        must match; stdout and stdout_not are expressions searched in standard output; the
        transcript's expressions are searched in the --record file."""
        problems = []
        try:
            done, seconds = run(command, env, limit)
        except subprocess.TimeoutExpired:
            self.report(name, [f"did not end within {limit} s"])
            return
        if done.returncode != exit_status:
            problems.append(f"exit status {done.returncode}, expected {exit_status}")
        err = done.stderr.decode(errors="replace")
        out = done.stdout.decode(errors="replace")
        if stderr is not None:
            lines = err.splitlines()
            if len(lines) != 1 or not re.fullmatch(stderr, lines[0]):
                problems.append(f"standard error {err!r}, expected one line matching {stderr!r}")
        for pattern in stdout:
            if not re.search(pattern, out, re.M):
                problems.append(f"standard output lacks {pattern!r}: {out[-600:]!r}")
        for pattern in stdout_not:
            if re.search(pattern, out, re.M):
                problems.append(f"standard output has {pattern!r}")
        for stream, text in (("standard output", done.stdout), ("standard error", done.stderr)):
            for raw in (b"\x1b", b"\x07", b"\xe2\x80\xae"):
                if raw in text:
                    problems.append(f"{stream} holds the raw bytes {raw!r}")
        if transcript:
            path, patterns = transcript
            text = open(path, "rb").read() if os.path.exists(path) else b""
            for pattern in patterns:
                if not re.search(pattern.encode(), text, re.M):
                    problems.append(f"the transcript lacks {pattern!r}: {text[-400:]!r}")
        time.sleep(0.2)
        left = leftovers(self.work)
        if left:
            problems.append(f"left running: {left}")
            for line in left:
                os.kill(int(line.split(":")[0]), signal.SIGKILL)
        if seconds > limit / 2:
            problems.append(f"took {seconds:.1f} s")
        self.report(name, problems)


def end_cases(cases):
    """A module that ends the process from inside a call: one line naming the call, status 1,
    the traffic up to there kept."""
    misbehaves = os.path.join(cases.modules, "misbehaves.so")
    host = [cases.tarn_host, "run", "--module", misbehaves]
    steps = cases.scenario("timers", "create\n# the second step ends it\ntimer {timer}\ntimer 2\n")
    for timer, what in ((20, "exit\\(0\\)"), (21, "_exit\\(0\\)")):
        scenario = cases.scenario(f"timer{timer}", open(steps).read().format(timer=timer))
        record = os.path.join(cases.work, f"timer{timer}.transcript")
        cases.check(
            f"run: {what.replace(chr(92), '')} in a timer", host + ["--scenario", scenario,
                                                                   "--record", record],
            1, stderr=(r"tarn-host run: the script ended the process \(exit status 0\) in step 2 "
                       rf"\(line 3: timer {timer}\), during the call: timer {timer}"),
            stdout=[rf"^>> timer {timer}$"], stdout_not=[r"^tarn-host: \d+ crossings"],
            transcript=(record, [rf"^>> timer {timer}$"]))
    plain = cases.scenario("plain", "timer 1\n")
    for at, how, status, where in (
            ("load", "exit0", 0, r"the loading of the module"),
            ("factory", "exit3", 3, r"the creation of the script, before the first step, "
                                    r"during the call: create \".*\""),
            ("constructor", "_exit0", 0, r"the creation of the script, before the first step, "
                                         r"during the call: create \".*\""),
            ("destructor", "exit0", 0,
             r"the deletion of the script at the end of the run, during the call: delete"),
            # A module the loader cannot unload (it holds unique symbols, as this one does) runs
            # its static destructors at the end of the program.
            ("unload", "_exit0", 0, r"(the unloading of the module|the end of the program, "
                                    r"where the module's static destructors run)")):
        cases.check(f"run: {how} in the {at}", host + ["--scenario", plain], 1,
                    stderr=(rf"tarn-host run: the script ended the process \(exit status "
                            rf"{status}\) in {where}"),
                    env={"MISBEHAVE_AT": at, "MISBEHAVE_HOW": how})
    # An exception leaving the factory is named as such, not as a null result.
    cases.check("run: an exception leaves the factory", host + ["--scenario", plain], 2,
                stderr=(r"tarn-host: module '.*misbehaves\.so': an exception left "
                        r"load_tarn_client_script \(no script object\)"),
                stdout=[r"!! contract: an exception left the factory"],
                env={"MISBEHAVE_AT": "factory", "MISBEHAVE_HOW": "throw"})
    cases.check("run: SIGKILL to itself in the factory", host + ["--scenario", plain],
                -signal.SIGKILL,
                stderr=(r"tarn-host run: the script's process was ended by a signal \(SIGKILL, "
                        r"Killed\) in the creation of the script, before the first step, during "
                        r"the call: create \".*\""),
                env={"MISBEHAVE_AT": "factory", "MISBEHAVE_HOW": "kill"})


def descriptor_cases(cases):
    """A module that closes the run's output or writes into a pipe nobody reads."""
    misbehaves = os.path.join(cases.modules, "misbehaves.so")
    host = [cases.tarn_host, "run", "--module", misbehaves]
    closes = cases.scenario("closes", "timer 22\ntimer 2\n")
    cases.check("run: the script closes standard output", host + ["--scenario", closes], 1,
                stderr=(r"tarn-host run: the script closed standard output \(descriptor 1\): "
                        r"the run's output is not whole"),
                stdout=[r"^>> timer 22$"])
    junk = cases.scenario("junk", "timer 27\ntimer 2\n")
    record = os.path.join(cases.work, "junk.transcript")
    cases.check("run: the script writes a forged line into every descriptor it can",
                host + ["--scenario", junk, "--record", record], 1,
                stderr=(r"tarn-host run: the transcript '.*junk\.transcript' holds \d+ bytes where "
                        r"the run wrote \d+: the script wrote into it"),
                stdout=[r"^   << ET 2$"])
    pipe = cases.scenario("pipe", "timer 23\ntimer 2\n")
    cases.check("run: the script writes into a pipe nobody reads (no SIGPIPE)",
                host + ["--scenario", pipe], 0, stdout=[r"^   << ET 23$", r"^   << ET 2$",
                                                        r"^tarn-host: \d+ crossings"])


def pointer_cases(cases):
    """Unreadable command and reply pointers, a call from another thread, control bytes."""
    misbehaves = os.path.join(cases.modules, "misbehaves.so")
    host = [cases.tarn_host, "run", "--module", misbehaves]
    command = cases.scenario("command", "timer 24\ntimer 2\n")
    cases.check("run: an unreadable command text", host + ["--scenario", command], 1,
                stdout=[r"^   << \(unreadable command text 0x[0-9a-f]+\)$",
                        r"a command text that is no readable NUL-terminated text",
                        r"^   << ET 2$"])
    reply = cases.scenario("reply", "message bad-reply\ntimer 2\n")
    cases.check("run: an unreadable reply", host + ["--scenario", reply], 1,
                stdout=[r"^<< reply 0x[0-9a-f]+$", r"which is no readable NUL-terminated text",
                        r"^   << ET 2$"])
    thread = cases.scenario("thread", "timer 25\ntimer 2\n")
    cases.check("run: a call from another thread", host + ["--scenario", thread], 1,
                stdout=[r"called the host from a thread other than the one the host calls it on "
                        r"\(1 call up to the end of a timer\)", r"^   << ET 2$"],
                stdout_not=[r"ET 99"])
    record = os.path.join(cases.work, "controls.transcript")
    svg = os.path.join(cases.work, "controls.svg")
    controls = cases.scenario("controls", "timer 26\nshow\n")
    cases.check("run: control bytes, ESC, newline and RLO from the script are shown escaped",
                host + ["--scenario", controls, "--record", record, "--svg", svg,
                        "--resources", os.path.join(os.path.dirname(__file__), "data")], 0,
                stdout=[r"^   << TP 'text=\\xE2\\x80\\xAEevil\\x1B\[2J\\x1B\]0;owned\\x07' '1' 'Out_01'$",
                        r"TP: '\\x1B\[31mred\\xE2\\x81\\xA6' is no sheet of the layout",
                        r"^   << XX \\x1B\[31m\\nword\\xFF$",
                        r"\\xE2\\x80\\xAEevil"],  # the label drawn on the panel
                transcript=(record, [r"^   << TP 'text=\\xE2\\x80\\xAEevil\\x1B\[2J"]))
    if os.path.exists(svg):
        data = open(svg, "rb").read()
        raw = [b for b in (b"\x1b", b"\xe2\x80\xae", b"\x07") if b in data]
        cases.report("svg: control bytes and RLO escaped", [f"raw {raw}"] if raw else [])


def file_cases(cases, serve):
    """Module files that are no module: one line, status 2, at once, for run, check, serve."""
    fake = os.path.join(cases.modules, "fake_script.so")
    data = open(fake, "rb").read()
    truncated = os.path.join(cases.work, "truncated.so")
    with open(truncated, "wb") as f:
        f.write(data[:len(data) // 2])
    foreign = os.path.join(cases.work, "aarch64.so")
    patched = bytearray(data)
    patched[18:20] = (183).to_bytes(2, "little")
    with open(foreign, "wb") as f:
        f.write(patched)
    fifo = os.path.join(cases.work, "fifo.so")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    odd = os.path.join(cases.work, "odd\x1b[31m\nname.so")
    if not os.path.lexists(odd):
        os.symlink(fake, odd)
    files = [
        ("truncated", truncated, r"the file is cut short \(\d+ bytes\): .* reach past its end"),
        ("aarch64", foreign, r"it is built for aarch64; this tarn-host loads modules for x86-64"),
        ("FIFO", fifo, r"it is a FIFO \(a named pipe\), not a module file"),
        ("device", "/dev/null", r"it is a device, not a module file"),
        ("data factory", os.path.join(cases.modules, "data_factory.so"),
         r"load_tarn_client_script is exported as data, not as a function.*"),
    ]
    # A DLL whose section table reaches past its end: run and check hand DLLs to the Windows
    # build under Wine, and the file is judged before Wine starts (the Windows build named by
    # TARN_HOST_EXE_X64 is then never started). Tried where Wine for x64 is.
    header = bytearray(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "data",
                                         "x64_header_only.dll"), "rb").read())
    pe = int.from_bytes(header[0x3c:0x40], "little")
    header[pe + 20:pe + 22] = (0).to_bytes(2, "little")  # no optional header
    header[pe + 6:pe + 8] = (3).to_bytes(2, "little")  # three sections, none there
    cut_dll = os.path.join(cases.work, "cut.dll")
    with open(cut_dll, "wb") as f:
        f.write(header)
    wine = shutil.which("wine64") or shutil.which("wine64", path="/usr/lib/wine")
    for label, command in (("run", ["run"]), ("check", ["check", "--timeout", "5"])):
        if not wine:
            print(f"skipped: {label}: a DLL cut short (wine64 not found)")
            continue
        cases.check(f"{label}: a DLL cut short", [cases.tarn_host] + command + ["--module", cut_dll],
                    2, stderr=(rf"tarn-host: cannot load module '{re.escape(cut_dll)}': the file is "
                               r"cut short \(\d+ bytes\): its section table reaches past its end"),
                    env={"TARN_HOST_EXE_X64": cut_dll}, limit=FILE_LIMIT * 2)
    commands = [("run", ["run"]), ("check", ["check", "--timeout", "5"])]
    if serve:
        commands.append(("serve", ["serve", "--port", "0"]))
    for name, path, cause in files:
        for label, command in commands:
            shown = re.escape(path)
            cases.check(f"{label}: a module file that is {name}",
                        [cases.tarn_host] + command + ["--module", path], 2,
                        stderr=rf"tarn-host: cannot load module '{shown}': {cause}",
                        limit=FILE_LIMIT * 2)
    # A path with an escape sequence and a newline is shown escaped.
    cases.check("run: a module path with ESC and a newline is shown escaped",
                [cases.tarn_host, "run", "--module", odd, "--scenario",
                 cases.scenario("one", "timer 1\n")], 0,
                stdout=[r"^tarn-host: module .*odd\\x1B\[31m\\nname\.so, resources"])


def main():
    tarn_host, modules, work = sys.argv[1:4]
    serve = "--serve" in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cases = Cases(tarn_host, modules, work)
    end_cases(cases)
    descriptor_cases(cases)
    pointer_cases(cases)
    file_cases(cases, serve)
    print(f"{cases.failed} failed")
    return 1 if cases.failed else 0


if __name__ == "__main__":
    sys.exit(main())
