"""A sweep of the line start over the rotor's inertia J and a load torque, run in parallel on Dask:
one FMU, one run per grid point, spread over the cluster's workers.

    python3 examples/fmu/sweep.py                            # a local cluster of 2 worker processes
    python3 examples/fmu/sweep.py --workers 8 --inertias 0.005,0.01,0.02 --loads 0,0.5,1,1.5
    python3 examples/fmu/sweep.py --scheduler tcp://host:8786 # a running cluster

Each run is a row of the results, whatever becomes of it:
  synchronised      the speed came within 1e-3 of the synchronous speed 2 pi 50 / P and stayed
                    there for at least --hold seconds up to --stop-time; its pull-in time is when
                    it came in for good
  not synchronised  it did not, or not for long enough (the message says since when it was in)
  invalid           a parameter the line start cannot run with (J <= 0, a load that is no number),
                    or one the FMU replaced (its warning, with the value given and the value used);
                    not run
  failed            the FMU ended the run (its error), or the worker died
A line per finished run shows the progress; at the end the table of all runs is printed, and
OUT.csv (the same table) and OUT.png (the pull-in time over J for each load, with the runs that
did not synchronise, failed or were invalid marked apart) are written.

The FMU travels to the workers as bytes and this folder's importer (quorlen_fmu.py) as an uploaded
file, so the workers of a real cluster need only Python with numpy.

Exit status: 0 when every run gave its results, 1 when a run failed or was invalid (the table and
the plot are written all the same), 2 for wrong options or a missing FMU.
"""
import argparse
import csv
import math
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
COLUMNS = ["J", "load", "status", "pull_in_time", "final_OMEGA", "mean_I1D", "mean_I1Q", "mean_MI", "message"]
NUMBERS = [name for name in COLUMNS if name not in ("status", "message")]
# Synchronous: the speed within this share of the synchronous speed.
SYNCHRONISM = 1e-3
SUPPLY_FREQUENCY = 50.0


class FmuImage(bytes):
    """The FMU's bytes, shown by their size alone wherever Dask or a traceback prints an argument."""

    def __repr__(self):
        return f"<quorlen_pmsm.fmu, {len(self)} bytes>"


def pull_in(t, omega, synchronous, hold):
    """(time, message): the time from which the speed stayed synchronous up to the end, if that
    lasted `hold` or longer; else (nan, why not). A speed that only passes through the band near
    the end (a rotor that still slips poles) is no pull-in."""
    off = np.nonzero(np.abs(omega - synchronous) > SYNCHRONISM * synchronous)[0]
    if len(off) == 0:
        return t[0], ""
    if off[-1] + 1 == len(t):
        return math.nan, f"not synchronous at {t[-1]:g} s"
    since = t[off[-1] + 1]
    if t[-1] - since < hold:
        return math.nan, f"synchronous only since {since:g} s, less than the {hold:g} s asked for"
    return since, ""


def summarise(results, J, load, synchronous, hold):
    t, omega = results["time"], results["OMEGA"]
    when, why = pull_in(t, omega, synchronous, hold)
    last = t >= t[-1] - 0.1
    return {"J": J, "load": load, "status": "not synchronised" if math.isnan(when) else "synchronised",
            "pull_in_time": when, "final_OMEGA": omega[-1], "mean_I1D": np.mean(results["I1D"][last]),
            "mean_I1Q": np.mean(results["I1Q"][last]), "mean_MI": np.mean(results["MI"][last]), "message": why}


def empty_row(J, load, status, message):
    return dict({name: math.nan for name in NUMBERS}, J=J, load=load, status=status, message=message)


def own_objections(J, load):
    """What the line start itself cannot run with, before any FMU sees it."""
    problems = []
    if not J > 0:
        problems.append(f"J = {J:g}: the inertia must be positive")
    if not math.isfinite(load):
        problems.append(f"load = {load:g}: the load torque must be a finite number")
    return problems


