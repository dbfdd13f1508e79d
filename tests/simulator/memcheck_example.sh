#!/usr/bin/env bash
# Runs one example simulation under valgrind's memcheck: any memory error or any definitely lost
# block, in the host or in the plug-in it loads, fails the run. Without valgrind the test is skipped.
# Usage: memcheck_example.sh VALGRIND QUORLEN_SIM SCENARIO FOLDER
set -euo pipefail

valgrind_tool=$1
simulator=$2
scenario=$3
folder=$4
if [ -z "$valgrind_tool" ] || [ ! -x "$valgrind_tool" ]; then
  echo "valgrind not found: skipped"
  exit 77
fi
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
"$valgrind_tool" --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  "$simulator" -q "$scenario"
test -s "$(basename "$scenario" .toml).csv"
