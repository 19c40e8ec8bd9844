#!/usr/bin/env bash
# The command built for Windows, under Wine, against the native build: the bundled examples'
# files and those of the designs that exercise every elementary function
# (tests/data/designs/platforms) byte for byte, a set written twice into one folder (the files
# replaced), a failed set that leaves the folder as it was, and CAD asked of a build without it.
# usage: blade.sh CORVANE.exe NATIVE_CORVANE SOURCE_DIR WORK_FOLDER
set -euo pipefail
exe=$(realpath "$1") native=$(realpath "$2") source=$(realpath "$3") work=$4
[ -x "$native" ] || { echo "no native command at $native (build the release preset first)" >&2; exit 1; }
source "$(dirname "$0")/../wine_prefix.sh"
cd "$work"
fail() { echo "$*" >&2; exit 1; }

for design in "$source"/examples/*/blade.toml "$source"/tests/data/designs/platforms/*.toml; do
  name=$(basename "$(dirname "$design")")
  [ "$name" = platforms ] && name=$(basename "$design" .toml)
  for args in "" "--spans 7 --points 60"; do
    rm -rf native windows
    # shellcheck disable=SC2086
    "$native" blade "$design" -o native $args >/dev/null
    # shellcheck disable=SC2086
    wine "$exe" blade "$design" -o windows $args >/dev/null
    for f in native/*; do
      cmp -s "$f" "windows/$(basename "$f")" || fail "$name $args: $(basename "$f") differs"
    done
    [ "$(ls native)" = "$(ls windows)" ] || fail "$name $args: other files: $(ls windows)"
    echo "$name ${args:-(its own spans)}: $(ls windows | wc -l) files, the same bytes"
  done
done

# Written again into the same folder: every file replaced, nothing else left there.
wine "$exe" blade "$source/examples/impeller/blade.toml" -o windows --spans 4 >/dev/null
"$native" blade "$source/examples/impeller/blade.toml" -o native --spans 4 >/dev/null
cmp -s native/sections.csv windows/sections.csv || fail "a second set did not replace the first"
[ "$(ls -A windows)" = "$(ls -A native)" ] || fail "the folder holds more than the set: $(ls -A windows)"
echo "a second set into the same folder: replaced, nothing else left"

# A folder in the way of one file: the set fails and the folder keeps the old files.
before=$(md5sum windows/* | md5sum)
rm windows/hub.curve && mkdir windows/hub.curve
if wine "$exe" blade "$source/examples/impeller/blade.toml" -o windows >/dev/null 2>err.txt; then
  fail "a folder in the way of hub.curve was written over"
fi
grep -q "a folder of that name is in the way" err.txt || fail "unexpected message: $(cat err.txt)"
rmdir windows/hub.curve && cp native/hub.curve windows/hub.curve
[ "$(md5sum windows/* | md5sum)" = "$before" ] || fail "a failed set changed the folder"
[ "$(ls -A windows)" = "$(ls -A native)" ] || fail "a failed set left files: $(ls -A windows)"
echo "a failed set: the folder as it was"

# Two runs into one folder at once, five times each: both finish, the folder holds one whole
# set and the lock's own file goes with the last run. (Under Wine the runs seldom overlap
# long enough to show the exclusion itself; the Linux suite shows that of flock.)
rm -rf both
impeller=$source/examples/impeller/blade.toml
(for k in 1 2 3 4 5; do wine "$exe" blade "$impeller" -o both --spans 3 >/dev/null; done) &
for k in 1 2 3 4 5; do wine "$exe" blade "$impeller" -o both --spans 5 >/dev/null; done
wait
profiles=$(grep -c '^# Profile' both/profile.curve)
spans=$(grep -v '^#' both/sections.csv | tail -n +2 | cut -d, -f1 | sort -u | wc -l)
[ "$profiles" = "$spans" ] || fail "two runs at once mixed their sets ($profiles profiles, $spans spans)"
[ "$(ls -A both)" = "$(ls -A native)" ] || fail "two runs at once left: $(ls -A both)"
echo "two runs into one folder at once: one whole set ($spans spans), nothing left over"

# CAD is not in the Windows build, and it says so before anything is written.
if wine "$exe" blade "$source/examples/impeller/blade.toml" -o cad --step >/dev/null 2>err.txt; then
  fail "--step succeeded without CAD"
fi
grep -q "built without" err.txt || fail "unexpected message: $(cat err.txt)"
[ ! -e cad ] || fail "--step without CAD left a folder"
echo "--step: refused, this build has no CAD export"
