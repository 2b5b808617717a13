#!/usr/bin/env bash
# The game starts in an empty directory, exits 0 and leaves its settings file.
set -euo pipefail
zept=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$zept"
grep -q '^\[ZEPT Kestrelmoor\]$' ZEPT.ini
grep -q '^Resolution=0$' ZEPT.ini
