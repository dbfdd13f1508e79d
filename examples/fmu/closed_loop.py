"""Field-oriented control of the machine through the FMU, as a drive runs it: every 100 us (10 kHz)
the controller samples the phase currents, the speed and the position, and sets three phase
voltages that an averaged inverter holds over the next period (a doStep per period).

    python3 examples/fmu/closed_loop.py [--fmu build/fmu/quorlen_pmsm.fmu] [--out closed_loop]
                                        [--zeta 0.6] [--omega-n 200]   # the speed loop's poles

The machine is that of examples/line_start.toml with an end stop at PHIU = 2 rad. What it does:
  0 to 0.15 s     speed control: a step of the speed command to -10 rad/s at 10 ms, a load torque
                  of 2 Nm against the motion from 70 ms to 150 ms
  0.15 to 0.33 s  position control: a command of PHIU + 1 rad, beyond the stop: the rotor runs
                  onto it and is pressed against it with the torque the current limit allows
  0.33 to 0.5 s   position control back to 0 rad

The controllers are designed from the machine's parameters (see Design): current loops by the
technical optimum, the speed loop by pole placement, the position loop by a proportional gain
that gives it a dominant real pole. Prints the speed step's overshoot and settling time against the
design, the errors in the steady states, the stop, and the real-time factor; writes OUT.png
(speed, position, currents and voltages) and OUT.csv.
"""
import argparse
import math
import os
import sys
import time
from dataclasses import dataclass

import numpy as np

from quorlen_fmu import FmuError, MachineFmu, line_start_parameters

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PERIOD = 1e-4  # the control period [s], 10 kHz
DC_LINK = 150.0  # [V]
CURRENT_LIMIT = 10.0  # [A], the amplitude of the stator current vector
SPEED_LIMIT = 40.0  # [rad/s], the position loop's speed command
PHIU, PHIL = 2.0, -5.0  # the end stops [rad]


@dataclass
class Scenario:
    speed_step_time: float = 0.01
    speed_step: float = -10.0  # [rad/s]
    load_on: float = 0.07
    load_off: float = 0.15
    load: float = 2.0  # [Nm], against the motion of the speed step
    position_from: float = 0.15  # position control from here on
    position_beyond: float = PHIU + 1.0  # the command onto the stop [rad]
    back_time: float = 0.33
    position_back: float = 0.0
    stop_time: float = 0.5

    def speed_command(self, t):
        return self.speed_step if t >= self.speed_step_time else 0.0

    def position_command(self, t):
        return self.position_beyond if t < self.back_time else self.position_back

    def load_torque(self, t):
        """The load's torque on the shaft [Nm] (MDRIVE): against the speed step's motion."""
        return -math.copysign(self.load, self.speed_step) if self.load_on <= t < self.load_off else 0.0

    def commands(self, t, phi, omega, gains, speed):
        """(position, speed and q current commands) at t: the cascade of the loops."""
        if t < self.position_from:
            phi_ref, omega_ref = math.nan, self.speed_command(t)
        else:
            phi_ref = self.position_command(t)
            omega_ref = min(SPEED_LIMIT, max(-SPEED_LIMIT, gains.position_gain * (phi_ref - phi)))
        return phi_ref, omega_ref, speed.current(omega_ref, omega)

    def initial(self):
        return {}


@dataclass
class CurrentStep:
    """The current loop alone: the rotor rests against its stop (PHI0 = PHIU) and the q current
    command steps, pressing it on; at rest the machine's q axis is the plant the current PI was
    designed for."""
    step_time: float = 1e-3
    step: float = 2.0  # [A]
    stop_time: float = 0.02

    def commands(self, t, phi, omega, gains, speed):
        return math.nan, math.nan, self.step if t >= self.step_time else 0.0

    def load_torque(self, t):
        return 0.0

    def initial(self):
        return {"PHI0": PHIU}


