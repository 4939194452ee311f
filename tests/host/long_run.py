#!/usr/bin/env python3
"""Long runs of "tarn-host run" and their peak memory.

A run's memory must not grow with the number of steps it plays: the scenario is read as it is
played, the traffic is kept only as long as an expectation may look at it, and --record and
--compare stream their files. This script plays a generated scenario of N steps on kovalin and
reads the peak resident memory of the tarn-host process as /usr/bin/time reports it. (A child
of this Python process would count Python's own memory in its peak, from before it started
tarn-host; a child of time starts from time's few hundred kilobytes.)

usage:
  long_run.py TARN_HOST MODULE RESOURCES OUT_DIR measure STEPS [--record] [--compare]
      one run, with the transcript options given; prints steps, seconds and peak RSS
  long_run.py TARN_HOST MODULE RESOURCES OUT_DIR flat SMALL LARGE
      the same runs (plain, --record, --compare) at SMALL and LARGE steps; fails when a large
      run's peak RSS exceeds the small one's by more than a small factor
  long_run.py TARN_HOST MODULE RESOURCES OUT_DIR instances SMALL LARGE [RATIO]
      LARGE steps on one instance and LARGE steps spread over four instances, measured in one
      go, and the four instances at SMALL steps too: fails when the four instances' peak RSS
      grows from SMALL to LARGE, or (with RATIO) when their time exceeds RATIO times the one
      instance's
  long_run.py TARN_HOST MODULE RESOURCES OUT_DIR sanitized SMALL LARGE
      says that the comparison is skipped (exit status 77): under AddressSanitizer freed memory
      is held back in a quarantine that grows with the run
"""
import os
import subprocess
import sys
import tempfile
import time

# One round of steps on kovalin; each line is a step or an expectation, so a scenario of N
# lines plays N steps. The rounds walk over all outputs and inputs, so the panel and the device
# stay busy, and each round checks what it caused.
def round_lines(i):
    out = i % 64 + 1
    inp = 101 + i % 48
    state = (i // 48) % 2
    return [
        f"press Out_{out:02d}",
        "expect commands 2",
        f"expect property Out_{out:02d} text {out:02d}",
        f"input {inp} {1 - state}",
        f"expect state {inp} {1 - state}",
        "message return=myParam",
        "expect reply myParam=",
        f"timer {i}",
        f"expect last ET {i}",
        "kind6",
    ]


INSTANCES = ["north", "south", "east", "west"]


def write_scenario(path, steps, instances=None):
    """With instances, the scenario makes them first and each round goes to the next of them
    (every step of the round prefixed "@NAME"); an input still reaches every instance that
    watches it."""
    written = 0
    i = 0
    with open(path, "w") as f:
        for name in instances or []:
            f.write(f"instance {name}\n")
        while written < steps:
            prefix = f"@{instances[i % len(instances)]} " if instances else ""
            for line in round_lines(i):
                if written == steps:
                    break
                host_wide = line.startswith("input") or line.startswith("expect state")
                f.write((line if host_wide else prefix + line) + "\n")
                written += 1
            i += 1


def run(tarn_host, args):
    """Runs tarn-host; returns (exit status, seconds, peak RSS in KiB, stderr)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as rss:
        start = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", rss.name, tarn_host,
                               "run", "--quiet"] + args,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.monotonic() - start
        peak = int(rss.read().split()[-1])
    return proc.returncode, seconds, peak, proc.stderr.decode(errors="replace")


def measure(tarn_host, module, resources, out_dir, steps, record, compare, instances=None):
    """One run of STEPS steps; compare first records the transcript it compares with."""
    tag = f"{len(instances)}x" if instances else ""
    scenario = os.path.join(out_dir, f"long_{tag}{steps}.scenario")
    transcript = os.path.join(out_dir, f"long_{tag}{steps}.transcript")
    write_scenario(scenario, steps, instances)
    args = ["--module", module, "--resources", resources, "--scenario", scenario]
    if compare:
        status, _, _, err = run(tarn_host, args + ["--record", transcript])
        if status != 0:
            sys.exit(f"recording {steps} steps exited {status}: {err[-2000:]}")
        args += ["--compare", transcript]
    elif record:
        args += ["--record", transcript]
    status, seconds, rss, err = run(tarn_host, args)
    if status != 0:
        sys.exit(f"{steps} steps {args[-2:]} exited {status}: {err[-2000:]}")
    return seconds, rss


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    tarn_host, module, resources, out_dir, mode = argv[1:6]
    os.makedirs(out_dir, exist_ok=True)
    if mode == "measure":
        steps = int(argv[6])
        record = "--record" in argv[7:]
        compare = "--compare" in argv[7:]
        seconds, rss = measure(tarn_host, module, resources, out_dir, steps, record, compare)
        print(f"{steps} steps{' --record' if record else ''}{' --compare' if compare else ''}: "
              f"{seconds:.1f} s, peak RSS {rss / 1024:.1f} MiB")
        return 0
    if mode == "instances":
        small, large = int(argv[6]), int(argv[7])
        ratio = float(argv[8]) if len(argv) > 8 else None
        one_s, one_rss = measure(tarn_host, module, resources, out_dir, large, False, False)
        four_s, four_rss = measure(tarn_host, module, resources, out_dir, large, False, False,
                                   INSTANCES)
        _, small_rss = measure(tarn_host, module, resources, out_dir, small, False, False,
                               INSTANCES)
        print(f"1 instance, {large} steps: {one_s:.2f} s, peak RSS {one_rss} KiB")
        print(f"4 instances, {large} steps: {four_s:.2f} s, peak RSS {four_rss} KiB "
              f"({four_s / one_s:.2f} times the time of one)")
        print(f"4 instances, {small} steps: peak RSS {small_rss} KiB")
        failures = []
        if four_rss > small_rss + 1024:
            failures.append(f"4 instances: peak RSS grew from {small_rss} KiB at {small} steps "
                            f"to {four_rss} KiB at {large} steps")
        if ratio is not None and four_s > ratio * one_s:
            failures.append(f"4 instances took {four_s / one_s:.2f} times the time of one "
                            f"(at most {ratio})")
        for failure in failures:
            print("FAILED:", failure)
        return 1 if failures else 0
    if mode == "sanitized":
        print("skipped: the peak memory of a run under AddressSanitizer grows with its "
              "quarantine of freed memory, so it cannot show whether the run's own memory is flat")
        return 77
    if mode == "flat":
        small, large = int(argv[6]), int(argv[7])
        # The program itself, its libraries and the module take a few MiB; what the run keeps
        # per step must not show. A slack of 1 MiB allows for the allocator's own growth.
        slack_kib = 1024
        failures = []
        for record, compare in ((False, False), (True, False), (False, True)):
            name = "--compare" if compare else "--record" if record else "plain"
            _, small_rss = measure(tarn_host, module, resources, out_dir, small, record, compare)
            seconds, large_rss = measure(tarn_host, module, resources, out_dir, large, record,
                                         compare)
            print(f"{name}: {small} steps peak RSS {small_rss} KiB, {large} steps "
                  f"{large_rss} KiB ({seconds:.1f} s)")
            if large_rss > small_rss + slack_kib:
                failures.append(f"{name}: peak RSS grew from {small_rss} KiB at {small} steps "
                                f"to {large_rss} KiB at {large} steps")
        for failure in failures:
            print("FAILED:", failure)
        return 1 if failures else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
