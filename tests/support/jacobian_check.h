// The host's side of an instance's equations, for tests that hold the model's Jacobian values
// against its right-hand side.
//
// An entry whose flag byte carries 0x80 has its share of the negated residual in the model's r
// already. Every other entry is linear and its share is the host's: J_e x[col] for a plain entry,
// (J_e / a) x'[col] for a derivative entry (0x01). The host's residual is F = -r + the shares of
// the entries without 0x80, and the model's values at derivative coefficient a stand for
// dF/dx + a dF/dx', summed per (row, column) over all entries at that position.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "support/substitute_host.h"

namespace quorlen::testing {

// One point of the solver: solution and derivative vectors, kVariableCount values each.
struct Iterate {
  std::vector<double> x;
  std::vector<double> dx;
};

// Every value and derivative drawn from [-2, 2], the held variables 0 in both vectors.
Iterate RandomIterate(std::uint32_t seed, const std::set<int>& held = {8});

// Writes the iterate into the host's solution and derivative vectors.
void WriteIterate(Instance& instance, const Iterate& at);

using Position = std::pair<int, int>; // (row, column)

// Writes the iterate into the host's vectors, evaluates, and returns F with the shares of the
// first `entries` entries. Fails the test when the evaluation asked for a smaller step instead (it
// then wrote no equations).
std::vector<double> HostResidual(Instance& instance, const StepRecord& step, const Iterate& at,
                                 int entries = kJacobianEntryCount);

// The values of entries first to first + count - 1 as the last evaluation left them, summed per
// position.
std::map<Position, double> SummedJacobian(Instance& instance, int first = 0, int count = kJacobianEntryCount);

struct JacobianMismatch {
  Position position;
  double model;
  double finiteDifference;
  double tolerance;
};

struct JacobianComparison {
  std::vector<JacobianMismatch> mismatches;
  std::set<Position> compared; // every position whose column was perturbed, with or without an entry
};

// Compares the model's summed values at `at` with central differences of F, dF/dx + a dF/dx', for
// every row and every column not held (a held variable is neither perturbed nor compared). The
// tolerance is relative, with a floor for the rounding of F in the row. Leaves the instance
// evaluated at `at`.
JacobianComparison CompareWithFiniteDifferences(Instance& instance, const StepRecord& step, const Iterate& at,
                                                const std::set<int>& held = {8}, double relativeTolerance = 1e-6);

} // namespace quorlen::testing
