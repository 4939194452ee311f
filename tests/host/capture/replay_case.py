#!/usr/bin/env python3
"""tarn-host replay and capture scenario, end to end: captures made by hosts driving wrapped
modules (capture-test-host, tarn-host.exe under Wine), replayed against modules and made into
scenarios that tarn-host run plays. Nothing may be left running after a case.

usage: replay_case.py CASE TARN_HOST WORK_DIR [ARGUMENTS...]

  alarms TEST_HOST ALARM_PANEL VARIANTS_DIR
      two instances of alarm_panel, their control lists answered by the host, captured: replayed
      on alarm_panel, no difference; on alarm_panel_variant (a press answered otherwise), exit 1
      naming that crossing; on the variants that crash or hang there, each named; a usage error
      and a file that is no capture, exit 2
  scenario TEST_HOST ALARM_PANEL VARIANTS_DIR
      capture scenario of that capture: run plays it green on alarm_panel, and fails on the
      variant at the expectation pinned after that press, first
  died TEST_HOST KOVALIN RESOURCES
      hosts that die inside "GS" (abort, SIGKILL): show shows the command in flight, replay
      plays up to it, and a module that returns from it is said to
  misbehaving TEST_HOST KOVALIN MISBEHAVES CHECK_MODULES
      a module that ends the process in the factory, or throws there: named, never passed; one
      that starts processes that leave its session: each ended and named
  million TEST_HOST KOVALIN RESOURCES CYCLES
      a capture of 4 * CYCLES crossings and one of a tenth of them replayed on kovalin: the
      replay's memory flat, the time of each printed
  windows KOVALIN_DLL KOVALIN_SO TEST_HOST RESOURCES
      the capture kovalin.dll's capture DLL writes under Wine (tarn-host.exe playing the demo)
      replays on kovalin.so with no difference, and a capture made on Linux replays on the DLL
      (through tarn-host.exe under Wine)
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from capture_case import FAILURES, captures, check, run, sanitizer_env, show, wrap  # noqa: E402
from misbehaving import leftovers  # noqa: E402


def replay(tarn_host, capture, module, *extra, env=None):
    return run([tarn_host, "replay", capture, "--module", module, *extra],
               env=None if env is None else {**os.environ, **env})


def alarm_capture(work, tarn_host, test_host, alarm_panel):
    """The capture of two alarm panels on capture-test-host."""
    folder = os.path.join(work, "alarms")
    wrapped = wrap(tarn_host, alarm_panel, folder)
    result = run([test_host, wrapped, folder, "alarms"])
    check(result.returncode == 0, "the host of two alarm panels ends well: " + result.stderr)
    pieces = captures(folder, "alarm_panel.so")
    check(len(pieces) == 1, "one capture of the alarm panels: %s" % pieces)
    return pieces[0] if pieces else os.path.join(folder, "none.tcap")


def crossing_of(tarn_host, capture, pattern, after=None):
    """The number of the first crossing whose line in capture show matches pattern (after the
    first that matches after, when given): show numbers none, its crossings are counted."""
    number = 0
    for line in show(tarn_host, capture).stdout.splitlines():
        if re.match(r"^ +\S+ +\d+  +(>>|<<) ", line) and not re.search(r"<< (@\d+ )?reply ",
                                                                        line):
            number += 1
            if after is not None:
                after = None if re.search(after, line) else after
            elif re.search(pattern, line):
                return number
    return None


def case_alarms(tarn_host, work, test_host, alarm_panel, variants):
    capture = alarm_capture(work, tarn_host, test_host, alarm_panel)
    text = show(tarn_host, capture).stdout
    check(re.search(r"<< @1 XI '1' 'alm_'  => \"alm_1,alm_2,alm_3,alm_4\"$", text, re.M) and
          re.search(r"<< @1 TG '1' 'alm_2' 'value'  => \"value=1\"$", text, re.M) and
          re.search(r">> @2 press \"ActionAll\" event \"1\" message \"alarm=3\"$", text, re.M),
          "the capture holds the host's control lists and values, and both instances")
    result = replay(tarn_host, capture, alarm_panel)
    check(result.returncode == 0 and re.search(
        r"^tarn-host: \d+ crossings replayed, no difference; the capture was closed cleanly$",
        result.stdout, re.M) is not None,
        "replayed on alarm_panel: no difference (%d)\n%s%s" % (result.returncode, result.stdout,
                                                              result.stderr))
    # The variant acknowledges alm_2 with 5: the crossing of that TP is named.
    at = crossing_of(tarn_host, capture, r"<< @1 TP 'value=4' '1' 'alm_2'$",
                     after=r">> @1 press \"alm_2\" event \"1\"$")
    result = replay(tarn_host, capture, os.path.join(variants, "alarm_panel_variant.so"))
    expected = [
        r"^tarn-host replay: the module differs from the capture at crossing %s of @1 "
        r"\(\d+\.\d{6} s, thread \d+\)$" % at,
        r"^  the capture holds:  << @1 TP 'value=4' '1' 'alm_2'$",
        r"^  the module did:     << @1 TP 'value=5' '1' 'alm_2'$",
        r"^  the crossings before it:\n(    .*\n){2,}    >> @1 press \"alm_2\" event \"1\"\n"
        r"       << @1 TP 'alarm=ack' '1' 'alm_2'$",
        r"^tarn-host: %d crossings replayed alike, then the first difference at crossing %s$" %
        ((at or 1) - 1, at)]
    check(result.returncode == 1 and at is not None and
          all(re.search(pattern, result.stdout, re.M) for pattern in expected),
          "replayed on the variant: exit 1 at crossing %s, both lines and those before it\n%s%s" %
          (at, result.stdout, result.stderr))
    press = crossing_of(tarn_host, capture, r">> @1 press \"alm_2\" event \"1\"$")
    result = replay(tarn_host, capture, os.path.join(variants, "alarm_panel_crashes.so"))
    check(result.returncode < 0 and re.search(
        r"^tarn-host replay: the script crashed \(SIG(SEGV|ILL|BUS), [^)]*\) in crossing %s of "
        r"@1, during the call: >> @1 press \"alm_2\" event \"1\"$" % press, result.stderr, re.M),
        "a module that crashes there is named, by its signal (%d): %s" % (result.returncode,
                                                                         result.stderr))
    started = time.monotonic()
    result = replay(tarn_host, capture, os.path.join(variants, "alarm_panel_hangs.so"),
                    "--call-timeout", "2")
    seconds = time.monotonic() - started
    check(result.returncode == 1 and seconds < 30 and re.search(
        r"^tarn-host replay: the script did not return for 2 seconds \(it hangs\) in crossing %s "
        r"of @1, during the call: >> @1 press \"alm_2\" event \"1\"; ended$" % press,
        result.stderr, re.M),
        "a module that hangs there is named and ended, exit 1 (%d, %.1f s): %s" %
        (result.returncode, seconds, result.stderr))
    for args, why in ((["replay", capture], "--module names the module"),
                      (["replay", capture, capture, "--module", alarm_panel], "takes one capture"),
                      (["replay", capture, "--module", alarm_panel, "--call-timeout", "0"],
                       "--call-timeout takes whole seconds")):
        result = run([tarn_host, *args])
        check(result.returncode == 2 and why in result.stderr,
              "usage error, exit 2: %s" % result.stderr.strip())
    result = replay(tarn_host, alarm_panel, alarm_panel)
    check(result.returncode == 2 and result.stderr.startswith("tarn-host: cannot read the capture"),
          "a file that is no capture, exit 2: %s" % result.stderr.strip())


def case_scenario(tarn_host, work, test_host, alarm_panel, variants):
    capture = alarm_capture(work, tarn_host, test_host, alarm_panel)
    made = run([tarn_host, "capture", "scenario", capture])
    check(made.returncode == 0 and re.match(
        r"^tarn-host: \d+ steps from \d+ crossings; the capture was closed cleanly$",
        made.stderr) is not None, "capture scenario: %s" % made.stderr.strip())
    scenario = os.path.join(work, "alarms.scenario")
    with open(scenario, "w") as file:
        file.write(made.stdout)
    for pattern in [r"^fault device 675 offline$", r"^instance i1$", r"^instance i2$",
                    r"^answer XI text alm_1,alm_2,alm_3,alm_4$", r"^answer TG text value=1$",
                    r"^@i2 press ActionAll 1 alarm=3$", r"^  @i1 expect sent TP 'value=4' '1' "
                    r"'alm_2'$", r"^  @i1 expect sent PS '1' '<resources>/alarm_panel.tarn_ui'$",
                    r"^  @i2 expect reply alm_1,alm_2,alm_3,alm_4$", r"^@i1 delete$"]:
        check(re.search(pattern, made.stdout, re.M) is not None, "the scenario holds " + pattern)
    resources = os.path.dirname(alarm_panel)
    result = run([tarn_host, "run", "--quiet", "--module", alarm_panel, "--resources", resources,
                  "--scenario", scenario])
    held = re.search(r"0 contract violations, (\d+) of \1 expectations held$", result.stdout, re.M)
    check(result.returncode == 0 and held is not None,
          "run plays it on alarm_panel, every expectation held: %s%s" % (result.stdout,
                                                                         result.stderr))
    result = run([tarn_host, "run", "--quiet", "--module",
                  os.path.join(variants, "alarm_panel_variant.so"), "--resources", resources,
                  "--scenario", scenario])
    lines = made.stdout.splitlines()
    press = next((i for i, line in enumerate(lines) if line == "@i1 press alm_2"), None)
    pinned = next((i for i in range(press or 0, len(lines))
                   if lines[i] == "  @i1 expect sent TP 'value=4' '1' 'alm_2'"), None)
    first = re.search(r"^== FAILED: (.*) \((.*):(\d+)\)", result.stderr, re.M)
    check(result.returncode == 1 and press is not None and first is not None and
          int(first.group(3)) == (pinned or 0) + 1 and
          first.group(1) == "@i1 expect sent TP 'value=4' '1' 'alm_2'",
          "on the variant the first failure is the expectation pinned after the press (line "
          "%s): %s" % ((pinned or 0) + 1, first.group(0) if first else result.stderr))
    result = run([tarn_host, "capture", "scenario", alarm_panel])
    check(result.returncode == 2 and "cannot read the capture" in result.stderr,
          "capture scenario of a file that is no capture: exit 2")


def case_died(tarn_host, work, test_host, kovalin, resources):
    folder = os.path.join(work, "aborted")
    wrapped = wrap(tarn_host, kovalin, folder)
    run([test_host, wrapped, resources, "abort"])
    killed = os.path.join(work, "killed")
    wrapped_killed = wrap(tarn_host, kovalin, killed)
    host = subprocess.Popen([test_host, wrapped_killed, resources, "hang"],
                            stdout=subprocess.PIPE, text=True)
    try:
        check(host.stdout.readline() == "inside\n", "the host is inside the call")
    finally:
        host.kill()
        host.wait(timeout=60)
    for name, where in (("abort", folder), ("SIGKILL", killed)):
        pieces = captures(where, "kovalin.so")
        capture = pieces[0] if pieces else os.path.join(where, "none.tcap")
        text = show(tarn_host, capture).stdout
        check(re.search(r"<< GS 675 7 1 1\ntarn-host: \d+ crossings, 0 findings; the capture ends "
                        r"inside crossing (\d+) of @1 \(<< GS 675 7 1 1\)", text) is not None,
              "%s: show shows the command in flight last" % name)
        result = replay(tarn_host, capture, kovalin)
        check(result.returncode == 0 and re.search(
            r"^tarn-host: \d+ crossings replayed alike, up to crossing \d+, inside which the "
            r"capture ends \(<< GS 675 7 1 1\): the host's process ended during that call; no "
            r"difference up to there$", result.stdout, re.M) is not None,
            "%s: replay plays up to the command in flight: %s%s" % (name, result.stdout,
                                                                    result.stderr))


def case_misbehaving(tarn_host, work, test_host, kovalin, misbehaves, check_modules):
    folder = os.path.join(work, "session")
    wrapped = wrap(tarn_host, kovalin, folder)
    run([test_host, wrapped, folder, "session"])
    pieces = captures(folder, "kovalin.so")
    capture = pieces[0] if pieces else os.path.join(folder, "none.tcap")
    for how, status, line in (
            ("exit3", 1, r"^tarn-host replay: the script ended the process \(exit status 3\) in "
                         r"crossing 1 of @1, during the call: >> create \".*\"$"),
            ("throw", 1, r"^tarn-host replay: the module differs from the capture at crossing 1 "
                         r"of @1 .*\n  the capture holds:  the call returned\n  the module did: "
                         r"    an exception left the script's call$")):
        result = replay(tarn_host, capture, misbehaves,
                        env={"MISBEHAVE_AT": "factory", "MISBEHAVE_HOW": how})
        check(result.returncode == status and
              re.search(line, result.stdout + result.stderr, re.M) is not None,
              "a module that does %s in the factory is named, exit %d (%d): %s%s" %
              (how, status, result.returncode, result.stdout, result.stderr))
    # The sleepers it starts are named after the case's folder, which leftovers() looks for.
    result = replay(tarn_host, capture, os.path.join(check_modules, "misbehaves_starts_processes.so"),
                    env={"TARN_TEST_MARKER": os.path.join(work, "sleeper")})
    check(result.returncode == 1 and re.search(
        r"^tarn-host: the script left \d+ process(es)? \(.*\) running; ended$", result.stderr,
        re.M) is not None,
        "a module that starts processes: they are ended and named (%d): %s" %
        (result.returncode, result.stderr))


# Runs a command and prints the largest resident size among its processes, in KB: a process of
# its own, so that no other child of this one counts.
MEASURED = ("import resource, subprocess, sys\n"
            "status = subprocess.run(sys.argv[1:], stdout=sys.stdout).returncode\n"
            "print('peak %d' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
            "sys.exit(status)\n")


def peak_kb(args):
    """Runs args; its result, the largest resident size of its processes in KB, the seconds.
    A sanitizer build holds freed memory back for a while; here it does not, so that its
    memory is as flat as any build's."""
    started = time.monotonic()
    result = run([sys.executable, "-c", MEASURED, *args],
                 env=sanitizer_env(quarantine_size_mb=0, thread_local_quarantine_size_kb=0))
    seconds = time.monotonic() - started
    peak = re.search(r"^peak (\d+)$", result.stdout, re.M)
    return result, int(peak.group(1)) if peak else 0, seconds


