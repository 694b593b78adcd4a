#!/usr/bin/env python3
"""Runs the examples of the documentation as a reader would type them.

Every fenced block marked `sh` in README.md and docs/*.md is an example that needs nothing beyond
loopback: it runs with `sh -e` in a fresh folder of its own, with `build` there standing for the
build tree, the programs on PATH, and HOME and XDG_CONFIG_HOME in that folder, so no example
touches the user's settings. An example passes when it ends with exit code 0 in time. Indented
blocks are shown only (commands that need a real site, root, or run until stopped).

    doc_examples.py SOURCE_DIR BUILD_DIR
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```sh\n(.*?)^```", re.S | re.M)


def examples(source):
    files = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    for path in files:
        text = path.read_text(encoding="utf-8")
        for match in BLOCK.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            yield f"{path.relative_to(source)}:{line}", match.group(1)


def run(name, script, build):
    with tempfile.TemporaryDirectory(prefix="kordaxi-doc-") as folder:
        os.symlink(build, os.path.join(folder, "build"))
        env = dict(os.environ)
        env["HOME"] = folder
        env["XDG_CONFIG_HOME"] = os.path.join(folder, ".config")
        env["PATH"] = os.pathsep.join(
            [str(build / "poller"), str(build / "merger"), env.get("PATH", "")])
        env.pop("KORDAXI_HOST", None)
        try:
            done = subprocess.run(["sh", "-e", "-c", script], cwd=folder, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            print(f"{name}: still running after 120 s")
            return False
        if done.returncode != 0:
            print(f"{name}: exit code {done.returncode}\n{script}")
            print(done.stdout.decode("utf-8", "replace"))
            print(done.stderr.decode("utf-8", "replace"))
            return False
        print(f"{name}: ok")
        return True


def main():
    source, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).resolve()
    found = list(examples(source))
    if not found:
        print("no sh example found in README.md or docs/")
        return 1
    results = [run(name, script, build) for name, script in found]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
