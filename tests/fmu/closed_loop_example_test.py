"""examples/fmu/closed_loop.py, field-oriented control through the FMU at 10 kHz, against what its
control law implies:

- the speed step: the I-P speed loop placed at zeta, wn gives the overshoot
  exp(-pi zeta / sqrt(1 - zeta^2)) and the 2 % settling time of the second-order step response
  1 - exp(-zeta wn t) / sqrt(1 - zeta^2) sin(wn sqrt(1 - zeta^2) t + acos zeta), within what the
  current loop's small lag (2 T = 0.3 ms against 1 / wn = 5 ms) moves them;
- integral action: under a constant load torque the speed error goes to 0 (a proportional loop
  would keep load / (kt Kp));
- the stop: while the position command lies beyond PHIU the rotor stays at PHIU, at rest, pressed
  with the torque of the current limit, 1.5 P (KE / P) Imax; commanded back, it leaves the stop and
  comes to the command without overshoot;
- the current loop alone, the rotor at rest against its stop: the FMU's q current follows the
  discrete loop of the PI (its gains, one period's delay, the held voltage) on the machine's q axis
  with its damper at rest, solved exactly (the matrix exponential of its two windings); the step's
  overshoot is the technical optimum's 4.3 %;
- the script writes its plot and table and prints the real-time factor.

    closed_loop_example_test.py --fmu quorlen_pmsm.fmu --examples DIR --work DIR [--skip-because TEXT]
Exit status 0 passed, 1 failed, 77 skipped.
"""
import math
import os
import subprocess
import sys

from example_test import Failure, arguments, check


def expected_step(zeta, omega_n):
    """(overshoot, 2 % settling time) of the second-order step response, from its closed form."""
    import numpy as np
    root = math.sqrt(1 - zeta ** 2)
    t = np.arange(0, 10 / (zeta * omega_n), 1e-7)
    y = 1 - np.exp(-zeta * omega_n * t) / root * np.sin(omega_n * root * t + math.acos(zeta))
    return math.exp(-math.pi * zeta / root), t[np.nonzero(np.abs(y - 1) > 0.02)[0][-1] + 1]


def check_speed_step(record, scenario, gains):
    import numpy as np
    t, omega = record["time"], record["OMEGA"]
    window = (t >= scenario.speed_step_time) & (t < scenario.load_on)
    share = omega[window] / scenario.speed_step
    overshoot = share.max() - 1
    settling = t[window][np.nonzero(np.abs(share - 1) > 0.02)[0][-1] + 1] - scenario.speed_step_time
    designed_overshoot, designed_settling = expected_step(gains.zeta, gains.omega_n)
    check(abs(overshoot - designed_overshoot) < 0.01,
          f"the speed step overshoots by {overshoot:.4f}, designed {designed_overshoot:.4f}")
    check(abs(settling - designed_settling) < 0.1 * designed_settling,
          f"the speed step settles in {settling:.5f} s, designed {designed_settling:.5f} s")
    return overshoot, settling


def check_integral_action(record, scenario, gains):
    import numpy as np
    t, error = record["time"], record["omega_ref"] - record["OMEGA"]
    loaded = (t >= scenario.load_on) & (t < scenario.load_off)
    proportional_error = scenario.load / (gains.kt * gains.speed_gain)
    check(np.abs(error[loaded]).max() > 0.05 * proportional_error, "the load did not disturb the speed")
    check(abs(error[loaded][-1]) < 1e-3 * proportional_error,
          f"the speed error at the end of the load is {error[loaded][-1]:.3g} rad/s (a proportional loop: "
          f"{proportional_error:.3g})")


def check_stop(record, scenario, closed_loop, parameters):
    import numpy as np
    t, phi = record["time"], record["PHI"]
    arrived = t[np.nonzero(phi >= closed_loop.PHIU - 1e-9)[0][0]]
    pressed = (t >= arrived + 0.02) & (t < scenario.back_time)
    check(arrived < scenario.back_time - 0.04 and scenario.position_beyond > closed_loop.PHIU,
          f"the rotor reaches the stop at {arrived} s only")
    torque = 1.5 * parameters["P"] * (parameters["KE"] / parameters["P"]) * closed_loop.CURRENT_LIMIT
    check(np.abs(phi[pressed] - closed_loop.PHIU).max() < 1e-9 and np.abs(record["OMEGA"][pressed]).max() < 1e-6,
          f"the stop does not hold: PHI - PHIU up to {np.abs(phi[pressed] - closed_loop.PHIU).max():.3g}")
    check(np.abs(record["I1Q"][pressed][-100:] - closed_loop.CURRENT_LIMIT).max() < 1e-3 * closed_loop.CURRENT_LIMIT
          and np.abs(record["MI"][pressed][-100:] - torque).max() < 5e-3 * torque,
          f"against the stop iq {record['I1Q'][pressed][-1]:.6g} A, MI {record['MI'][pressed][-1]:.6g} Nm, "
          f"where the current limit allows {closed_loop.CURRENT_LIMIT} A, {torque:.6g} Nm")
    back = t >= scenario.back_time
    check(phi[-1] < closed_loop.PHIU - 1 and abs(phi[-1] - scenario.position_back) < 2e-3
          and phi[back].min() > scenario.position_back - 2e-3,
          f"back from the stop: PHI {phi[-1]:.6g} rad at the end, least {phi[back].min():.6g}, "
          f"command {scenario.position_back}")


