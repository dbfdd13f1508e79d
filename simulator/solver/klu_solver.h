// KLU as the network's linear solver: the library's SUNLinSol_KLU, which analyses the pattern once
// and refactors on the pivots of the last factorization, with two settings of the host's: the whole
// matrix as one block (KLU's block triangular form is built from the pattern alone, and a model's
// pattern holds entries that are 0 for long stretches, a stop's conductance while the rotor is
// free, which make singular blocks of a matrix that is not), and a fresh factorization, with new
// pivots, where a refactorization fails because an entry that was a pivot has become 0 (where an
// element switches, a stop's conductance drops from 1e16 to 0, say). The analysis and each fresh
// factorization are the host's, on an order made from the matrix's values (pivot_order.h), put
// into the library's record, which refactors and solves on them. On those pivots, the
// refactorizations and solves are the host's (lu_factors.h), with KLU's results to the bit: the
// library's own cost whole runs (callgrind) 10 % more instructions on 100 machines, 6 % more on
// examples/line_start and 5 % more on the shared line start.
#pragma once

#include <sunlinsol/sunlinsol_klu.h>

#include "solver/sundials_support.h"

namespace quorlen::sim {

enum class PivotOrdering {
  Transversal, // the host's (pivot_order.h)
  KluOwn,      // KLU's fill-reducing order of the matrix as it stands, with partial pivoting
};

// For matrices of `matrix`'s pattern; `y` is a template vector.
LinearSolverPtr MakeKluSolver(N_Vector y, SUNMatrix matrix, SUNContext context,
                              PivotOrdering order = PivotOrdering::Transversal);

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
