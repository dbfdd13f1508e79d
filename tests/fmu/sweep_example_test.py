"""examples/fmu/sweep.py on a local Dask cluster of 2 workers agrees with the same runs made one by
one in this process, row for row and bit for bit; it writes its table and its plot.

    sweep_example_test.py --fmu quorlen_pmsm.fmu --examples DIR --work DIR [--skip-because TEXT]
Exit status 0 passed, 1 failed, 77 skipped.
"""
import argparse
import math
import os
import subprocess
import sys

INERTIAS, LOADS, STOP = (0.005, 0.01), (0.0, 1.0), 0.2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fmu", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--skip-because")
    args = parser.parse_args()
    if args.skip_because:
        print("skipped: " + args.skip_because)
        return 77
    sys.dont_write_bytecode = True
    folder = os.path.join(args.examples, "fmu")
    sys.path.insert(0, folder)
    import numpy as np
    import quorlen_fmu
    import sweep

    os.makedirs(args.work, exist_ok=True)
    out = os.path.join(args.work, "sweep")
    run = subprocess.run([sys.executable, os.path.join(folder, "sweep.py"), "--fmu", args.fmu, "--workers", "2",
                          "--inertias", ",".join(map(str, INERTIAS)), "--loads", ",".join(map(str, LOADS)),
                          "--stop-time", str(STOP), "--out", out],
                         capture_output=True, text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    if run.returncode != 0:
        print(f"FAILED: sweep.py exited with {run.returncode}:\n{run.stdout}\n{run.stderr}")
        return 1
    if not os.path.getsize(out + ".png") > 0:
        print("FAILED: no plot")
        return 1
    table = np.genfromtxt(out + ".csv", delimiter=",", names=True)
    if list(table.dtype.names) != sweep.COLUMNS or len(table) != len(INERTIAS) * len(LOADS):
        print(f"FAILED: the table has columns {table.dtype.names} and {len(table)} rows")
        return 1
    with open(args.fmu, "rb") as file:
        fmu_bytes = file.read()
    parameters = quorlen_fmu.line_start_parameters()
    singles = [sweep.run_one(fmu_bytes, parameters, J, load, STOP) for J in INERTIAS for load in LOADS]
    # The table keeps 12 digits; the same runs give the same doubles, so their 12 digits agree.
    for row, single in zip(table, singles):
        written = [float(row[name]) for name in sweep.COLUMNS]
        expected = [float(f"{value:.12g}") for value in single]
        if not all(a == b or (math.isnan(a) and math.isnan(b)) for a, b in zip(written, expected)):
            print(f"FAILED: the sweep gives {written}, the single run {expected}")
            return 1
    print(f"{len(singles)} runs on Dask agree with the single runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
