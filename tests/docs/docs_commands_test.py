"""The commands and Python snippets of one document, run as a reader runs them from the source root.

Every fenced sh block is read line by line (comments off, `&&` splitting a line into commands), and
every fenced python block is run whole. What a command does decides how far it is run:
- build/bin/quorlen-sim: run, in a scratch folder that looks like the source root (examples/ and
  the build beside it); the files its comment names (*.csv, *.svg, ...) must be there after it.
  The documents' placeholders get stand-ins: run.toml is examples/coast_down.toml, other.so the
  plug-in built beside quorlen-sim.
- python3 examples/fmu/line_start.py: run as the documents say (with --stop-time 0.002 added, to
  be quick), and the files its comment names must be written; sweep.py, which starts a cluster,
  has its options checked against its --help (ExamplesFmu.* run it).
- cmake --preset / --build --preset: the preset must exist; scripts/* and bench/*: the file must be
  there and executable; ls PATH: PATH must be there in the build; a fuzzer: its target must have a
  corpus; mkdir: nothing to check.
- python blocks: run with PYTHONPATH=examples/fmu, as the documents tell.
A command of a kind this table does not know fails the test, so that a new kind of command in the
documents gets its check here. Where the FMU cannot be loaded into Python (the sanitize preset),
those snippets are left out and the output says so.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
OUTPUT_FILE = re.compile(r"\b([\w.-]+\.(?:csv|svg|png))\b")
STAND_INS = {"run.toml": "examples/coast_down.toml"}


def blocks(path):
    """(language, first line number, lines) of every fenced block."""
    found, language, start, lines = [], None, 0, []
    with open(path) as file:
        for number, line in enumerate(file, 1):
            match = FENCE.match(line.rstrip("\n"))
            if match and language is None:
                language, start, lines = match.group(1), number + 1, []
            elif match:
                found.append((language, start, lines))
                language = None
            elif language is not None:
                lines.append(line.rstrip("\n"))
    return found


def joined(lines):
    """(offset, line) with the lines a backslash continues joined to theirs."""
    offset, pending = 0, None
    for k, line in enumerate(lines):
        if pending is None:
            offset, pending = k, ""
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        yield offset, pending + line
        pending = None


def split_comment(line):
    """The command and its comment: a # that starts a word begins the comment."""
    match = re.search(r"(^|\s)#", line)
    if not match:
        return line.strip(), ""
    return line[:match.start()].strip(), line[match.end():].strip()


