#!/usr/bin/env bash
# The game starts headless in a copy of our generated game directory, reads
# its game script, object definitions and front-end dictionary, runs a number
# of frames and exits 0, without a fault reported against any of its files.
set -euo pipefail
zept=$1
game=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp -r "$game" "$dir/game"
mkdir -p "$dir/runtime"
chmod 700 "$dir/runtime"
export XDG_RUNTIME_DIR="$dir/runtime"
export SDL_VIDEODRIVER=offscreen
cd "$dir/game"
printf '[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\n' > ZEPT.ini
timeout 120 "$zept" --frames 30 > "$dir/out.txt" 2>&1 || { cat "$dir/out.txt"; exit 1; }
# Script faults are printed as "<file>:<line>: <what>".
if grep -E '^(scripts|levels|art)/[^ ]*:[0-9]+: ' "$dir/out.txt"; then
  exit 1
fi
