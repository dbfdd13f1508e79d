// IDA with KLU on the network's equations: its memory, vectors and Jacobian, the callbacks it
// calls, and the words for its failures. The step loop (solver.h) says when it steps, restarts or
// seeks consistent values; this says how.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/initialization_jacobian.h"
#include "solver/newton_convergence.h"
#include "solver/sparse_jacobian.h"
#include "solver/stale_jacobian.h"
#include "solver/sundials_support.h"
#include "solver/taylor_polynomial.h"

namespace quorlen::sim {

struct SolverStatistics {
  long steps = 0; // event steps included
  long errorTestFailures = 0;
  long convergenceFailures = 0; // model step requests among them
  long eventSteps = 0;
  long restarts = 0; // IDA begun afresh after an event
  long rowsOffEquations = 0; // rows between steps that no correction put on the network's equations
  double firstRowOffEquations = 0.0; // the time of the first of them
  double firstStep = 0.0; // the size of the first accepted step
  long factorEntries = 0; // in L and U of the last fresh factorization of IDA's matrix
};

class IdaIntegrator {
public:
  // Told of every Jacobian with the point it was evaluated at and IDA's step there.
  using JacobianListener = std::function<void(double t, N_Vector y, N_Vector yp, double h)>;

  IdaIntegrator(Network& network, NetworkEquations& equations, const SimulationSettings& settings, SUNContext context,
                double stopTime);
  IdaIntegrator(const IdaIntegrator&) = delete;
  IdaIntegrator& operator=(const IdaIntegrator&) = delete;

  void* Memory() const { return ida_.get(); }
  N_Vector Y() const { return y_.get(); }
  N_Vector Yp() const { return yp_.get(); }
  N_Vector Id() const { return id_.get(); } // 1 for a differential unknown
  void SetStopTime(double t);
  double SmallestStep() const; // IDA's hmin
  // rel_tol and `absTol` (the run's, or a looser one while consistent values are sought), with the
  // rotor angles held to abs_tol alone (see OnErrorWeights).
  void SetTolerances(double absTol);
  void OnJacobian(JacobianListener listener) { jacobianListener_ = std::move(listener); }

  // Before consistent initialization: no step has begun, and the models see h = min_step.
  void BeginInitialization();
  // IDACalcIC's Newton on the matrix of its own unknowns rather than IDA's (initialization_jacobian.h).
  void UseExactInitializationMatrix(bool exact) { exactInitialization_ = exact; }
  // One step of IDA towards `tout`; its flag, and the time reached in t.
  int StepOnce(double tout, double& t);
  // IDA begins again at t from y and y', with no history (and no Taylor polynomial).
  void Reinitialize(double t);
  // From here on IDA integrates y - P (taylor_polynomial.h); Y() and Yp() stay the solution's.
  void IntegrateAgainst(TaylorPolynomial polynomial) { taylor_ = std::move(polynomial); }
  // After an accepted step: the polynomial has grown too large to go on with (see Outgrown).
  bool TaylorPolynomialOutgrown(double t) const;
  // The solution and its derivative at t within the last step (IDA's dense output).
  void Interpolate(double t, N_Vector y, N_Vector yp) const;
  // The matrix of IDACalcIC's unknowns at (t, Y(), Yp()) with coefficient cj
  // (NetworkEquations::InitializationMatrix) in Jacobian(); that matrix factored in IDA's linear
  // solver, which IDA's next step sets up anew; and solves with it, `rhs` in place. False where a
  // model asked for a smaller step or the solver failed.
  bool FillInitializationMatrix(double t, double cj);
  bool FactorFilledMatrix();
  bool SolveFactored(std::vector<double>& rhs);

  // IDA's factored matrix and the cj it was evaluated with (the rows fall back on it).
  SUNLinearSolver LinearSolver() const { return linearSolver_.get(); }
  SUNMatrix Jacobian() const { return jacobian_.get(); }
  double JacobianCj() const { return jacobianCj_; }

  // The failure of the current step, if any: the callbacks' own, or IDA's message.
  bool CallbackFailed() const { return !callbackError_.empty(); }
  const std::string& LastError() const { return lastError_; }
  void RestoreLastError(const std::string& error) { lastError_ = error; } // within its capacity
  void ClearErrors();
  // Where KLU found the network's matrix singular, why; empty otherwise.
  std::string SingularityReason() const;
  // Throws SimulationError with the time of the failure (IDA's, else `fallbackTime`) and its cause.
  [[noreturn]] void Fail(int flag, double fallbackTime) const;
  // After every accepted step: `quiet` when no event, restart or step request came near it.
  void NoteStep(bool quiet) { staleJacobian_.NoteStep(quiet); }
  // For a host's rollback (resumption.cpp).
  const StaleJacobianWatch& StaleJacobian() const { return staleJacobian_; }
  void SetStaleJacobian(const StaleJacobianWatch& watch) { staleJacobian_ = watch; }
  // Since IDA's last (re)initialization.
  SolverStatistics Counts() const;

private:
  // Called by IDA: they throw nothing (see callback_guard.h).
  static int OnResidual(sunrealtype t, N_Vector y, N_Vector yp, N_Vector F, void* self) noexcept;
  static int OnJacobian(sunrealtype t, sunrealtype cj, N_Vector y, N_Vector yp, N_Vector F, SUNMatrix J, void* self,
                        N_Vector, N_Vector, N_Vector) noexcept;
  static int OnErrorWeights(N_Vector y, N_Vector weights, void* self) noexcept;
  static void OnError(int code, const char* module, const char* function, char* message, void* self) noexcept;
  template <typename Body>
  int Guarded(Body body) noexcept;
  bool RefreshJacobian(sunrealtype t, N_Vector y, N_Vector yp);
  void ShiftToSolution(sunrealtype t, N_Vector& y, N_Vector& yp) noexcept;
  bool FillMatrix(sunrealtype t, N_Vector y, N_Vector yp, sunrealtype cj, SUNMatrix J);
  void NoteJacobian(sunrealtype t, N_Vector y, N_Vector yp);
  void ConfigureSteps(double stopTime);
  // In failure_reason.cpp.
  std::string FailureReason(int flag) const;
  std::string LargestLocalError() const;

  Network& network_;
  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  VectorPtr y_, yp_, id_;
  MatrixPtr jacobian_;
  InitializationJacobian initializationJacobian_;
  LinearSolverPtr linearSolver_;
  NewtonConvergence newtonConvergence_;
  StaleJacobianWatch staleJacobian_;
  NonlinearSolverPtr newtonSolver_; // IDA's, so declared before ida_: freed after it
  IdaPtr ida_;
  JacobianListener jacobianListener_;
  std::vector<int> rotorAngles_; // among the unknowns
  double absTol_ = 0.0;          // as last set
  TaylorPolynomial taylor_;   // inactive unless a restart found one
  VectorPtr shiftedY_, shiftedYp_; // z + P and z' + P' for the callbacks
  VectorPtr solveX_, solveB_;
  bool stepping_ = false; // IDA has begun a step
  bool exactInitialization_ = false;
  double jacobianCj_ = 0.0; // of the Jacobian IDA last evaluated
  // Both written within a capacity reserved beforehand: IDA's error handler must not allocate.
  std::string lastError_;     // IDA's message for the failure of the current step
  std::string callbackError_; // a failure inside a callback in the current step, which must not throw through IDA
};

} // namespace quorlen::sim
