# Sourced by the Wine test scripts: a fresh 64-bit Wine prefix in $work/prefix, quiet and
# without a display, and its server stopped when the script exits. Needs $work.
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
wineboot --init >/dev/null 2>&1
