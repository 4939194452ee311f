#!/usr/bin/env python3
"""End-to-end cases of "tarn-host serve", over HTTP with Python's standard library.

usage: serve_case.py CASE TARN_HOST MODULE RESOURCES [SCENARIO]
  traffic   the actions of SCENARIO posted to serve give the transcript that run records for it
  security  foreign Origin and Host, oversized bodies, unknown controls, bad values: each refused
            with its status and one line, and the state and the traffic stay as they were
  start     a scenario given with --scenario (as written, and beginning with its own create)
            is played before serving, with the traffic that run gives it
  stream    the live event stream: an action's lines in order, the control it changed; a stale
            position is told to start again
  stop      SIGINT and SIGTERM delete the script ("GU 675", then "AS", shown), end with the line
            of counts and exit 0
  port      --port 0 prints the port it got; a port in use is one line and exit status 2
  listen    --listen 0.0.0.0 warns, and takes Hosts that are addresses but not names
  leftover  (MODULE starts processes, one in a session of its own) none of them outlives serve,
            nor a replay of the recording
  recording (MODULE fake_script, SCENARIO the module that answers otherwise) the session's
            recording, downloaded, holds under run against MODULE and fails at the input's line
            against the other; POST /api/replay says the same after the module file was
            replaced; pin levels, comments, a new recording; its requests refused like actions'
  coverage  the panel coverage of the session in the state: kovalin's controls all never pressed
            at first, with its lists asked of a script of its own (in no traffic); a press, a
            message, a fault, a deletion and re-creation each count; the instances of the served
            module are those counted
  reload    (SCENARIO is another module, one whose script replies "2" to "version") the served
            module file replaced by it, then by a broken file, then rewritten in place with the
            first again: each good file is loaded with the device, clock and faults kept; the
            broken one keeps serve up, its error shown and actions refused; nothing is left
            behind. Prints the time from each replacement to the state showing the new module.
            With --no-watch, a replaced file changes nothing.
"""
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED:", what)


