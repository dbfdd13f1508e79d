// A restart where the sources jumped (an FMU's voltages held over each communication step, a pwl
// source's step), begun from the solution's Taylor terms.
//
// IDA begins afresh at order 1, where a step's error is about h^2 y'' / 2. Held voltages leave a
// machine's flux linkages curved by the rotation (y'' ~ w V), and at rel_tol 1e-6 IDA needed 9
// steps and 2 failed error tests for each doStep of 1e-4 s of the line start (468,000 instructions,
// 10.4 times a doStep with the inputs interpolated); no first step size, Jacobian policy or tolerance
// of IDACalcIC's brought that below 364,000. Here the consistent values and the solution's second
// to fourth derivatives are found from the network's equations, and IDA integrates y - P with P the
// Taylor polynomial beyond y' (taylor_polynomial.h): that is nearly straight over the doStep, and
// IDA takes it in one step of order 1 with no failed test: 131,000 instructions, 2.9 times the
// interpolated doStep, with the currents 35 times closer to a run at rel_tol 1e-10
// (bench/fmu_cost.sh).
//
// All of it comes from the matrix of IDACalcIC's unknowns (the algebraic unknowns and the
// derivatives of the differential ones, [dF/dy_a | cj dF/dy'_d], from one evaluation of the models,
// NetworkEquations::InitializationMatrix), factored where the values were and again where they are
// consistent:
//   - the consistent values, by Newton on F(t, y, y') = 0 with the states held (in place of
//     IDACalcIC, which took 65,000 instructions for what two iterations do here);
//   - then, order by order, y_a^(k) and y_d^(k+1) for k = 1, 2, 3: along the polynomial through
//     the derivatives known so far the residual grows as c s^k, and on the solution
//     c = -(dF/dy_a y_a^(k) + dF/dy'_d y_d^(k+1)) / k!. c is a difference of residuals at s and 2 s
//     (one-sided: before the restart the sources were others) that cancels the order below.
// With y'' and y''' alone the step's error was at the tolerance, always of one sign: the line
// start's torque at no load came out 2.4e-4 Nm where it is 0; y'''' takes the error well below it.
//
// IDA's error test and Newton hold z to the tolerances as they would y: P decides the cost alone,
// once two checks keep a useless one out (a stiff entry, a series that grows over the step).
#pragma once

#include <array>
#include <vector>

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/ida_integrator.h"
#include "solver/taylor_polynomial.h"

namespace quorlen::sim {

class TaylorStart {
public:
  TaylorStart(const Network& network, NetworkEquations& equations, IdaIntegrator& ida,
              const SimulationSettings& settings);

  // Under an index reduction the matrix's differential columns would hold 1/cj terms of the
  // differentiated rows: no start from Taylor terms there.
  bool Applies() const { return !network_.reduction.Active(); }
  // At t, before a step of about `step`: IDA's y and y' made consistent, the differential unknowns
  // held, with the algebraic unknowns' derivatives, and the polynomial. Where it cannot (a model
  // asked for a smaller step, the matrix is singular, Newton did not converge, a term is not
  // finite), y and y' are left as they were and the polynomial is inactive.
  TaylorPolynomial Find(double t, double step);

private:
  static constexpr int kOrders = TaylorPolynomial::kHighestOrder; // y' to y'''' of the states
  using Derivatives = std::array<std::vector<double>, kOrders>;     // [k - 1]: y^(k)

  bool SolveConsistentValues(double t);
  bool FactorAtConsistentValues(double t);
  bool Stiff() const;
  bool ConvergesOverTheStep() const;
  // y_a^(k) and y_d^(k + 1) from the residual along the polynomial of the orders below.
  bool FindOrder(double t, int k);
  // F at t + s on the polynomial through y and the derivatives known at order k, and its derivative.
  bool ResidualAlong(double t, double s, int k, std::vector<double>& residual);
  double WeightedNorm(const std::vector<double>& correction) const;

  // Newton on linear equations converges at once; the models' nonlinear terms take one more.
  static constexpr int kNewtonIterations = 4;
  static constexpr double kNewtonTolerance = 1e-3; // of the weighted norm
  // The difference s of order k, as a share of the step: small against the solution's scale of
  // time, large against rounding (the residual's terms over s^k).
  static constexpr std::array<double, kOrders - 1> kDifference{1e-4, 1e-2, 1e-1};
  // An entry this large (a stop's or a stick's 1e16 on the rotor) rounds its row's residual by more
  // than the differences: no Taylor terms there. The machine's largest is cj, 1e4 at a 1e-4 s step.
  static constexpr double kStiffEntry = 1e8;
  // The highest term over the step may exceed the one below it, or the unknown's tolerance, by this.
  static constexpr double kGrowth = 10.0;

  const Network& network_;
  NetworkEquations& equations_;
  IdaIntegrator& ida_;
  const SimulationSettings& settings_;
  double cj_ = 0.0;   // the matrix's coefficient, 1 / step, so that its entries are IDA's own
  double step_ = 0.0;
  std::vector<double> y_, residualAtStart_, near_, far_, work_, point_, pointSlopes_;
  Derivatives derivatives_;
};

} // namespace quorlen::sim
