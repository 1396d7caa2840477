#!/usr/bin/env bash
# tools/retest TREE NAME: fails, with a line naming it, when NAME is no test of TREE; runs a
# test that is one.
set -u
retest=$1 tree=$2
out=$("$retest" "$tree" NoSuchTest GameBinary.HoldsNoTestHooks 2>&1)
status=$?
[ $status -ne 0 ] || { echo "retest passed with a name of no test:"; echo "$out"; exit 1; }
grep -qx "retest: no test in $tree is named NoSuchTest" <<<"$out" ||
    { echo "retest did not name the unknown test:"; echo "$out"; exit 1; }
"$retest" "$tree" GameBinary.HoldsNoTestHooks >/dev/null 2>&1 ||
    { echo "retest failed on a test that passes"; exit 1; }
