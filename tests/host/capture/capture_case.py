#!/usr/bin/env python3
"""Field capture, end to end: modules wrapped by "tarn-host capture wrap", driven by a host, and
their captures read back with "tarn-host capture show".

usage: capture_case.py CASE TARN_HOST WORK_DIR [ARGUMENTS...]

  run_through KOVALIN ALARM_PANEL RESOURCES GOLDEN_DIR SCENARIO
      tarn-host run through the wrapped kovalin.so (the demo) and the wrapped kovalin.so and
      alarm_panel.so (the scenario of several instances): the traffic equals the golden
      transcripts, and the capture shown as a transcript equals them too
  session TEST_HOST KOVALIN RESOURCES
      two instances and every kind of call: each in the capture, closed cleanly, no finding
  findings TEST_HOST KOVALIN RESOURCES
      a host that breaks the contract: each finding in the capture
  died TEST_HOST KOVALIN RESOURCES
      a host that aborts inside a call and one killed (SIGKILL) inside a call: the capture ends
      inside that crossing, which it shows; nothing left running
  nested TEST_HOST KOVALIN RESOURCES
      one press whose call stays in flight while the host answers inside it with reports,
      nested deeper than the capture module pins pieces, through many pieces of --max-size
      128K; then the host ends without closing: every call reads as returned, the press among
      them (its piece kept while it was in flight), the captures within 128 KiB
  bound TEST_HOST KOVALIN RESOURCES CYCLES
      CYCLES press-to-report cycles (four crossings each) through --max-size 16M: the captures
      stay within 16 MiB, the host's memory flat, the newest crossings read
  syscalls TEST_HOST KOVALIN RESOURCES CYCLES
      strace -c -f: the host makes no more system calls captured than uncaptured, but for a
      constant (skipped, saying why, without strace)
  fallback TEST_HOST KOVALIN RESOURCES
      a host whose user may not write the capture module's folder: the capture goes to the
      user's own folder and says why; where that cannot be written either, the host's calls
      go on all the same (skipped, saying why, unless run as root with setpriv)
  windows KOVALIN_DLL UNUSED GOLDEN_DIR
      kovalin.dll (x64) wrapped and played by tarn-host.exe under Wine: the capture it writes
      reads here, its transcript the golden one; 600 presses through --max-size 128K: the
      captures within 128 KiB, the oldest pieces gone (those of the capture itself taken over),
      the newest read, read and gone adding up to the crossings of the whole run
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time

FAILURES = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        FAILURES.append(what)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def sanitizer_env(**options):
    """The environment with options added to AddressSanitizer's, for a sanitizer build."""
    env = dict(os.environ)
    added = ":".join("%s=%s" % item for item in options.items())
    env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + ":" + added if env.get("ASAN_OPTIONS") else added
    return env


def wrap(tarn_host, module, folder, *extra):
    result = run([tarn_host, "capture", "wrap", module, folder, *extra])
    check(result.returncode == 0, "wrap %s: %s%s" % (os.path.basename(module), result.stdout,
                                                     result.stderr))
    return os.path.join(folder, os.path.basename(module))


def captures(folder, module_name):
    return sorted(glob.glob(os.path.join(folder, module_name + "-*.tcap")))


def show(tarn_host, capture, *extra):
    result = run([tarn_host, "capture", "show", capture, *extra])
    if result.returncode != 0:
        check(False, "show %s: %s" % (capture, result.stderr))
    return result


def masked(text):
    """A transcript with the resource path written "<resources>", as run's --record writes it."""
    lines = []
    for line in text.splitlines():
        line = re.sub(r'create "[^"]*"', 'create "<resources>"', line)
        line = re.sub(r"'[^']*[/\\]([a-z_]+\.tarn_ui)'", r"'<resources>/\1'", line)
        lines.append(line)
    return lines


def golden_lines(path):
    with open(path) as file:
        return [line.rstrip("\n") for line in file if not line.startswith("#")]


def transcript_of(tarn_host, capture):
    result = show(tarn_host, capture, "--transcript")
    return [line for line in masked(result.stdout) if not line.startswith("#")]


