"""The FMU checked by the outside FMI client in ../shared/tools/fmpy.

    fmu_through_fmpy.py CASE --fmu quorlen_pmsm.fmu --fmpy-root DIR [--simulator quorlen-sim] --work DIR

CASE is one of
  validation   fmpy's validate_fmu finds no problem in the FMU;
  line-start   the line start with a communication step of 1e-4 s reaches synchronous speed and
               draws the no-load current of the held voltages' steady state (held_steady_state.py);
  line-start-interpolated
               the same with the inputs interpolated (fmpy passes each segment's slope): the
               no-load current is the sine supply's phasor solution within 1e-3. (At the default
               tolerance IDA takes one step per communication step and sees the inputs at the
               samples alone, which lie on the sine: it gives the phasor to 1e-10. Resolved
               finely, at 1e-9, the chords between the samples, whose fundamental is
               sinc^2(pi f h) = 1 - 8.2e-5 of the sine's, draw 1.4e-3 less.)
  line-start-chords
               the interpolated line start at tolerance 1e-9: the no-load current of the chords
               between the samples (held_steady_state.py) within 1e-5;
  simulator    the speed of that run differs from quorlen-sim's run of the same network, with the
               same voltages as held steps, by at most 1e-4 of its peak (and, as the two take the
               same steps, by round-off alone).
Exit status 0 passed, 1 failed, 77 skipped (no fmpy where the project expects it, or --skip-because).
"""
import argparse
import math
import os
import subprocess
import sys

SKIPPED = 77

def _line_start_machine():
    import tomllib
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "line_start.toml")
    with open(path, "rb") as file:
        return {name: float(value) for name, value in tomllib.load(file)["model"][0]["parameters"].items()}


# The line start of examples/line_start.toml: 100 V, 50 Hz, on a machine with P = 2.
LINE_START = _line_start_machine()
AMPLITUDE, FREQUENCY, STEP, STOP = 100.0, 50.0, 1e-4, 1.0
SYNCHRONOUS_SPEED = 2 * math.pi * FREQUENCY / LINE_START["P"]
# The FMU's default tolerance: quorlen-sim restarts where its held voltages step, as the FMU does
# where its inputs change, so the two take the same steps.
COMPARISON_TOLERANCE = 1e-6


def fail(message):
    print("FAILED: " + message)
    return 1


def phase_voltages(np, t):
    w = 2 * np.pi * FREQUENCY
    return [AMPLITUDE * np.sin(w * t + phase) for phase in (0.0, -2 * np.pi / 3, 2 * np.pi / 3)]


def room_for_our_input_derivatives():
    """fmpy's Input keeps room for the derivatives of exactly nine inputs, and a ctypes array takes
    a sequence of its own size only: with our four it fails. Room for as many as there are."""
    from fmpy import simulation
    original = simulation.Input.__init__

    def init(self, *args, **kwargs):
        original(self, *args, **kwargs)
        self.continuous = [info._replace(derivatives=(info.derivatives._type_ * len(info.vrs))())
                           for info in getattr(self, "continuous", [])]
    simulation.Input.__init__ = init


def simulate_line_start(np, fmpy, fmu, tolerance=None, interpolated=False):
    t = np.arange(0.0, STOP + STEP / 2, STEP)
    if interpolated:
        # At a time in its table fmpy passes the slope of the segment that ends there, except where
        # the time is given twice (a point where the input may change its course): there it passes
        # the slope of the segment that begins. Each sample twice, from one step before the start
        # on, gives every step its own segment.
        room_for_our_input_derivatives()
        t = np.repeat(np.arange(-STEP, STOP + STEP / 2, STEP), 2)
    signals = np.zeros(len(t), dtype=[("time", float), ("VA", float), ("VB", float), ("VC", float), ("MDRIVE", float)])
    signals["time"] = t  # no load: MDRIVE stays 0
    signals["VA"], signals["VB"], signals["VC"] = phase_voltages(np, t)
    return fmpy.simulate_fmu(fmu, start_time=0.0, stop_time=STOP, output_interval=STEP, input=signals,
                             start_values=LINE_START, relative_tolerance=tolerance,
                             set_input_derivatives=interpolated,
                             output=["OMEGA", "MI", "I1D", "I1Q", "I1A", "I1B", "I1C"])


def check_validation(args, np, fmpy):
    from fmpy.validation import validate_fmu
    problems = validate_fmu(args.fmu)
    if problems:
        return fail("validate_fmu: " + "; ".join(str(p) for p in problems))
    return 0


