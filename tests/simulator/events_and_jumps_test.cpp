// Events, source steps and waveform corners, each network at rel_tol 1e-4, 1e-6 and 1e-8 against a
// closed form or an independent integration, within 1e-3 of the curve's peak:
// - stops and stick catching the rotor under a torque source, with the stator open, on resistors
//   from 1 Ohm to 1 GOhm, behind series R-L, R-C and R-L-R loads, in a delta, on a shorted supply,
//   and with more inertia on the shaft (an inertia element, a second machine); a stick under a
//   reversing speed source straight on the shaft, which no mode of it can hold, to the end of a run
//   at one of its zeros; the series R-L loads at max_step 1e-4 to 1e-2, every row on the equations;
// - a rotor released from a stop far from angle zero (5, 20, 100 rad) and caught again slowly, under
//   a torque source and under a three-phase supply whose amplitude steps;
// - source steps and short ramps onto a capacitor loop and an inductive cut-set (the charge of the
//   inner node and the cut-set's flux linkage are conserved across the step), and a current step
//   into an inductor in parallel with a winding;
// - the corners of pwl waveforms, where IDA stops: the rows there are exact.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

// A column against its exact curve (right-continuous: at a jump, the rows before it are compared
// with the value just before). Rows within `skipped` of a time in `around` are not compared: there
// a corner is located to within a step, and a row's time shifts the curve by its slope.
struct Expectation {
  const char* column;
  std::function<double(double)> exact;
  double peak;
  std::vector<double> around = {};
  double skipped = 0.0;
  double from = 0.0; // rows before it are not compared (no closed form there)
};

// A column whose magnitude stays within `most` at every row.
struct Bound {
  const char* column;
  double most;
};

