"""examples/fmu/closed_loop.py against what its control law implies: while the position loop asks
for more than the speed limit the rotor travels at that limit; at the end stop the stop holds it
(no motion) while the speed loop, saturated, asks for the current limit and the current loops
deliver it on the q axis with none on the d axis; back from the stop the position settles on its
target without overshoot, its error falling to zero (an integral speed loop and no load: no
steady-state error); the inverter's voltage never leaves the DC link's bound. The script writes its
table and plot and prints the real-time factor.

    closed_loop_example_test.py --fmu quorlen_pmsm.fmu --examples DIR --work DIR [--skip-because TEXT]
Exit status 0 passed, 1 failed, 77 skipped.
"""
import math
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import example_test_args  # noqa: E402


def problems(loop, log, np):
    t, phi, omega = log["time"], log["PHI"], log["OMEGA"]
    (_, beyond), (back, target) = loop.TARGETS
    found = []
    travel = (t > 0.15) & (t < 0.3)  # 25 (40 - phi) > 100 rad/s while phi < 36 rad
    if np.max(np.abs(omega[travel] - loop.SPEED_LIMIT)) > 5e-3 * loop.SPEED_LIMIT:
        found.append(f"the travel is not at the speed limit: {np.min(omega[travel])} to {np.max(omega[travel])}")
    at_stop = phi >= loop.STOP - 1e-9
    if not at_stop.any():
        return found + ["the rotor never reached the stop"]
    hit = t[np.argmax(at_stop)]
    held = (t > hit + 0.02) & (t < back)
    if np.max(np.abs(phi[held] - loop.STOP)) > 1e-9 or np.max(np.abs(omega[held])) > 1e-9:
        found.append(f"the stop does not hold: phi {np.max(phi[held])}, omega {np.max(np.abs(omega[held]))}")
    pressing = (t > back - 0.02) & (t < back)
    if np.max(np.abs(log["I1Q"][pressing] - loop.CURRENT_LIMIT)) > 1e-2 * loop.CURRENT_LIMIT:
        found.append(f"at the stop I1Q is {np.min(log['I1Q'][pressing])} to {np.max(log['I1Q'][pressing])} A,"
                     f" not the limit {loop.CURRENT_LIMIT} A")
    if np.max(np.abs(log["I1D"][pressing])) > 1e-2:
        found.append(f"at the stop I1D is {np.max(np.abs(log['I1D'][pressing]))} A")
    after = t >= back
    step = abs(beyond - target) if beyond < loop.STOP else abs(loop.STOP - target)
    settled = t >= back + 0.35
    if np.max(np.abs(phi[settled] - target)) > 1e-2 * step:
        found.append(f"0.35 s after the step the position is {np.max(np.abs(phi[settled] - target))} rad off")
    if np.min(phi[after]) < target - 1e-3 * step:
        found.append(f"the position overshoots to {np.min(phi[after])} rad")
    if abs(phi[-1] - target) > 1e-3 * step:
        found.append(f"the position ends {phi[-1] - target} rad off its target")
    bound = loop.DC_LINK / math.sqrt(3)
    if np.max(np.hypot(log["VD"], log["VQ"])) > bound * (1 + 1e-12):
        found.append(f"the voltage reaches {np.max(np.hypot(log['VD'], log['VQ']))} V beyond {bound} V")
    return found


def main():
    args, folder = example_test_args.parse()
    import numpy as np
    import closed_loop
    import quorlen_fmu

    log, _ = closed_loop.run(quorlen_fmu.MachineFmu(args.fmu))
    found = problems(closed_loop, log, np)
    out = os.path.join(args.work, "closed_loop")
    run = subprocess.run([sys.executable, os.path.join(folder, "closed_loop.py"), "--fmu", args.fmu, "--out", out],
                         capture_output=True, text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    if run.returncode != 0 or "real-time factor" not in run.stdout or "position error" not in run.stdout:
        found.append(f"closed_loop.py exited with {run.returncode}:\n{run.stdout}\n{run.stderr}")
    elif not (os.path.getsize(out + ".png") > 0 and os.path.getsize(out + ".csv") > 0):
        found.append("no table or plot")
    for problem in found:
        print("FAILED: " + problem)
    if not found:
        print(run.stdout.strip())
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