def case_million(tarn_host, work, test_host, kovalin, resources, cycles):
    figures = {}
    # The smaller first: the children's peak only grows, so the larger one is measured after.
    for name, count in (("tenth", int(cycles) // 10), ("whole", int(cycles))):
        folder = os.path.join(work, name)
        wrapped = wrap(tarn_host, kovalin, folder)
        made = run([test_host, wrapped, resources, "cycles", str(count)])
        check(made.returncode == 0, "the host of %d cycles ends well" % count)
        pieces = captures(folder, "kovalin.so")
        result, peak, seconds = peak_kb([tarn_host, "replay", pieces[0], "--module", kovalin])
        crossings = re.search(r"^tarn-host: (\d+) crossings replayed, no difference",
                              result.stdout, re.M)
        check(result.returncode == 0 and crossings is not None,
              "%d cycles replayed, no difference: %s%s" % (count, result.stdout[-400:],
                                                          result.stderr))
        figures[name] = (int(crossings.group(1)) if crossings else 0, peak, seconds, len(pieces))
        shutil.rmtree(folder, ignore_errors=True)
    (small, small_kb, small_s, _), (large, large_kb, large_s, large_pieces) = (
        figures["tenth"], figures["whole"])
    print("replay of %d crossings (%d pieces): %.2f s, peak %d KB; of %d crossings: %.2f s, "
          "peak %d KB; %.0f crossings a second" % (large, large_pieces, large_s, large_kb, small,
                                                  small_s, small_kb, large / max(large_s, 1e-6)))
    check(large >= 4 * int(cycles), "the capture holds the %d crossings made" % (4 * int(cycles)))
    if os.environ.get("TARN_SANITIZED"):
        print("skipped: whether the replay's memory is flat (%d KB for %d crossings, %d KB for "
              "%d): a sanitizer build keeps the shadow of every piece read" %
              (large_kb, large, small_kb, small))
    else:
        check(large_kb - small_kb < 8 * 1024,
              "the replay's memory is flat: %d KB for %d crossings, %d KB for %d" %
              (large_kb, large, small_kb, small))


def case_windows(tarn_host, work, dll, kovalin, test_host, resources):
    folder = os.path.join(work, "windows")
    wrapped = wrap(tarn_host, dll, folder)
    result = run([tarn_host, "run", "--quiet", "--module", wrapped, "--resources",
                  os.path.dirname(dll)])
    check(result.returncode == 0, "the demo through the capture DLL under Wine: %s%s" %
          (result.stdout.strip(), result.stderr.strip()))
    pieces = captures(folder, "kovalin.dll")
    check(len(pieces) == 1, "the capture DLL wrote a capture: %s" % pieces)
    if pieces:
        result = replay(tarn_host, pieces[0], kovalin)
        check(result.returncode == 0 and re.search(
            r"\(Windows x(86|64)\).*\ntarn-host: 408 crossings replayed, no difference; the "
            r"capture was closed cleanly$", result.stdout, re.M) is not None,
            "the Windows capture replays on kovalin.so with no difference: %s%s" %
            (result.stdout, result.stderr))
    linux = os.path.join(work, "linux")
    wrapped = wrap(tarn_host, kovalin, linux)
    run([test_host, wrapped, resources, "session"])
    pieces = captures(linux, "kovalin.so")
    if pieces:
        result = replay(tarn_host, pieces[0], dll)
        check(result.returncode == 0 and re.search(
            r"\(Linux x64\).*\ntarn-host: \d+ crossings replayed, no difference; the capture "
            r"was closed cleanly", result.stdout, re.M) is not None,
            "a Linux capture replays on the DLL under Wine: %s%s" % (result.stdout,
                                                                    result.stderr))


CASES = {
    "alarms": case_alarms,
    "scenario": case_scenario,
    "died": case_died,
    "misbehaving": case_misbehaving,
    "million": case_million,
    "windows": case_windows,
}


def main():
    case, tarn_host, work = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    CASES[case](tarn_host, work, *sys.argv[4:])
    left = leftovers(work)
    check(not left, "nothing left running: %s" % left)
    if FAILURES:
        print("%d checks failed" % len(FAILURES))
        sys.exit(1)


if __name__ == "__main__":
    main()
