#!/usr/bin/env bash
# Runs the core's suite under Wine, then the same random programs through the Windows and the
# native build, and compares their output: every stored bit, error and result.
# usage: run.sh TESTS.exe PROGRAMS.exe NATIVE_PROGRAMS WORK_FOLDER
set -euo pipefail
tests=$1 programs=$2 native=$3 work=$4
[ -x "$native" ] || { echo "no native build of the programs at $native (build the release preset first)" >&2; exit 1; }
source "$(dirname "$0")/../wine_prefix.sh"

echo "== the core's suite under Wine"
wine "$tests" --gtest_brief=1

echo "== random programs, Windows against native"
seed=${CORVANE_PROGRAMS_SEED:-2026} count=${CORVANE_PROGRAMS_COUNT:-20000}
"$native" "$seed" "$count" >"$work/native.txt"
wine "$programs" "$seed" "$count" | tr -d '\r' >"$work/windows.txt"
if ! cmp -s "$work/native.txt" "$work/windows.txt"; then
  diff "$work/native.txt" "$work/windows.txt" | head -n 40
  echo "the Windows build differs from the native build" >&2
  exit 1
fi
echo "$count programs, $(wc -l <"$work/native.txt") lines: the same bits"
