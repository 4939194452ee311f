#!/usr/bin/env python3
"""tarn-host's man page, bash completion, --version and "tarn-host new".

usage: manual_and_new.py man TARN_HOST MAN_PAGE
         the page renders with man -l, without groff warnings, and names every command, every
         option of every usage text and every check
       manual_and_new.py completion TARN_HOST COMPLETION
         the completion script, loaded in bash, completes commands, options, check names and
         module files
       manual_and_new.py agree TARN_HOST MAN_PAGE COMPLETION
         for every command, the options that --help lists, that its usage lines name, that its
         section of the man page lists and that the completion offers are the same, each way
       manual_and_new.py options TARN_HOST
         every option that the usage texts of run and check name is one their parser takes
       manual_and_new.py new TARN_HOST OUT
         bad names and folders: a line naming what is wrong and the line pointing to --help,
         exit 2, nothing written; a good one writes the whole project with no placeholder left
       manual_and_new.py version TARN_HOST
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def options_of(tarn_host, command):
    """The options the command's --help lists, each as (names, argument); command may be a
    command and its sub-command ("capture wrap")."""
    text = run([tarn_host] + command.split() + ["--help"]).stdout
    found = []
    for line in text.splitlines():
        m = re.match(r"^  (-[^ ,]+)((?:, -[^ ,]+)*)(?: ([A-Z][A-Z|\-]*))?(?:  |$)", line)
        if m:
            names = [m.group(1)] + [n.strip() for n in m.group(2).split(",") if n.strip()]
            found.append((names, m.group(3)))
    return found


def commands_of(tarn_host):
    text = run([tarn_host, "--help"]).stdout
    return re.findall(r"^  (\w+) +\S", text.split("commands:")[1].split("\n\n")[0], re.M)


def subcommands_of(tarn_host, command):
    """The sub-commands the command's --help lists ("capture wrap"), none for most commands."""
    text = run([tarn_host] + command.split() + ["--help"]).stdout
    if "\nCommands:\n" not in text:
        return []
    listed = text.split("\nCommands:\n")[1].split("\n\n")[0]
    return [f"{command} {name}" for name in re.findall(r"^  (\w+) +\S", listed, re.M)]


def every_command(tarn_host):
    """Every command, each followed by its sub-commands."""
    for command in commands_of(tarn_host):
        yield command
        yield from subcommands_of(tarn_host, command)


