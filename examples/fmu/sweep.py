"""A sweep of the line start over the rotor's inertia J and a load torque, run in parallel on Dask:
one FMU, one run per grid point, spread over the cluster's workers.

    /usr/bin/python3 examples/fmu/sweep.py                            # a local cluster of 2 worker processes
    /usr/bin/python3 examples/fmu/sweep.py --workers 8
    /usr/bin/python3 examples/fmu/sweep.py --scheduler tcp://host:8786 # a running cluster

The FMU travels to the workers as bytes and this folder's importer (quorlen_fmu.py) as an uploaded
file, so the workers of a real cluster need only Python with numpy. Writes OUT.csv, one row per
run (J, load, whether and when the rotor pulled into synchronism, its final speed, the mean
currents and torque over the last 0.1 s), and OUT.png, the pull-in time over J for each load.
Here it needs numpy, matplotlib and Dask: Debian's /usr/bin/python3 with python3-numpy,
python3-matplotlib, python3-dask and python3-distributed (scripts/install-deps test).
"""
import argparse
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
COLUMNS = ["J", "load", "synchronised", "pull_in_time", "final_OMEGA", "mean_I1D", "mean_I1Q", "mean_MI"]
# Synchronised: the speed stays within this share of the synchronous speed from the pull-in on.
SYNCHRONISM = 1e-3


def summarise(results, J, load, synchronous):
    t, omega = results["time"], results["OMEGA"]
    off = np.nonzero(np.abs(omega - synchronous) > SYNCHRONISM * synchronous)[0]
    pull_in = 0.0 if len(off) == 0 else t[off[-1] + 1] if off[-1] + 1 < len(t) else math.nan
    last = t >= t[-1] - 0.1
    return [J, load, float(not math.isnan(pull_in)), pull_in, omega[-1],
            np.mean(results["I1D"][last]), np.mean(results["I1Q"][last]), np.mean(results["MI"][last])]


def run_one(fmu_bytes, parameters, J, load, stop_time):
    """One line start; runs on a worker. The FMU is unpacked once per machine and content."""
    import quorlen_fmu
    fmu = quorlen_fmu.MachineFmu(fmu_bytes)
    results = quorlen_fmu.line_start(fmu, dict(parameters, J=J), stop_time=stop_time, load=load)
    return summarise(results, J, load, 2 * math.pi * 50 / parameters["P"])


def sweep(client, fmu_path, inertias, loads, stop_time):
    """The rows of the table, in grid order (J outer, load inner)."""
    from quorlen_fmu import line_start_parameters
    client.upload_file(os.path.join(HERE, "quorlen_fmu.py"))
    with open(fmu_path, "rb") as file:
        fmu_bytes = client.scatter(file.read(), broadcast=True)
    parameters = line_start_parameters()
    futures = [client.submit(run_one, fmu_bytes, parameters, J, load, stop_time, pure=False)
               for J in inertias for load in loads]
    return client.gather(futures)


def write_table(rows, path):
    np.savetxt(path, np.array(rows), delimiter=",", fmt="%.12g", header=",".join(COLUMNS), comments="")


def write_plot(rows, loads, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    table = np.array(rows)
    figure, axes = plt.subplots(figsize=(7, 4.5))
    for load in loads:
        mine = table[table[:, 1] == load]
        axes.plot(mine[:, 0], mine[:, 3], marker="o", label=f"load {load:g} Nm")
    axes.set_xlabel("J [kgm^2]")
    axes.set_ylabel("pull-in time [s] (none: no synchronism)")
    axes.set_title("Line start through quorlen_pmsm.fmu: pull-in over inertia and load")
    axes.legend()
    figure.savefig(path, dpi=100)


def numbers(text):
    return [float(x) for x in text.split(",")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fmu", default=os.path.join(ROOT, "build", "fmu", "quorlen_pmsm.fmu"),
                        help="the FMU (default: the default preset's build/fmu/quorlen_pmsm.fmu)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--inertias", type=numbers, default=[0.005, 0.01, 0.02, 0.04], help="J values, a,b,...")
    parser.add_argument("--loads", type=numbers, default=[0.0, 0.5, 1.0], help="load torques [Nm], a,b,...")
    parser.add_argument("--stop-time", type=float, default=1.0, help="simulated seconds of each run (default 1)")
    parser.add_argument("--out", default="sweep", help="the name of the table and the plot, without .csv and .png "
                        "(default: sweep)")
    args = parser.parse_args()
    if not os.path.isfile(args.fmu):  # before a cluster starts
        parser.error(f"no FMU at {args.fmu}: build it (scripts/run) or name it with --fmu")

    from dask.distributed import Client, LocalCluster
    sys.path.insert(0, HERE)
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                     dashboard_address=None))
    with client:
        rows = sweep(client, args.fmu, args.inertias, args.loads, args.stop_time)
    write_table(rows, args.out + ".csv")
    write_plot(rows, args.loads, args.out + ".png")
    where = f"the cluster at {args.scheduler}" if args.scheduler else f"{args.workers} local workers"
    print(f"{len(rows)} runs on {where}: {args.out}.csv, {args.out}.png")


if __name__ == "__main__":
    main()
