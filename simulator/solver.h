// The network solved in time with IDA and KLU, one step at a time. Consistent initial values first
// (IDACalcIC); a model's request for a smaller step is a recoverable residual failure, after which
// IDA retries with half the step (IDASetEtaConvFail), as often as the halvings down to min_step need.
#pragma once

#include <string>

#include "network.h"
#include "network_equations.h"
#include "sundials_support.h"

namespace quorlen::sim {

struct SolverStatistics {
  long steps = 0;
  long errorTestFailures = 0;
  long convergenceFailures = 0; // model step requests among them
  double firstStep = 0.0; // the size of the first accepted step
};

class Solver {
public:
  Solver(Network& network, NetworkEquations& equations, const SimulationSettings& settings);
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Throws SimulationError with the time and the cause.
  void FindInitialValues();
  // One accepted step; the new time. Throws SimulationError.
  double Step();
  bool Finished() const { return finished_; }

  double Time() const { return time_; }
  const double* Y() const { return N_VGetArrayPointer(y_.get()); }
  SolverStatistics Statistics() const;

private:
  static int OnResidual(sunrealtype t, N_Vector y, N_Vector yp, N_Vector F, void* self);
  static int OnJacobian(sunrealtype t, sunrealtype cj, N_Vector y, N_Vector yp, N_Vector F, SUNMatrix J, void* self,
                        N_Vector, N_Vector, N_Vector);
  static void OnError(int code, const char* module, const char* function, char* message, void* self);
  [[noreturn]] void Fail(int flag);
  std::string SingularityReason() const;

  Network& network_;
  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  ContextPtr context_;
  VectorPtr y_, yp_, id_;
  MatrixPtr jacobian_;
  LinearSolverPtr linearSolver_;
  IdaPtr ida_;
  bool stepping_ = false; // IDA has begun its first step
  bool finished_ = false;
  double time_ = 0.0;
  double firstStep_ = 0.0;
  std::string lastError_;
};

} // namespace quorlen::sim
