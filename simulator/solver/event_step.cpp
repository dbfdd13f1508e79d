#include "solver/event_step.h"

#include <cmath>
#include <cstdio>

#include "solver/klu_solver.h"

namespace quorlen::sim {
namespace {

constexpr int kMostIterations = 20;
// Converged when the correction is this small against the integration tolerances.
constexpr double kConvergedCorrection = 1e-3;

} // namespace

EventStep::EventStep(const Network& network, NetworkEquations& equations, const SimulationSettings& settings,
                     SUNContext context)
    : network_(network),
      equations_(equations),
      settings_(settings),
      matrix_(MakeJacobianMatrix(network, context)) {
  const auto n = static_cast<sunindextype>(network_.size);
  residual_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  correction_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  solver_ = MakeKluSolver(context);
}

void EventStep::Take(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp) {
  const double t = t0 + h;
  const auto fail = [&](const char* why) {
    char text[160];
    std::snprintf(text, sizeof text, "the simulation failed at t = %.9g s: the step through a model's event %s", t, why);
    throw SimulationError(text);
  };
  N_VScale(1.0, y0, y);
  const double* start = N_VGetArrayPointer(y0);
  double* value = N_VGetArrayPointer(y);
  double* slope = N_VGetArrayPointer(yp);
  const double* delta = N_VGetArrayPointer(correction_.get());
  equations_.SetStepSize(h);
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    for (int i = 0; i < network_.size; ++i) slope[i] = (value[i] - start[i]) / h;
    if (!equations_.Residual(t, value, slope, N_VGetArrayPointer(residual_.get())) ||
        !FillJacobian(network_, equations_, t, y, yp, 1.0 / h, matrix_.get())) {
      fail("asks for a step below min_step");
    }
    if (SUNLinSolSetup(solver_.get(), matrix_.get()) != 0) fail("meets a singular matrix");
    if (SUNLinSolSolve(solver_.get(), matrix_.get(), correction_.get(), residual_.get(), 0.0) != 0)
      fail("meets a singular matrix");
    double norm = 0.0;
    for (int i = 0; i < network_.size; ++i) {
      value[i] -= delta[i];
      const double weighted = delta[i] / (settings_.relTol * std::abs(value[i]) + settings_.absTol);
      norm += weighted * weighted;
    }
    if (std::sqrt(norm / network_.size) <= kConvergedCorrection) {
      for (int i = 0; i < network_.size; ++i) slope[i] = (value[i] - start[i]) / h;
      return;
    }
  }
  fail("does not converge");
}

} // namespace quorlen::sim
