"""A sweep of the line start over the rotor's inertia J and a load torque, run in parallel on Dask:
one FMU, one run per grid point, spread over the cluster's workers.

    python3 examples/fmu/sweep.py                            # a local cluster of 2 worker processes
    python3 examples/fmu/sweep.py --workers 8
    python3 examples/fmu/sweep.py --scheduler tcp://host:8786 # a running cluster

The FMU travels to the workers as bytes and this folder's importer (quorlen_fmu.py) as an uploaded
file, so the workers of a real cluster need only Python with numpy. Each run that finishes is
reported as it comes in; at the end a table of all runs goes to the terminal, to OUT.csv (J, load,
its status, whether and when the rotor pulled into synchronism, its final speed, the mean currents
and torque over the last 0.1 s, and the FMU's warnings, such as a parameter value the machine does
not take), and OUT.png, the pull-in time over J for each load. A run that fails is a row with its
error; the others are kept. A run pulled in only when its speed stayed synchronous for --hold
seconds before the stop time. The exit status is 0 when every run succeeded, 3 when some failed.
"""
import argparse
import csv
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
COLUMNS = ["J", "load", "status", "synchronised", "pull_in_time", "final_OMEGA", "mean_I1D", "mean_I1Q", "mean_MI",
           "notes"]
NUMBERS = ["J", "load", "synchronised", "pull_in_time", "final_OMEGA", "mean_I1D", "mean_I1Q", "mean_MI"]
# Synchronised: the speed stays within this share of the synchronous speed from the pull-in on.
SYNCHRONISM = 1e-3
EXIT_SOME_FAILED = 3


def summarise(results, J, load, synchronous, hold):
    """The row of one finished run. Pulled in: synchronous from the pull-in to the end, and for at
    least `hold` seconds before it (a speed that only passes through synchronism near the end is
    not yet a pull-in)."""
    t, omega = results["time"], results["OMEGA"]
    off = np.nonzero(np.abs(omega - synchronous) > SYNCHRONISM * synchronous)[0]
    pull_in = 0.0 if len(off) == 0 else t[off[-1] + 1] if off[-1] + 1 < len(t) else math.nan
    notes = []
    if not math.isnan(pull_in) and pull_in > t[-1] - hold:
        notes.append(f"synchronous from {pull_in:.4g} s on, less than {hold:g} s before the end: no pull-in")
        pull_in = math.nan
    last = t >= t[-1] - 0.1
    return {"J": J, "load": load, "status": "ok", "synchronised": float(not math.isnan(pull_in)),
            "pull_in_time": pull_in, "final_OMEGA": omega[-1], "mean_I1D": np.mean(results["I1D"][last]),
            "mean_I1Q": np.mean(results["I1Q"][last]), "mean_MI": np.mean(results["MI"][last]), "notes": notes}


def failed(J, load, error, notes):
    row = {name: math.nan for name in NUMBERS}
    row.update(J=J, load=load, status="error: " + str(error), notes=notes)
    return row


def run_one(fmu_bytes, parameters, J, load, stop_time, hold=0.2):
    """One line start; runs on a worker, and never raises: a failure is a row with its error. The
    FMU is unpacked once per machine and content."""
    import quorlen_fmu
    messages = []
    try:
        fmu = quorlen_fmu.MachineFmu(fmu_bytes)
        results = quorlen_fmu.line_start(fmu, dict(parameters, J=J), stop_time=stop_time, load=load,
                                         messages=messages)
        row = summarise(results, J, load, 2 * math.pi * 50 / parameters["P"], hold)
    except Exception as error:  # noqa: BLE001 - every failure becomes the run's row
        return failed(J, load, error, [])  # the error names the FMU's warnings as well
    row["notes"] = sorted(set(messages)) + row["notes"]
    return row


def describe(row):
    if row["status"] != "ok":
        return row["status"]
    if row["synchronised"]:
        return f"pulled in at {row['pull_in_time']:.4g} s"
    return f"no pull-in, {row['final_OMEGA']:.4g} rad/s at the end"


def sweep(client, fmu_path, inertias, loads, stop_time, hold, limits, progress=sys.stderr):
    """The rows of the table, in grid order (J outer, load inner); each run is reported to
    `progress` as it finishes."""
    from dask.distributed import as_completed
    from quorlen_fmu import line_start_parameters
    client.upload_file(os.path.join(HERE, "quorlen_fmu.py"))
    with open(fmu_path, "rb") as file:
        fmu_bytes = client.scatter(file.read(), broadcast=True)
    parameters = dict(line_start_parameters(), **limits)
    grid = [(J, load) for J in inertias for load in loads]
    futures = [client.submit(run_one, fmu_bytes, parameters, J, load, stop_time, hold, pure=False) for J, load in grid]
    place = {future.key: k for k, future in enumerate(futures)}
    rows = [None] * len(grid)
    for done, future in enumerate(as_completed(futures), 1):
        row = future.result()
        rows[place[future.key]] = row
        print(f"[{done:{len(str(len(grid)))}d}/{len(grid)}] J = {row['J']:g}, load = {row['load']:g} Nm: "
              f"{describe(row)}", file=progress, flush=True)
    return rows


