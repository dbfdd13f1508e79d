// KLU as the network's linear solver for IDA: numeric refactorization with the pivots of the last
// factorization, which allocates nothing. Two things make it factor afresh, on an order made anew
// from the matrix's values (pivot_order.h) and with new pivots: a refactorization that fails,
// because an entry that was a pivot has become 0 (where an element switches, a stop's conductance
// drops from 1e16 to 0, say), and pivots that have turned poor (the estimate of the reciprocal
// condition number fell by 1e3 since they were chosen). Only such a fresh factorization allocates.
// The refactorizations and solves on its pivots are the host's own (lu_factors.h), with KLU's
// results.
//
// KLU factors the whole matrix as one block, with partial pivoting: its block triangular form,
// which would find a transversal too, is built from the pattern alone, and a model's pattern holds
// entries that are 0 for long stretches (a stop's conductance while the rotor is free), which make
// singular blocks of a matrix that is not.
#pragma once

#include <suitesparse/klu.h>

#include "solver/sundials_support.h"

namespace quorlen::sim {

enum class PivotOrdering {
  Transversal, // the host's (pivot_order.h)
  KluOwn,      // KLU's fill-reducing order of the matrix as it stands, with partial pivoting
};

LinearSolverPtr MakeKluSolver(SUNContext context, PivotOrdering order = PivotOrdering::Transversal);

// The entries of the factors of the last fresh factorization (L and U with their diagonals), 0
// before the first.
struct FactorSizes {
  long lower = 0;
  long upper = 0;
};
FactorSizes LastFactorSizes(SUNLinearSolver solver);

// The KLU state behind such a solver (status and singular column after a failure).
const klu_l_common& KluCommon(SUNLinearSolver solver);

} // namespace quorlen::sim
