#!/usr/bin/env python3
"""tarn-host serve given a DLL on Linux: tarn-host-serve.exe under Wine, over HTTP.

usage: serve_windows.py CASE TARN_HOST DLL ...
  same      DLL SO SCENARIO: the actions of SCENARIO posted to serve on the DLL and on the .so
            (each with its own folder as the resources) give the same transcript and the same
            examples of the script
  stop      DLL: SIGINT and SIGTERM to tarn-host delete the script ("GU 675", then "AS"), exit 0,
            and after 5 s no process of serve's (tarn-host, tarn-host-serve.exe, its children)
            is left; tarn-host killed (SIGKILL), the Windows program still deletes the script
  reload    DLL OTHER_DLL: the served file replaced by another module's DLL shows that module,
            the device states kept; a file that is no DLL leaves serve up with its error; the
            first DLL again recovers
  leftover  DLL (misbehaves_starts_processes.dll, which starts "cmd.exe /c pause & rem MARKER"
            from its factory, MARKER from TARN_TEST_MARKER): the processes the script started in
            serve, in its examples' child and in a replay are all gone 5 s after serve ended
  recording DLL SO OTHER_DLL: a recording made serving the DLL replays green under run on the
            DLL and on the .so, and through POST /api/replay (tarn-host.exe run under Wine);
            against the other module it fails at its first pinned expectation
Each case works on copies in a folder of its own, whose path every process of serve's names.
"""
import json
import os
import re
import shutil
import signal
import sys
import tempfile
import time

from serve_case import FAILURES, Serve, check, run_scenario, scenario_actions, wait_for

# How long serve's processes may take to go once tarn-host has ended (Wine's included).
GONE_WITHIN = 5.0


def served_copy(work, module, name):
    """module and its panel files (*.tarn_ui beside it) copied into work, as name."""
    folder = os.path.dirname(os.path.abspath(module))
    for entry in os.listdir(folder):
        if entry.endswith(".tarn_ui"):
            shutil.copy(os.path.join(folder, entry), work)
    path = os.path.join(work, name)
    shutil.copy(module, path)
    return path


