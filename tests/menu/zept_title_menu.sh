#!/usr/bin/env bash
# The game starts headless in a copy of our generated game directory on its
# title page; a press of Return there leads to the main menu.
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
# The menu logs its pages through the debug output, on stderr only when asked.
export ZEPT_DEBUG_OUTPUT=1
cd "$dir/game"
printf '[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\n' > ZEPT.ini
timeout 120 "$zept" --frames 120 --key 60:Return > "$dir/out.txt" 2>&1 || { cat "$dir/out.txt"; exit 1; }
opened=$(grep -o 'menu: page [0-9]* ([0-9A-F]*) opens' "$dir/out.txt" | sed 's/.*(\(.*\)).*/\1/' | tr '\n' ' ')
if [ "$opened" != "ABDE09 ABDE00 " ]; then
  echo "pages opened: $opened (expected the title page ABDE09, then the main page ABDE00)"
  cat "$dir/out.txt"
  exit 1
fi