def replaced_parameters(fmu, parameters):
    """The FMU's warnings while it sets up the machine: parameters it bounded, with the values
    given and used."""
    import quorlen_fmu
    with fmu.instance("line_start") as machine:
        machine.set(**parameters)
        machine.initialize()
        return [text for status, _, text in machine.messages if status == quorlen_fmu.WARNING]


def run_one(fmu_bytes, parameters, J, load, stop_time, hold=0.1):
    """One line start, as a row of the table; runs on a worker. Never raises: a run that fails is
    a row with its error. The FMU is unpacked once per machine and content."""
    import quorlen_fmu
    problems = own_objections(J, load)
    if problems:
        return empty_row(J, load, "invalid", "; ".join(problems))
    run_parameters = dict(parameters, J=J)
    try:
        fmu = quorlen_fmu.MachineFmu(fmu_bytes)
        replaced = replaced_parameters(fmu, run_parameters)
        if replaced:
            return empty_row(J, load, "invalid", "; ".join(replaced))
        results = quorlen_fmu.line_start(fmu, run_parameters, stop_time=stop_time, load=load)
    except Exception as error:  # any failure is this run's alone
        return empty_row(J, load, "failed", f"{type(error).__name__}: {error}")
    return summarise(results, J, load, SUPPLY_FREQUENCY * 2 * math.pi / parameters["P"], hold)


def describe(row):
    if row["status"] == "synchronised":
        return f"synchronised, pull-in {row['pull_in_time']:.4g} s"
    return row["status"] + (f": {row['message']}" if row["message"] else "")


def sweep(client, fmu_path, inertias, loads, stop_time, hold, progress=None):
    """The rows of the table, in grid order (J outer, load inner). `progress(done, total, row)` is
    called as each run ends."""
    from dask.distributed import as_completed
    from quorlen_fmu import line_start_parameters
    client.upload_file(os.path.join(HERE, "quorlen_fmu.py"))
    with open(fmu_path, "rb") as file:
        fmu_bytes = client.scatter(FmuImage(file.read()), broadcast=True)
    parameters = line_start_parameters()
    grid = [(J, load) for J in inertias for load in loads]
    futures = [client.submit(run_one, fmu_bytes, parameters, J, load, stop_time, hold, pure=False)
               for J, load in grid]
    where = {future.key: index for index, future in enumerate(futures)}
    rows = [None] * len(grid)
    for done, future in enumerate(as_completed(futures), 1):
        index = where[future.key]
        if future.status == "error":  # the worker died under the run, or the task could not run
            rows[index] = empty_row(*grid[index], "failed", f"{type(future.exception()).__name__}: "
                                    f"{future.exception()}")
        else:
            rows[index] = future.result()
        if progress:
            progress(done, len(grid), rows[index])
    return rows


def format_value(value):
    if isinstance(value, str):
        return value
    return "" if math.isnan(value) else f"{value:.12g}"