def locked_q_axis(parameters, gains, scenario, period, steps):
    """The q current of the discrete current loop on the q axis at rest: the stator and the damper,
    L1 i1 + LM i2 and LM i1 + L2 i2 linked, R1 and R2, advanced over each period exactly
    (x' = A x + B v with v held: x += (e^(A h) - 1) (x + A^-1 B v)); the PI's voltage computed at
    a sample acts over the period after the next sample."""
    import numpy as np
    p = parameters
    inductances = np.array([[p["L1Q"], p["LM12Q"]], [p["LM12Q"], p["L2Q"]]])
    A = -np.linalg.solve(inductances, np.diag([p["R1"], p["R2Q"]]))
    B = np.linalg.solve(inductances, np.array([1.0, 0.0]))
    eigenvalues, vectors = np.linalg.eig(A)
    transition = (vectors @ np.diag(np.exp(eigenvalues * period)) @ np.linalg.inv(vectors)).real
    offset = np.linalg.solve(A, B)
    x, integral, pending, currents = np.zeros(2), 0.0, 0.0, []
    for k in range(steps + 1):
        currents.append(x[0])
        error = (scenario.step if k * period >= scenario.step_time - 1e-12 else 0.0) - x[0]
        voltage = gains.q_gain * error + integral
        integral += gains.q_integral * period * error
        x = transition @ (x + offset * pending) - offset * pending
        pending = voltage
    return np.array(currents)


def check_current_loop(fmu, closed_loop, parameters, gains):
    import numpy as np
    scenario = closed_loop.CurrentStep()
    record, _ = closed_loop.run(fmu, scenario, gains, parameters)
    steps = len(record["time"]) - 1
    model = locked_q_axis(parameters, gains, scenario, closed_loop.PERIOD, steps)
    deviation = np.abs(record["I1Q"] - model).max()
    check(deviation < 1e-4 * scenario.step and np.abs(record["OMEGA"]).max() < 1e-9,
          f"the q current differs from the discrete loop's by {deviation:.3g} A")
    overshoot = record["I1Q"].max() / scenario.step - 1
    check(abs(overshoot - 0.043) < 0.01, f"the current step overshoots by {overshoot:.4f}, the technical optimum's "
          "is 0.043")
    return overshoot, deviation


def check_script(folder, fmu, work):
    out = os.path.join(work, "closed_loop")
    run = subprocess.run([sys.executable, os.path.join(folder, "closed_loop.py"), "--fmu", fmu, "--out", out],
                         capture_output=True, text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    check(run.returncode == 0 and "real-time factor" in run.stdout and os.path.getsize(out + ".png") > 0
          and os.path.getsize(out + ".csv") > 0, f"closed_loop.py exited with {run.returncode}:\n{run.stdout}"
          f"\n{run.stderr}")
    return [line for line in run.stdout.splitlines() if "real-time factor" in line][0]


def main():
    args = arguments()
    folder = args.folder
    import closed_loop
    import quorlen_fmu

    scenario, parameters = closed_loop.Scenario(), closed_loop.machine_parameters()
    gains = closed_loop.design(parameters)
    fmu = quorlen_fmu.MachineFmu(args.fmu)
    record, _ = closed_loop.run(fmu, scenario, gains, parameters)
    try:
        current_overshoot, deviation = check_current_loop(fmu, closed_loop, parameters, gains)
        overshoot, settling = check_speed_step(record, scenario, gains)
        check_integral_action(record, scenario, gains)
        check_stop(record, scenario, closed_loop, parameters)
        # A faster speed loop, whose held voltages at the stop once left the restart's consistent
        # values unfound 20 ms after the rotor reached it.
        check_stop(closed_loop.run(fmu, scenario, closed_loop.design(parameters, 0.7, 300.0), parameters)[0],
                   scenario, closed_loop, parameters)
        speed = check_script(folder, args.fmu, args.work)
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    print(f"current step: overshoot {current_overshoot:.4f}, {deviation:.2g} A from the discrete loop; "
          f"speed step: overshoot {overshoot:.4f}, settling {settling:.5f} s as designed; no error under load; "
          f"the stop held; {speed}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
