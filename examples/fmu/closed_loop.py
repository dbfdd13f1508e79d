"""Field-oriented control of the machine through the FMU, at 10 kHz: a position loop that drives
the rotor into its upper end stop (PHIU) and back, a speed loop inside it and d-q current loops
inside that, with an averaged inverter whose voltage is bounded by its DC link. The controller
samples the currents, the speed and the angle at every communication point and holds the phase
voltages over the next period, as a drive does.

    python3 examples/fmu/closed_loop.py [--fmu FMU] [--out closed_loop] [--stop-time 0.9]

Prints the tracking error and the real-time factor; writes OUT.csv and OUT.png (position, speed,
currents, voltages).
"""
import argparse
import math
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")

PERIOD = 1e-4             # the control period [s]: 10 kHz
STOP = 30.0               # PHIU [rad]
DC_LINK = 300.0           # [V]; the averaged inverter reaches |v_dq| <= DC_LINK / sqrt(3)
CURRENT_LIMIT = 10.0      # [A], |i_q*|
SPEED_LIMIT = 100.0       # [rad/s], |omega*|
# The targets of the position loop: beyond the stop, then back.
TARGETS = ((0.0, 40.0), (0.4, 10.0))
# The loops' gains, from the machine's own numbers (line_start parameters: L = 0.05 H, the
# transient inductance with the damper 0.0095 H, R = 0.5 Ohm, P = 2, J = 0.005 kgm^2, and the
# torque per q-axis ampere that the machine shows, MI / I1Q = 0.866 Nm/A): current loops of about
# 2000 rad/s, a speed loop of 100 rad/s (Kp = J 100 / 0.866), a position loop of 25 1/s.
CURRENT_KP, CURRENT_KI = 20.0, 2000.0
SPEED_KP, SPEED_KI = 0.58, 14.5
POSITION_KP = 25.0


def machine_parameters():
    from quorlen_fmu import line_start_parameters
    return dict(line_start_parameters(), PHIU=STOP, PHIL=-1e3)


class PI:
    """A PI controller with its output clamped and the integral held where the output is (anti-windup)."""

    def __init__(self, kp, ki, limit):
        self.kp, self.ki, self.limit, self.integral = kp, ki, limit, 0.0

    def __call__(self, error, limit=None):
        limit = self.limit if limit is None else limit
        wanted = self.kp * error + self.integral
        out = max(-limit, min(limit, wanted))
        if out == wanted or (error > 0) != (wanted > 0):
            self.integral += self.ki * error * PERIOD
        return out


class FieldOrientedControl:
    def __init__(self, parameters):
        self.P, self.L, self.psi = parameters["P"], parameters["L1D"], parameters["KE"]
        self.speed = PI(SPEED_KP, SPEED_KI, CURRENT_LIMIT)
        self.d = PI(CURRENT_KP, CURRENT_KI, DC_LINK / math.sqrt(3))
        self.q = PI(CURRENT_KP, CURRENT_KI, DC_LINK / math.sqrt(3))

    def __call__(self, target, phi, omega, id_, iq):
        """The phase voltages for the next period, and the references and d-q voltages."""
        omega_ref = max(-SPEED_LIMIT, min(SPEED_LIMIT, POSITION_KP * (target - phi)))
        iq_ref = self.speed(omega_ref - omega)
        we = self.P * omega
        vmax = DC_LINK / math.sqrt(3)
        vd = self.d(0.0 - id_) - we * self.L * iq
        vq = self.q(iq_ref - iq) + we * (self.L * id_ + self.psi)
        scale = min(1.0, vmax / max(math.hypot(vd, vq), 1e-30))  # the DC link bounds the vector
        vd, vq = vd * scale, vq * scale
        theta = self.P * (phi + omega * PERIOD / 2)  # the angle in the middle of the period
        c, s = math.cos(theta), math.sin(theta)
        valpha, vbeta = vd * c - vq * s, vd * s + vq * c
        phases = (valpha, -valpha / 2 + math.sqrt(3) / 2 * vbeta, -valpha / 2 - math.sqrt(3) / 2 * vbeta)
        return phases, (omega_ref, iq_ref, vd, vq)