def machine_parameters():
    return dict(line_start_parameters(), PHIU=PHIU, PHIL=PHIL)


def fast_pole(R1, L1, R2, L2, LM):
    """The stator current's fast pole [1/s] in one axis with the damper winding shorted: the
    larger root of L2 Ls s^2 + (R1 L2 + R2 L1) s + R1 R2, Ls = L1 - LM^2 / L2 the transient
    inductance. The slow root and the damper's zero at R2 / L2 lie far below the current loop's
    bandwidth, where the loop's gain makes them negligible."""
    leakage = L1 - LM ** 2 / L2
    a, b, c = L2 * leakage, R1 * L2 + R2 * L1, R1 * R2
    return (b + math.sqrt(b * b - 4 * a * c)) / (2 * a), leakage


@dataclass
class Design:
    """The controllers' gains from the machine's parameters.

    Current loops (d and q): a PI whose zero cancels the axis' fast pole, its gain by the
    technical optimum against the loop's small delay T = 1.5 PERIOD (one period of computation,
    half a period of the held voltage): Kp = Ls / (2 T). The closed current loop is then close to
    1 / (1 + 2 T s), with an overshoot of 4.3 % to a step.
    Speed loop: an I-P controller (the proportional part on the speed alone, so the command
    enters through the integral and the command's step adds no zero), iq* = Ki int(w* - w) - Kp w,
    on the plant w = kt iq / (J s), kt = 1.5 P (KE / P): the closed loop J s^2 + kt Kp s + kt Ki
    gets the poles of s^2 + 2 zeta wn s + wn^2, Kp = 2 zeta wn J / kt and Ki = wn^2 J / kt; the
    command's step then gives the overshoot exp(-pi zeta / sqrt(1 - zeta^2)), the speed error
    under a constant load torque decays to 0 through the integral.
    Position loop: w* = K (phi* - phi), limited to SPEED_LIMIT, on the closed speed loop: the
    poles of s^3 + 2 zeta wn s^2 + wn^2 s + K wn^2. K = wn / 5 makes the real one dominant
    (-53 1/s against the pair -93 +- 146j for the default zeta and wn), so that the position comes
    in without overshoot. The speed loop's integral takes up any load: no error in position.
    """
    zeta: float
    omega_n: float  # [1/s]
    delay: float  # T [s]
    kt: float  # [Nm/A]
    d_gain: float
    d_integral: float  # Kp / Ti [V/(A s)]
    q_gain: float
    q_integral: float
    speed_gain: float  # [A/(rad/s)]
    speed_integral: float  # [A/rad]
    position_gain: float  # [1/s]


def design(parameters, zeta=0.6, omega_n=200.0):
    p = parameters
    delay = 1.5 * PERIOD
    d_pole, d_leakage = fast_pole(p["R1"], p["L1D"], p["R2D"], p["L2D"], p["LM12D"])
    q_pole, q_leakage = fast_pole(p["R1"], p["L1Q"], p["R2Q"], p["L2Q"], p["LM12Q"])
    kt = 1.5 * p["P"] * (p["KE"] / p["P"])
    J = p["J"]
    return Design(zeta=zeta, omega_n=omega_n, delay=delay, kt=kt,
                  d_gain=d_leakage / (2 * delay), d_integral=d_leakage / (2 * delay) * d_pole,
                  q_gain=q_leakage / (2 * delay), q_integral=q_leakage / (2 * delay) * q_pole,
                  speed_gain=2 * zeta * omega_n * J / kt, speed_integral=omega_n ** 2 * J / kt,
                  position_gain=omega_n / 5)


def clarke_park(a, b, c, theta):
    alpha = (2 * a - b - c) / 3
    beta = (b - c) / math.sqrt(3)
    cos, sin = math.cos(theta), math.sin(theta)
    return alpha * cos + beta * sin, beta * cos - alpha * sin


