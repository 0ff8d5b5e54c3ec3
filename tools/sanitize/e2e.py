#!/usr/bin/env python3
"""Runs the end-to-end tests of the test build against another build of the program.

    tools/sanitize/e2e.py --bin build/asan/bin/quipstow [--build build/test] [--out DIR] [-R REGEX] [-j N]

The test drivers are those of build/test (they need no sanitizer: what is looked at is the
program they start); each runs as ctest would run it, with QUIPSTOW_BIN naming --bin and a
longer time-out. Exit status 1 when a test failed; each test's output is kept in DIR.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

def tests(build, pattern):
    shown = subprocess.run(["ctest", "-L", "e2e", "--show-only=json-v1"], cwd=build, capture_output=True,
                           text=True, check=True).stdout
    for test in json.loads(shown)["tests"]:
        if pattern and not re.search(pattern, test["name"]):
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        yield test["name"], test["command"], props


def run(name, command, props, binary, out, factor):
    env = dict(os.environ)
    for entry in props.get("ENVIRONMENT", []):
        key, _, value = entry.partition("=")
        env[key] = value
    env["QUIPSTOW_BIN"] = binary
    timeout = float(props.get("TIMEOUT", 300)) * factor
    with open(os.path.join(out, name + ".txt"), "wb") as log:
        try:
            status = subprocess.run(command, cwd=props.get("WORKING_DIRECTORY"), env=env, stdout=log,
                                    stderr=subprocess.STDOUT, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            status = "timed out"
    return name, status


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "test"))
    parser.add_argument("--out", default=".")
    parser.add_argument("-R", dest="pattern", default=None)
    parser.add_argument("-j", dest="jobs", type=int, default=2)
    parser.add_argument("--timeout-factor", type=float, default=3.0)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    binary = os.path.abspath(args.bin)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(run, name, cmd, props, binary, args.out, args.timeout_factor)
                for name, cmd, props in tests(args.build, args.pattern)]
        for job in concurrent.futures.as_completed(jobs):
            name, status = job.result()
            print("%-32s %s" % (name, "passed" if status == 0 else "FAILED (%s)" % status), flush=True)
            if status != 0:
                failed.append(name)
    if failed:
        print("failed: " + " ".join(sorted(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
