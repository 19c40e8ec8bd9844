#!/usr/bin/env bash
# Makes the Debian package of BUILD_DIR with CPack, checks it with lintian, unpacks it into a
# scratch root and runs the command and the Python module from the unpacked files.
# Usage: deb.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log) || {
  cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/corvane_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends Recommends

# Every file a user needs is in it.
dpkg-deb --contents "$deb" >"$work/contents"
for f in ./usr/bin/corvane ./usr/share/man/man1/corvane.1.gz \
         ./usr/share/bash-completion/completions/corvane ./usr/include/corvane/corvane.hpp \
         ./usr/include/corvane/version.hpp ./usr/share/doc/corvane/copyright \
         ./usr/share/doc/corvane/changelog.gz ./usr/lib/python3/dist-packages/corvane/__init__.py; do
  grep -qF " $f" "$work/contents" || { echo "missing from the package: $f"; exit 1; }
done
for pc in corvane corvane-design; do
  grep -qE " \./usr/lib/[^ ]*/pkgconfig/$pc\.pc$" "$work/contents" || { echo "no $pc.pc"; exit 1; }
done
grep -qE ' \./usr/lib/[^ ]*/cmake/corvane/corvaneConfig\.cmake$' "$work/contents" || {
  echo "no CMake package"; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q python3-numpy || { echo "Depends lacks python3-numpy"; exit 1; }

if command -v lintian >/dev/null; then
  # Errors fail the test; warnings are shown.
  lintian --tag-display-limit 0 "$deb" | tee "$work/lintian.log" || true
  if grep -q '^E:' "$work/lintian.log"; then echo "lintian found errors"; exit 1; fi
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/corvane" --version
"$root/usr/bin/corvane" camber --meanline "$source/examples/impeller/meanline.csv" \
  --angles "$source/examples/impeller/angles.csv" --degrees -o "$work/camber.csv"
test "$(wc -l <"$work/camber.csv")" -gt 50
bash -n "$root/usr/share/bash-completion/completions/corvane"
man -l "$root/usr/share/man/man1/corvane.1.gz" 2>/dev/null | grep -q camber
man -l "$root/usr/share/man/man1/corvane.1.gz" 2>/dev/null | grep -q "corvane blade"
# The completion knows the blade and its options.
grep -q -- "--stl-tolerance" "$root/usr/share/bash-completion/completions/corvane"
"$root/usr/bin/corvane" blade "$source/examples/axial-rotor/blade.toml" -o "$work/rotor" \
  --points 20 --step 2>/dev/null
test -s "$work/rotor/sections.csv"
# The CAD export is found where the package put it, by the command and by the module.
head -c 13 "$work/rotor/blade.step" | grep -q "ISO-10303-21;"
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import corvane, sys
corvane.Blade(sys.argv[1], points=20).write(sys.argv[2], step=True)
' "$source/examples/axial-rotor/blade.toml" "$work/rotor-py"
test -s "$work/rotor-py/blade.step"
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import corvane, sys
assert corvane.__file__.startswith(sys.argv[1]), corvane.__file__
m = corvane.meanline_from_arrays(z=[0, 3], r=[1, 5])
print("corvane", corvane.__version__, "MaxMp", m.MaxMp())
' "$root"
# The design page's server and its files, where the package put them.
"$root/usr/bin/corvane" serve "$source/examples/axial-rotor/blade.toml" >"$work/serve.log" 2>&1 &
server=$!
for _ in $(seq 50); do grep -q "is at http" "$work/serve.log" && break; sleep 0.2; done
address=$(grep -o "http://[0-9.:]*/" "$work/serve.log")
page=$(/usr/bin/python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode()[:200])' "$address")
# Its WebGL library, and the solid from the CAD export where the package put it.
/usr/bin/python3 -c '
import json, sys, urllib.request
get = lambda path: urllib.request.urlopen(sys.argv[1] + path).read()
assert b"Three.js Authors" in get("vendor/three.module.min.js")
files = json.loads(get("api/design"))["files"]
assert "blade.step" in files and "blade.stl" in files, files
assert get("api/files/blade.step").startswith(b"ISO-10303-21;")
' "$address"
kill -INT "$server"
wait "$server"
echo "$page" | grep -q "corvane: design page"
# The installed page draws every view in headless Chromium, where the browser test can run.
if command -v node >/dev/null && command -v chromium >/dev/null &&
   [ -d "$source/web/node_modules/puppeteer-core" ]; then
  node "$source/tests/serve/installed.test.mjs" "$root/usr/bin/corvane" "$source"
fi
