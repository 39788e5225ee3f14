"""Reads a ctest JUnit report and tells whether every failed test ended before printing anything, as a
Windows program does when Wine's start of it fails under load. Exits 0 when there are such failures
and no others (so they may be run once more), 1 when any failed test printed something or nothing
failed at all; names the failed tests on standard error either way."""

import sys
import xml.etree.ElementTree as ElementTree


def main(report: str) -> int:
    silent, spoke = [], []
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        if case.get("status") != "fail":
            continue
        output = "".join(part.text or "" for part in case.iter("system-out"))
        (spoke if output.strip() else silent).append(case.get("name", "?"))
    for name in silent:
        print(f"failed before printing anything: {name}", file=sys.stderr)
    for name in spoke:
        print(f"failed: {name}", file=sys.stderr)
    return 0 if silent and not spoke else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
