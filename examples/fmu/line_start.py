"""The line start of examples/line_start.toml through the FMU: three 50 Hz sine voltages of 100 V,
sampled every 1e-4 s and passed with the slope to the next sample (the FMU interpolates its inputs),
switched onto the machine at rest. With --held each sample holds over its communication step.

    python3 examples/fmu/line_start.py [--fmu build/fmu/quorlen_pmsm.fmu] [--out line_start_fmu] [--held]

Writes OUT.csv (time, speed, torque, currents) and OUT.png, and prints the final speed against
the synchronous speed 2 pi 50 / P.
"""
import argparse
import math
import os

import numpy as np

from quorlen_fmu import MachineFmu, line_start, line_start_parameters

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fmu", default=os.path.join(ROOT, "build", "fmu", "quorlen_pmsm.fmu"))
    parser.add_argument("--out", default="line_start_fmu")
    parser.add_argument("--stop-time", type=float, default=1.0)
    parser.add_argument("--held", action="store_true", help="hold each sample over its step (no slopes)")
    args = parser.parse_args()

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
