#!/usr/bin/env bash
# The Windows build under Wine must answer and sound exactly as the Linux build:
# the same identity and the same samples (within 1e-6) for the demo file.
# usage: check_under_wine.sh LINUX_RENDER LINUX_PLUGIN WINDOWS_BUILD_DIR MIDI_FILE WORK_DIR
set -euo pipefail
linux_render=$1 linux_plugin=$2 windows_dir=$3 midi=$4 work=$5

wine=/usr/lib/wine/wine64
for needed in "$wine" "$windows_dir/orvalis-render.exe" "$windows_dir/Orvalis2.dll"; do
    [ -e "$needed" ] || { echo "missing: $needed"; exit 1; }
done
mkdir -p "$work"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

windows_render() { "$wine" "$windows_dir/orvalis-render.exe" --quiet --plugin "$windows_dir/Orvalis2.dll" "$@"; }
linux_render() { "$linux_render" --quiet --plugin "$linux_plugin" "$@"; }

for query in --info --list-params; do
    linux_render "$query" > "$work/linux$query.txt"
    windows_render "$query" | tr -d '\r' > "$work/windows$query.txt"
    if ! diff -u "$work/linux$query.txt" "$work/windows$query.txt"; then
        echo "FAIL: $query differs between the Linux and Windows builds"
        exit 1
    fi
done

linux_render "$midi" "$work/linux.wav"
windows_render "$midi" "$work/windows.wav"
lengths=$(for f in linux windows; do soxi -s "$work/$f.wav"; done | sort -u | wc -l)
[ "$lengths" -eq 1 ] || { echo "FAIL: renders differ in length"; exit 1; }
difference=$(sox -m -v 1 "$work/linux.wav" -v -1 "$work/windows.wav" -n stat 2>&1 |
    awk '/^Maximum amplitude/ {max=$3} /^Minimum amplitude/ {min=$3} END {print (max > -min ? max : -min)}')
peak=$(sox "$work/linux.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ {print $3}')
echo "linux peak $peak, largest difference $difference"
awk -v d="$difference" 'BEGIN {exit !(d <= 1e-6)}' || { echo "FAIL: samples differ by $difference"; exit 1; }
echo "identity and samples match"
