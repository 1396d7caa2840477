#!/usr/bin/env python3
"""What ./check says of one tree's ctest run, read from the JUnit file ctest wrote.

  ctest_summary.py JUNIT SECONDS FAILED_OUT LOG

Prints one line of counts and time; then, for each test that failed, its name and its whole
output (a very long one cut in the middle, the full text being in LOG). Writes the failed tests'
names to FAILED_OUT, one a line.
"""

import re
import sys
import xml.etree.ElementTree as ET

HEAD, TAIL = 80, 40  # an output longer than both together shows its start and its end


def main():
    junit, seconds, failed_out, log = sys.argv[1:5]
    cases = ET.parse(junit).getroot().iter("testcase")
    passed, failed, skipped = [], [], []
    for case in cases:
        status = case.get("status")
        if status == "run":
            passed.append(case)
        elif status in ("notrun", "disabled"):
            skipped.append(case)
        else:
            failed.append(case)

    counts = [f"{len(passed)} passed"]
    if failed:
        counts.append(f"{len(failed)} failed")
    if skipped:
        counts.append(f"{len(skipped)} skipped ({', '.join(c.get('name') for c in skipped)})")
    print(f"{', '.join(counts)}, {seconds} s")

    # How each test ended, as ctest's own log says it: Failed, Timeout, Exception: SegFault...
    ended = {}
    with open(log, errors="replace") as f:
        for line in f:
            m = re.search(r"Test +#\d+: (\S+) \.*\*\*\*(.*?) +[\d.]+ sec$", line)
            if m:
                ended[m.group(1)] = m.group(2)
    for case in failed:
        print(f"-- {case.get('name')}: {ended.get(case.get('name'), case.get('status'))}")
        out = case.findtext("system-out") or ""
        lines = out.rstrip("\n").split("\n")
        if len(lines) > HEAD + TAIL:
            lines = (lines[:HEAD] + [f"[... {len(lines) - HEAD - TAIL} lines, all in {log} ...]"]
                     + lines[-TAIL:])
        for line in lines:
            print(f"   {line}")
    with open(failed_out, "w") as f:
        f.writelines(case.get("name") + "\n" for case in failed)


if __name__ == "__main__":
    main()