def man(tarn_host, page):
    env = dict(os.environ, MANWIDTH="100", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    rendered = run(["man", "-l", page], env=env)
    check(rendered.returncode == 0, f"man -l exits {rendered.returncode}: {rendered.stderr}")
    warnings = run(["groff", "-man", "-Tutf8", "-ww", "-z", page])
    check(warnings.stderr.strip() == "", f"groff warns: {warnings.stderr}")
    text = re.sub(r".\x08", "", rendered.stdout)  # overstrikes, where a pager would bold
    check("TARN-HOST(1)" in text, "no TARN-HOST(1) heading")
    for command in commands_of(tarn_host):
        check(f"tarn-host {command}" in text, f"the page has no section for {command}")
        for names, _ in options_of(tarn_host, command):
            for name in names:
                check(name in text, f"the page does not name {command} {name}")
    checks = [l.split()[0] for l in run([tarn_host, "check", "--list"]).stdout.splitlines()
              if l and not l[0].isspace()]
    check(len(checks) > 10, f"check --list named {len(checks)} checks")
    for name in checks:
        check(re.search(r"^\s+" + re.escape(name) + r"$", text, re.M) is not None,
              f"the page does not list the check {name}")
    version = run([tarn_host, "--version"]).stdout.split(" ", 1)[1].strip()
    check(version.split(" ")[0] in text, "the page does not carry the version")


def complete(script, words):
    """What bash completes for the words, the last one being completed."""
    line = " ".join(words)
    program = (f"source {script}\nCOMP_WORDS=({' '.join(repr(w) for w in words)})\n"
               f"COMP_CWORD={len(words) - 1}\nCOMP_LINE={line!r}\n_tarn_host\n"
               "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
    result = run(["bash", "--norc", "--noprofile", "-c", program])
    check(result.returncode == 0 and result.stderr == "",
          f"completing {words}: exit {result.returncode}, {result.stderr}")
    return [w for w in result.stdout.split("\n") if w]


def completion(tarn_host, script):
    check(set(complete(script, ["tarn-host", ""])) >= set(commands_of(tarn_host)),
          "the commands are not all offered")
    check(complete(script, ["tarn-host", "ch"]) == ["check"], "'ch' does not complete to check")
    check(complete(script, ["tarn-host", "check", "--on"]) == ["--only"], "--on is not --only")
    check("--junit" in complete(script, ["tarn-host", "run", "--"]), "run has no --junit")
    stormy = complete(script, ["tarn-host", "check", "--only", "storm"])
    checks = [l.split()[0] for l in run([tarn_host, "check", "--list"]).stdout.splitlines()
              if l and not l[0].isspace()]
    check(stormy == [c for c in checks if c.startswith("storm")] and stormy,
          f"--only storm completes to {stormy}")
    folder = os.path.dirname(os.path.abspath(script))
    files = complete(script, ["tarn-host", "run", "--scenario", folder + "/tarn-host."])
    check(os.path.join(folder, "tarn-host.1") in files, f"--scenario offers no files: {files}")
    check(complete(script, ["tarn-host", "check", "--seed", ""]) == [], "--seed offers words")
    # A module's value offers folders and modules, not other files.
    with tempfile.TemporaryDirectory() as folder:
        for name in ("a.so", "b.dll", "c.txt"):
            open(os.path.join(folder, name), "w").close()
        os.mkdir(os.path.join(folder, "sub"))
        offered = sorted(complete(script, ["tarn-host", "run", "--module", folder + "/"]))
        check(offered == [os.path.join(folder, n) for n in ("a.so", "b.dll", "sub")],
              f"--module offers {offered}")
    for command in commands_of(tarn_host):
        offered = complete(script, ["tarn-host", command, "-"])
        for names, _ in options_of(tarn_host, command):
            check(all(n in offered for n in names), f"{command}: {names} not offered")


def man_options(page, command):
    """The options that the man page's section of the command lists, each as its term."""
    source = open(page, encoding="utf-8").read()
    start = source.find(f'.SS "tarn-host {command}"\n')
    check(start >= 0, f"the man page has no section for {command}")
    section = re.split(r"^\.S[SH] ", source[start:], flags=re.M)[1]
    terms = re.findall(r"^\.TP\n\.B (.*)$", section, re.M)
    return [t.replace("\\-", "-") for t in terms if t.startswith("\\-")]


def names_of(term):
    return [w.rstrip(",") for w in term.split() if w.startswith("-")]


def synopsis_options(tarn_host, command):
    """The options that the usage lines of the command's --help name."""
    text = run([tarn_host] + command.split() + ["--help"]).stdout.split("\n\n")[0]
    return set(re.findall(r"(?<![\w-])(--?[a-zA-Z][-\w]*)", text.split(":", 1)[1]))


def agree(tarn_host, page, script):
    for command in every_command(tarn_host):
        listed = options_of(tarn_host, command)
        helped = {n for names, _ in listed for n in names}
        terms = {" ".join([", ".join(names)] + ([value] if value else [])) for names, value in listed}
        man_terms = set(man_options(page, command))
        manned = {n for term in man_terms for n in names_of(term)}
        offered = set(complete(script, ["tarn-host"] + command.split() + ["-"]))
        check("--help" in offered, f"{command}: the completion does not offer --help")
        offered.discard("--help")  # every command takes it: main answers it, the lists leave it out
        longs = {names[0] for names, _ in listed}
        for what, names in (("the man page", manned), ("the completion", offered)):
            for name in sorted(helped - names):
                check(False, f"{command}: {name} is in --help, not in {what}")
            for name in sorted(names - helped):
                check(False, f"{command}: {name} is in {what}, not in --help")
        check(terms == man_terms, f"{command}: --help lists {sorted(terms)}, the man page "
              f"{sorted(man_terms)}")
        # The usage lines of a command with sub-commands name the sub-commands' options.
        if subcommands_of(tarn_host, command):
            continue
        check(synopsis_options(tarn_host, command) == longs,
              f"{command}: the usage lines name {sorted(synopsis_options(tarn_host, command))}, "
              f"--help lists {sorted(longs)}")


def options(tarn_host):
    values = {"--seed": "1", "--timeout": "5", "--only": "*", "--skip": "nothing-at-all"}
    for command, base in (("run", ["--module", "/nonexistent/m.so"]), ("check", ["--list"])):
        listed = options_of(tarn_host, command)
        check(len(listed) > 3, f"{command} --help lists {len(listed)} options")
        for names, argument in listed:
            for name in names:
                args = [tarn_host, command] + base + [name]
                if argument:
                    args.append(values.get(name, "/tmp/tarn-host-option-test"))
                result = run(args)
                check(not re.search(r"unknown (option|argument)", result.stderr),
                      f"{command} {name}: {result.stderr.strip()}")


def new(tarn_host, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    occupied = os.path.join(out, "occupied")
    os.makedirs(occupied)
    open(os.path.join(occupied, "keep.txt"), "w").close()
    a_file = os.path.join(out, "a_file")
    open(a_file, "w").close()
    bad = [(["my-panel"], "not a C\\+\\+ identifier"), (["2panel"], "not a C\\+\\+ identifier"),
           (["class"], "keyword"), (["ok_name", occupied], "is not empty"),
           (["ok_name", a_file], "not a folder"), ([], "takes a NAME"),
           (["a", "b", "c"], "takes a NAME"), (["--force", "x"], "unknown option")]
    for args, reason in bad:
        result = run([tarn_host, "new"] + args, cwd=out)
        lines = result.stderr.splitlines()
        check(result.returncode == 2 and len(lines) == 2 and re.search(reason, lines[0])
              and lines[0].startswith("tarn-host new: ")
              and lines[1] == "(try 'tarn-host new --help')",
              f"new {args}: exit {result.returncode}, {result.stderr!r}")
    check(sorted(os.listdir(out)) == ["a_file", "occupied"], f"something was written: "
          f"{os.listdir(out)}")
    check(os.listdir(occupied) == ["keep.txt"], "the occupied folder changed")
    # A good name, into a folder named for it, and into an empty folder given.
    result = run([tarn_host, "new", "my_panel"], cwd=out)
    check(result.returncode == 0, f"new my_panel: {result.returncode} {result.stderr}")
    empty = os.path.join(out, "empty")
    os.makedirs(empty)
    result = run([tarn_host, "new", "other_panel", empty], cwd=out)
    check(result.returncode == 0, f"new other_panel DIR: {result.returncode} {result.stderr}")
    expected = {"CMakeLists.txt", "README.md", ".gitignore", "my_panel.tarn_ui",
                "src/my_panel.h", "src/my_panel.cpp", "src/my_panel_factory.cpp",
                "tests/my_panel.scenario", ".github/workflows/build.yml"}
    project = os.path.join(out, "my_panel")
    written = {os.path.relpath(os.path.join(d, f), project)
               for d, _, fs in os.walk(project) for f in fs}
    check(written == expected, f"wrote {sorted(written)}")
    for name in written:
        text = open(os.path.join(project, name), encoding="utf-8").read()
        check("@NAME" not in text, f"{name} keeps a placeholder")
    cmake = open(os.path.join(project, "CMakeLists.txt")).read()
    for needed in ("find_package(tarn_script_helper CONFIG REQUIRED)",
                   "tarn_add_script_module(my_panel", "VERSION ${PROJECT_VERSION}",
                   "tarn_add_module_checks(my_panel)",
                   "tarn_add_scenario_test(my_panel tests/my_panel.scenario)",
                   "tarn_add_coverage_report(my_panel)"):
        check(needed in cmake, f"CMakeLists.txt has no {needed}")
    readme = open(os.path.join(project, "README.md")).read()
    lines = readme.splitlines()
    check(8 <= len(lines) <= 30, f"the README has {len(lines)} lines")
    # It says how to build with coverage and where to look.
    for needed in ("-DTARN_SCRIPT_COVERAGE=ON", "build-coverage/coverage/index.html"):
        check(needed in readme, f"the README has no {needed}")
    check(os.path.exists(os.path.join(empty, "src/other_panel.cpp")), "DIR was not used")


def version(tarn_host):
    result = run([tarn_host, "--version"])
    check(result.returncode == 0, "--version fails")
    check(re.fullmatch(r"tarn-host \d+(\.\d+)+ \(commit (unknown|[0-9a-f]{12}(\+changes)?), "
                       r"[^,]+, [A-Za-z]+ [0-9.]+\)\n", result.stdout) is not None,
          f"--version says {result.stdout!r}")


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    {"man": man, "completion": completion, "agree": agree, "options": options, "new": new,
     "version": version}[mode](*args)
    for failure in failures:
        print("FAILED:", failure)
    print("passed" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
