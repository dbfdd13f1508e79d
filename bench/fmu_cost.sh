#!/usr/bin/env bash
# The cost of a communication step of the FMU against quorlen-sim, in instructions counted by
# callgrind, on the line start of examples/line_start.toml in its steady state (from 0.5 s on):
# a doStep of 1e-4 s against quorlen-sim's steps over 1e-4 s of the same simulation, once with the
# scenario's sine supply and once with the voltages held over steps as the FMU holds them.
# Target: at most 2 times quorlen-sim.
#   bench/fmu_cost.sh [build folder]     (bench/run calls it with build-bench/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
steps=200
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
if [ ! -d "$build" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEN_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "$jobs" --target quorlen_fmu_cost >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
instructions() { # mode function: the instructions inside `function` over the measured steps
  valgrind --tool=callgrind --instr-atstart=no "--toggle-collect=$2" --callgrind-out-file="$work/cg.out" \
    "$build/bin/quorlen_fmu_cost" "$1" "$steps" >"$work/$1.txt" 2>"$work/cg.err" || { cat "$work/cg.err" >&2; exit 1; }
  awk '/^totals:/ { print $2 }' "$work/cg.out"
}
fmu=$(instructions fmu fmi2DoStep)
sine=$(instructions sim 'quorlen::sim::TakeAcceptedStep*')
held=$(instructions held 'quorlen::sim::TakeAcceptedStep*')

echo
printf '%-46s %14s %12s %s\n' "line start, steady state, per 1e-4 s" "instructions" "FMU / this" "target <= 2"
printf '%-46s %14d\n' "FMU: one fmi2DoStep of 1e-4 s" $(( fmu / steps ))
for entry in "quorlen-sim, the sine supply|$sine" "quorlen-sim, the voltages held as the FMU does|$held"; do
  IFS='|' read -r name count <<<"$entry"
  awk -v name="$name" -v fmu="$fmu" -v count="$count" -v steps="$steps" 'BEGIN {
    ratio = fmu / count
    printf "%-46s %14d %12.2f %s\n", name, count / steps, ratio, ratio <= 2 ? "ok" : "over" }'
done
echo "quorlen-sim's accepted steps in the $steps communication steps measured:"
sed -n 's/^\(sim\|held\): \([0-9]*\) accepted steps.*/  \1: \2/p' "$work/sim.txt" "$work/held.txt"
