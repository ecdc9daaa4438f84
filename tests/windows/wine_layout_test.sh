#!/usr/bin/env bash
# Programs run by scripts/wine-run, and the programs they start in turn, run without address
# randomization: with it, Debian's Wine now and then ends a process as it starts (see wine-run).
# A Unix program started by a Windows program started by cmd (two CreateProcess calls under
# Wine) reports the personality it inherited; ADDR_NO_RANDOMIZE is 0x0040000.
# Usage: wine_layout_test.sh WINE_RUN OUTPUT_FOLDER
set -euo pipefail

wine_run=$1 folder=$2
mkdir -p "$folder"
report="$folder/personality"
rm -f "$report"
"$wine_run" cmd.exe /c start /wait /unix /bin/sh -c 'cat /proc/self/personality >"$1"' sh "$report"
[ -s "$report" ] || { echo "FAIL: the Unix program started under Wine wrote no personality" >&2; exit 1; }
personality=$(cat "$report")
echo "personality under Wine: $personality"
(( (16#$personality & 16#0040000) != 0 )) || { echo "FAIL: address randomization is on under Wine ($personality)" >&2; exit 1; }