def write_table(rows, path):
    with open(path, "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(COLUMNS)
        for row in rows:
            writer.writerow([format_value(row[name]) for name in COLUMNS])


def print_table(rows, out=sys.stdout):
    header = ["J [kgm^2]", "load [Nm]", "status", "pull-in [s]", "OMEGA end [rad/s]", "MI mean [Nm]", "message"]
    cells = [[f"{row['J']:g}", f"{row['load']:g}", row["status"],
              *("" if math.isnan(row[name]) else f"{row[name]:.4f}" for name in ("pull_in_time", "final_OMEGA",
                                                                                 "mean_MI")),
              row["message"]] for row in rows]
    widths = [max(len(line[column]) for line in [header] + cells) for column in range(len(header) - 1)]
    for line in [header] + cells:
        print("  ".join(cell.ljust(width) for cell, width in zip(line, widths)) + "  " + line[-1], file=out)


def write_plot(rows, loads, stop_time, hold, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(8, 5))
    for load in loads:
        mine = [row for row in rows if row["load"] == load or (math.isnan(load) and math.isnan(row["load"]))]
        good = [row for row in mine if row["status"] == "synchronised"]
        line, = axes.plot([row["J"] for row in good], [row["pull_in_time"] for row in good], marker="o",
                          label=f"load {load:g} Nm")
        late = [row["J"] for row in mine if row["status"] == "not synchronised"]
        axes.plot(late, [stop_time] * len(late), linestyle="none", marker="^", markerfacecolor="none",
                  markersize=10, color=line.get_color())
    late = sum(row["status"] == "not synchronised" for row in rows)
    if late:
        axes.plot([], [], linestyle="none", marker="^", markerfacecolor="none", color="gray",
                  label=f"no pull-in held {hold:g} s by {stop_time:g} s ({late})")
    bad = [row for row in rows if row["status"] in ("failed", "invalid")]
    if bad:
        axes.plot([row["J"] for row in bad], [0.0] * len(bad), linestyle="none", marker="x", color="red",
                  markersize=10, label=f"failed or invalid ({len(bad)}, see the table)")
    axes.set_ylim(-0.05 * stop_time, 1.1 * stop_time)
    axes.set_xlabel("J [kgm^2]")
    axes.set_ylabel("pull-in time [s]")
    axes.set_title("Line start through quorlen_pmsm.fmu: pull-in over inertia and load")
    axes.legend(fontsize="small")
    figure.savefig(path, dpi=100)


def numbers(text):
    try:
        return [float(x) for x in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a list of numbers a,b,...") from None


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fmu", default=os.path.join(ROOT, "build", "fmu", "quorlen_pmsm.fmu"),
                        help="the FMU to run (default: the build's, %(default)s)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster (default %(default)s)")
    parser.add_argument("--inertias", type=numbers, default=[0.005, 0.01, 0.02, 0.04],
                        help="the values of J [kgm^2], a,b,... (default 0.005,0.01,0.02,0.04)")
    parser.add_argument("--loads", type=numbers, default=[0.0, 0.5, 1.0],
                        help="the load torques [Nm] against the rotor's motion, a,b,... (default 0,0.5,1)")
    parser.add_argument("--stop-time", type=float, default=1.0,
                        help="how long each line start runs [s] (default %(default)s)")
    parser.add_argument("--hold", type=float, default=0.1,
                        help="how long the speed must have stayed synchronous before --stop-time for a pull-in "
                             "to count [s] (default %(default)s, 5 periods of the supply)")
    parser.add_argument("--out", default="sweep",
                        help="the results' files without their endings: OUT.csv and OUT.png (default %(default)s)")
    args = parser.parse_args()
    if not os.path.isfile(args.fmu):
        parser.error(f"no FMU at {args.fmu}: build it (cmake --build --preset default) or give its path with --fmu")
    if not args.stop_time > 0:
        parser.error(f"--stop-time {args.stop_time:g}: it must be positive")
    if not 0 <= args.hold < args.stop_time:
        parser.error(f"--hold {args.hold:g}: it must lie from 0 up to --stop-time ({args.stop_time:g} s)")
    if args.workers < 1:
        parser.error(f"--workers {args.workers}: at least one is needed")
    return args


def main():
    args = parse_arguments()
    from dask.distributed import Client, LocalCluster
    sys.path.insert(0, HERE)
    started = time.monotonic()

    def progress(done, total, row):
        print(f"[{done:{len(str(total))}}/{total}] {time.monotonic() - started:6.1f} s  J = {row['J']:g}, "
              f"load = {row['load']:g} Nm: {describe(row)}", file=sys.stderr, flush=True)

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                     dashboard_address=None))
    with client:
        rows = sweep(client, args.fmu, args.inertias, args.loads, args.stop_time, args.hold, progress)
    write_table(rows, args.out + ".csv")
    write_plot(rows, args.loads, args.stop_time, args.hold, args.out + ".png")
    print_table(rows)
    where = f"the cluster at {args.scheduler}" if args.scheduler else f"{args.workers} local workers"
    unfinished = sum(row["status"] in ("failed", "invalid") for row in rows)
    print(f"{len(rows)} runs on {where}" + (f", {unfinished} failed or invalid" if unfinished else "") +
          f": {args.out}.csv, {args.out}.png")
    return 1 if unfinished else 0


if __name__ == "__main__":
    sys.exit(main())
