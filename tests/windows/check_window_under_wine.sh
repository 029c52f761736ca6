#!/usr/bin/env bash
# The editor's Win32 window, and the whole plug-in's editor in a host's
# window, checked under Wine on an X server of its own.
# usage: check_window_under_wine.sh WINDOWS_BUILD_DIR WORK_DIR
set -euo pipefail
windows_dir=$1 work=$2

wine=/usr/lib/wine/wine64
for needed in "$wine" "$windows_dir/editor_window_check.exe" "$windows_dir/plugin_window_check.exe" \
              "$windows_dir/Orvalis2.dll"; do
    [ -e "$needed" ] || { echo "missing: $needed"; exit 1; }
done
mkdir -p "$work"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's helper processes hold the X connection a little longer: wait for them
# before the server goes.
"$(dirname "$0")/run_with_display.sh" sh -c \
    '"$1" "$2/editor_window_check.exe" && "$1" "$2/plugin_window_check.exe" "$2/Orvalis2.dll"
     status=$?; wineserver -w; exit $status' check "$wine" "$windows_dir"
