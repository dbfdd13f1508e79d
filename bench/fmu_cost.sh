#!/usr/bin/env bash
# The cost of a communication step of the FMU against quorlen-sim, in instructions counted by
# callgrind, on the line start of examples/line_start.toml in its steady state (from 0.5 s on):
# a doStep of 1e-4 s, with the inputs held (the default) and with them interpolated (sample and slope
# at each communication point), against quorlen-sim's steps over 1e-4 s of the same simulation, once
# with the scenario's sine supply and once with the voltages held over steps as the FMU holds them.
# Target: at most 2 times quorlen-sim's sine run.
#   bench/fmu_cost.sh [build folder [relative tolerance]]     (bench/run calls it with build-bench/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
tolerance=("${@:2:1}") # none: the scenario's own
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
    "$build/bin/quorlen_fmu_cost" "$1" "$steps" "${tolerance[@]}" >"$work/$1.txt" 2>"$work/cg.err" || { cat "$work/cg.err" >&2; exit 1; }
  awk '/^totals:/ { print $2 }' "$work/cg.out"
}
held_fmu=$(instructions fmu fmi2DoStep)
lines_fmu=$(instructions lines fmi2DoStep)
sine=$(instructions sim 'quorlen::sim::TakeAcceptedStep*')
held=$(instructions held 'quorlen::sim::TakeAcceptedStep*')

echo
printf '%-50s %12s %14s %14s\n' "line start, steady state, per 1e-4 s" "instructions" "/ sine run" "/ held run"
for entry in "FMU, a doStep with the inputs interpolated|$lines_fmu" "FMU, a doStep with the inputs held|$held_fmu" \
             "quorlen-sim, the sine supply|$sine" "quorlen-sim, the voltages held as the FMU does|$held"; do
  IFS='|' read -r name count <<<"$entry"
  awk -v name="$name" -v count="$count" -v sine="$sine" -v held="$held" -v steps="$steps" 'BEGIN {
    printf "%-50s %12d %14.2f %14.2f\n", name, count / steps, count / sine, count / held }'
done
awk -v lines="$lines_fmu" -v sine="$sine" 'BEGIN {
  printf "target: the interpolated doStep at most 2 x the sine run: %.2f, %s\n", lines / sine, lines <= 2 * sine ? "met" : "NOT met" }'
echo "quorlen-sim's accepted steps in the $steps communication steps measured:"
sed -n 's/^\(sim\|held\): \([0-9]*\) accepted steps.*/  \1: \2/p' "$work/sim.txt" "$work/held.txt"
sed -n 's/^\(fmu\|lines\): .*\(I1D.*\)/  FMU \1: \2/p' "$work/fmu.txt" "$work/lines.txt"
