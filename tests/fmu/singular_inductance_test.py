"""A machine whose stator and damper share all their flux (L1D = L2D = LM12D, the plug-in's defaults:
the inductance matrix of each axis is singular, and the flux equations fix only the sum of the
currents) and a slightly leaky one, under a staircase supply (a sine plus a step, held every 1e-4 s)
and a plain step, through quorlen-sim (a pwl) and through the FMU (a held input per doStep), against
the closed form.

Phase A is driven against the grounded star point, B and C are grounded: with the rotor at angle 0 the
d axis sees V1D = 2/3 VA and the q axis nothing, so there is no torque and the rotor stays at rest.
With L1D = L2D = L and R1 = R2D = R, the sum s = PSI1D + PSI2D - 2 KE/P and the difference
d = PSI1D - PSI2D are first-order lags of the held V1D: s' = V1D - R s / (L + M), d' = V1D - R d / (L - M),
and I1D, I2D = (s / (L + M) +- d / (L - M)) / 2. Without leakage d / (L - M) is V1D / R at once.

    singular_inductance_test.py --fmu quorlen_pmsm.fmu --simulator quorlen-sim --examples DIR --work DIR
Exit status 0 passed, 1 failed, 77 skipped.
"""
import math
import os
import subprocess
import sys

from example_test import arguments, check

STEP = 1e-4          # the supply's hold, and the FMU's communication step
STOP = 0.02
L, R, FLUX = 0.5, 1.0, 1.0  # the defaults: L1D = L2D, R1 = R2D, KE / P


def staircase(k):
    return 10.0 * math.sin(2 * math.pi * 50 * k * STEP) + (10.0 if k >= 50 else 0.0)


def step(k):
    return 10.0 if k >= 50 else 0.0


# (name, supply held over [k STEP, (k + 1) STEP), LM12D = LM12Q, rel_tol, largest error in A).
# The leaky machine's currents are its flux difference over L - M = 1e-3: an error in the fluxes
# within rel_tol (of 1 Vs) is a thousand times that in the currents, hence its tighter tolerance.
CASES = [
    ("staircase_without_leakage", staircase, 0.5, 1e-6, 1e-5),
    ("step_without_leakage", step, 0.5, 1e-6, 1e-5),
    ("staircase_leaky", staircase, 0.499, 1e-9, 2e-4),
    ("step_leaky", step, 0.499, 1e-9, 2e-4),
]


def exact_currents(supply, mutual, t, after_step):
    """I1D and I2D at t; at a step time, before the step unless after_step."""
    s = d = 0.0
    last = int(math.floor(t / STEP + 1e-9))
    if not after_step and last > 0 and abs(t - last * STEP) < 1e-12:
        last -= 1
    for k in range(last + 1):
        v = 2.0 / 3.0 * supply(k)
        tau = min(STEP, t - k * STEP)
        s = v * (L + mutual) / R + (s - v * (L + mutual) / R) * math.exp(-R * tau / (L + mutual))
        if mutual < L:
            d = v * (L - mutual) / R + (d - v * (L - mutual) / R) * math.exp(-R * tau / (L - mutual))
    difference = d / (L - mutual) if mutual < L else 2.0 / 3.0 * supply(last) / R
    return (s / (L + mutual) + difference) / 2, (s / (L + mutual) - difference) / 2


def scenario(supply, mutual, rel_tol, csv):
    points = []
    for k in range(int(round(STOP / STEP)) + 1):
        t = round(k * STEP, 12)
        if k > 0:
            points.append(f"[{t!r}, {supply(k - 1)!r}]")
        points.append(f"[{t!r}, {supply(k)!r}]")
    return f"""[simulation]
stop_time = {STOP}
max_step = {STEP}
output_step = {STEP}
rel_tol = {rel_tol}
abs_tol = {rel_tol * 1e-2}
[output]
csv = "{csv}"
signals = ["M1.I1D", "M1.I2D", "M1.OMEGA"]
[[model]]
name = "M1"
parameters = {{ LM12D = {mutual}, LM12Q = {mutual} }}
nodes = {{ A11 = "a", B11 = "0", C11 = "0", A12 = "0", B12 = "0", C12 = "0", GND = "0" }}
[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = {{ pwl = [{", ".join(points)}] }}
"""


def through_simulator(simulator, work, name, supply, mutual, rel_tol):
    """(t, after the step, I1D, I2D) at every row."""
    toml = os.path.join(work, name + ".toml")
    with open(toml, "w") as file:
        file.write(scenario(supply, mutual, rel_tol, name + ".csv"))
    run = subprocess.run([os.path.abspath(simulator), toml, "--quiet"], cwd=work, capture_output=True, text=True)
    check(run.returncode == 0, f"{name}: quorlen-sim exit status {run.returncode}: {run.stderr}")
    rows, seen = [], set()
    with open(os.path.join(work, name + ".csv")) as file:
        next(file)
        for line in file:
            t, i1d, i2d, omega = (float(x) for x in line.split(","))
            check(omega == 0.0, f"{name}: the rotor turns at t = {t}: {omega} rad/s")
            rows.append((t, t in seen, i1d, i2d))
            seen.add(t)
    return rows


def through_fmu(fmu_file, name, supply, mutual, rel_tol):
    from quorlen_fmu import MachineFmu
    rows = []
    with MachineFmu(fmu_file).instance(name) as machine:
        machine.set(LM12D=mutual, LM12Q=mutual, VA=supply(0), VB=0.0, VC=0.0)
        machine.initialize(tolerance=rel_tol)
        for k in range(int(round(STOP / STEP))):
            machine.step(k * STEP, STEP)
            machine.set(VA=supply(k + 1))
            i1d, i2d = machine.get("I1D", "I2D")
            rows.append(((k + 1) * STEP, False, i1d, i2d))
    return rows


def largest_error(rows, supply, mutual):
    worst = (0.0, 0.0)
    for t, after, i1d, i2d in rows:
        e1, e2 = exact_currents(supply, mutual, t, after)
        worst = max(worst, (max(abs(i1d - e1), abs(i2d - e2)), t))
    return worst


def main():
    args = arguments("--simulator")
    failures = []
    for name, supply, mutual, rel_tol, most in CASES:
        for host, rows in (("quorlen-sim", lambda: through_simulator(args.simulator, args.work, name, supply,
                                                                        mutual, rel_tol)),
                           ("FMU", lambda: through_fmu(args.fmu, name, supply, mutual, rel_tol))):
            try:
                error, at = largest_error(rows(), supply, mutual)
                check(error <= most, f"{name} through the {host}: I1D, I2D {error:.3g} A off at t = {at:.6g} s")
                print(f"{name} through the {host}: largest error {error:.3g} A at t = {at:.6g} s")
            except Exception as failure:  # every case reports, the first failure does not hide the rest
                failures.append(f"{name} through the {host}: {failure}")
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