def check_line_start(args, np, fmpy, interpolated=False, tolerance=None, within=1e-3):
    from held_steady_state import HeldSupply
    result = simulate_line_start(np, fmpy, args.fmu, tolerance, interpolated)
    t = result["time"]
    late, last = t >= 0.6 - 1e-9, t >= 0.9 - 1e-9
    worst = np.max(np.abs(result["OMEGA"][late] - SYNCHRONOUS_SPEED))
    if worst > 1e-4 * SYNCHRONOUS_SPEED:
        return fail(f"the speed strays {worst} rad/s from synchronism after 0.6 s")
    mean_speed = np.mean(result["OMEGA"][last])
    if abs(mean_speed / SYNCHRONOUS_SPEED - 1) > 1e-6:
        return fail(f"mean speed over the last 0.1 s {mean_speed}, synchronous {SYNCHRONOUS_SPEED}")
    p = LINE_START
    supply = HeldSupply(AMPLITUDE, FREQUENCY, STEP, p["R1"], p["L1D"], p["R2D"], p["L2D"], p["LM12D"], p["KE"],
                        p["P"])
    if not interpolated:
        expected, name = supply.stator_current_at_steps(), "held steady state"
    elif tolerance is None:
        expected, name = supply.stator_current_of_the_sine(), "phasor"
    else:
        expected, name = supply.stator_current_of_the_chords(), "steady state of the chords"
    print(f"no-load current at the communication points: I1D {np.mean(result['I1D'][last])} I1Q "
          f"{np.mean(result['I1Q'][last])}, {name} {expected.real} {expected.imag}")
    for name, value in (("I1D", expected.real), ("I1Q", expected.imag)):
        if abs(np.mean(result[name][last]) - value) > within * abs(expected):
            return fail(f"mean {name} {np.mean(result[name][last])}, expected {value} within {within} of {abs(expected)}")
    for phase in ("I1A", "I1B", "I1C"):
        # Sampled every 1e-4 s, a peak of 50 Hz is missed by at most 1.2e-4.
        peak = np.max(np.abs(result[phase][t >= 0.96 - 1e-9]))
        if abs(peak - abs(expected)) > max(within, 2e-4) * abs(expected):
            return fail(f"{phase} peaks at {peak}, expected {abs(expected)} within {max(within, 2e-4)}")
    if abs(np.mean(result["MI"][last])) > 1e-4:
        return fail(f"mean torque {np.mean(result['MI'][last])} at no load")
    return 0


def held_steps_scenario(np, path, csv):
    """examples/line_start.toml with its sine sources replaced by the FMU's held inputs."""
    t = np.arange(0.0, STOP + STEP / 2, STEP)
    text = [f"[simulation]\nstop_time = {STOP!r}\nmax_step = {STEP!r}\nrel_tol = {COMPARISON_TOLERANCE!r}\n"
            f"abs_tol = {COMPARISON_TOLERANCE * 1e-2!r}\noutput_step = {STEP!r}\n\n[output]\ncsv = \"{csv}\"\nsignals = [\"M1.OMEGA\"]\n\n"
            "[[model]]\nname = \"M1\"\nparameters = { "
            + ", ".join(f"{k} = {v!r}" for k, v in LINE_START.items())
            + " }\nnodes = { A11 = \"a\", B11 = \"b\", C11 = \"c\", A12 = \"0\", B12 = \"0\", C12 = \"0\","
            " GND = \"0\" }\n"]
    for node, values in zip("abc", phase_voltages(np, t)):
        # Each value holds from its communication point to the next: a step at every point.
        points = [f"[{t[0]!r}, {values[0]!r}]"]
        for k in range(1, len(t)):
            points.append(f"[{t[k]!r}, {values[k - 1]!r}], [{t[k]!r}, {values[k]!r}]")
        text.append(f"\n[[element]]\nkind = \"voltage_source\"\nplus = \"{node}\"\nminus = \"0\"\n"
                    f"waveform = {{ pwl = [{', '.join(points)}] }}\n")
    with open(path, "w") as out:
        out.write("".join(text))


def check_against_simulator(args, np, fmpy):
    os.makedirs(args.work, exist_ok=True)
    scenario, csv = os.path.join(args.work, "held_steps.toml"), os.path.join(args.work, "held_steps.csv")
    held_steps_scenario(np, scenario, csv)
    run = subprocess.run([args.simulator, "--quiet", scenario], capture_output=True, text=True)
    if run.returncode != 0:
        return fail(f"quorlen-sim exited with {run.returncode}: {run.stderr}")
    reference = np.genfromtxt(csv, delimiter=",", names=True)
    result = simulate_line_start(np, fmpy, args.fmu, COMPARISON_TOLERANCE)
    # quorlen-sim writes its rows at the communication points (output_step).
    speed = np.interp(result["time"], reference["time"], reference["M1OMEGA"])
    peak = np.max(np.abs(result["OMEGA"]))
    worst = np.max(np.abs(result["OMEGA"] - speed))
    print(f"speed: largest difference from quorlen-sim {worst} rad/s, {worst / peak:.3g} of the peak {peak}")
    if worst > 1e-4 * peak:
        return fail(f"the speed differs from quorlen-sim's by {worst / peak:.3g} of its peak")
    # Both restart where a voltage steps and share the solver: their steps are the same, and only
    # round-off parts them (2.5e-13 of the peak). Anything the one does and the other not (a
    # Jacobian taken at another step, say) shows as 1e-5.
    if worst > 1e-9 * peak:
        return fail(f"the speed differs from quorlen-sim's by {worst / peak:.3g} of its peak: not the same steps")
    return 0


CASES = {"validation": check_validation, "line-start": check_line_start,
         "line-start-interpolated": lambda args, np, fmpy: check_line_start(args, np, fmpy, interpolated=True),
         "line-start-chords":
             lambda args, np, fmpy: check_line_start(args, np, fmpy, interpolated=True, tolerance=1e-9, within=1e-5),
         "simulator": check_against_simulator}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--fmu", required=True)
    parser.add_argument("--fmpy-root", required=True)
    parser.add_argument("--simulator")
    parser.add_argument("--work", default=".")
    parser.add_argument("--skip-because", help="skip, for this reason (a build python cannot load)")
    args = parser.parse_args()
    if args.skip_because:
        print("skipped: " + args.skip_because)
        return SKIPPED
    if not os.path.isdir(os.path.join(args.fmpy_root, "fmpy")):
        print(f"skipped: no FMI client at {os.path.join(args.fmpy_root, 'fmpy')} (../shared/tools/fmpy)")
        return SKIPPED
    sys.dont_write_bytecode = True  # nothing written into the source tree
    sys.path.insert(0, args.fmpy_root)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import numpy as np
    import fmpy
    return CASES[args.case](args, np, fmpy)


if __name__ == "__main__":
    sys.exit(main())
