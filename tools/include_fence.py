#!/usr/bin/env python3
"""Runs one compile and fails it when the file reached a header it may not include.

    include_fence.py --sources DIR --guard FOLDER [--guard FOLDER]... -- COMPILER ARGS...

The build runs every C++ compile through this (CMake's compiler launcher). A file may include
from the guarded folders of the sources (app/, host/, embedder/) only what its include roots show:
each folder or file that an -I directory of the compile holds, followed to where it really is. A
layer's include root holds its own folders and those of the layers below, so a header of a higher
layer, of the host or of the App's inside is refused however the include is spelled: through
the search path, relative to the including file ("../data/x.h"), or as an absolute path. The
headers come from the dependency file the compiler writes (-MF); where the command names none,
one is asked for and removed afterwards. A refused compile loses its object file and exits 1.

Python 3 standard library only.
"""

import os
import subprocess
import sys
import tempfile


def split_arguments(argv):
    """(options of this script, the compile command)."""
    if "--" not in argv:
        raise SystemExit("usage: include_fence.py --sources DIR --guard FOLDER... -- COMPILER ARGS...")
    cut = argv.index("--")
    own, command = argv[:cut], argv[cut + 1:]
    sources, guards = None, []
    i = 0
    while i < len(own):
        if own[i] == "--sources" and i + 1 < len(own):
            sources = own[i + 1]
        elif own[i] == "--guard" and i + 1 < len(own):
            guards.append(own[i + 1])
        else:
            raise SystemExit("include_fence.py: unknown option %s" % own[i])
        i += 2
    if not sources or not guards or not command:
        raise SystemExit("usage: include_fence.py --sources DIR --guard FOLDER... -- COMPILER ARGS...")
    return os.path.realpath(sources), guards, command


def option_values(command, option):
    """Every value of `option` in the command, written "-Ipath" or "-I path"."""
    values = []
    for i, arg in enumerate(command):
        if arg == option and i + 1 < len(command):
            values.append(command[i + 1])
        elif arg.startswith(option) and len(arg) > len(option):
            values.append(arg[len(option):])
    return values


def exact_values(command, option):
    """Every value of `option` in the command, written "-o path"."""
    return [command[i + 1] for i, arg in enumerate(command[:-1]) if arg == option]


def read_dependencies(path):
    """The files of a Makefile dependency file, as written by the compiler."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read().replace("\\\n", " ")
    files = []
    for rule in text.split("\n"):
        if ":" not in rule:
            continue
        # The target ends at the first ": " (a path may hold a colon only escaped).
        _, _, prerequisites = rule.partition(": ")
        word = []
        i = 0
        while i < len(prerequisites):
            c = prerequisites[i]
            if c == "\\" and i + 1 < len(prerequisites) and prerequisites[i + 1] in " #":
                word.append(prerequisites[i + 1])
                i += 2
                continue
            if c == "$" and i + 1 < len(prerequisites) and prerequisites[i + 1] == "$":
                word.append("$")
                i += 2
                continue
            if c.isspace():
                if word:
                    files.append("".join(word))
                    word = []
            else:
                word.append(c)
            i += 1
        if word:
            files.append("".join(word))
    return files


def visible_places(command, cwd):
    """The real paths of everything the command's include roots hold."""
    places = set()
    for root in option_values(command, "-I") + option_values(command, "-iquote"):
        root = os.path.join(cwd, root)
        try:
            entries = os.listdir(root)
        except OSError:
            continue
        for entry in entries:
            places.add(os.path.realpath(os.path.join(root, entry)))
    return places


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def main(argv):
    sources, guards, command = split_arguments(argv)
    cwd = os.getcwd()
    guarded = [os.path.realpath(os.path.join(sources, g)) for g in guards]

    own_depfile = None
    depfiles = option_values(command, "-MF")
    if not depfiles:
        handle, own_depfile = tempfile.mkstemp(prefix="include_fence-", suffix=".d")
        os.close(handle)
        command = command + ["-MD", "-MF", own_depfile]
        depfiles = [own_depfile]

    try:
        status = subprocess.call(command)
        if status != 0:
            return status
        places = visible_places(command, cwd)
        refused = []
        for name in read_dependencies(os.path.join(cwd, depfiles[-1])):
            path = os.path.realpath(os.path.join(cwd, name))
            if any(inside(path, g) for g in guarded) and not any(inside(path, p) for p in places):
                refused.append(path)
    finally:
        if own_depfile:
            os.unlink(own_depfile)

    if not refused:
        return 0
    shown = sorted(os.path.relpath(p, sources) for p in places if any(inside(p, g) for g in guarded))
    compiled = ", ".join(os.path.relpath(os.path.realpath(os.path.join(cwd, c)), sources)
                         for c in exact_values(command, "-c")) or "this compile"
    for path in refused:
        sys.stderr.write("include_fence: %s reaches %s, which its include roots do not show (they show %s)\n"
                         % (compiled, os.path.relpath(path, sources), ", ".join(shown) or "nothing of the sources"))
    for output in exact_values(command, "-o"):
        try:
            os.unlink(os.path.join(cwd, output))
        except OSError:
            pass
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