class Runner:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.scratch = tempfile.mkdtemp(prefix="docs-")
        # The source root as the documents see it: examples/, fuzz/, the build as build/.
        for name in ("examples", "fuzz"):
            os.symlink(os.path.join(args.source, name), os.path.join(self.scratch, name))
        os.symlink(args.build, os.path.join(self.scratch, "build"))
        shutil.copy(os.path.join(args.source, STAND_INS["run.toml"]), os.path.join(self.scratch, "run.toml"))
        plugin = os.path.join(args.build, "lib", "libquorlen_pmsm.so")
        shutil.copy(plugin, os.path.join(self.scratch, "other.so"))
        with open(os.path.join(args.source, "CMakePresets.json")) as file:
            presets = json.load(file)
        self.presets = {kind: {p["name"] for p in presets.get(kind, [])}
                        for kind in ("configurePresets", "buildPresets")}

    def fail(self, where, what):
        self.failures.append(f"{where}: {what}")

    def run(self, where, command, env=None, expect_files=()):
        for name in expect_files:
            if os.path.exists(os.path.join(self.scratch, name)):
                os.remove(os.path.join(self.scratch, name))
        print(f"{where}: {shlex.join(command)[:200]}")
        result = subprocess.run(command, cwd=self.scratch, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=self.args.timeout)
        if result.returncode != 0:
            self.fail(where, f"{shlex.join(command)} exited with {result.returncode}:\n{result.stdout[-2000:]}"
                             f"{result.stderr[-2000:]}")
            return None
        for name in expect_files:
            if not os.path.exists(os.path.join(self.scratch, name)):
                self.fail(where, f"{shlex.join(command)} did not write {name}, which the document names")
        return result

    def python_env(self):
        env = dict(os.environ, PYTHONPATH=os.path.join(self.args.source, "examples", "fmu"))
        env["MPLBACKEND"] = "Agg"
        return env

    def options_in_help(self, where, command, words):
        result = self.run(where, command + ["--help"], env=self.python_env())
        if result is None:
            return
        for word in words:
            option = word.split("=")[0]
            if option.startswith("--") and option not in result.stdout:
                self.fail(where, f"{command[-1]} has no option {option}")

    def check_sh(self, where, command, comment):
        words = shlex.split(command)
        program, rest = words[0], words[1:]
        files = OUTPUT_FILE.findall(comment)
        if program == "build/bin/quorlen-sim":
            self.run(where, [os.path.join(self.args.build, "bin", "quorlen-sim")] + rest, expect_files=files)
        elif program in ("python3", "/usr/bin/python3") and rest and rest[0].startswith("examples/fmu/"):
            self.check_python_example(where, rest, files)
        elif program == "cmake" and "--preset" in rest:
            name = rest[rest.index("--preset") + 1]
            kind = "buildPresets" if "--build" in rest else "configurePresets"
            if name not in self.presets[kind]:
                self.fail(where, f"no {kind[:-1]} {name} in CMakePresets.json")
        elif program.startswith(("scripts/", "bench/")):
            path = os.path.join(self.args.source, program)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                self.fail(where, f"{program} is not an executable file")
        elif program == "ls":
            for path in rest:
                if not os.path.exists(os.path.join(self.scratch, path)):
                    self.fail(where, f"{path} is not there after the build")
        elif re.fullmatch(r"build-fuzz/bin/\w+_fuzzer", program):
            target = os.path.basename(program)[:-len("_fuzzer")]
            if not os.path.isdir(os.path.join(self.args.source, "fuzz", "corpus", target)):
                self.fail(where, f"no fuzz target {target} (no fuzz/corpus/{target})")
        elif program == "mkdir":
            pass
        else:
            self.fail(where, f"a command this test does not know how to check: {command}")

    def check_python_example(self, where, rest, files):
        script = os.path.join(self.args.source, rest[0])
        if os.path.basename(script) == "line_start.py":
            if self.args.skip_fmu_in_python:
                print(f"{where}: not run: {self.args.skip_fmu_in_python}")
                return
            self.run(where, [self.args.python, script] + rest[1:] + ["--stop-time", "0.002"],
                     env=self.python_env(), expect_files=files)
        else:
            self.options_in_help(where, [self.args.python, script], rest[1:])

    def check_python(self, where, lines):
        if self.args.skip_fmu_in_python and "quorlen_fmu" in "\n".join(lines):
            print(f"{where}: not run: {self.args.skip_fmu_in_python}")
            return
        self.run(where, [self.args.python, "-c", "\n".join(lines)], env=self.python_env())

    def check_document(self, relative):
        path = os.path.join(self.args.source, relative)
        count = 0
        for language, start, lines in blocks(path):
            if language == "python":
                self.check_python(f"{relative}:{start}", lines)
                count += 1
            elif language == "sh":
                for offset, line in joined(lines):
                    command, comment = split_comment(line)
                    for part in filter(None, (p.strip() for p in command.split("&&"))):
                        self.check_sh(f"{relative}:{start + offset}", part, comment)
                        count += 1
        print(f"{relative}: {count} commands and snippets checked, {len(self.failures)} failed")
        if count == 0:
            self.fail(relative, "no sh or python block found")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("document", help="the document, relative to the source root")
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--timeout", type=float, default=90)
    parser.add_argument("--skip-fmu-in-python", default="", metavar="REASON")
    args = parser.parse_args()
    runner = Runner(args)
    try:
        runner.check_document(args.document)
    finally:
        shutil.rmtree(runner.scratch, ignore_errors=True)
    for failure in runner.failures:
        print("FAILED:", failure)
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
