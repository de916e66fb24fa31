#!/usr/bin/env python3
"""Keeps the include rules true.

Every include of a project header names its path from the repository root
("traffic/records.h"), so that two headers of one name in different folders
can never be mixed up. A library includes only its own headers and those of
the libraries it links; the traffic engine sees of the SimConnect link only
the records the two hand each other.

Prints file and line of every break and exits 1 when there is one.
"""
import pathlib
import re
import subprocess
import sys

# Folder -> what its files may include: folders, or single headers.
ALLOWED = {
    "core": ["core"],
    "refdata": ["core", "refdata"],
    "realtraffic": ["core", "realtraffic"],
    "parking": ["core", "refdata", "parking"],
    "simconnect/api": ["core", "simconnect/api"],
    "simconnect": ["core", "refdata", "realtraffic", "simconnect"],
    "traffic": ["core", "refdata", "parking", "realtraffic", "traffic", "simconnect/handover.h"],
    "traffic/links": ["core", "refdata", "parking", "realtraffic", "simconnect", "traffic"],
    "liveries": ["core", "refdata", "parking", "realtraffic", "traffic", "simconnect/handover.h", "scenery", "liveries"],
    "scenery": ["core", "refdata", "parking", "scenery"],
    "app": ["core", "refdata", "parking", "realtraffic", "simconnect", "traffic", "liveries", "scenery", "app"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def owner(path):
    """The deepest folder of ALLOWED that holds the file, or None."""
    best = None
    for folder in ALLOWED:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def allowed(folder, header):
    for entry in ALLOWED[folder]:
        if header == entry or (not entry.endswith(".h") and header.startswith(entry + "/")):
            return True
    return False


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    files = subprocess.run(["git", "ls-files", "*.h", "*.cpp", "*.rc"], cwd=root, capture_output=True,
                           text=True, check=True).stdout.split()
    tracked = set(subprocess.run(["git", "ls-files"], cwd=root, capture_output=True, text=True,
                                 check=True).stdout.split())
    names = {}
    for f in tracked:
        names.setdefault(pathlib.PurePosixPath(f).name, []).append(f)
    broken = []
    for f in files:
        folder = owner(f)
        text = (root / f).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.split("\n"), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if header not in tracked:
                if pathlib.PurePosixPath(header).name in names:
                    broken.append(f"{f}:{number}: {header}   <- name the header's folder: "
                                  f"{' or '.join(sorted(names[pathlib.PurePosixPath(header).name]))}")
                continue  # a generated or system header
            if folder is not None and not allowed(folder, header):
                broken.append(f"{f}:{number}: {header}   <- {folder}/ does not link what holds it")
    for line in broken:
        print(line)
    if broken:
        print("include rules broken (see DEVELOPING.md, Conventions)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
