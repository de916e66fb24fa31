#!/usr/bin/env python3
"""Holds the cache and the scan reports of one program folder to a golden scan
variant (tests/liveries/data/goldenScan/with-aig or without-aig).

The golden reports write each path as "@/" and the path below data/liveries.
Here that becomes the folder the program was given, as it was given, joined
with backslashes as the Windows build joins names; then the lines are sorted
as the report writers sort them, so that the comparison is the one the native
golden test makes.

Usage: goldenScanFiles.py <golden variant folder> <program folder> <lfolder0 text>
Prints every difference and exits 1 when there is one.
"""
import difflib
import os
import sys

# Every report the scan and its registration-code step may write to
# output/errors: one the golden variant lacks must not be there.
REPORTS = ["AircraftCfgWithNoFltsimSection.txt", "InvalidAircraftCfgFiles.txt", "IncompleFltsimSections.txt",
           "InvalidAirlineCodes.txt", "InvalidAircraftCodes.txt", "Fixes.txt", "InlineRegcodes.txt"]


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def expand(line, root):
    """"@/a/b" becomes root\\a\\b; a path ends at a blank or a quote."""
    out, at = [], 0
    while True:
        mark = line.find("@/", at)
        if mark < 0:
            out.append(line[at:])
            return "".join(out)
        out.append(line[at:mark])
        ends = [i for i in (line.find(" ", mark), line.find("'", mark)) if i >= 0]
        end = min(ends) if ends else len(line)
        out.append(root + "\\" + line[mark + 2:end].replace("/", "\\"))
        at = end


def expanded_report(text, root):
    lines = [expand(line, root) for line in text.split("\n") if line]
    # Byte order, as std::sort orders std::string.
    lines.sort(key=lambda l: l.encode("utf-8"))
    return "".join(line + "\n" for line in lines)


def main():
    golden, program, root = sys.argv[1:4]
    output = os.path.join(program, "output")
    problems = []

    def differ(what, want, got):
        diff = difflib.unified_diff(want.splitlines(True), got.splitlines(True), "golden " + what, what)
        problems.append(f"{what} differs from the golden file:\n" + "".join(diff))

    cache = read(os.path.join(output, "LiveriesScanned.xml"))
    block = cache.find("<liveries>")
    got = cache[block:] if block >= 0 else cache
    want = read(os.path.join(golden, "liveries.xml"))
    if got != want:
        differ("the <liveries> block of LiveriesScanned.xml", want, got)

    for name in REPORTS:
        want_path = os.path.join(golden, name)
        got_path = os.path.join(output, "errors", name)
        if not os.path.exists(want_path):
            if os.path.exists(got_path):
                problems.append(f"output/errors/{name} was written, the golden scan has none:\n" + read(got_path))
            continue
        if not os.path.exists(got_path):
            problems.append(f"output/errors/{name} is missing")
            continue
        want = expanded_report(read(want_path), root)
        got = read(got_path)
        if got != want:
            differ("output/errors/" + name, want, got)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