def case_run_through(tarn_host, work, kovalin, alarm_panel, resources, golden, scenario):
    folder = os.path.join(work, "wrapped")
    wrapped = wrap(tarn_host, kovalin, folder)
    wrap(tarn_host, alarm_panel, folder)
    # The layouts beside the modules, as in a host's folder: an instance of another module
    # takes its own folder as its resource path.
    for layout in ("kovalin.tarn_ui", "alarm_panel.tarn_ui"):
        shutil.copy(os.path.join(resources, layout), folder)
    resources = folder
    result = run([tarn_host, "run", "--quiet", "--module", wrapped, "--resources", resources,
                  "--compare", os.path.join(golden, "kovalin_demo.transcript")])
    check(result.returncode == 0, "run through the capture: the demo's traffic is the golden "
          "one (%s%s)" % (result.stdout.strip(), result.stderr.strip()))
    pieces = captures(folder, "kovalin.so")
    check(len(pieces) == 1, "one capture of the demo: %s" % pieces)
    if pieces:
        check(transcript_of(tarn_host, pieces[0]) ==
              golden_lines(os.path.join(golden, "kovalin_demo.transcript")),
              "the capture shown as a transcript is the demo's golden transcript")
        last = show(tarn_host, pieces[0]).stdout.splitlines()[-1]
        check(last == "tarn-host: 408 crossings, 0 findings; the capture was closed cleanly",
              "show's closing line: " + last)
        os.remove(pieces[0])
    result = run([tarn_host, "run", "--quiet", "--module", wrapped, "--resources", resources,
                  "--scenario", scenario,
                  "--compare", os.path.join(golden, "kovalin_instances.transcript")])
    check(result.returncode == 0, "run through the capture: several instances of kovalin and "
          "alarm_panel, the golden traffic (%s%s)" % (result.stdout.strip(), result.stderr.strip()))
    kovalin_capture = captures(folder, "kovalin.so")
    alarm_capture = captures(folder, "alarm_panel.so")
    check(len(kovalin_capture) == 1 and len(alarm_capture) == 1,
          "a capture for each wrapped module: %s %s" % (kovalin_capture, alarm_capture))
    if kovalin_capture and alarm_capture:
        text = show(tarn_host, kovalin_capture[0]).stdout
        check(">> create" in text and ">> @2 create" in text and ">> @1 delete" in text and
              "@3" not in text,
              "kovalin's capture holds its two instances, named once there are two")
        text = show(tarn_host, alarm_capture[0]).stdout
        check(">> create" in text and "closed cleanly" in text,
              "alarm_panel's capture holds its instance, closed cleanly")


def case_session(tarn_host, work, test_host, kovalin, resources):
    folder = os.path.join(work, "session")
    wrapped = wrap(tarn_host, kovalin, folder)
    result = run([test_host, wrapped, resources, "session"])
    check(result.returncode == 0, "the session's host ends well: " + result.stderr)
    pieces = captures(folder, "kovalin.so")
    text = show(tarn_host, pieces[0]).stdout if pieces else ""
    for pattern in [r'^ +\S+ +\d+  >> create "', r'>> @2 create "',
                    r'>> @1 press "Out_07" event "1"$', r"<< @1 GS 675 7 1 1$",
                    r">> @1 report 675 7 1$", r"<< @1 TP 'statesheet=alarm_alarm' '1' 'Out_07'$",
                    r'>> @1 message "return=all"$', r'<< @1 reply "', r'>> @1 release "',
                    r">> @1 timer 3$", r"<< @1 ET 3$", r">> @2 kind6$", r">> @2 delete$",
                    r"<< @2 AS$", r">> @1 delete$",
                    r"^tarn-host: \d+ crossings, 0 findings; the capture was closed cleanly$"]:
        check(re.search(pattern, text, re.M) is not None, "the session's capture shows " + pattern)
    times = re.findall(r"^ +(\d+\.\d{6}) +(\d+)  ", text, re.M)
    check(len(times) > 100 and all(float(a) <= float(b) for (a, _), (b, _) in
                                  zip(times, times[1:])),
          "every crossing has a time, in order, and a thread")


def case_findings(tarn_host, work, test_host, kovalin, resources):
    folder = os.path.join(work, "findings")
    wrapped = wrap(tarn_host, kovalin, folder)
    # The host deletes a script without handing back a reply, on purpose: the script's reply
    # is never freed, which a leak check would report as the script's.
    result = run([test_host, wrapped, resources, "findings"], env=sanitizer_env(detect_leaks=0))
    check(result.returncode == 0, "the host that breaks the contract ends: " + result.stderr)
    pieces = captures(folder, "kovalin.so")
    text = show(tarn_host, pieces[0]).stdout if pieces else ""
    for pattern in [r"!! finding: the record of crossing \d+ changed \(its fields\) while the "
                    r"script held it",
                    r"!! finding: the record of crossing \d+ changed \(its texts\) while the "
                    r"script held it",
                    r"!! finding: the record of crossing \d+ changed \(its message parse\) while "
                    r"the script held it",
                    r"!! finding: the host called @1 on thread \d+ while thread \d+ was inside it",
                    r"!! finding: the host deleted @1 without handing back the reply of crossing",
                    r"!! finding: the host called @1 \(kind 4\) after deleting it at crossing \d+;"
                    r" not forwarded",
                    r"!! finding: the host deleted @1 a second time",
                    r"^tarn-host: \d+ crossings, 7 findings; the capture was closed cleanly$"]:
        check(re.search(pattern, text, re.M) is not None, "the capture finds " + pattern)


