#!/usr/bin/env bash
# pip install --no-build-isolation of a copy of the source tree into a fresh virtual
# environment over Debian's interpreter, then import corvane from it. Offline: no index.
# Usage: pip.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/src"
tar -C "$source" --exclude=./build --exclude=./.git --exclude=./out -cf - . | tar -C "$work/src" -xf -
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$work/venv/bin/python" -m pip install --no-build-isolation -q "$work/src"
cd "$work"
"$work/venv/bin/python" -c '
import corvane, sys
assert corvane.__file__.startswith(sys.prefix), corvane.__file__
assert corvane.__version__ == sys.argv[1], corvane.__version__
p = corvane.MDat(); p.Z = 0.1
print("corvane", corvane.__version__, "from", corvane.__file__)
' "$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")"
metadata=$("$work/venv/bin/python" -m pip show corvane)
grep -q '^License: MIT' <<<"$metadata" || { echo "no MIT licence in the metadata"; exit 1; }
