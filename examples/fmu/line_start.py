"""The line start of examples/line_start.toml through the FMU: three 50 Hz sine voltages of 100 V,
sampled every 1e-4 s and passed with the slope to the next sample (the FMU interpolates its inputs),
switched onto the machine at rest. With --held each sample holds over its communication step.

    /usr/bin/python3 examples/fmu/line_start.py [--fmu build/fmu/quorlen_pmsm.fmu] [--out NAME] [--held]

Writes OUT.csv (time, speed, torque, currents) and OUT.png (OUT: line_start_fmu, with --held
line_start_fmu_held), and prints the final speed against the synchronous speed 2 pi 50 / P. Needs
numpy and matplotlib: Debian's /usr/bin/python3 with python3-numpy and python3-matplotlib
(scripts/install-deps test).
"""
import argparse
import math
import os

import numpy as np

from quorlen_fmu import MachineFmu, line_start, line_start_parameters

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fmu", default=os.path.join(ROOT, "build", "fmu", "quorlen_pmsm.fmu"),
                        help="the FMU (default: the default preset's build/fmu/quorlen_pmsm.fmu)")
    parser.add_argument("--out", help="the name of the table and the plot, without .csv and .png "
                        "(default: line_start_fmu, with --held line_start_fmu_held)")
    parser.add_argument("--stop-time", type=float, default=1.0, help="simulated seconds (default 1)")
    parser.add_argument("--held", action="store_true", help="hold each sample over its step (no slopes)")
    args = parser.parse_args()
    if args.out is None:
        args.out = "line_start_fmu_held" if args.held else "line_start_fmu"
    if not os.path.isfile(args.fmu):
        parser.error(f"no FMU at {args.fmu}: build it (scripts/run) or name it with --fmu")

    parameters = line_start_parameters()
    results = line_start(MachineFmu(args.fmu), parameters, stop_time=args.stop_time, interpolated=not args.held)
    names = list(results)
    np.savetxt(args.out + ".csv", np.column_stack([results[n] for n in names]), delimiter=",", fmt="%.12g",
               header=",".join(names), comments="")
    synchronous = 2 * math.pi * 50 / parameters["P"]
    print(f"OMEGA at {results['time'][-1]:g} s: {results['OMEGA'][-1]:.9g} rad/s, synchronous {synchronous:.9g}")

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, (speed, current) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
    speed.plot(results["time"], results["OMEGA"])
    speed.axhline(synchronous, linestyle=":", color="gray")
    speed.set_ylabel("OMEGA [rad/s]")
    current.plot(results["time"], results["I1A"], linewidth=0.5)
    current.set_ylabel("I1A [A]")
    current.set_xlabel("t [s]")
    figure.suptitle("Line start through quorlen_pmsm.fmu")
    figure.savefig(args.out + ".png", dpi=100)


if __name__ == "__main__":
    main()