def inverse_park_clarke(d, q, theta):
    cos, sin = math.cos(theta), math.sin(theta)
    alpha, beta = d * cos - q * sin, d * sin + q * cos
    return alpha, -alpha / 2 + math.sqrt(3) / 2 * beta, -alpha / 2 - math.sqrt(3) / 2 * beta


def averaged_inverter(a, b, c, dc_link):
    """The phase voltages a two-level inverter gives on average over a period for the wanted
    ones: the legs' duty cycles with the min-max common mode (space-vector modulation), bounded to
    0..1, and the phase voltages of the legs against the machine's floating star point. Within the
    hexagon's inscribed circle, |v| <= dc_link / sqrt(3), they are the wanted ones."""
    common = (max(a, b, c) + min(a, b, c)) / 2
    duties = [min(1.0, max(0.0, 0.5 + (v - common) / dc_link)) for v in (a, b, c)]
    legs = [duty * dc_link for duty in duties]
    mean = sum(legs) / 3
    return [leg - mean for leg in legs]


class CurrentController:
    """The d and q current PIs with the cross-coupling fed forward and the voltage vector
    bounded to the inverter's circle; the integrals hold while the bound acts."""

    def __init__(self, gains, parameters):
        self.g, self.p = gains, parameters
        self.integral_d = self.integral_q = 0.0

    def voltages(self, id_ref, iq_ref, id_, iq, omega):
        g, p = self.g, self.p
        electrical = p["P"] * omega
        ed, eq = id_ref - id_, iq_ref - iq
        vd = g.d_gain * ed + self.integral_d - electrical * p["L1Q"] * iq
        vq = g.q_gain * eq + self.integral_q + electrical * (p["L1D"] * id_ + p["KE"] / p["P"])
        limit = DC_LINK / math.sqrt(3)
        size = math.hypot(vd, vq)
        if size > limit:
            vd, vq = vd * limit / size, vq * limit / size
        else:
            self.integral_d += g.d_integral * PERIOD * ed
            self.integral_q += g.q_integral * PERIOD * eq
        return vd, vq


class SpeedController:
    """The I-P speed controller with the current limit; the integral is held inside the bounds
    that keep the current command within the limit (no wind-up against the stop)."""

    def __init__(self, gains):
        self.g, self.integral = gains, 0.0

    def current(self, omega_ref, omega):
        g = self.g
        bound = CURRENT_LIMIT
        self.integral += g.speed_integral * PERIOD * (omega_ref - omega)
        self.integral = min(bound + g.speed_gain * omega, max(-bound + g.speed_gain * omega, self.integral))
        return self.integral - g.speed_gain * omega


SIGNALS = ["time", "omega_ref", "OMEGA", "phi_ref", "PHI", "id_ref", "iq_ref", "I1D", "I1Q", "vd", "vq", "VA",
           "VB", "VC", "MDRIVE", "MI"]


class LoopEnded(Exception):
    """The FMU ended the run; `record` holds the signals up to the last sample."""

    def __init__(self, time, error, record):
        super().__init__(f"the FMU ended the run at t = {time:g} s: {error}")
        self.record = record