struct EventCase {
  const char* name;
  std::string toml; // without rel_tol
  std::vector<Expectation> expectations;
  std::vector<Bound> bounds = {};
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string Simulation(double stopTime, double maxStep, double outputStep, const char* signals) {
  return "[simulation]\nstop_time = " + Number(stopTime) + "\nmax_step = " + Number(maxStep) +
         "\noutput_step = " + Number(outputStep) + "\n[output]\nsignals = " + signals + "\n";
}

std::string Element(const std::string& keys) { return "[[element]]\n" + keys + "\n"; }

std::string Resistor(const std::string& a, const std::string& b, double ohms) {
  return Element("kind = \"resistor\"\na = \"" + a + "\"\nb = \"" + b + "\"\nohms = " + Number(ohms));
}
std::string Inductor(const std::string& a, const std::string& b, double henry) {
  return Element("kind = \"inductor\"\na = \"" + a + "\"\nb = \"" + b + "\"\nhenry = " + Number(henry));
}
std::string Capacitor(const std::string& a, const std::string& b, double farad) {
  return Element("kind = \"capacitor\"\na = \"" + a + "\"\nb = \"" + b + "\"\nfarad = " + Number(farad));
}

// The same load from each phase terminal a, b, c to ground.
std::string EachPhase(const std::function<std::string(const std::string&)>& load) {
  return load("a") + load("b") + load("c");
}

// --- Stops: M1 (J = 0.5, MEXT = 2 against a torque source of 4 Nm) from rest: PHI = 2 t^2 until
// PHIU = 1 at sqrt(1/2) s, held there after. The stator's braking is below 1e-5 of the torque: KE
// is 0.55 where the phases carry microamperes, 0.002 where they are shorted or nearly so.
const double kStopCatch = std::sqrt(0.5);
constexpr const char* kStopMachine =
    "R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048, "
    "LM12D = 0.027, LM12Q = 0.042, P = 2, MEXT = 2, PHIL = -1, PHIU = 1";
constexpr const char* kStarPoint = "A12 = \"0\", B12 = \"0\", C12 = \"0\"";
constexpr const char* kPhases = "A11 = \"a\", B11 = \"b\", C11 = \"c\"";

std::string StopScenario(double ke, const std::string& windings, const std::string& loads, double j, double maxStep) {
  return Simulation(1.0, maxStep, 1e-3, R"_(["M1.PHI", "M1.OMEGA"])_") + "[[model]]\nname = \"M1\"\nparameters = { " +
         kStopMachine + ", KE = " + Number(ke) + ", J = " + Number(j) + " }\nnodes = { " + windings +
         ", ROT1 = \"shaft\", GND = \"0\" }\n" +
         Element("kind = \"torque_source\"\nnode = \"shaft\"\nwaveform = 4.0") + loads;
}

std::vector<Expectation> StopFollowsItsParabola() {
  return {{"M1.PHI", [](double t) { return t < kStopCatch ? 2.0 * t * t : 1.0; }, 1.0, {kStopCatch}, 1e-3},
          {"M1.OMEGA", [](double t) { return t < kStopCatch ? 4.0 * t : 0.0; }, 4.0 * kStopCatch, {kStopCatch}, 1e-3}};
}

EventCase StopCase(const char* name, double ke, const std::string& windings, const std::string& loads,
                   double j = 0.5, double maxStep = 5e-4) {
  return {name, StopScenario(ke, windings, loads, j, maxStep), StopFollowsItsParabola()};
}

std::string SeriesRL(const std::string& phase) { return Resistor(phase, "l" + phase, 2.0) + Inductor("l" + phase, "0", 5e-3); }

// The series inductor's current is the winding's, which the winding's fluxes fix: a constraint
// that no correction with the states held meets, so that rows between steps need corrections that
// move them.
EventCase StopBehindSeriesRL(const char* name, double maxStep) {
  return StopCase(name, 0.002, std::string(kPhases) + ", " + kStarPoint, EachPhase(SeriesRL), 0.5, maxStep);
}

std::string OnResistors(double ohms) {
  return EachPhase([ohms](const std::string& phase) { return Resistor(phase, "0", ohms); });
}

// --- Stick: w = 10 - 20 t (0.3 Nm against J = 0.005 + 0.01), caught where it enters the band
// |w| < 0.01 at 0.4995 s, then held at 10 t - 10 t^2 of then. The second inertia is an element on
// the shaft, or a second machine's rotor.
constexpr double kStickCatch = 0.4995;
std::vector<Expectation> StickHoldsTheCoupledInertia() {
  const auto phi = [](double t) {
    const double s = std::min(t, kStickCatch);
    return 10.0 * s - 10.0 * s * s;
  };
  return {{"M1.OMEGA", [](double t) { return t < kStickCatch ? 10.0 - 20.0 * t : 0.0; }, 10.0, {kStickCatch}, 2e-3},
          {"M1.PHI", phi, 2.5}};
}

std::string StickScenario(const std::string& otherInertia) {
  return Simulation(0.8, 1e-3, 1e-3, R"_(["M1.OMEGA", "M1.PHI"])_") +
         "[[model]]\nname = \"M1\"\nparameters = { J = 0.005, OMEGASTK = 0.01, MSTK = 0.5, OMEGA0 = 10.0 }\n"
         "nodes = { " + std::string(kStarPoint) + ", ROT1 = \"shaft\", GND = \"0\" }\n" +
         Element("kind = \"torque_source\"\nnode = \"shaft\"\nwaveform = -0.3") + otherInertia;
}

// --- Jumps. A step of 10 V at 0.02 s onto C1 = 1 mF (top to mid) over C2 = 2 mF || 100 Ohm: the
// charge of mid is conserved, v(mid) jumps to 10 C1 / (C1 + C2) and decays with R (C1 + C2). A
// ramp of `rise` s gives C1 R E' (1 - exp(-s / tau)) during it, then the decay from there.
constexpr double kStepAt = 0.02;
double DividerAfterRamp(double t, double rise) {
  constexpr double c1 = 1e-3, c2 = 2e-3, r = 100.0, tau = r * (c1 + c2);
  if (t < kStepAt) return 0.0;
  if (rise == 0.0) return 10.0 * c1 / (c1 + c2) * std::exp(-(t - kStepAt) / tau);
  const auto during = [&](double s) { return c1 * r * (10.0 / rise) * (1.0 - std::exp(-(s - kStepAt) / tau)); };
  if (t < kStepAt + rise) return during(t);
  return during(kStepAt + rise) * std::exp(-(t - kStepAt - rise) / tau);
}

std::string StepOrRamp(double rise, double to) {
  return "{ pwl = [[0.0, 0.0], [" + Number(kStepAt) + ", 0.0], [" + Number(kStepAt + rise) + ", " +
         Number(to) + "]] }";
}

EventCase DividerCase(const char* name, double rise) {
  return {name,
          Simulation(0.1, 1e-4, 1e-3, R"_(["v(mid)"])_") +
              Element("kind = \"voltage_source\"\nplus = \"top\"\nminus = \"0\"\nwaveform = " + StepOrRamp(rise, 10.0)) +
              Capacitor("top", "mid", 1e-3) + Capacitor("mid", "0", 2e-3) + Resistor("mid", "0", 100.0),
          {{"v(mid)", [rise](double t) { return DividerAfterRamp(t, rise); }, 10.0 / 3.0}}};
}

// Its dual: a current step of 3 A into L1 = 10 mH || (L2 = 20 mH + 10 Ohm): the cut-set's flux is
// conserved, L1 di1 = L2 di2, so i2 jumps to 3 L1 / (L1 + L2) = 1 A and decays with (L1 + L2) / R.
double CutSetAfterRamp(double t, double rise) {
  constexpr double l1 = 0.01, l2 = 0.02, r = 10.0, tau = (l1 + l2) / r;
  if (t < kStepAt) return 0.0;
  if (rise == 0.0) return r * 3.0 * l1 / (l1 + l2) * std::exp(-(t - kStepAt) / tau);
  const auto during = [&](double s) { return l1 * (3.0 / rise) * (1.0 - std::exp(-(s - kStepAt) / tau)); };
  if (t < kStepAt + rise) return during(t);
  return during(kStepAt + rise) * std::exp(-(t - kStepAt - rise) / tau);
}

EventCase CutSetCase(const char* name, double rise) {
  return {name,
          Simulation(0.04, 1e-4, 1e-4, R"_(["v(m)"])_") +
              Element("kind = \"current_source\"\nfrom = \"0\"\nto = \"n\"\nwaveform = " + StepOrRamp(rise, 3.0)) +
              Inductor("n", "0", 0.01) + Inductor("n", "m", 0.02) + Resistor("m", "0", 10.0),
          {{"v(m)", [rise](double t) { return CutSetAfterRamp(t, rise); }, 10.0}}};
}

// A current step of 3 A into L = 10 mH in parallel with phase A of a machine at rest at angle 0
// (phases B and C open, so I1D = 2/3 I1A, I1ZERO = 1/3 I1A, I1Q = 0 and no torque). Across the
// step the fluxes are conserved: the damper's, L2D dI2D + LM12D dI1D = 0, and the cut-set's,
// L dI_L = L'' dI1A with L'' = (2 (L1D - LM12D^2 / L2D) + L1ZERO) / 3, so I1A jumps to 3 L / (L + L'').
// After it, (L + 2 L1D / 3 + L1ZERO / 3) I1A' + LM12D I2D' = -R1 I1A and 2/3 LM12D I1A' + L2D I2D' =
// -R2D I2D, integrated here by RK4.
constexpr double kL = 0.01, kR1 = 0.5, kL1D = 0.03, kL1Zero = 0.005, kR2D = 1.0, kL2D = 0.032, kLM12D = 0.027;
std::array<double, 2> WindingCurrentsAfterTheStep(double t) {
  const double subtransient = (2.0 * (kL1D - kLM12D * kLM12D / kL2D) + kL1Zero) / 3.0;
  const double i1a = 3.0 * kL / (kL + subtransient);
  std::array<double, 2> x = {i1a, -kLM12D / kL2D * (2.0 / 3.0) * i1a};
  const double m11 = kL + 2.0 * kL1D / 3.0 + kL1Zero / 3.0, m12 = kLM12D, m21 = 2.0 * kLM12D / 3.0, m22 = kL2D;
  const double det = m11 * m22 - m12 * m21;
  const auto slope = [&](const std::array<double, 2>& s) {
    const double b1 = -kR1 * s[0], b2 = -kR2D * s[1];
    return std::array<double, 2>{(m22 * b1 - m12 * b2) / det, (m11 * b2 - m21 * b1) / det};
  };
  const int steps = std::max(1, static_cast<int>((t - kStepAt) / 1e-6));
  const double h = (t - kStepAt) / steps;
  for (int k = 0; k < steps; ++k) {
    const auto k1 = slope(x);
    const auto k2 = slope({x[0] + 0.5 * h * k1[0], x[1] + 0.5 * h * k1[1]});
    const auto k3 = slope({x[0] + 0.5 * h * k2[0], x[1] + 0.5 * h * k2[1]});
    const auto k4 = slope({x[0] + h * k3[0], x[1] + h * k3[1]});
    for (int i = 0; i < 2; ++i) x[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  }
  return x;
}

EventCase WindingCase() {
  const auto current = [](int which) {
    return [which](double t) { return t < kStepAt ? 0.0 : WindingCurrentsAfterTheStep(t)[which]; };
  };
  return {"CurrentStepIntoAnInductorBesideAWinding",
          Simulation(0.04, 1e-4, 1e-3, R"_(["M1.I1A", "M1.I2D", "M1.I1B"])_") +
              "[[model]]\nname = \"M1\"\nparameters = { R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, "
              "R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048, LM12D = 0.027, LM12Q = 0.042, KE = 0.55, P = 2, "
              "J = 0.5 }\nnodes = { A11 = \"a\", " + kStarPoint + ", ROT1 = \"shaft\", GND = \"0\" }\n" +
              Element("kind = \"current_source\"\nfrom = \"0\"\nto = \"a\"\nwaveform = " + StepOrRamp(0.0, 3.0)) +
              Inductor("a", "0", kL),
          {{"M1.I1A", current(0), 3.0}, {"M1.I2D", current(1), 3.0}, {"M1.I1B", [](double) { return 0.0; }, 3.0}}};
}

// --- Corners: a triangle of 10 V (up over 10 ms, down over 20 ms) into R = 10 Ohm and C = 100 uF
// (tau = 1 ms): v' = (E - v) / tau piece by piece.
double TriangleResponse(double t) {
  constexpr double tau = 1e-3;
  // On a ramp of slope k from (t0, v0), with the source at e0 there.
  const auto ramp = [&](double s, double t0, double v0, double e0, double k) {
    const double u = s - t0;
    return e0 + k * u - k * tau + (v0 - e0 + k * tau) * std::exp(-u / tau);
  };
  const double up = 1000.0, down = -500.0;
  const double atTop = ramp(0.01, 0.0, 0.0, 0.0, up);
  if (t <= 0.01) return ramp(t, 0.0, 0.0, 0.0, up);
  const double atEnd = ramp(0.03, 0.01, atTop, 10.0, down);
  if (t <= 0.03) return ramp(t, 0.01, atTop, 10.0, down);
  return atEnd * std::exp(-(t - 0.03) / tau);
}

// --- A stop far from angle zero. M1 rests on PHIU from the start under 4 Nm against MEXT = 2; at
// 0.1 s the drive steps to 1.995 Nm and the rotor leaves the stop at 0.01 rad/s^2, at 0.2 s to
// 2.005 Nm and it comes back at 0.01 rad/s^2, to be caught at 0.2 + (1 + sqrt 2) / 10 s at
// sqrt(2) 1e-3 rad/s. The angle's rounding unit there (3.6e-15 rad at 20 rad) times the stop's 1e16
// is 36 Nm, far beyond the drive.
const double kRecatch = 0.2 + (1.0 + std::sqrt(2.0)) / 10.0;
std::string FarStopScenario(double phiu, const std::string& supply, const std::string& drive, double stopTime) {
  return Simulation(stopTime, 1e-3, 1e-3, R"_(["M1.PHI", "M1.OMEGA"])_") + "[[model]]\nname = \"M1\"\nparameters = { " +
         std::string(kStopMachine).replace(std::string(kStopMachine).find("PHIU = 1"), 8, "PHIU = " + Number(phiu)) +
         ", PHI0 = " + Number(phiu) + ", KE = 0.55, J = 0.5 }\nnodes = { " + kPhases + ", " + kStarPoint +
         ", ROT1 = \"shaft\", GND = \"0\" }\n" + Element("kind = \"torque_source\"\nnode = \"shaft\"\nwaveform = " + drive) +
         supply;
}

EventCase FarStopReleasedAndCaughtAgain(const char* name, double phiu) {
  const auto phi = [phiu](double t) {
    if (t < 0.1) return phiu;
    if (t < 0.2) return phiu - 0.005 * (t - 0.1) * (t - 0.1);
    const double s = t - 0.2;
    return t < kRecatch ? phiu - 5e-5 - 1e-3 * s + 0.005 * s * s : phiu;
  };
  const auto omega = [](double t) {
    if (t < 0.1 || t >= kRecatch) return 0.0;
    return t < 0.2 ? -0.01 * (t - 0.1) : -1e-3 + 0.01 * (t - 0.2);
  };
  return {name,
          FarStopScenario(phiu, "", "{ pwl = [[0.0, 4.0], [0.1, 4.0], [0.1, 1.995], [0.2, 1.995], [0.2, 2.005]] }", 0.6),
          {{"M1.PHI", phi, 5e-5, {kRecatch}, 2e-3}, {"M1.OMEGA", omega, std::sqrt(2.0) * 1e-3, {kRecatch}, 2e-3}},
          {{"M1.PHI", phiu + 1e-9}}};
}

// Phase a at A(t), b and c at -A(t) / 2, the amplitude stepping every millisecond through 1, 2
// and 3 V: the stator's torque releases the rotor and presses it back, again and again. No closed
// form: the run ends, and the rotor never passes its stop.
EventCase FarStopUnderASteppedSupply(const char* name, double phiu) {
  const auto phase = [](const std::string& p, double weight) {
    std::string pwl;
    for (int k = 0; k < 300; ++k) {
      const std::string v = Number(weight * (1 + k % 3));
      pwl += (k == 0 ? "[" : ", [") + Number(k * 1e-3) + ", " + v + "], [" + Number((k + 1) * 1e-3) + ", " + v + "]";
    }
    return Element("kind = \"voltage_source\"\nplus = \"" + p + "\"\nminus = \"0\"\nwaveform = { pwl = [" + pwl + "] }");
  };
  return {name, FarStopScenario(phiu, phase("a", 1.0) + phase("b", -0.5) + phase("c", -0.5), "4.0", 0.3), {},
          {{"M1.PHI", phiu + 1e-9}}};
}

std::string StickUnderASpeedSource(double stopTime);
std::string StopCatchR1(double maxStep);
std::string StopCatchR3(double maxStep);
std::vector<Expectation> HeldAfterTheR3Catch();

const std::vector<EventCase>& Cases() {
  static const std::vector<EventCase> cases = {
      {"StopCatchPhasesOn1MOhm_R1", StopCatchR1(5e-5), StopFollowsItsParabola()},
      {"StopCatchPhasesOn1MOhmMaxStep1em2_R1", StopCatchR1(1e-2), StopFollowsItsParabola()},
      {"StopCatchSeriesRL_R3", StopCatchR3(1e-3), HeldAfterTheR3Catch()},
      {"StopCatchSeriesRLMaxStep1em2_R3", StopCatchR3(1e-2), HeldAfterTheR3Catch()},
      StopCase("StopCatchStatorOpen", 0.55, kStarPoint, ""),
      StopCase("StopCatchPhasesOn1Ohm", 0.002, std::string(kPhases) + ", " + kStarPoint, OnResistors(1.0)),
      StopCase("StopCatchPhasesOn1kOhm", 0.002, std::string(kPhases) + ", " + kStarPoint, OnResistors(1e3)),
      StopCase("StopCatchPhasesOn1GOhm", 0.55, std::string(kPhases) + ", " + kStarPoint, OnResistors(1e9)),
      StopBehindSeriesRL("StopCatchSeriesRL", 1e-4),
      StopBehindSeriesRL("StopCatchSeriesRLMaxStep1em3", 1e-3),
      StopBehindSeriesRL("StopCatchSeriesRLMaxStep1em2", 1e-2),
      StopCase("StopCatchSeriesRC", 0.002, std::string(kPhases) + ", " + kStarPoint,
               EachPhase([](const std::string& p) { return Resistor(p, "k" + p, 10.0) + Capacitor("k" + p, "0", 1e-4); })),
      StopCase("StopCatchSeriesRLR", 0.002, std::string(kPhases) + ", " + kStarPoint,
               EachPhase([](const std::string& p) {
                 return Resistor(p, "l" + p, 1.0) + Inductor("l" + p, "m" + p, 5e-3) + Resistor("m" + p, "0", 1.0);
               }),
               0.5, 1e-4),
      StopCase("StopCatchSeriesRLRMaxStep1em2", 0.002, std::string(kPhases) + ", " + kStarPoint,
               EachPhase([](const std::string& p) {
                 return Resistor(p, "l" + p, 1.0) + Inductor("l" + p, "m" + p, 5e-3) + Resistor("m" + p, "0", 1.0);
               }),
               0.5, 1e-2),
      StopCase("StopCatchDelta", 0.55,
               "A11 = \"a\", A12 = \"b\", B11 = \"b\", B12 = \"c\", C11 = \"c\", C12 = \"a\"", OnResistors(1e6)),
      StopCase("StopCatchOnAShortedSupply", 0.002, std::string(kPhases) + ", " + kStarPoint,
               EachPhase([](const std::string& p) {
                 return Element("kind = \"voltage_source\"\nplus = \"" + p + "\"\nminus = \"0\"\nwaveform = 0.0");
               })),
      StopCase("StopCatchWithAnInertiaOnTheShaft", 0.55, kStarPoint,
               // J = 0.5 split: 0.25 in the machine, 0.25 on the shaft.
               Element("kind = \"inertia\"\nnode = \"shaft\"\nJ = 0.25"), 0.25),
      FarStopReleasedAndCaughtAgain("StopAt5RadCaughtAgainSlowly", 5.0),
      FarStopReleasedAndCaughtAgain("StopAt20RadCaughtAgainSlowly", 20.0),
      FarStopReleasedAndCaughtAgain("StopAt100RadCaughtAgainSlowly", 100.0),
      FarStopUnderASteppedSupply("StopAt5RadUnderASteppedSupply", 5.0),
      FarStopUnderASteppedSupply("StopAt20RadUnderASteppedSupply", 20.0),
      FarStopUnderASteppedSupply("StopAt100RadUnderASteppedSupply", 100.0),
      {"StickCatchWithAnInertiaOnTheShaft_R4", StickScenario(Element("kind = \"inertia\"\nnode = \"shaft\"\nJ = 0.01")),
       StickHoldsTheCoupledInertia()},
      {"StickCatchWithASecondMachineOnTheShaft",
       StickScenario("[[model]]\nname = \"M2\"\nparameters = { J = 0.01, OMEGA0 = 10.0 }\nnodes = { " +
                     std::string(kStarPoint) + ", ROT1 = \"shaft\", GND = \"0\" }\n"),
       StickHoldsTheCoupledInertia()},
      // The source's torque: J w' plus the friction, the stick's MSTK at most: 0.314 + 1.
      {"StickUnderAReversingSpeedSource_R2", StickUnderASpeedSource(2.0),
       {{"M1.OMEGA", [](double t) { return 5.0 * std::sin(2.0 * std::numbers::pi * t); }, 5.0},
        {"M1.PHI", [](double t) { return 5.0 / (2.0 * std::numbers::pi) * (1.0 - std::cos(2.0 * std::numbers::pi * t)); },
         5.0 / std::numbers::pi}},
       {{"M1.M1", 1.0 + 0.01 * 5.0 * 2.0 * std::numbers::pi}}},
      DividerCase("VoltageStepOntoACapacitiveDivider_R5", 0.0),
      DividerCase("VoltageRampOf1usOntoACapacitiveDivider", 1e-6),
      DividerCase("VoltageRampOf10usOntoACapacitiveDivider", 1e-5),
      CutSetCase("CurrentStepIntoAnInductiveCutSet", 0.0),
      CutSetCase("CurrentRampOf10usIntoAnInductiveCutSet", 1e-5),
      WindingCase(),
      {"TriangleIntoAnRC",
       Simulation(0.04, 5e-3, 1e-3, R"_(["v(c)"])_") +
           Element("kind = \"voltage_source\"\nplus = \"in\"\nminus = \"0\"\n"
                   "waveform = { pwl = [[0.0, 0.0], [0.01, 10.0], [0.03, 0.0]] }") +
           Resistor("in", "c", 10.0) + Capacitor("c", "0", 1e-4),
       {{"v(c)", TriangleResponse, 10.0}}},
  };
  return cases;
}

using Param = std::tuple<std::size_t, double>;

std::string CaseName(std::size_t index, double relTol) {
  return std::string(Cases()[index].name) + "_RelTol1em" + std::to_string(static_cast<int>(-std::log10(relTol) + 0.5));
}

class EventsAndJumps : public ::testing::TestWithParam<Param> {};

TEST_P(EventsAndJumps, RunToTheEndAndFollowTheirClosedForms) {
  const auto [index, relTol] = GetParam();
  const EventCase& c = Cases()[index];
  std::string toml = c.toml;
  toml.insert(toml.find('\n') + 1, "rel_tol = " + Number(relTol) + "\n");
  const auto folder = FreshFolder("events_" + CaseName(index, relTol));
  // A run that crawls ends here, not at the test's timeout.
  const RunResult run = RunScenarioText(toml, folder, {"--quiet", "--max-wall-time", "60"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  const std::vector<double>& time = table.columns[0];
  for (const Expectation& e : c.expectations) {
    const std::vector<double>& values = table.Column(e.column);
    double worst = 0.0, worstTime = 0.0;
    for (std::size_t i = 0; i < table.Rows(); ++i) {
      bool skip = time[i] < e.from;
      for (const double at : e.around) skip = skip || std::abs(time[i] - at) < e.skipped;
      if (skip) continue;
      // The first of two rows at one time is the value before the jump there.
      const bool before = i + 1 < table.Rows() && time[i + 1] == time[i];
      const double exact = e.exact(before ? std::nextafter(time[i], 0.0) : time[i]);
      const double error = std::abs(values[i] - exact);
      if (error > worst) worst = error, worstTime = time[i];
    }
    // In the test's XML report (--gtest_output=xml): the largest error as a share of the peak.
    RecordProperty(std::string("worst_") + e.column, Number(worst / e.peak));
    EXPECT_LE(worst, 1e-3 * e.peak) << e.column << " at t = " << worstTime;
  }
  for (const Bound& b : c.bounds) {
    const std::vector<double>& values = table.Column(b.column);
    for (std::size_t i = 0; i < table.Rows(); ++i) ASSERT_LE(std::abs(values[i]), b.most) << b.column << " at t = " << time[i];
  }
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  return CaseName(std::get<0>(info.param), std::get<1>(info.param));
}

std::vector<std::size_t> AllCases() {
  std::vector<std::size_t> indexes(Cases().size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  return indexes;
}

INSTANTIATE_TEST_SUITE_P(Classes, EventsAndJumps,
                         ::testing::Combine(::testing::ValuesIn(AllCases()), ::testing::Values(1e-4, 1e-6, 1e-8)),
                         ParamName);

// A stick under a speed source straight on its shaft, reversing: held, the source's torque through
// the stick's 1e16 breaks it at once; sliding slowly under a small torque, it sticks again. No
// mode is consistent while the speed is within the stick's band, and the step goes across it.
std::string StickUnderASpeedSource(double stopTime) {
  return Simulation(stopTime, 1e-3, 1e-3, R"_(["M1.OMEGA", "M1.PHI", "M1.M1"])_") +
         "[[model]]\nname = \"M1\"\nparameters = { KE = 0.02, P = 2, J = 0.01, OMEGASTK = 0.01, MSTK = 1.0, "
         "MCLB = 0.2 }\nnodes = { " + std::string(kStarPoint) + ", ROT1 = \"shaft\", GND = \"0\" }\n" +
         Element("kind = \"speed_source\"\nnode = \"shaft\"\nwaveform = { sine = { amplitude = 5.0, frequency = 1.0 } }");
}

std::string StopCatchR1(double maxStep) {
  return Simulation(1.2, maxStep, 1e-3, R"_(["M1.PHI", "M1.OMEGA"])_") + "[[model]]\nname = \"M1\"\nparameters = { " +
         kStopMachine + ", KE = 0.55, J = 0.5 }\nnodes = { " + kPhases + ", " + kStarPoint +
         ", ROT1 = \"shaft\", GND = \"0\" }\n" + Element("kind = \"torque_source\"\nnode = \"shaft\"\nwaveform = 4.0") +
         OnResistors(1e6);
}

// Braked by the phases' currents through the R-L loads, the rotor reaches PHIU later than
// 150 t^2 would: at 0.099026 s (the reporter's figure, at 16.27 rad/s), held there after.
std::vector<Expectation> HeldAfterTheR3Catch() {
  return {{"M1.PHI", [](double) { return 1.0; }, 1.0, {}, 0.0, 0.0991},
          {"M1.OMEGA", [](double) { return 0.0; }, 16.3, {}, 0.0, 0.0991}};
}

std::string StopCatchR3(double maxStep) {
  return Simulation(0.3, maxStep, 1e-4, R"_(["M1.PHI", "M1.OMEGA"])_") +
         "[[model]]\nname = \"M1\"\nparameters = { R1 = 0.5, L1D = 0.01, L1Q = 0.01, L1ZERO = 0.001, L2D = 0.01, "
         "L2Q = 0.01, LM12D = 0.009, LM12Q = 0.009, KE = 0.5, P = 2, J = 0.01, PHIU = 1.0, PHIL = -1.0 }\n"
         "nodes = { " + std::string(kPhases) + ", " + kStarPoint + ", ROT1 = \"shaft\", GND = \"0\" }\n" +
         Element("kind = \"torque_source\"\nnode = \"shaft\"\nwaveform = 3.0") + EachPhase(SeriesRL);
}

// Where the run ends within the band and off the source's zero (2.0001 s, at 3.1e-3 rad/s) no mode
// is consistent at the end and no step can get across: the run says so rather than ending wrong.
// (At the zero itself, 2 s, the stick holds with the source's torque alone: the table's R2.)
TEST(EventsAndJumps, StickAgainstASpeedSourceToAnEndWithinItsBandStopsWithItsCause) {
  const RunResult run =
      RunScenarioText(StickUnderASpeedSource(2.0001), FreshFolder("events_stick_against_speed_source"), {"--quiet"});
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_NE(run.err.find("the models switch back and forth from iterate to iterate"), std::string::npos) << run.err;
}

} // namespace
} // namespace quorlen::sim::testing