def shown(value):
    return value if isinstance(value, str) else "nan" if math.isnan(value) else f"{value:.6g}"


def print_table(rows, out=sys.stdout):
    headers = ["J", "load", "pull_in_time", "final_OMEGA", "mean_I1D", "mean_I1Q", "mean_MI", "result"]
    lines = [[shown(row[name]) for name in headers[:-1]] + [describe(row)] for row in rows]
    widths = [max(len(h), *(len(line[k]) for line in lines)) for k, h in enumerate(headers)]
    print("  ".join(h.rjust(w) if k < len(headers) - 1 else h for k, (h, w) in enumerate(zip(headers, widths))),
          file=out)
    for line, row in zip(lines, rows):
        print("  ".join(c.rjust(w) if k < len(line) - 1 else c for k, (c, w) in enumerate(zip(line, widths))),
              file=out)
        for note in row["notes"]:
            print(f"    note: {note}", file=out)


def write_table(rows, path):
    with open(path, "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(COLUMNS)
        for row in rows:
            writer.writerow([f"{row[name]:.12g}" if name in NUMBERS else "; ".join(row[name])
                             if name == "notes" else row[name] for name in COLUMNS])


def read_table(path):
    """The rows of a written table, numbers as floats and notes as a list."""
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    for row in rows:
        for name in NUMBERS:
            row[name] = float(row[name])
        row["notes"] = [note for note in row["notes"].split("; ") if note]
    return rows


def write_plot(rows, loads, stop_time, path):
    """Pull-in time over J per load; a run that never pulled in is a cross at the stop time, and
    the failed runs are counted in the title."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(7, 4.5))
    for index, load in enumerate(loads):
        mine = [row for row in rows if row["load"] == load and row["status"] == "ok"]
        pulled = [row for row in mine if row["synchronised"]]
        never = [row["J"] for row in mine if not row["synchronised"]]
        color = f"C{index % 10}"
        if pulled:
            axes.plot([row["J"] for row in pulled], [row["pull_in_time"] for row in pulled], marker="o",
                      color=color, label=f"load {load:g} Nm")
        if never:
            axes.plot(never, [stop_time] * len(never), linestyle="none", marker="x", markersize=9, color=color,
                      label=f"load {load:g} Nm: no pull-in by {stop_time:g} s")
    errors = sum(row["status"] != "ok" for row in rows)
    axes.set_xlabel("J [kgm^2]")
    axes.set_ylabel("pull-in time [s]")
    title = "Line start through quorlen_pmsm.fmu: pull-in over inertia and load"
    axes.set_title(title + (f"\n{errors} of {len(rows)} runs failed (see the table)" if errors else ""))
    axes.legend(fontsize="small")
    figure.savefig(path, dpi=100)


def numbers(text):
    return [float(x) for x in text.split(",")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fmu", default=os.path.join(ROOT, "build", "fmu", "quorlen_pmsm.fmu"))
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--inertias", type=numbers, default=[0.005, 0.01, 0.02, 0.04], help="J values, a,b,...")
    parser.add_argument("--loads", type=numbers, default=[0.0, 0.5, 1.0], help="load torques [Nm], a,b,...")
    parser.add_argument("--stop-time", type=float, default=1.0)
    parser.add_argument("--hold", type=float, default=0.2,
                        help="seconds a speed must stay synchronous before the stop time to count as a pull-in")
    parser.add_argument("--max-steps", type=float, default=2000,
                        help="internal steps one communication step may take before its run fails (0: no limit)")
    parser.add_argument("--max-step-time", type=float, default=10.0,
                        help="wall-clock seconds one communication step may take before its run fails (0: none)")
    parser.add_argument("--out", default="sweep")
    args = parser.parse_args()

    from dask.distributed import Client, LocalCluster
    sys.path.insert(0, HERE)
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                     dashboard_address=None))
    limits = {"MAXSTEPS": args.max_steps, "MAXSTEPTIME": args.max_step_time}
    with client:
        rows = sweep(client, args.fmu, args.inertias, args.loads, args.stop_time, args.hold, limits)
    write_table(rows, args.out + ".csv")
    write_plot(rows, args.loads, args.stop_time, args.out + ".png")
    print()
    print_table(rows)
    errors = sum(row["status"] != "ok" for row in rows)
    where = f"the cluster at {args.scheduler}" if args.scheduler else f"{args.workers} local workers"
    print(f"\n{len(rows)} runs on {where}, {len(rows) - errors} ok, {errors} failed: {args.out}.csv, {args.out}.png")
    return EXIT_SOME_FAILED if errors else 0


if __name__ == "__main__":
    sys.exit(main())