def run(fmu, scenario=None, gains=None, parameters=None):
    """The closed loop over the scenario; returns (the signals at every control period as numpy
    arrays in a dict, the wall time of the loop [s]). Raises LoopEnded if the FMU fails."""
    scenario = scenario or Scenario()
    parameters = parameters or machine_parameters()
    gains = gains or design(parameters)
    currents, speed = CurrentController(gains, parameters), SpeedController(gains)
    steps = int(round(scenario.stop_time / PERIOD))
    record = {name: np.empty(steps + 1) for name in SIGNALS}
    applied = [0.0, 0.0, 0.0]  # the inverter's voltages over the coming period
    sensors = ("I1A", "I1B", "I1C", "OMEGA", "PHI", "MI")
    with fmu.instance("drive") as machine:
        machine.set(**dict(parameters, **scenario.initial()))
        machine.initialize()
        started = time.perf_counter()
        for k in range(steps + 1):
            t = k * PERIOD
            ia, ib, ic, omega, phi, torque = machine.get(*sensors)
            theta = parameters["P"] * phi
            id_, iq = clarke_park(ia, ib, ic, theta)
            phi_ref, omega_ref, iq_ref = scenario.commands(t, phi, omega, gains, speed)
            vd, vq = currents.voltages(0.0, iq_ref, id_, iq, omega)
            load = scenario.load_torque(t)
            row = (t, omega_ref, omega, phi_ref, phi, 0.0, iq_ref, id_, iq, vd, vq, *applied, load, torque)
            for name, value in zip(SIGNALS, row):
                record[name][k] = value
            if k == steps:
                break
            # Over this period the voltages computed one period ago; the new ones act over the next,
            # about 1.5 periods after the sample, when the rotor has turned on by as much.
            machine.set(VA=applied[0], VB=applied[1], VC=applied[2], MDRIVE=load)
            try:
                machine.step(t, PERIOD)
            except FmuError as error:
                raise LoopEnded(t, error, {name: values[:k + 1] for name, values in record.items()}) from None
            ahead = theta + 1.5 * PERIOD * parameters["P"] * omega
            applied = averaged_inverter(*inverse_park_clarke(vd, vq, ahead), DC_LINK)
        wall = time.perf_counter() - started
    return record, wall


def step_response(record, scenario):
    """The speed step's overshoot (a share of the step) and its 2 % settling time [s] from the
    step, up to the load's onset."""
    t, omega = record["time"], record["OMEGA"]
    window = (t >= scenario.speed_step_time) & (t < scenario.load_on)
    share = omega[window] / scenario.speed_step
    outside = np.nonzero(np.abs(share - 1) > 0.02)[0]
    settling = t[window][outside[-1] + 1] - scenario.speed_step_time if len(outside) else 0.0
    return share.max() - 1, settling


def second_order_step(zeta, omega_n, t):
    """The step response of wn^2 / (s^2 + 2 zeta wn s + wn^2), zeta < 1."""
    root = math.sqrt(1 - zeta ** 2)
    return 1 - np.exp(-zeta * omega_n * t) / root * np.sin(omega_n * root * t + math.acos(zeta))


def report(record, wall, scenario, gains):
    t = record["time"]
    overshoot, settling = step_response(record, scenario)
    grid = np.arange(0, scenario.load_on - scenario.speed_step_time, 1e-6)
    ideal = second_order_step(gains.zeta, gains.omega_n, grid)
    ideal_settling = grid[np.nonzero(np.abs(ideal - 1) > 0.02)[0][-1] + 1]
    print(f"speed step {scenario.speed_step:g} rad/s: overshoot {100 * overshoot:.2f} % (designed "
          f"{100 * (ideal.max() - 1):.2f} %), settling to 2 % in {1e3 * settling:.2f} ms (designed "
          f"{1e3 * ideal_settling:.2f} ms)")
    before_load = np.argmin(np.abs(t - (scenario.load_on - PERIOD)))
    end_of_load = np.argmin(np.abs(t - (scenario.load_off - PERIOD)))
    print(f"speed error before the load {record['omega_ref'][before_load] - record['OMEGA'][before_load]:.2e} rad/s, "
          f"at the end of the {scenario.load:g} Nm load {record['omega_ref'][end_of_load] - record['OMEGA'][end_of_load]:.2e} "
          "rad/s")
    pressed = np.argmin(np.abs(t - (scenario.back_time - PERIOD)))
    print(f"at the stop: PHI - PHIU = {record['PHI'][pressed] - PHIU:.2e} rad, MI {record['MI'][pressed]:.4f} Nm "
          f"(the current limit allows {gains.kt * CURRENT_LIMIT:.4f} Nm)")
    print(f"position error at {t[-1]:g} s: {record['phi_ref'][-1] - record['PHI'][-1]:.2e} rad")
    print(f"real-time factor {t[-1] / wall:.3g} ({t[-1]:g} s simulated in {wall:.3g} s of wall time, "
          f"{1e6 * wall / (len(t) - 1):.0f} us per control period)")


