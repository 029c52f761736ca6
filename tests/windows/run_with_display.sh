#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, which ends
# with the command. Wine needs an X server for any window.
# usage: run_with_display.sh COMMAND [ARGUMENTS...]
set -euo pipefail

command -v Xvfb >/dev/null || { echo "Xvfb is not installed (apt-get install xvfb)"; exit 1; }
ready=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 3200x1800x24 3>"$ready" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 100); do
    [ -s "$ready" ] && break
    sleep 0.1
done
[ -s "$ready" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$ready")"
"$@"
