#!/usr/bin/python3
"""Runs every kalvero-render example of README.md as a new user would.

Each line of a code block that runs kalvero-render is run as written, by bash,
in a folder of its own that looks like the checkout's root: `build` links to
the build folder, `examples` is a copy of the shipped examples, and `build`
is on PATH for the lines that call the installed name. An example fails when
it exits non-zero or when a file it names with -o or --save-art is not there
afterwards (a pattern needs at least one file that fits it); one that names
no file, such as --list-fonts, must print something.

Examples that pipe an image to a viewer (`| display`) get a stand-in viewer
that checks it received a PNG. The GNU parallel line runs only where GNU
parallel is installed, and is reported as skipped otherwise; one that names
the hosts of a cluster (--sshlogin) is always skipped, since
tests/tools/job_runners_check.sh runs such shards over ssh itself. The lines
of a job runner's recipe find the variables the runner sets, as its first
task sees them.

Every examples/ path the README names must exist too.

Usage: readme_examples_check.py SOURCE_DIR BUILD_DIR
Exits 0 when every example works, 1 when one fails.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# A viewer that accepts a PNG on standard input and nothing else.
VIEWER = """#!/usr/bin/python3
import sys
sys.exit(0 if sys.stdin.buffer.read().startswith(b"\\x89PNG\\r\\n\\x1a\\n") else 1)
"""

COMMAND = re.compile(r"(^|[\s|])(build/)?kalvero-render\s")

# What Kubernetes, Slurm and AWS Batch set for the first task of 20.
RUNNER_VARIABLES = {"JOB_COMPLETION_INDEX": "0", "SLURM_ARRAY_TASK_ID": "0", "SLURM_ARRAY_TASK_COUNT": "20",
                    "AWS_BATCH_JOB_ARRAY_INDEX": "0"}


def examples(readme):
    """(line number, command) of every kalvero-render command in a code block; a
    line that ends in a backslash goes on in the next."""
    in_block = False
    command, start = "", 0
    with open(readme, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("```"):
                in_block = not in_block
                continue
            if not in_block:
                continue
            command, start = command + line, start or number
            if command.endswith("\\"):
                command = command[:-1]
                continue
            if COMMAND.search(command):
                yield start, command
            command, start = "", 0


def outputs(command):
    """The files a command names with -o/--output and --save-art; '-' is standard output."""
    words = shlex.split(command, comments=True)
    named = []
    for i, word in enumerate(words):
        for option in ("-o", "--output", "--save-art"):
            if word == option and i + 1 < len(words):
                named.append(words[i + 1])
            elif option == "-o" and word.startswith("-o") and not word.startswith("--") and len(word) > 2:
                named.append(word[2:])
            elif word.startswith(option + "="):
                named.append(word[len(option) + 1:])
    return named


def files(folder):
    """Every file under FOLDER, as a path relative to it (the build link not followed)."""
    return {os.path.relpath(os.path.join(root, f), folder) for root, _, names in os.walk(folder) for f in names}


def fits(name, written):
    """Whether one of the files written fits NAME, each {placeholder} standing for any text."""
    pattern = re.compile("".join(".+" if part.startswith("{") else re.escape(part)
                                 for part in re.split(r"(\{[^}]*\})", os.path.normpath(name))) + "$")
    return any(pattern.match(f) for f in written)


def gnu_parallel():
    if not shutil.which("parallel"):
        return False
    version = subprocess.run(["parallel", "--version"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return "GNU parallel" in version.stdout


def run(number, command, source, build, scratch):
    """Runs one example; returns what went wrong, or None."""
    folder = os.path.join(scratch, f"line{number}")
    os.makedirs(os.path.join(folder, "bin"))
    os.symlink(build, os.path.join(folder, "build"))
    shutil.copytree(os.path.join(source, "examples"), os.path.join(folder, "examples"))
    viewer = os.path.join(folder, "bin", "display")
    with open(viewer, "w") as f:
        f.write(VIEWER)
    os.chmod(viewer, 0o755)
    named = [n for n in outputs(command) if n != "-"]
    before = files(folder)
    env = dict(os.environ, PATH=os.pathsep.join([os.path.join(folder, "bin"), build, os.environ["PATH"]]),
               **RUNNER_VARIABLES)
    try:
        done = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "ran longer than 60 s"
    if done.returncode != 0:
        return f"exit status {done.returncode}\n{done.stderr.decode(errors='replace')}"
    written = files(folder) - before
    missing = [n for n in named if not fits(n, written)]
    if missing:
        return "wrote no " + ", no ".join(missing)
    if not outputs(command) and not done.stdout:
        return "printed nothing"
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    source, build = (os.path.abspath(a) for a in sys.argv[1:])
    readme = os.path.join(source, "README.md")
    failed = 0

    with open(readme, encoding="utf-8") as f:
        text = f.read()
    for path in sorted(set(re.findall(r"\bexamples/[\w.-]*\w", text))):
        if not os.path.exists(os.path.join(source, path)):
            print(f"FAIL: README.md names {path}, which is not in the checkout")
            failed += 1

    found = list(examples(readme))
    if not found:
        print("FAIL: README.md has no kalvero-render examples")
        return 1
    has_parallel = gnu_parallel()
    with tempfile.TemporaryDirectory() as scratch:
        for number, command in found:
            if command.split()[0] == "parallel" and not has_parallel:
                print(f"skipped (GNU parallel is not installed): README.md:{number}: {command}")
                continue
            if "--sshlogin" in command.split():
                print(f"skipped (names the hosts of a cluster): README.md:{number}: {command}")
                continue
            problem = run(number, command, source, build, scratch)
            if problem:
                print(f"FAIL: README.md:{number}: {command}\n  {problem}")
                failed += 1
            else:
                print(f"ok: README.md:{number}: {command}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
