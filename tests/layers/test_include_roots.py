#!/usr/bin/env python3
"""A wrong-way include fails to build, however it is spelled; a right-way one builds.

    test_include_roots.py BUILD_DIR COMPILER_LAUNCHER...

Each probe is one #include compiled with the real command of a source of the target under test
(from BUILD_DIR/compile_commands.json), through the build's compiler launcher (the include fence),
in that source's folder, so a relative include resolves as it would in a file of that folder.
Python 3 standard library only.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import unittest

SOURCES = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# A source of each target; its compile command is the probe's.
TARGETS = {
    "quipstow-embedder": "embedder/value.cpp",
    "quipstow-foundation": "app/foundation/app_paths.cpp",
    "quipstow-data": "app/data/phrase_store.cpp",
    "quipstow-sync": "app/sync/sync_merge.cpp",
    "quipstow-widgets": "app/widgets/user_flow.cpp",
    "quipstow-app": "app/main.cpp",
    "quipstow-host": "host/main_host_window.cpp",
}

ABSOLUTE_FILE_NAMES = os.path.join(SOURCES, "app", "foundation", "file_names.h")

# (target, the included file as written, whether it builds)
PROBES = [
    # A layer reaches above itself: by the repository's root, relative to its folder, by its name.
    ("quipstow-data", '"app/platform/file_actions.h"', False),
    ("quipstow-data", '"../platform/file_actions.h"', False),
    ("quipstow-data", "<platform/file_actions.h>", False),
    ("quipstow-foundation", '"../data/phrase_store.h"', False),
    ("quipstow-foundation", "<data/phrase_store.h>", False),
    ("quipstow-sync", '"../widgets/user_flow.h"', False),
    ("quipstow-widgets", '"../screens/phrases/phrases_tab.h"', False),
    # The embedder knows nothing of the App.
    ("quipstow-embedder", '"../app/foundation/timing.h"', False),
    ("quipstow-embedder", '"app/foundation/timing.h"', False),
    # The host sees the embedder and the App's entry point, nothing else of the App.
    ("quipstow-host", '"l10n/lang.h"', False),
    ("quipstow-host", '"foundation/timing.h"', False),
    ("quipstow-host", '"../app/l10n/lang.h"', False),
    ("quipstow-host", '"%s"' % ABSOLUTE_FILE_NAMES, False),
    # app/ is no include root of what links the QML module: its top's own headers stay inside.
    ("quipstow-host", '"theme.h"', False),
    ("quipstow-host", '"app/app_main.h"', False),
    # The App does not reach into its host.
    ("quipstow-app", '"../host/main_host_window.h"', False),
    # What each may include builds, whatever the spelling.
    ("quipstow-data", '"models/phrase.h"', True),
    ("quipstow-data", '"embedder/value.h"', True),
    ("quipstow-foundation", '"embedder/timers.h"', True),
    ("quipstow-sync", '"../account/account_info.h"', True),
    ("quipstow-host", '"app_main.h"', True),
    ("quipstow-host", '"embedder/timers.h"', True),
    ("quipstow-host", '"embedder/app_services.h"', True),
]

BUILD_DIR = None
LAUNCHER = []


def probe_command(entry):
    """The compile command of `entry`, reading the probe from standard input without output."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = []
    i = 0
    while i < len(args):
        if args[i] in ("-o", "-c", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if args[i] in ("-MD", "-MMD"):
            i += 1
            continue
        out.append(args[i])
        i += 1
    return LAUNCHER + out + ["-fsyntax-only", "-x", "c++", "-"]


def compile_probe(entry, include):
    source = os.path.join(entry["directory"], entry["file"])
    result = subprocess.run(probe_command(entry), cwd=os.path.dirname(source),
                            input="#include %s\n" % include, text=True, capture_output=True)
    return result.returncode, result.stderr


class IncludeRoots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(BUILD_DIR, "compile_commands.json"), encoding="utf-8") as f:
            entries = json.load(f)
        by_file = {os.path.realpath(os.path.join(e["directory"], e["file"])): e for e in entries}
        cls.entries = {}
        for target, source in TARGETS.items():
            entry = by_file.get(os.path.realpath(os.path.join(SOURCES, source)))
            if entry is None:
                raise AssertionError("no compile command for %s (%s)" % (source, target))
            cls.entries[target] = entry
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            cls.results = list(pool.map(lambda p: compile_probe(cls.entries[p[0]], p[1]), PROBES))

    def test_probes(self):
        for (target, include, builds), (status, errors) in zip(PROBES, self.results):
            with self.subTest(target=target, include=include):
                if builds:
                    self.assertEqual(status, 0, errors)
                else:
                    self.assertNotEqual(status, 0, "%s builds in %s" % (include, target))
                    # It failed on that include, not on something else.
                    name = os.path.basename(include.strip('"<>'))
                    self.assertIn(name, errors)
                    self.assertTrue("No such file" in errors or "include_fence:" in errors, errors)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD_DIR = sys.argv[1]
    LAUNCHER = sys.argv[2:]
    unittest.main(argv=sys.argv[:1])
