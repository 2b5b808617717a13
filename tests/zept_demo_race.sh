#!/usr/bin/env bash
# The demo race, headless: with the game directory the build writes, the
# attract request starts a race of two computer cars on a track drawn from a
# known seed, and on virtual time (the same race every run) both cars run to
# their time slips within 3000 frames (told on the debugger output, which
# ZEPT_DEBUG_OUTPUT=1 brings to the terminal). It reads the slips, not the
# screen, so its frames are left undrawn (their draws are still made).
set -euo pipefail
zept=$1
game=$(dirname "$zept")/game
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp -r "$game/." "$dir/"
cd "$dir"
mkdir -p runtime
chmod 700 runtime
export XDG_RUNTIME_DIR="$dir/runtime"
export SDL_VIDEODRIVER=offscreen
export ALSOFT_DRIVERS=null
printf '[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\n' > ZEPT.ini
ZEPT_DEBUG_OUTPUT=1 timeout 280 "$zept" --frames 3000 --demo --virtual-time --no-draw > run.log 2>&1 || { tail -40 run.log; exit 1; }
grep -q '^Demo race: Funny Car on level ' run.log || { echo "no demo race"; tail -40 run.log; exit 1; }
for side in left right; do
  grep -E "^Time slip, $side lane: .* [0-9]+\.[0-9]{3}s +[0-9]+\.[0-9]{2} MPH +RT [0-9]+\.[0-9]{3}s" run.log \
    || { echo "no time slip for the $side lane"; tail -40 run.log; exit 1; }
done
test "$(grep -c '^Time slip' run.log)" = 2
test "$(grep -c 'WINNER' run.log)" = 1
