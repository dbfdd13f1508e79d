#!/usr/bin/env bash
# HDF5 belongs to the writer's module alone: a run that writes no HDF5 file does not load it, and a
# run asked for one whose module cannot be loaded (absent, or not a library) is refused before it
# starts, with exit status 2 and a line that names the file, leaving nothing behind.
# Usage: hdf5_module_test.sh QUORLEN_SIM FOLDER
set -euo pipefail
simulator=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"

LD_DEBUG=libs "$simulator" -q --csv plain.csv 2>loaded.txt
if grep "libhdf5" loaded.txt; then
  echo "a run without HDF5 output loaded HDF5"
  exit 1
fi

for module in absent junk; do
  mkdir "$module"
  cp "$simulator" "$module/quorlen-sim"
  [ "$module" = junk ] && echo "not a library" >"$module/libquorlen_hdf5.so"
  status=0
  (cd "$module" && ./quorlen-sim -q --hdf5 out.h5 2>err.txt) || status=$?
  if [ "$status" -ne 2 ] || ! grep -q "^quorlen-sim: cannot write out.h5: the HDF5 module .* cannot be loaded: " \
    "$module/err.txt"; then
    echo "$module module: exit status $status, not 2 with the file named:"
    cat "$module/err.txt"
    exit 1
  fi
  if ls "$module" | grep -v -x -e quorlen-sim -e err.txt -e libquorlen_hdf5.so; then
    echo "$module module: the refused run left files"
    exit 1
  fi
done