def ending_of(tarn_host, capture):
    lines = show(tarn_host, capture).stdout.splitlines()
    return lines[-1] if lines else ""


def case_died(tarn_host, work, test_host, kovalin, resources):
    folder = os.path.join(work, "aborted")
    wrapped = wrap(tarn_host, kovalin, folder)
    result = run([test_host, wrapped, resources, "abort"])
    check(result.returncode == -signal.SIGABRT, "the host aborted (status %d)" % result.returncode)
    pieces = captures(folder, "kovalin.so")
    ending = ending_of(tarn_host, pieces[0]) if pieces else ""
    check(re.search(r"the capture ends inside crossing \d+ of @1 \(<< GS 675 7 1 1\): the process "
                    r"ended during that call$", ending) is not None,
          "an abort inside GS: the capture ends inside it: " + ending)

    folder = os.path.join(work, "killed")
    wrapped = wrap(tarn_host, kovalin, folder)
    host = subprocess.Popen([test_host, wrapped, resources, "hang"], stdout=subprocess.PIPE,
                            text=True)
    try:
        line = host.stdout.readline()
        check(line == "inside\n", "the host is inside the call")
    finally:
        host.send_signal(signal.SIGKILL)
        host.wait(timeout=60)
    pieces = captures(folder, "kovalin.so")
    ending = ending_of(tarn_host, pieces[0]) if pieces else ""
    check(re.search(r"the capture ends inside crossing \d+ of @1 \(<< GS 675 7 1 1\)", ending)
          is not None, "SIGKILL inside GS: the capture ends inside it: " + ending)
    text = show(tarn_host, pieces[0]).stdout if pieces else ""
    check(re.search(r'>> press "Out_07" event "1"\n.*<< GS 675 7 1 1\n', text) is not None,
          "the press and the GS in flight are both shown")


def case_nested(tarn_host, work, test_host, kovalin, resources):
    folder = os.path.join(work, "nested")
    wrapped = wrap(tarn_host, kovalin, folder, "--max-size", "128K")
    result = run([test_host, wrapped, resources, "nested", "200"])
    check(result.returncode == 0, "the host of nested reports ends (%d): %s" %
          (result.returncode, result.stderr))
    total = folder_bytes(folder)
    check(total <= 128 * 1024, "the captures take %d bytes, within 128 KiB" % total)
    pieces = captures(folder, "kovalin.so")
    text = show(tarn_host, pieces[-1]).stdout if pieces else ""
    check(re.search(r'^ +\S+ +\d+  >> press "Out_07" event "1"\n.*<< GS 675 7 1 1$', text, re.M)
          is not None, "the press in flight through every piece is kept, and its GS")
    check(re.search(r"-- crossings \d+ to \d+ are not in the capture", text) is not None,
          "pieces went while it was in flight")
    check(re.search(r"^ +\S+ +\d+  {36,}>> report 675 7", text, re.M) is not None,
          "reports nested twelve calls deep and more are in the capture")
    last = text.splitlines()[-1] if text else ""
    check("the capture was not closed" in last and "inside crossing" not in last,
          "every call returned, none read as in flight: " + last)


def folder_bytes(folder):
    return sum(os.path.getsize(path) for path in glob.glob(os.path.join(folder, "*.tcap")))


