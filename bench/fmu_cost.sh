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
# The largest difference of I1D or I1Q over the measured communication points from a run of the same
# inputs at rel_tol 1e-10 (uninstrumented): how accurate each way of passing the inputs is.
reference() { "$build/bin/quorlen_fmu_cost" "$1" "$steps" 1e-10 >"$work/$1.reference.txt"; }
deviation() {
  awk '$1 == "point" { k = $2; if (FILENAME == ARGV[1]) { d[k] = $3; q[k] = $4; next }
         a = $3 - d[k]; b = $4 - q[k]; a = a < 0 ? -a : a; b = b < 0 ? -b : b; m = a > m ? a : m; m = b > m ? b : m }
       END { printf "%.2e", m }' "$work/$1.reference.txt" "$work/$1.txt"
}
reference fmu
reference lines
held_fmu=$(instructions fmu fmi2DoStep)
lines_fmu=$(instructions lines fmi2DoStep)
sine=$(instructions sim 'quorlen::sim::TakeAcceptedStep*')
held=$(instructions held 'quorlen::sim::TakeAcceptedStep*')

echo
printf '%-50s %12s %14s %14s %12s\n' "line start, steady state, per 1e-4 s" "instructions" "/ sine run" "/ held run" \
  "current off"
for entry in "FMU, a doStep with the inputs interpolated|$lines_fmu|$(deviation lines) A" \
             "FMU, a doStep with the inputs held|$held_fmu|$(deviation fmu) A" \
             "quorlen-sim, the sine supply|$sine|" "quorlen-sim, the voltages held as the FMU does|$held|"; do
  IFS='|' read -r name count off <<<"$entry"
  awk -v name="$name" -v count="$count" -v sine="$sine" -v held="$held" -v steps="$steps" -v off="$off" 'BEGIN {
    printf "%-50s %12d %14.2f %14.2f %12s\n", name, count / steps, count / sine, count / held, off }'
done
echo "current off: the largest difference of I1D or I1Q at the measured communication points from the same inputs at rel_tol 1e-10"
awk -v lines="$lines_fmu" -v sine="$sine" 'BEGIN {
  printf "target: the interpolated doStep at most 2 x the sine run: %.2f, %s\n", lines / sine, lines <= 2 * sine ? "met" : "NOT met" }'
awk -v lines="$lines_fmu" -v held="$held_fmu" 'BEGIN {
  printf "target: the held doStep at most 3 x the interpolated one: %.2f, %s\n", held / lines, held <= 3 * lines ? "met" : "NOT met" }'
echo "quorlen-sim's accepted steps in the $steps communication steps measured:"
sed -n 's/^\(sim\|held\): \([0-9]*\) accepted steps.*/  \1: \2/p' "$work/sim.txt" "$work/held.txt"
sed -n 's/^\(fmu\|lines\): .*\(I1D.*\)/  FMU \1: \2/p' "$work/fmu.txt" "$work/lines.txt"
