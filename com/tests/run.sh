#!/usr/bin/env bash
# Registers the COM server in a fresh Wine prefix, runs the C++ client and the VBScript
# test against it, unregisters it and checks that it can no longer be created.
# usage: run.sh SERVER.dll CLIENT.exe TESTS_FOLDER WORK_FOLDER
set -euo pipefail
dll=$1 client=$2 tests=$3 work=$4
source "$(dirname "$0")/../../tests/wine_prefix.sh"
cp "$dll" "$client" "$tests"/*.vbs "$work/"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
server=$(win "$work/$(basename "$dll")")

wine regsvr32 /s "$server" >/dev/null 2>&1
echo "registered $server"

status=0
wine "$work/$(basename "$client")" || status=1

# cscript exits 0 whatever happens: the script's own closing line says how it went.
out=$(wine cscript //nologo "$(win "$work/typical_request.vbs")" 2>&1 | tr -d '\r')
echo "$out"
echo "$out" | grep -Eq '^[0-9]+ passed, 0 failed$' || status=1

wine regsvr32 /s /u "$server" >/dev/null 2>&1
out=$(wine cscript //nologo "$(win "$work/unregistered.vbs")" 2>&1 | tr -d '\r')
echo "$out"
echo "$out" | grep -Eq '^1 passed, 0 failed$' || status=1
exit $status