def write_plot(record, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    t = record["time"]
    figure, (speed, position, current, voltage) = plt.subplots(4, 1, sharex=True, figsize=(9, 10))
    speed.plot(t, record["omega_ref"], color="gray", linestyle="--", label="command")
    speed.plot(t, record["OMEGA"], label="OMEGA")
    speed.set_ylabel("speed [rad/s]")
    position.plot(t, record["phi_ref"], color="gray", linestyle="--", label="command")
    position.plot(t, record["PHI"], label="PHI")
    position.axhline(PHIU, color="red", linestyle=":", label="PHIU (end stop)")
    position.set_ylabel("position [rad]")
    current.plot(t, record["iq_ref"], color="gray", linestyle="--", label="iq command")
    current.plot(t, record["I1Q"], label="iq")
    current.plot(t, record["I1D"], label="id")
    current.axhline(CURRENT_LIMIT, color="red", linestyle=":", label="current limit")
    current.axhline(-CURRENT_LIMIT, color="red", linestyle=":")
    current.set_ylabel("current [A]")
    voltage.plot(t, record["vd"], label="vd")
    voltage.plot(t, record["vq"], label="vq")
    voltage.plot(t, np.hypot(record["vd"], record["vq"]), label="|v|", linewidth=0.8)
    voltage.axhline(DC_LINK / math.sqrt(3), color="red", linestyle=":", label="DC link / sqrt(3)")
    voltage.set_ylabel("voltage [V]")
    voltage.set_xlabel("t [s]")
    for axes in (speed, position, current, voltage):
        axes.legend(fontsize="small", loc="best")
        axes.grid(alpha=0.3)
    figure.suptitle(f"Field-oriented control through quorlen_pmsm.fmu at {1 / PERIOD / 1e3:g} kHz")
    figure.tight_layout()
    figure.savefig(path, dpi=100)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fmu", default=os.path.join(ROOT, "build", "fmu", "quorlen_pmsm.fmu"),
                        help="the FMU to drive (default: the build's, %(default)s)")
    parser.add_argument("--out", default="closed_loop",
                        help="the results' files without their endings: OUT.csv and OUT.png (default %(default)s)")
    parser.add_argument("--zeta", type=float, default=0.6,
                        help="the speed loop's damping, 0 < zeta < 1 (default %(default)s)")
    parser.add_argument("--omega-n", type=float, default=200.0,
                        help="the speed loop's natural frequency [1/s] (default %(default)s)")
    args = parser.parse_args()
    if not os.path.isfile(args.fmu):
        parser.error(f"no FMU at {args.fmu}: build it (cmake --build --preset default) or give its path with --fmu")
    if not (0 < args.zeta < 1 and args.omega_n > 0):
        parser.error(f"--zeta {args.zeta:g}, --omega-n {args.omega_n:g}: 0 < zeta < 1 and omega_n > 0 are needed")
    scenario, parameters = Scenario(), machine_parameters()
    gains = design(parameters, args.zeta, args.omega_n)
    try:
        record, wall = run(MachineFmu(args.fmu), scenario, gains, parameters)
        report(record, wall, scenario, gains)
        ended = 0
    except LoopEnded as failure:
        print(f"{failure}; {args.out}.csv and {args.out}.png show the run up to there", file=sys.stderr)
        record, ended = failure.record, 1
    np.savetxt(args.out + ".csv", np.column_stack([record[n] for n in SIGNALS]), delimiter=",", fmt="%.12g",
               header=",".join(SIGNALS), comments="")
    write_plot(record, args.out + ".png")
    return ended


if __name__ == "__main__":
    sys.exit(main())