def case_bound(tarn_host, work, test_host, kovalin, resources, cycles):
    folder = os.path.join(work, "bound")
    wrapped = wrap(tarn_host, kovalin, folder, "--max-size", "16M")
    started = time.monotonic()
    # A sanitizer build holds freed memory back for a while; without that, its memory is as
    # flat as any build's.
    result = run([test_host, wrapped, resources, "cycles", cycles],
                 env=sanitizer_env(quarantine_size_mb=0, thread_local_quarantine_size_kb=0))
    seconds = time.monotonic() - started
    check(result.returncode == 0, "the host of %s cycles ends well" % cycles)
    rss = re.search(r"rss (\d+) (\d+)", result.stdout)
    check(rss is not None and int(rss.group(2)) - int(rss.group(1)) < 1024,
          "the host's memory is flat from a tenth of the run to its end: %s" %
          (rss.group(0) if rss else result.stdout))
    total = folder_bytes(folder)
    check(total <= 16 * 1024 * 1024, "the captures take %d bytes, within 16 MiB" % total)
    pieces = captures(folder, "kovalin.so")
    text = show(tarn_host, pieces[-1]).stdout if pieces else ""
    # The crossings of the creation and the deletion, counted in a session of no cycles.
    baseline = wrap(tarn_host, kovalin, os.path.join(work, "bound-baseline"))
    check(run([test_host, baseline, resources, "cycles", "0"]).returncode == 0,
          "the host of no cycles ends well")
    counted = re.search(r"^tarn-host: (\d+) crossings, 0 findings; the capture was closed cleanly$",
                        show(tarn_host, captures(os.path.dirname(baseline), "kovalin.so")[-1])
                        .stdout, re.M)
    check(counted is not None, "a session of no cycles is captured whole")
    crossings = 4 * int(cycles) + (int(counted.group(1)) if counted else 0)
    gone = re.search(r"-- crossings 1 to (\d+) are not in the capture", text)
    last = re.findall(r"^ +\S+ +\d+  >> delete$", text, re.M)
    closing = text.splitlines()[-1] if text else ""
    check(gone is not None and last and "closed cleanly" in closing,
          "the newest crossings read, the oldest said to be gone: %s; %s" %
          (gone.group(0) if gone else "no gone line", closing))
    numbers = re.search(r"^tarn-host: (\d+) crossings, 0 findings, (\d+) crossings gone", closing)
    check(numbers is not None and int(numbers.group(1)) + int(numbers.group(2)) == crossings,
          "read and gone add up to the %d crossings made" % crossings)
    print("%s cycles (%d crossings) in %.1f s, %d bytes of captures, %d pieces" %
          (cycles, crossings, seconds, total, len(pieces)))


def strace_total(args):
    # A sanitizer build's allocator holds freed memory back and maps more as a run goes on;
    # without that, its system calls are as few as any build's.
    result = run(["strace", "-f", "-c", "-o", "/dev/stdout", "-qq", *args],
                 env=sanitizer_env(quarantine_size_mb=0, thread_local_quarantine_size_kb=0))
    total = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)\s+(\d+)?\s*total$", result.stdout, re.M)
    if total is None:
        total = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(\d+\s+)?total$", result.stdout,
                          re.M)
    return int(total.group(1)) if total else None, result.stdout


def case_syscalls(tarn_host, work, test_host, kovalin, resources, cycles):
    if shutil.which("strace") is None:
        print("skipped: strace is not installed (scripts/install-deps hardening)")
        sys.exit(77)
    folder = os.path.join(work, "syscalls")
    wrapped = wrap(tarn_host, kovalin, folder)
    counts = {}
    for name, module, count in [("plain", kovalin, cycles), ("captured", wrapped, cycles),
                                ("plain few", kovalin, "10"), ("captured few", wrapped, "10")]:
        counts[name], text = strace_total([test_host, module, resources, "cycles", count])
        check(counts[name] is not None, "strace counted the calls of %s:\n%s" % (name, text))
    if None in counts.values():
        return
    many = counts["captured"] - counts["plain"]
    few = counts["captured few"] - counts["plain few"]
    print("system calls of %s cycles (%d crossings): %d uncaptured, %d captured; of 10 cycles: "
          "%d uncaptured, %d captured" % (cycles, 4 * int(cycles), counts["plain"],
                                          counts["captured"], counts["plain few"],
                                          counts["captured few"]))
    check(many <= few + 8, "the capture's system calls do not grow with the crossings (%d more "
          "for %s cycles, %d more for 10)" % (many, cycles, few))


