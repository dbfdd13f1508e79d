"""examples/fmu/sweep.py on a local Dask cluster of 2 workers, with runs that fail among those that
do not: the good runs agree with the same runs made one by one in this process, row for row and
bit for bit; each bad one is a row with its error, or with a note naming the parameter value the
machine does not take; the table and the plot are written and the exit status says that some runs
failed. A pull-in counts only when the speed stayed synchronous for the hold time before the end.

    sweep_example_test.py --fmu quorlen_pmsm.fmu --examples DIR --work DIR [--skip-because TEXT]
Exit status 0 passed, 1 failed, 77 skipped.
"""
import math
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import example_test_args  # noqa: E402

# J = 0 is run as 1e-16; a load of 1e9 Nm crawls until the work limit ends it.
INERTIAS, LOADS, STOP = (0.005, 0.01, 0.0), (0.0, 1.0, 1e9), 0.2


def check_hold(sweep, np):
    """A speed synchronous from 0.5 s pulls in; one synchronous only from 0.95 s of 1 s does not."""
    t = np.linspace(0.0, 1.0, 1001)
    for since, expected in ((0.5, 0.5), (0.95, math.nan)):
        omega = np.where(t >= since, 100.0, 50.0)
        row = sweep.summarise({"time": t, "OMEGA": omega, "I1D": t, "I1Q": t, "MI": t}, 0.01, 0.0, 100.0, 0.2)
        pulled = row["pull_in_time"]
        if not (pulled == expected or (math.isnan(pulled) and math.isnan(expected))):
            return f"synchronous from {since} s: pull-in {pulled}, expected {expected}"
        if math.isnan(expected) and not any("no pull-in" in note for note in row["notes"]):
            return f"synchronous from {since} s: no note says why there is no pull-in: {row['notes']}"
    return None


def check_rows(sweep, quorlen_fmu, rows, fmu_path):
    if [(row["J"], row["load"]) for row in rows] != [(J, load) for J in INERTIAS for load in LOADS]:
        return f"the table has the runs {[(row['J'], row['load']) for row in rows]}"
    with open(fmu_path, "rb") as file:
        fmu_bytes = file.read()
    parameters = dict(quorlen_fmu.line_start_parameters(), MAXSTEPS=2000, MAXSTEPTIME=10.0)
    for row in rows:
        what = f"J = {row['J']}, load = {row['load']}"
        if row["load"] == 1e9 and row["J"] > 0:
            if not row["status"].startswith("error:") or "MAXSTEPS = 2000" not in row["status"]:
                return f"{what}: {row['status']}"
            continue
        if row["J"] == 0.0:
            # Run as 1e-16: it may fail or go on, and either way the row says what J it ran with.
            if not any("parameter J = 0 is used as 1e-16" in text for text in row["notes"] + [row["status"]]):
                return f"{what}: neither its status nor a note names J: {row['status']} {row['notes']}"
            if row["status"] != "ok":
                continue
        if row["status"] != "ok":
            return f"{what}: {row['status']}"
        single = sweep.run_one(fmu_bytes, parameters, row["J"], row["load"], STOP)
        # The table keeps 12 digits; the same runs give the same doubles, so their 12 digits agree.
        for name in sweep.NUMBERS:
            a, b = row[name], float(f"{single[name]:.12g}")
            if not (a == b or (math.isnan(a) and math.isnan(b))):
                return f"{what}: {name} is {a} in the sweep, {b} in the single run"
    return None


def main():
    args, folder = example_test_args.parse()
    import numpy as np
    import quorlen_fmu
    import sweep

    problem = check_hold(sweep, np)
    if problem:
        print("FAILED: " + problem)
        return 1
    out = os.path.join(args.work, "sweep")
    run = subprocess.run([sys.executable, os.path.join(folder, "sweep.py"), "--fmu", args.fmu, "--workers", "2",
                          "--inertias", ",".join(map(str, INERTIAS)), "--loads", ",".join(map(str, LOADS)),
                          "--stop-time", str(STOP), "--out", out],
                         capture_output=True, text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    if run.returncode != sweep.EXIT_SOME_FAILED:
        print(f"FAILED: sweep.py exited with {run.returncode}, not {sweep.EXIT_SOME_FAILED}:\n{run.stdout}\n{run.stderr}")
        return 1
    progress = [line for line in run.stderr.splitlines() if line.startswith("[")]
    if len(progress) != len(INERTIAS) * len(LOADS) or "J" not in run.stdout.splitlines()[1]:
        print(f"FAILED: no progress line per run, or no table:\n{run.stdout}\n{run.stderr}")
        return 1
    if not os.path.getsize(out + ".png") > 0:
        print("FAILED: no plot")
        return 1
    problem = check_rows(sweep, quorlen_fmu, sweep.read_table(out + ".csv"), args.fmu)
    if problem:
        print("FAILED: " + problem)
        return 1
    print(f"{len(INERTIAS) * len(LOADS)} runs on Dask: the bad ones rows with their errors, the good ones"
          " as the single runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