def target_at(t):
    return [value for start, value in TARGETS if t >= start][-1]


def run(fmu, stop_time=0.9):
    """The closed loop; a dict of numpy arrays per control period, and the wall-clock seconds."""
    parameters = machine_parameters()
    control = FieldOrientedControl(parameters)
    names = ("time", "target", "PHI", "OMEGA", "I1D", "I1Q", "MI", "omega_ref", "iq_ref", "VD", "VQ", "VA")
    steps = int(round(stop_time / PERIOD))
    log = {name: np.empty(steps) for name in names}
    started = time.perf_counter()
    with fmu.instance("drive") as machine:
        machine.set(**parameters)
        machine.initialize()
        t = 0.0
        for k in range(steps):
            phi, omega, id_, iq, mi = machine.get("PHI", "OMEGA", "I1D", "I1Q", "MI")
            target = target_at(t)
            (va, vb, vc), (omega_ref, iq_ref, vd, vq) = control(target, phi, omega, id_, iq)
            machine.set(VA=va, VB=vb, VC=vc)
            for name, value in zip(names, (t, target, phi, omega, id_, iq, mi, omega_ref, iq_ref, vd, vq, va)):
                log[name][k] = value
            machine.step(t, PERIOD)
            t = (k + 1) * PERIOD
    return log, time.perf_counter() - started


def plot(log, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    t = log["time"]
    figure, axes = plt.subplots(4, 1, figsize=(8, 9), sharex=True)
    axes[0].plot(t, log["target"], "--", label="target")
    axes[0].plot(t, log["PHI"], label="PHI")
    axes[0].axhline(STOP, color="grey", linewidth=0.8, label="end stop PHIU")
    axes[0].set_ylabel("position [rad]")
    axes[1].plot(t, log["omega_ref"], "--", label="omega*")
    axes[1].plot(t, log["OMEGA"], label="OMEGA")
    axes[1].set_ylabel("speed [rad/s]")
    axes[2].plot(t, log["iq_ref"], "--", label="i_q*")
    axes[2].plot(t, log["I1Q"], label="I1Q")
    axes[2].plot(t, log["I1D"], label="I1D")
    axes[2].set_ylabel("current [A]")
    axes[3].plot(t, log["VD"], label="v_d")
    axes[3].plot(t, log["VQ"], label="v_q")
    axes[3].plot(t, log["VA"], linewidth=0.5, label="VA")
    axes[3].set_ylabel("voltage [V]")
    axes[3].set_xlabel("t [s]")
    for a in axes:
        a.legend(loc="upper right", fontsize="small")
    figure.suptitle("Field-oriented control through quorlen_pmsm.fmu at 10 kHz")
    figure.savefig(path, dpi=100)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fmu", default=os.path.join(ROOT, "build", "fmu", "quorlen_pmsm.fmu"))
    parser.add_argument("--stop-time", type=float, default=0.9)
    parser.add_argument("--out", default="closed_loop")
    args = parser.parse_args()
    sys.path.insert(0, HERE)
    import quorlen_fmu
    log, seconds = run(quorlen_fmu.MachineFmu(args.fmu), args.stop_time)
    np.savetxt(args.out + ".csv", np.column_stack(list(log.values())), delimiter=",", fmt="%.12g",
               header=",".join(log), comments="")
    plot(log, args.out + ".png")
    error = log["target"] - log["PHI"]
    last = log["time"] >= log["time"][-1] - 0.05
    print(f"position error at the end {error[-1]:.3g} rad, largest over the last 0.05 s "
          f"{np.max(np.abs(error[last])):.3g} rad (the step back was {abs(TARGETS[1][1] - STOP):g} rad)")
    print(f"{args.stop_time:g} s simulated in {seconds:.3g} s of wall-clock time: real-time factor "
          f"{seconds / args.stop_time:.3g}; {args.out}.csv, {args.out}.png")


if __name__ == "__main__":
    main()
