#!/usr/bin/env bash
# The game starts headless in an empty game directory, runs a number of frames
# through the real start-up on the OpenGL device, exits 0 and leaves its
# settings file.
set -euo pipefail
zept=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# Locks of the single-instance check stay in this run's own directory.
mkdir -p runtime
chmod 700 runtime
export XDG_RUNTIME_DIR="$dir/runtime"
export SDL_VIDEODRIVER=offscreen
printf '[ZEPT Kestrelmoor]\nResolution=1\nFullScreen=0\n' > ZEPT.ini
timeout 120 "$zept" --frames 30
grep -q '^\[ZEPT Kestrelmoor\]$' ZEPT.ini
grep -q '^Resolution=1$' ZEPT.ini
grep -q '^FullScreen=0$' ZEPT.ini

# With the game directory the build writes, the front end's sounds load and the
# frames run with the sound device open (silent with ALSOFT_DRIVERS=null); the
# debugger output, which tells of each load, comes to the terminal when asked.
game=$(dirname "$zept")/game
if [ -d "$game/sounds" ]; then
  mkdir "$dir/game"
  cp -r "$game/." "$dir/game/"
  cd "$dir/game"
  printf '[ZEPT Kestrelmoor]\nResolution=1\nFullScreen=0\n' > ZEPT.ini
  ZEPT_DEBUG_OUTPUT=1 ALSOFT_DRIVERS=null timeout 120 "$zept" --frames 300 > run.log 2>&1 || { cat run.log; exit 1; }
  grep -q 'Loading sound FX id:101 file :sounds/MenuButtonSelect.wav' run.log
  if grep -E 'ERROR Loading sound|Invalid wave file|Error initializing DirectSound' run.log; then
    exit 1
  fi
fi