class Serve:
    """A running "tarn-host serve", its output in files, its address read from its first line."""

    def __init__(self, tarn_host, module, resources, *extra, quiet=True):
        self.dir = tempfile.TemporaryDirectory()
        self.out_path = os.path.join(self.dir.name, "out")
        self.err_path = os.path.join(self.dir.name, "err")
        args = [tarn_host, "serve", "--module", module, "--resources", resources, *extra]
        if "--port" not in extra:
            args += ["--port", "0"]  # tests may run side by side
        if quiet:
            args.append("--quiet")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(args, stdout=out, stderr=err)
        self.port = None
        deadline = time.time() + 30
        while time.time() < deadline and self.process.poll() is None:
            found = re.search(r"open http://([^/]+):(\d+)/", self.stdout())
            if found:
                self.host, self.port = found.group(1), int(found.group(2))
                break
            time.sleep(0.05)

    def stdout(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def request(self, method, path, body=None, headers=None, raw=None, chunked=False):
        """(status, body text, headers) of one request on a fresh connection; raw is sent in
        chunks of 64 KiB when chunked."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        sent = {"Host": f"127.0.0.1:{self.port}"}
        if body is not None:
            raw = json.dumps(body).encode()
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in sent.items():
            connection.putheader(name, value)
        if raw is not None and chunked:
            connection.putheader("Transfer-Encoding", "chunked")
            pieces = [raw[i:i + 65536] for i in range(0, len(raw), 65536)]
            raw = b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces) + b"0\r\n\r\n"
        elif raw is not None:
            connection.putheader("Content-Length", str(len(raw)))
        connection.endheaders(raw)
        response = connection.getresponse()
        text = response.read().decode("utf-8", "replace")
        result = (response.status, text, dict(response.getheaders()))
        connection.close()
        return result

    def state(self):
        status, text, _ = self.request("GET", "/api/state")
        check(status == 200, f"GET /api/state answered {status}: {text}")
        return json.loads(text)

    def transcript(self):
        status, text, _ = self.request("GET", "/api/transcript")
        check(status == 200, f"GET /api/transcript answered {status}")
        return text

    def stop(self, sig=signal.SIGINT, timeout=20):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.dir.cleanup()


def scenario_actions(path):
    """The steps of a scenario as the page's actions: (action name, body). A step "@NAME ..."
    names its instance in the body, as the page does for the instance it addresses."""
    actions = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            addressed = {}
            if word.startswith("@"):
                addressed = {"instance": word[1:]}
                word, _, rest = rest.partition(" ")
            if word == "press":
                parts = rest.split(" ", 2)
                body = {"id": parts[0]}
                if len(parts) > 1:
                    body["event"] = parts[1]
                if len(parts) > 2:
                    body["message"] = parts[2]
                actions.append(("press", {**body, **addressed}))
            elif word == "input":
                where, state = rest.split()
                device, _, index = where.rpartition(":")
                body = {"index": int(index), "state": int(state)}
                if device:
                    body["device"] = int(device)
                actions.append(("input", body))
            elif word == "message":
                actions.append(("message", {"text": rest, **addressed}))
            elif word == "timer":
                actions.append(("timer", {"id": int(rest), **addressed}))
            elif word in ("kind6", "kind7", "delete", "create"):
                actions.append((word, addressed))
            elif word == "instance":
                actions.append(("instance", {"name": rest}))
            elif word == "device":
                device, first, last = (int(n) for n in rest.split())
                actions.append(("device", {"device": device, "first": first, "last": last}))
            elif word == "timer-start":
                timer, how, ms = rest.split()
                actions.append(("timer-start", {"id": int(timer), "repeating": how == "every",
                                                "ms": int(ms), **addressed}))
            elif word == "advance":
                actions.append(("advance", {"ms": int(rest)}))
            elif word == "fault":
                actions.append(("fault", {"fault": rest}))
            else:
                raise SystemExit(f"{path}: the step '{word}' has no action of the page")
    return actions


def case_traffic(tarn_host, module, resources, scenario):
    # A scenario that makes instances starts with none; serve starts with one made, so its
    # first instance is made by a start scenario of that one step (which names instances from
    # the start, as run does), and the page's actions play the rest.
    actions = scenario_actions(scenario)
    first = actions[0][1]["name"] if actions and actions[0][0] == "instance" else None
    with tempfile.TemporaryDirectory() as work:
        recorded = os.path.join(work, "run.transcript")
        run = subprocess.run([tarn_host, "run", "--quiet", "--module", module, "--resources",
                              resources, "--scenario", scenario, "--record", recorded],
                             capture_output=True, timeout=120)
        check(run.returncode == 0, f"run exited {run.returncode}: {run.stderr.decode()}")
        with open(recorded, encoding="utf-8") as f:
            expected = f.read()
        start = []
        if first is not None:
            start_path = os.path.join(work, "start.scenario")
            with open(start_path, "w", encoding="utf-8") as f:
                f.write(f"instance {first}\n")
            start = ["--scenario", start_path]
            actions = actions[1:]
        with Serve(tarn_host, module, resources, *start) as serve:
            check(serve.port is not None, "serve printed no address")
            for name, body in actions:
                status, text, _ = serve.request("POST", "/api/" + name, body)
                check(status == 200, f"{name} {body} answered {status}: {text.strip()}")
            actual = serve.transcript()
            check(serve.stop() == 0, "serve did not end with exit status 0")
    expected_lines, actual_lines = expected.splitlines(), actual.splitlines()
    for number, (e, a) in enumerate(zip(expected_lines, actual_lines), 1):
        if e != a:
            check(False, f"the transcripts differ at line {number}:\n  run:   {e}\n  serve: {a}")
            break
    check(len(expected_lines) == len(actual_lines),
          f"run recorded {len(expected_lines)} lines, serve {len(actual_lines)}")
    print(f"run and serve: {len(actual_lines)} transcript lines compared")


def case_start(tarn_host, module, resources, scenario):
    with open(scenario, encoding="utf-8") as f:
        steps = f.read()
    with tempfile.TemporaryDirectory() as work:
        for name, text in (("as written", steps), ("beginning with create", "create\n" + steps)):
            path = os.path.join(work, "start.scenario")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text + "expect commands 2\n")  # the last step, delete: GU, AS
            recorded = os.path.join(work, "run.transcript")
            run = subprocess.run([tarn_host, "run", "--quiet", "--module", module, "--resources",
                                  resources, "--scenario", path, "--record", recorded],
                                 capture_output=True, timeout=120)
            check(run.returncode == 0, f"{name}: run exited {run.returncode}: {run.stderr}")
            with open(recorded, encoding="utf-8") as f:
                expected = f.read()
            with Serve(tarn_host, module, resources, "--scenario", path) as serve:
                check(serve.port is not None, f"{name}: serve printed no address")
                state = serve.state()
                check(serve.transcript() == expected,
                      f"{name}: serve's transcript of the start scenario is not run's")
                check(state["counts"]["held"] == 1 and state["counts"]["warnings"] == 0,
                      f"{name}: counts {state['counts']}")
                check(serve.stop() == 0, f"{name}: serve did not end with exit status 0")
            print(f"{name}: the same transcript as run's")


def one_line(text):
    return text.endswith("\n") and "\n" not in text[:-1] and len(text) > 1


def case_security(tarn_host, module, resources, _scenario):
    with Serve(tarn_host, module, resources) as serve:
        port = serve.port
        before_state, before_transcript = serve.state(), serve.transcript()
        press = {"id": "Out_07"}
        big = b'{"text": "' + b"a" * 20000 + b'"}'
        json_type = {"Content-Type": "application/json"}
        chunks = {"Content-Type": "application/json", "chunked": True}
        cases = [
            ("foreign Origin", "POST", "/api/press", press,
             {"Origin": "http://attacker.example"}, None, 403, "another site's page"),
            ("Origin of another port", "POST", "/api/press", press,
             {"Origin": f"http://127.0.0.1:{port + 1}"}, None, 403, "another site's page"),
            ("opaque Origin", "POST", "/api/press", press, {"Origin": "null"}, None, 403,
             "another site's page"),
            ("foreign Host", "POST", "/api/press", press,
             {"Host": f"attacker.example:{port}"}, None, 403, "does not name this server"),
            ("foreign Host reading", "GET", "/api/state", None,
             {"Host": f"rebound.example:{port}"}, None, 403, "does not name this server"),
            ("oversized body", "POST", "/api/message", None, json_type, big, 413,
             "at most 16384"),
            ("oversized scenario", "POST", "/api/scenario", None, json_type,
             b" " * (1024 * 1024 + 1), 413, "at most 1048576"),
            ("oversized body in chunks", "POST", "/api/message", None, chunks, big, 413,
             "larger than the 16384 bytes taken"),
            ("oversized scenario in chunks", "POST", "/api/scenario", None, chunks,
             b" " * (2 * 1024 * 1024), 413, "larger than the 1048576 bytes taken"),
            ("oversized message", "POST", "/api/message", {"text": "m" * 4097}, None, None, 413,
             "at most 4096"),
            ("unknown control", "POST", "/api/press", {"id": "Out_99"}, None, None, 404,
             "no panel has a control \"Out_99\""),
            ("bad index", "POST", "/api/input", {"index": 300, "state": 1}, None, None, 400,
             "out of range"),
            ("bad state", "POST", "/api/input", {"index": 120, "state": 256}, None, None, 400,
             "out of range"),
            ("form post", "POST", "/api/press", None,
             {"Content-Type": "application/x-www-form-urlencoded"}, b"id=Out_07", 415,
             "must be JSON"),
            ("unknown action", "POST", "/api/reboot", {}, None, None, 404, "no such action"),
            ("other method", "PUT", "/api/press", press, None, None, 405, "not taken here"),
            ("no such page", "GET", "/etc/passwd", None, None, None, 404, "no such page"),
            ("file outside", "GET", "/../../etc/passwd", None, None, None, 404, ""),
        ]
        for name, method, path, body, headers, raw, status, reason in cases:
            headers = dict(headers or {})
            chunked = headers.pop("chunked", False)
            got, text, _ = serve.request(method, path, body, headers, raw, chunked)
            check(got == status, f"{name}: status {got}, expected {status} ({text.strip()})")
            check(reason in text and one_line(text), f"{name}: answer {text!r}")
        check(serve.state() == before_state, "a refused request changed the state")
        check(serve.transcript() == before_transcript, "a refused request changed the traffic")

        # The page itself, from the program, with its guard headers.
        status, html, headers = serve.request("GET", "/")
        check(status == 200 and "<title>tarn-host serve</title>" in html, "GET / is not the page")
        check("default-src 'none'" in headers.get("Content-Security-Policy", ""),
              "the page has no Content-Security-Policy")
        for asset, kind in (("/serve.js", "text/javascript"), ("/serve.css", "text/css")):
            status, _, headers = serve.request("GET", asset)
            check(status == 200 and headers.get("Content-Type", "").startswith(kind),
                  f"GET {asset}: {status} {headers.get('Content-Type')}")
        check(serve.stop() == 0, "serve did not end with exit status 0")
    print(f"{len(cases)} refusals checked")


def read_events(response, until, limit=10.0):
    """Server-sent events from a streaming response until until(events) holds: (event, data)."""
    events, name, data = [], "message", []
    deadline = time.time() + limit
    while time.time() < deadline and not until(events):
        line = response.fp.readline()
        if not line:
            break
        line = line.decode().rstrip("\r\n")
        if line == "":
            if data:
                events.append((name, "\n".join(data)))
            name, data = "message", []
        elif line.startswith("event: "):
            name = line[7:]
        elif line.startswith("data: "):
            data.append(line[6:])
    return events


def case_stream(tarn_host, module, resources, _scenario):
    with Serve(tarn_host, module, resources) as serve:
        seq = serve.state()["seq"]
        connection = http.client.HTTPConnection("127.0.0.1", serve.port, timeout=15)
        connection.request("GET", f"/api/events?after={seq}",
                           headers={"Host": f"127.0.0.1:{serve.port}"})
        response = connection.getresponse()
        check(response.status == 200 and
              response.getheader("Content-Type", "").startswith("text/event-stream"),
              f"the event stream answered {response.status}")
        status, _, _ = serve.request("POST", "/api/press", {"id": "Out_07"})
        check(status == 200, "the press was not taken")

        def flat(events):
            return [e for name, data in events if name == "message" for e in json.loads(data)]

        events = read_events(response, lambda got: any(
            e.get("t") == "control" and e.get("id") == "Out_07" for e in flat(got)))
        lines = [e["s"] for e in flat(events) if e["t"] == "line"]
        check(lines[:5] == [">> press \"Out_07\" event \"1\"", "   << GS 675 7 1 1",
                            "   -- device 675: index 7 set to 1, report queued",
                            ">> report 675 7 1", "   << TP 'statesheet=alarm_alarm' '1' 'Out_07'"],
              f"the stream's lines: {lines}")
        controls = [e for e in flat(events) if e["t"] == "control"]
        check(controls and controls[-1]["sheet"] == "alarm_alarm", f"controls: {controls}")
        connection.close()

        # A position the feed does not have (from an earlier run of the server): start again.
        connection = http.client.HTTPConnection("127.0.0.1", serve.port, timeout=15)
        connection.request("GET", "/api/events?after=0",
                           headers={"Host": f"127.0.0.1:{serve.port}",
                                    "Last-Event-ID": "999999999"})
        events = read_events(connection.getresponse(), lambda got: bool(got))
        check(events and events[0][0] == "resync", f"a stale position got {events[:1]}")
        connection.close()
        status, text, _ = serve.request("GET", "/api/events?after=x")
        check(status == 400 and one_line(text), f"a bad position answered {status} {text!r}")
        check(serve.stop() == 0, "serve did not end with exit status 0")


def case_stop(tarn_host, module, resources, _scenario):
    for sig in (signal.SIGINT, signal.SIGTERM):
        with Serve(tarn_host, module, resources, quiet=False) as serve:
            check(serve.port is not None, "serve printed no address")
            serve.request("POST", "/api/press", {"id": "Out_07"})
            # One expectation holds and one fails: the closing line counts them, apart from the
            # contract violations (there are none).
            serve.request("POST", "/api/scenario",
                          {"text": "press Out_08\nexpect sent GS 675 8 1 1\nexpect commands 9\n"})
            code = serve.stop(sig)
            check(code == 0, f"{sig.name}: exit status {code}")
            out = serve.stdout()
            after = out[out.find("tarn-host serve: open"):]
            lines = after.splitlines()
            check("   << GU 675" in lines and "   << AS" in lines and
                  lines.index("   << GU 675") < lines.index("   << AS"),
                  f"{sig.name}: the deletion is not shown: {lines[-8:]}")
            check(re.search(r"^tarn-host: \d+ crossings, 0 warnings, 0 contract violations, "
                            r"1 of 2 expectations held$", out, re.MULTILINE),
                  f"{sig.name}: no closing line: {lines[-1:]}")
            print(f"{sig.name}: exit {code}, deletion shown")


def case_port(tarn_host, module, resources, _scenario):
    with Serve(tarn_host, module, resources) as first:
        check(first.port is not None and first.port > 0, "--port 0 printed no port")
        second = subprocess.run([tarn_host, "serve", "--quiet", "--module", module,
                                 "--port", str(first.port)], capture_output=True, timeout=30)
        err = second.stderr.decode()
        check(second.returncode == 2, f"a port in use: exit status {second.returncode}")
        check(err == f"tarn-host serve: cannot listen on 127.0.0.1 port {first.port}: "
                     "the port is in use\n", f"a port in use: {err!r}")
        check(second.stdout == b"", "a port in use: something was written to standard output")
        check(first.stop() == 0, "serve did not end with exit status 0")
    for value in ("65536", "-1", "x", "+80"):
        bad = subprocess.run([tarn_host, "serve", "--module", module, "--port", value],
                             capture_output=True, timeout=30)
        check(bad.returncode == 2 and
              f"--port takes a number from 0 to 65535, not '{value}'" in bad.stderr.decode(),
              f"--port {value}: {bad.returncode} {bad.stderr.decode()!r}")


def case_listen(tarn_host, module, resources, _scenario):
    with Serve(tarn_host, module, resources, "--listen", "0.0.0.0") as serve:
        check(serve.port is not None, "serve printed no address")
        check(re.match(r"^tarn-host serve: warning: listening on 0\.0\.0\.0, not on this "
                       r"machine's loopback address", serve.stderr()),
              f"no warning: {serve.stderr()!r}")
        for host, status in ((f"127.0.0.1:{serve.port}", 200), (f"localhost:{serve.port}", 200),
                             (f"{socket.gethostbyname('localhost')}:{serve.port}", 200),
                             (f"rebound.example:{serve.port}", 403)):
            got, _, _ = serve.request("GET", "/api/state", headers={"Host": host})
            check(got == status, f"Host {host}: {got}, expected {status}")
        check(serve.stop() == 0, "serve did not end with exit status 0")


def marked_processes(marker):
    """The ids of the processes whose first argument is marker."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                first = f.read().split(b"\0")[0]
            with open(f"/proc/{name}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if first == marker.encode() and state != b"Z":
            found.append(int(name))
    return found


def case_leftover(tarn_host, module, resources, _scenario):
    marker = f"tarn-test-serve-leftover-{os.getpid()}"
    os.environ["TARN_TEST_MARKER"] = marker
    try:
        with Serve(tarn_host, module, resources) as serve:
            check(serve.port is not None, "serve printed no address")
            deadline = time.time() + 10
            while time.time() < deadline and len(marked_processes(marker)) < 2:
                time.sleep(0.05)
            check(len(marked_processes(marker)) == 2,
                  f"the module's processes did not start: {marked_processes(marker)}")
            # A replay runs the module again under run, which ends what it starts there.
            before = set(marked_processes(marker))
            status, text, _ = serve.request("POST", "/api/replay", {})
            check(status == 200 and '"exit":' in text, f"replay answered {status}: {text[:300]}")
            check(set(marked_processes(marker)) == before,
                  f"the replay left processes: {set(marked_processes(marker)) - before}")
            code = serve.stop(signal.SIGTERM)
            check(code == 0, f"exit status {code}")
            left = marked_processes(marker)
            check(not left, f"{len(left)} processes outlived serve")
            check("tarn-host: the script left 2 processes (sleep) running; ended" in
                  serve.stderr(), f"no line naming them: {serve.stderr()!r}")
            for pid in left:
                os.kill(pid, signal.SIGKILL)
            print(f"exit {code}, nothing left running")
    finally:
        del os.environ["TARN_TEST_MARKER"]


def run_scenario(tarn_host, module, resources, scenario):
    """(exit status, output) of tarn-host run --quiet on the scenario file."""
    done = subprocess.run([tarn_host, "run", "--quiet", "--module", module, "--resources",
                           resources, "--scenario", scenario],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def line_of(text, wanted):
    """The number (from 1) of the line of text that is wanted, stripped; 0 when none is."""
    for number, line in enumerate(text.split("\n"), 1):
        if line.strip() == wanted:
            return number
    return 0


def case_recording(tarn_host, module, resources, other):
    work = tempfile.TemporaryDirectory()
    # serve loads a copy, which the test replaces by the other module as a rebuild would.
    served = os.path.join(work.name, "served.so")
    with open(module, "rb") as src, open(served, "wb") as dst:
        dst.write(src.read())
    with Serve(tarn_host, served, resources) as serve:
        check(serve.port is not None, f"serve printed no address: {serve.stderr()}")
        post = lambda path, body: serve.request("POST", path, body)
        for path, body in [("/api/press", {"id": "Out_01"}),
                           ("/api/input", {"index": 3, "state": 1}),
                           ("/api/message", {"text": "tg"})]:
            status, text, _ = post(path, body)
            check(status == 200, f"{path} answered {status}: {text}")
        # Refused: recorded neither.
        status, _, _ = post("/api/press", {"id": "No_Such"})
        check(status == 404, f"an unknown control answered {status}")
        status, text, _ = post("/api/recording/comment", {"text": "the input lights Out_03"})
        check(status == 200, f"a comment answered {status}: {text}")

        status, text, headers = serve.request("GET", "/api/recording.scenario")
        check(status == 200, f"GET /api/recording.scenario answered {status}")
        check(headers.get("Content-Type", "").startswith("text/plain"),
              f"the recording's type: {headers.get('Content-Type')}")
        check('filename="serve-recording.scenario"' in headers.get("Content-Disposition", ""),
              f"no download name: {headers.get('Content-Disposition')}")
        check("No_Such" not in text, "a refused action was recorded")
        check("# the input lights Out_03\n" in text, "the comment is not in the recording")
        check(resources not in text, "the resource path is written as it is, not <resources>")
        recorded = os.path.join(work.name, "recorded.scenario")
        with open(recorded, "w", encoding="utf-8") as f:
            f.write(text)
        pinned = "expect sent TP 'statesheet=on' '1' 'Out_03'"
        line = line_of(text, pinned)
        check(line > 0, f"the input's command is not pinned:\n{text}")
        check("\n  expect reply got:" in text,
              f"the message's reply is not pinned:\n{text}")

        code, output = run_scenario(tarn_host, module, resources, recorded)
        held = re.search(r"(\d+) of (\d+) expectations held", output)
        check(code == 0 and held and held.group(1) == held.group(2) and int(held.group(1)) >= 8,
              f"run on the same module: exit {code}\n{output}")
        code, output = run_scenario(tarn_host, other, resources, recorded)
        failed = re.findall(r"\(" + re.escape(recorded) + r":(\d+)\): (.*)", output)
        check(code == 1, f"run on the other module: exit {code}\n{output}")
        check(failed and int(failed[0][0]) == line,
              f"run on the other module failed first at {failed[:1]}, not at line {line}:\n{output}")
        check(failed and "statesheet=lit" in failed[0][1], f"what it saw: {failed[:1]}")

        status, text, _ = post("/api/replay", {})
        answer = json.loads(text) if status == 200 else {}
        check(status == 200 and answer.get("ok") is True and answer.get("failed") == 0 and
              answer.get("held", 0) >= 8, f"replay on the same module: {status} {text[:2000]}")
        # The module file rebuilt (replaced, as a build does): replay names the input's line.
        replacement = os.path.join(work.name, "new.so")
        with open(other, "rb") as src, open(replacement, "wb") as dst:
            dst.write(src.read())
        os.replace(replacement, served)
        status, text, _ = post("/api/replay", {})
        answer = json.loads(text) if status == 200 else {}
        first = answer.get("first") or {}
        check(status == 200 and answer.get("ok") is False and first.get("line") == line and
              first.get("step") == 3 and first.get("expectation") == pinned and
              "statesheet=lit" in first.get("seen", ""),
              f"replay on the other module: {status} {text[:2000]}")
        # serve reloaded the replaced file, and the recording has the reload as a step of its own,
        # pinning the deletion and the new script's creation.
        deadline = time.time() + 15
        text = ""
        while "\nreload\n" not in text and time.time() < deadline:
            time.sleep(0.1)
            _, text, _ = serve.request("GET", "/api/recording.scenario")
        check("\nreload\n  expect commands " in text and "expect sent GU 675" in text,
              f"the reload is not a step of the recording:\n{text}")
        check(text.startswith(f"# tarn-host serve: a recording of {served}\n"),
              f"the recording names another module than the one served:\n{text[:200]}")
        # Unpinned, the input holds against the other module too (its property pin goes too).
        status, text, _ = post("/api/recording/pin", {"step": 3, "pin": "nothing"})
        check(status == 200, f"pin answered {status}: {text}")
        status, text, _ = post("/api/replay", {})
        answer = json.loads(text) if status == 200 else {}
        check(answer.get("ok") is True, f"replay with the input unpinned: {text[:2000]}")

        # The recording's requests are guarded as the actions are: one line each.
        for path, body, want in [
                ("/api/recording/pin", {"step": 99, "pin": "all"}, 404),
                ("/api/recording/pin", {"step": 2, "pin": "some"}, 400),
                ("/api/recording/pin", {"step": "2", "pin": "all"}, 400),
                ("/api/recording/comment", {"text": "two\nlines"}, 400),
                ("/api/recording/comment", {"text": 5}, 400),
                ("/api/recording/new", {"extra": 1}, 400),
                ("/api/recording/comment", {"text": "x" * 20000}, 413)]:
            status, text, _ = post(path, body)
            check(status == want and text.count("\n") == 1,
                  f"{path} {str(body)[:60]} answered {status} {text!r}, not {want}")
        status, text, _ = serve.request("POST", "/api/replay", raw=b"{}",
                                        headers={"Content-Type": "text/plain"})
        check(status == 415, f"a replay without JSON answered {status}")
        status, text, _ = serve.request("POST", "/api/replay", body={},
                                        headers={"Origin": "http://evil.example"})
        check(status == 403, f"a replay from another site answered {status}")

        # A new recording: what came before is its unpinned set-up.
        status, _, _ = post("/api/recording/new", {})
        check(status == 200, f"recording/new answered {status}")
        post("/api/press", {"id": "Out_02"})
        status, text, _ = serve.request("GET", "/api/recording.scenario")
        check(text.find("# set-up") < text.find("press Out_01") < text.find("# the recording") <
              text.find("press Out_02") and line_of(text, pinned) == 0 and
              "the input lights" not in text, f"the new recording:\n{text}")
        status, text, _ = serve.request("GET", "/api/recording")
        steps = json.loads(text)["steps"] if status == 200 else []
        check([s.get("pin") for s in steps if not s.get("setup")] == ["all"],
              f"the new recording's steps: {text}")
        code = serve.stop()
        check(code == 0, f"serve exit {code}: {serve.stderr()}")
    work.cleanup()


def wait_for(serve, holds, limit=15.0):
    """The state once holds(state) is true, polled; the last state seen when it never is."""
    deadline = time.time() + limit
    state = serve.state()
    while not holds(state) and time.time() < deadline:
        time.sleep(0.02)
        state = serve.state()
    return state


def reply_to(serve, text):
    status, body, _ = serve.request("POST", "/api/message", {"text": text})
    return status, (json.loads(body).get("reply") if status == 200 else body)


def case_reload(tarn_host, module, resources, second):
    work = tempfile.TemporaryDirectory()
    served = os.path.join(work.name, "served.so")
    temporary = os.path.join(work.name, "tmp")  # serve's private copies go here
    os.mkdir(temporary)
    with open(module, "rb") as f:
        first_bytes = f.read()
    with open(second, "rb") as f:
        second_bytes = f.read()
    with open(served, "wb") as f:
        f.write(first_bytes)
    os.environ["TMPDIR"] = temporary
    try:
        with Serve(tarn_host, served, resources) as serve:
            check(serve.port is not None, f"serve printed no address: {serve.stderr()!r}")
            check(reply_to(serve, "version") == (200, "1"), "the first module does not answer 1")
            for action, body in (("input", {"index": 3, "state": 1}), ("advance", {"ms": 250}),
                                 ("fault", {"fault": "XI empty"})):
                status, text, _ = serve.request("POST", f"/api/{action}", body)
                check(status == 200, f"{action} answered {status} {text}")
            before = serve.state()
            seq = before["seq"]

            def kept(state, what):
                device = state["device"]["states"]
                host = state["host"]
                check(device[2] == 1, f"{what}: index 3 is {device[2]}, not 1")
                check(host["clock"] == 250, f"{what}: the clock is {host['clock']}, not 250")
                check(host["faults"] == ["XI empty"], f"{what}: the faults are {host['faults']}")

            def reloads(state):
                return state.get("reload") or {}

            # A new file renamed over the served one.
            with open(served + ".new", "wb") as f:
                f.write(second_bytes)
            start = time.time()
            os.rename(served + ".new", served)
            state = wait_for(serve, lambda s: reloads(s).get("state") == "reloaded")
            took = time.time() - start
            print(f"replaced by another module (renamed over it): the state showed it after "
                  f"{took * 1000:.0f} ms")
            check(reloads(state).get("state") == "reloaded", f"no reload: {reloads(state)}")
            check(reloads(state).get("path") == served and reloads(state).get("error") == "",
                  f"the reload event: {reloads(state)}")
            check(state["alive"] and state["moduleLoaded"], "no script after the reload")
            check(reply_to(serve, "version") == (200, "2"), "the new module does not answer 2")
            kept(serve.state(), "after the reload")
            panel = [c for c in state["panels"][0]["controls"] if c["id"] == "Out_03"]
            check(panel and panel[0]["sheet"] == "on",
                  f"the new script did not find index 3 on: {panel}")
            lines = [line[1] for line in serve.state()["lines"]]
            check(any("reload: the scripts are deleted" in line for line in lines),
                  "the traffic shows no reload")
            check(">> delete" in lines and lines.index(">> delete") > len(before["lines"]) - 1,
                  "the traffic shows no deletion before the reload")

            # The pages are told with a "module" event.
            connection = http.client.HTTPConnection("127.0.0.1", serve.port, timeout=15)
            connection.request("GET", f"/api/events?after={seq}",
                               headers={"Host": f"127.0.0.1:{serve.port}"})
            events = read_events(connection.getresponse(), lambda got: any(
                e.get("t") == "module" for name, data in got if name == "message"
                for e in json.loads(data)))
            connection.close()
            module_events = [e for name, data in events if name == "message"
                             for e in json.loads(data) if e.get("t") == "module"]
            check(module_events and module_events[0]["state"] == "reloaded" and
                  module_events[0]["path"] == served and
                  isinstance(module_events[0]["at"], int) and
                  abs(module_events[0]["at"] / 1000 - time.time()) < 60,
                  f"the module event: {module_events}")

            # A broken file, written in place: serve stays up, says why, refuses actions.
            with open(served, "r+b") as f:
                f.truncate(len(first_bytes) // 3)
            start = time.time()
            state = wait_for(serve, lambda s: not s["moduleLoaded"])
            print(f"cut short in place: the state showed the error after "
                  f"{(time.time() - start) * 1000:.0f} ms")
            check(not state["moduleLoaded"] and not state["alive"],
                  "a broken file left a module or a script")
            error = state["moduleError"]
            check(error.startswith(f"cannot load module '{served}'") and "\n" not in error,
                  f"the error shown: {error!r}")
            check(reloads(state).get("state") == "failed" and reloads(state).get("error") == error,
                  f"the failed reload: {reloads(state)}")
            for action, body in (("message", {"text": "version"}), ("create", {}),
                                 ("input", {"index": 4, "state": 1})):
                status, text, _ = serve.request("POST", f"/api/{action}", body)
                check(status == 409 and one_line(text) and "no module is loaded" in text,
                      f"{action} without a module: {status} {text!r}")
            check(serve.process.poll() is None, "serve ended on a broken file")

            # The first module again, rewritten in place: recovered, the state still kept.
            with open(served, "r+b") as f:
                f.write(first_bytes)
                f.truncate(len(first_bytes))
            start = time.time()
            state = wait_for(serve, lambda s: s["moduleLoaded"] and s["alive"])
            print(f"rewritten in place with a good module: the state showed it after "
                  f"{(time.time() - start) * 1000:.0f} ms")
            check(state["moduleLoaded"] and state["alive"], "not recovered from the broken file")
            check(reply_to(serve, "version") == (200, "1"), "the module rewritten in place "
                  "does not answer 1")
            kept(serve.state(), "after the recovery")

            pid = serve.process.pid
            code = serve.stop(signal.SIGTERM)
            check(code == 0, f"exit status {code}")
            check(not os.path.exists(f"/proc/{pid}"), "serve is still running")
            left = [p for p in os.listdir("/proc") if p.isdigit() and
                    served.encode() in open_cmdline(p)]
            check(not left, f"processes left running with the module: {left}")
            check(os.listdir(temporary) == [], f"left in the temporary folder: "
                  f"{os.listdir(temporary)}")
            check("tarn-host serve: cannot load module" in serve.stderr(),
                  f"the failed load is not shown on standard error: {serve.stderr()!r}")
        # With --no-watch the module loaded at the start stays, whatever becomes of its file.
        with open(served, "wb") as f:
            f.write(first_bytes)
        with Serve(tarn_host, served, resources, "--no-watch") as serve:
            check(serve.port is not None, f"--no-watch: no address: {serve.stderr()!r}")
            with open(served + ".new", "wb") as f:
                f.write(second_bytes)
            os.rename(served + ".new", served)
            time.sleep(1.5)
            check(reply_to(serve, "version") == (200, "1"), "--no-watch: the module was reloaded")
            check(serve.state()["reload"] is None, "--no-watch: a reload was announced")
            check(serve.stop() == 0, "--no-watch: serve did not end with exit status 0")
    finally:
        del os.environ["TMPDIR"]
        work.cleanup()


def open_cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read()
    except OSError:
        return b""


def area_of(state, name):
    return next(a for a in state["coverage"]["areas"] if a["name"] == name)


def case_coverage(tarn_host, module, resources, _scenario):
    with Serve(tarn_host, module, resources) as serve:
        # The script's lists come from a child after the creation: the state has them soon.
        state = wait_for(serve, lambda s: area_of(s, "messages")["items"] == 2)
        coverage = state["coverage"]
        check(coverage["instances"] == ["main"], f"the served module's instances: {coverage}")
        check(len(coverage["neverPressed"]) == 112 and ["1", "Out_07"] in coverage["neverPressed"],
              "every control never pressed at first")
        check(area_of(state, "controls")["percent"] == "0.0%", "controls 0.0%")
        check(area_of(state, "messages")["missed"] == ["myParam=[value]", "notify=*"],
              f"kovalin's lists: {area_of(state, 'messages')}")
        check("_commands" not in serve.transcript(), "the lists were asked outside the session")
        for action, body in (("press", {"id": "Out_07"}), ("message", {"text": "myParam=x"}),
                             ("fault", {"fault": "GS refused"}), ("fault", {"fault": "clear"}),
                             ("delete", {}), ("create", {})):
            status, text, _ = serve.request("POST", "/api/" + action, body)
            check(status == 200, f"{action}: {status} {text}")
        state = serve.state()
        coverage = state["coverage"]
        check(["1", "Out_07"] not in coverage["neverPressed"] and
              len(coverage["neverPressed"]) == 111, "Out_07 pressed now")
        check(area_of(state, "controls")["exercised"] == 1, "one control pressed")
        check(area_of(state, "messages")["missed"] == ["notify=*"], "myParam sent")
        host = area_of(state, "host")
        check("fault GS refused" not in host["missed"] and
              "a script deleted and made again" not in host["missed"], f"the host's: {host}")
        whole = coverage["whole"]
        check(0 < whole["exercised"] < whole["items"] and whole["percent"].endswith("%"),
              f"the whole: {whole}")
        print("serve's coverage after a press, a message, a fault and a re-creation:",
              ", ".join(f"{a['name']} {a['percent']}" for a in coverage["areas"]),
              "; whole", whole["percent"])
        check(serve.stop() == 0, "serve ended by Ctrl-C")


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    case, tarn_host, module, resources = argv[:4]
    scenario = argv[4] if len(argv) > 4 else None
    cases = {"traffic": case_traffic, "start": case_start, "security": case_security,
             "stream": case_stream,
             "stop": case_stop, "port": case_port, "listen": case_listen,
             "leftover": case_leftover, "recording": case_recording, "reload": case_reload,
             "coverage": case_coverage}
    if case not in cases:
        print(f"unknown case {case!r}", file=sys.stderr)
        return 2
    cases[case](tarn_host, module, resources, scenario)
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed")
        return 1
    print(f"ok: {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
