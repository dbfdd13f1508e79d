#include "line_start_ode.h"

#include <gtest/gtest.h>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "scenario_text.h"
#include "solver/sundials_support.h"

namespace quorlen::sim::testing {
namespace {

using std::numbers::pi;

// The machine, in the model's parameter names.
struct Machine {
  double R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048,
         LM12D = 0.027, LM12Q = 0.042, KE = 0.55, P = 2.0, J = 0.01;
};
constexpr Machine kMachine;
constexpr double kAmplitude = 100.0, kFrequency = 50.0;

enum State { kPsi1D, kPsi1Q, kPsi1Zero, kPsi2D, kPsi2Q, kOmega, kPhi, kStates };

// Currents of one axis from its two flux linkages (stator, damper) less the magnets' share.
std::pair<double, double> AxisCurrents(double psi1, double psi2, double l1, double l2, double m) {
  const double determinant = l1 * l2 - m * m;
  return {(l2 * psi1 - m * psi2) / determinant, (l1 * psi2 - m * psi1) / determinant};
}

// The stator's supply in rotor co-ordinates at electrical angle theta: Clarke, then Park.
std::pair<double, double> RotorFrameSupply(double t, double theta, double& zero) {
  const double wt = 2.0 * pi * kFrequency * t;
  const double a = kAmplitude * std::sin(wt), b = kAmplitude * std::sin(wt - 2.0 * pi / 3.0),
               c = kAmplitude * std::sin(wt + 2.0 * pi / 3.0);
  const double alpha = (2.0 * a - b - c) / 3.0, beta = (b - c) / std::sqrt(3.0);
  zero = (a + b + c) / 3.0;
  return {alpha * std::cos(theta) + beta * std::sin(theta), beta * std::cos(theta) - alpha * std::sin(theta)};
}

int Derivatives(sunrealtype t, N_Vector state, N_Vector derivative, void*) {
  const Machine& m = kMachine;
  const double* x = N_VGetArrayPointer(state);
  double* dx = N_VGetArrayPointer(derivative);
  const double magnet = m.KE / m.P;
  const auto [i1d, i2d] = AxisCurrents(x[kPsi1D] - magnet, x[kPsi2D] - magnet, m.L1D, m.L2D, m.LM12D);
  const auto [i1q, i2q] = AxisCurrents(x[kPsi1Q], x[kPsi2Q], m.L1Q, m.L2Q, m.LM12Q);
  const double electrical = m.P * x[kOmega];
  double v0 = 0.0;
  const auto [vd, vq] = RotorFrameSupply(t, m.P * x[kPhi], v0);
  dx[kPsi1D] = vd - m.R1 * i1d + electrical * x[kPsi1Q];
  dx[kPsi1Q] = vq - m.R1 * i1q - electrical * x[kPsi1D];
  dx[kPsi1Zero] = v0 - m.R1 * x[kPsi1Zero] / m.L1ZERO;
  dx[kPsi2D] = -m.R2D * i2d;
  dx[kPsi2Q] = -m.R2Q * i2q;
  dx[kOmega] = 1.5 * m.P * (x[kPsi1D] * i1q - x[kPsi1Q] * i1d) / m.J;
  dx[kPhi] = x[kOmega];
  return 0;
}

struct CvodeFree {
  void operator()(void* memory) const { CVodeFree(&memory); }
};

} // namespace

std::string LineStartScenario(const std::string& settings) {
  return "[simulation]\nstop_time = 0.8\nrel_tol = 1e-6\nabs_tol = 1e-8\n" + settings + R"toml(
[output]
signals = ["M1.OMEGA", "M1.MI"]

[[model]]
name = "M1"
parameters = { R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048, LM12D = 0.027, LM12Q = 0.042, KE = 0.55, P = 2, J = 0.01 }
nodes = { A11 = "a", B11 = "b", C11 = "c", A12 = "0", B12 = "0", C12 = "0", GND = "0" }
)toml" + BalancedSupply();
}

std::vector<std::pair<double, double>> LineStartSpeed(double relTol, double absTol, double spacing) {
  SUNContext rawContext = nullptr;
  Check(SUNContext_Create(nullptr, &rawContext), "SUNContext_Create");
  const ContextPtr context(rawContext);
  const VectorPtr state(CheckCreated(N_VNew_Serial(kStates, rawContext), "N_VNew_Serial"));
  double* x = N_VGetArrayPointer(state.get());
  for (int k = 0; k < kStates; ++k) x[k] = 0.0;
  // At rest and without current: the magnets' flux links both d windings.
  x[kPsi1D] = x[kPsi2D] = kMachine.KE / kMachine.P;
  const std::unique_ptr<void, CvodeFree> memory(CheckCreated(CVodeCreate(CV_BDF, rawContext), "CVodeCreate"));
  const MatrixPtr matrix(CheckCreated(SUNDenseMatrix(kStates, kStates, rawContext), "SUNDenseMatrix"));
  const LinearSolverPtr solver(CheckCreated(SUNLinSol_Dense(state.get(), matrix.get(), rawContext), "SUNLinSol_Dense"));
  Check(CVodeInit(memory.get(), Derivatives, 0.0, state.get()), "CVodeInit");
  Check(CVodeSStolerances(memory.get(), relTol, absTol), "CVodeSStolerances");
  Check(CVodeSetLinearSolver(memory.get(), solver.get(), matrix.get()), "CVodeSetLinearSolver");
  Check(CVodeSetMaxNumSteps(memory.get(), 10000000), "CVodeSetMaxNumSteps");
  std::vector<std::pair<double, double>> speed{{0.0, x[kOmega]}};
  const long intervals = std::lround(kLineStartStopTime / spacing);
  for (long k = 1; k <= intervals; ++k) {
    const double at = static_cast<double>(k) * spacing;
    sunrealtype reached = 0.0;
    Check(CVode(memory.get(), at, state.get(), &reached, CV_NORMAL), "CVode");
    speed.emplace_back(reached, N_VGetArrayPointer(state.get())[kOmega]);
  }
  return speed;
}

SpeedDeviation SpeedAgainstTheOde(const std::vector<double>& times, const std::vector<double>& omega,
                                  const std::vector<std::pair<double, double>>& speed) {
  SpeedDeviation d;
  for (std::size_t k = 0; k < speed.size(); ++k) {
    EXPECT_NEAR(times[k], speed[k].first, 1e-15) << "row " << k;
    d.peak = std::max(d.peak, std::abs(speed[k].second));
    const double error = std::abs(omega[k] - speed[k].second);
    if (error > d.worst) d.worst = error, d.at = speed[k].first;
  }
  return d;
}

} // namespace quorlen::sim::testing