def case_fallback(tarn_host, work, test_host, kovalin, resources):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("skipped: a user who may not write a folder needs root and setpriv to be made")
        sys.exit(77)
    folder = os.path.join(work, "readonly")
    wrapped = wrap(tarn_host, kovalin, folder)
    state = os.path.join(work, "state")
    os.makedirs(state)
    os.chmod(work, 0o755)
    os.chmod(folder, 0o755)
    os.chmod(state, 0o777)
    as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env"]
    result = run(as_nobody + ["XDG_STATE_HOME=" + state, test_host, wrapped, resources,
                              "session"])
    check(result.returncode == 0, "the host ends well: " + result.stderr)
    pieces = captures(os.path.join(state, "tarn-capture"), "kovalin.so")
    check(len(pieces) == 1 and not captures(folder, "kovalin.so"),
          "the capture is in the user's own folder: %s" % pieces)
    text = show(tarn_host, pieces[0]).stdout if pieces else ""
    check('-- the capture module\'s folder "%s" could not be written (Permission denied): the '
          "capture is in this folder instead" % folder in text, "the capture says why")
    check("closed cleanly" in text, "and reads whole")
    os.chmod(state, 0o755)
    nowhere = run(as_nobody + ["XDG_STATE_HOME=" + os.path.join(state, "absent"), test_host,
                               wrapped, resources, "session"])
    check(nowhere.returncode == 0 and nowhere.stderr == "",
          "with nowhere to write, the host's calls go on all the same: " + nowhere.stderr)


def case_windows(tarn_host, work, dll, resources, golden):
    folder = os.path.join(work, "windows")
    wrapped = wrap(tarn_host, dll, folder)
    # The layout lies beside the DLL, not in the wrapped folder.
    result = run([tarn_host, "run", "--quiet", "--module", wrapped, "--resources",
                  os.path.dirname(dll), "--compare",
                  os.path.join(golden, "kovalin_demo.transcript")])
    check(result.returncode == 0, "kovalin.dll through the capture DLL under Wine: the demo's "
          "traffic is the golden one (%s%s)" % (result.stdout.strip(), result.stderr.strip()))
    pieces = captures(folder, "kovalin.dll")
    check(len(pieces) == 1, "the capture DLL wrote a capture: %s" % pieces)
    if pieces:
        text = show(tarn_host, pieces[0]).stdout
        check("(Windows x" in text and "closed cleanly" in text.splitlines()[-1],
              "the Linux reader reads the Windows capture, closed cleanly")
        check(transcript_of(tarn_host, pieces[0]) ==
              golden_lines(os.path.join(golden, "kovalin_demo.transcript")),
              "the Windows capture shown as a transcript is the demo's golden transcript")
    case_windows_pieces(tarn_host, work, dll)


def read_and_gone(text):
    numbers = re.search(r"^tarn-host: (\d+) crossings, 0 findings(?:, (\d+) crossings gone)?; "
                        r"the capture was closed cleanly$", text, re.M)
    return (int(numbers.group(1)), int(numbers.group(2) or 0)) if numbers else None


def case_windows_pieces(tarn_host, work, dll):
    scenario = os.path.join(work, "presses.scenario")
    with open(scenario, "w") as file:
        file.write("press Out_07\n" * 600)
    counts = {}
    for name, extra in [("whole", []), ("pieces", ["--max-size", "128K"])]:
        folder = os.path.join(work, name)
        wrapped = wrap(tarn_host, dll, folder, *extra)
        result = run([tarn_host, "run", "--quiet", "--module", wrapped, "--resources",
                      os.path.dirname(dll), "--scenario", scenario])
        check(result.returncode == 0, "600 presses through the capture DLL (%s): %s%s" %
              (name, result.stdout.strip(), result.stderr.strip()))
        pieces = captures(folder, "kovalin.dll")
        counts[name] = read_and_gone(show(tarn_host, pieces[-1]).stdout) if pieces else None
        check(counts[name] is not None, "the %s capture reads, closed cleanly: %s" %
              (name, counts[name]))
        if name == "pieces":
            total = folder_bytes(folder)
            check(total <= 128 * 1024 and len(pieces) == 8,
                  "the captures take %d bytes in %d pieces, within 128 KiB" % (total, len(pieces)))
            check(pieces[0].endswith("-000000.tcap") is False,
                  "the oldest pieces went: %s" % os.path.basename(pieces[0]))
    if counts.get("whole") and counts.get("pieces"):
        whole, pieces = counts["whole"], counts["pieces"]
        check(whole[1] == 0 and pieces[1] > 0 and sum(pieces) == whole[0],
              "read and gone (%d and %d) add up to the %d crossings of the run" %
              (pieces[0], pieces[1], whole[0]))


CASES = {
    "run_through": case_run_through,
    "session": case_session,
    "findings": case_findings,
    "died": case_died,
    "nested": case_nested,
    "bound": case_bound,
    "syscalls": case_syscalls,
    "fallback": case_fallback,
    "windows": case_windows,
}


def main():
    case, tarn_host, work = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    CASES[case](tarn_host, work, *sys.argv[4:])
    if FAILURES:
        print("%d checks failed" % len(FAILURES))
        sys.exit(1)


if __name__ == "__main__":
    main()