def processes_naming(text):
    """The ids of the live processes whose command line holds text."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                line = f.read()
            with open(f"/proc/{name}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if text.encode() in line and state != b"Z":
            found.append(int(name))
    return found


def session(tarn_host, module, resources, actions):
    """(transcript, examples) of serve on module once the actions are posted."""
    with Serve(tarn_host, module, resources) as serve:
        check(serve.port is not None, f"serve on {module} printed no address: {serve.stderr()}")
        for name, body in actions:
            status, text, _ = serve.request("POST", "/api/" + name, body)
            check(status == 200, f"{module}: {name} {body} answered {status}: {text.strip()}")
        # The examples come from a copy of the script asked in a child, a moment after the start.
        state = wait_for(serve, lambda s: s.get("examples", {}).get("messages"))
        transcript = serve.transcript()
        check(serve.stop() == 0, f"serve on {module} did not end with exit status 0")
    return transcript, state.get("examples")


def case_same(tarn_host, dll, so, scenario):
    actions = scenario_actions(scenario)
    with tempfile.TemporaryDirectory() as work:
        dll_copy = served_copy(os.path.join(work), dll, "kovalin.dll")
        so_folder = os.path.join(work, "so")
        os.mkdir(so_folder)
        so_copy = served_copy(so_folder, so, "kovalin.so")
        dll_text, dll_examples = session(tarn_host, dll_copy, work, actions)
        so_text, so_examples = session(tarn_host, so_copy, so_folder, actions)
    check("<resources>" in dll_text, "the DLL's transcript shows no <resources>")
    dll_lines, so_lines = dll_text.splitlines(), so_text.splitlines()
    for number, (d, s) in enumerate(zip(dll_lines, so_lines), 1):
        if d != s:
            check(False, f"the transcripts differ at line {number}:\n  .so: {s}\n  DLL: {d}")
            break
    check(len(dll_lines) == len(so_lines), f".so: {len(so_lines)} lines, DLL: {len(dll_lines)}")
    check(dll_examples == so_examples and dll_examples.get("messages"),
          f"the examples differ:\n  .so: {so_examples}\n  DLL: {dll_examples}")
    print(f".so and DLL: {len(dll_lines)} transcript lines compared, the examples the same")


def case_stop(tarn_host, dll, *_):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
        with tempfile.TemporaryDirectory() as work:
            served = served_copy(work, dll, "served.dll")
            with Serve(tarn_host, served, work, quiet=False) as serve:
                check(serve.port is not None, f"no address: {serve.stderr()}")
                serve.request("POST", "/api/press", {"id": "Out_07"})
                check(len(processes_naming(work)) >= 2,
                      f"serve's processes are not seen: {processes_naming(work)}")
                start = time.time()
                code = serve.stop(sig)
                wanted = -signal.SIGKILL if sig == signal.SIGKILL else 0
                check(code == wanted, f"{sig.name}: exit status {code}: {serve.stderr()}")
                lines = serve.stdout().splitlines()
                while sig == signal.SIGKILL and "   << AS" not in lines and \
                        time.time() - start < GONE_WITHIN:
                    time.sleep(0.1)  # the Windows program winds up after tarn-host ended
                    lines = serve.stdout().splitlines()
                check("   << GU 675" in lines and "   << AS" in lines and
                      lines.index("   << GU 675") < lines.index("   << AS"),
                      f"{sig.name}: the deletion is not shown: {lines[-8:]}")
                left = processes_naming(work)
                while left and time.time() - start < GONE_WITHIN:
                    time.sleep(0.1)
                    left = processes_naming(work)
                check(not left, f"{sig.name}: left after {GONE_WITHIN:.0f} s: " +
                      "; ".join(open(f"/proc/{p}/cmdline", "rb").read().decode(errors="replace")
                                for p in left if os.path.exists(f"/proc/{p}")))
                for pid in left:
                    os.kill(pid, signal.SIGKILL)
                print(f"{sig.name}: exit {code}, deletion shown, nothing left after "
                      f"{time.time() - start:.1f} s")


def case_leftover(tarn_host, dll, *_):
    marker = f"tarn-test-serve-windows-{os.getpid()}"
    os.environ["TARN_TEST_MARKER"] = marker
    try:
        with tempfile.TemporaryDirectory() as work:
            served = served_copy(work, dll, "served.dll")
            with Serve(tarn_host, served, work) as serve:
                check(serve.port is not None, f"no address: {serve.stderr()}")
                deadline = time.time() + 15
                while time.time() < deadline and not processes_naming(marker):
                    time.sleep(0.1)
                check(processes_naming(marker), "the script's process did not start")
                status, text, _ = serve.request("POST", "/api/replay", {})
                check(status == 200 and '"exit":' in text, f"replay: {status} {text[:300]}")
                start = time.time()
                code = serve.stop(signal.SIGTERM)
                check(code == 0, f"exit status {code}: {serve.stderr()}")
                left = processes_naming(marker)
                while left and time.time() - start < GONE_WITHIN:
                    time.sleep(0.1)
                    left = processes_naming(marker)
                check(not left, f"{len(left)} processes started by the script outlived serve")
                for pid in left:
                    os.kill(pid, signal.SIGKILL)
                print(f"exit {code}, the script's processes gone after {time.time() - start:.1f} s")
    finally:
        del os.environ["TARN_TEST_MARKER"]


def controls(state):
    return {c["id"] for panel in state["panels"] for c in panel["controls"]}


def case_reload(tarn_host, dll, other, *_):
    with tempfile.TemporaryDirectory() as work:
        served = served_copy(work, dll, "served.dll")
        served_copy(work, other, "other.dll")
        with open(dll, "rb") as f:
            first_bytes = f.read()
        with Serve(tarn_host, served, work) as serve:
            check(serve.port is not None, f"no address: {serve.stderr()}")
            status, text, _ = serve.request("POST", "/api/input", {"index": 3, "state": 1})
            check(status == 200, f"input answered {status} {text}")
            first = controls(serve.state())

            def loaded_other(state):
                return state["moduleLoaded"] and state["alive"] and controls(state) != first

            shutil.copy(other, served + ".new")
            start = time.time()
            os.rename(served + ".new", served)
            state = wait_for(serve, loaded_other)
            took = time.time() - start
            print(f"replaced by another module's DLL: shown after {took * 1000:.0f} ms")
            check(loaded_other(state), f"the other module is not shown: {state.get('reload')}")
            check(took <= 2.0, f"the other module was shown after {took:.1f} s, not within 2 s")
            check(state["device"]["states"][2] == 1, "the device's index 3 was not kept")

            with open(served + ".new", "wb") as f:
                f.write(b"not a module\n" * 100)
            os.rename(served + ".new", served)
            state = wait_for(serve, lambda s: not s["moduleLoaded"])
            error = state["moduleError"]
            check(not state["moduleLoaded"] and error.startswith(f"cannot load module '{served}'")
                  and "\n" not in error, f"the error shown for a file that is no DLL: {error!r}")
            check(serve.process.poll() is None, "serve ended on a file that is no DLL")

            with open(served + ".new", "wb") as f:
                f.write(first_bytes)
            os.rename(served + ".new", served)
            state = wait_for(serve, lambda s: s["moduleLoaded"] and s["alive"])
            check(state["moduleLoaded"] and controls(state) == first,
                  f"not recovered with the first DLL: {state.get('reload')}")
            check(state["device"]["states"][2] == 1, "the device's index 3 was not kept")
            check(serve.stop(signal.SIGTERM) == 0, f"serve's exit: {serve.stderr()}")
            print("a file that is no DLL: shown, serve up; the first DLL again: recovered")


def case_recording(tarn_host, dll, so, other):
    with tempfile.TemporaryDirectory() as work:
        served = served_copy(work, dll, "served.dll")
        so_folder = os.path.join(work, "so")
        os.mkdir(so_folder)
        so_copy = served_copy(so_folder, so, "kovalin.so")
        with Serve(tarn_host, served, work) as serve:
            check(serve.port is not None, f"no address: {serve.stderr()}")
            for path, body in [("/api/press", {"id": "Out_07"}),
                               ("/api/input", {"index": 3, "state": 1}),
                               ("/api/message", {"text": "return=myParam"})]:
                status, text, _ = serve.request("POST", path, body)
                check(status == 200, f"{path} answered {status}: {text}")
            status, text, _ = serve.request("GET", "/api/recording.scenario")
            check(status == 200, f"GET /api/recording.scenario answered {status}")
            recorded = os.path.join(work, "recorded.scenario")
            with open(recorded, "w", encoding="utf-8") as f:
                f.write(text)
            status, answer, _ = serve.request("POST", "/api/replay", {})
            replay = json.loads(answer) if status == 200 else {}
            check(replay.get("ok") is True and replay.get("failed") == 0 and
                  replay.get("held", 0) >= 3, f"POST /api/replay: {status} {answer[:2000]}")
            check(serve.stop() == 0, f"serve's exit: {serve.stderr()}")
        pinned = [n for n, line in enumerate(text.split("\n"), 1)
                  if line.strip().startswith("expect ")]
        check(pinned, f"the recording pins nothing:\n{text}")
        for module, resources in ((served, work), (so_copy, so_folder)):
            code, output = run_scenario(tarn_host, module, resources, recorded)
            held = re.search(r"(\d+) of (\d+) expectations held", output)
            check(code == 0 and held and held.group(1) == held.group(2),
                  f"run on {module}: exit {code}\n{output}")
        code, output = run_scenario(tarn_host, other, work, recorded)
        failed = re.findall(r"\(" + re.escape(recorded) + r":(\d+)\)", output)
        check(code == 1 and failed and int(failed[0]) == pinned[0],
              f"run on {other}: exit {code}, failed first at {failed[:1]}, not at line "
              f"{pinned[:1]}:\n{output}")
        print(f"replayed green on the DLL, on the .so and through /api/replay; the other module "
              f"fails at line {pinned[0]}")


def main(argv):
    cases = {"same": case_same, "stop": case_stop, "reload": case_reload,
             "recording": case_recording, "leftover": case_leftover}
    if len(argv) < 3 or argv[0] not in cases:
        print(__doc__, file=sys.stderr)
        return 2
    cases[argv[0]](*argv[1:])
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed")
        return 1
    print(f"ok: {argv[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
