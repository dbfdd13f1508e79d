// KLU as the network's linear solver: the library's SUNLinSol_KLU, which analyses the pattern once
// and refactors on the pivots of the last factorization, with two settings of the host's: the whole
// matrix as one block (KLU's block triangular form is built from the pattern alone, and a model's
// pattern holds entries that are 0 for long stretches, a stop's conductance while the rotor is
// free, which make singular blocks of a matrix that is not), and a fresh factorization, with new
// pivots, where a refactorization fails because an entry that was a pivot has become 0 (where an
// element switches, a stop's conductance drops from 1e16 to 0, say).
#pragma once

#include <sunlinsol/sunlinsol_klu.h>

#include "solver/sundials_support.h"

namespace quorlen::sim {

// For matrices of `matrix`'s pattern; `y` is a template vector.
LinearSolverPtr MakeKluSolver(N_Vector y, SUNMatrix matrix, SUNContext context);

// The KLU state behind such a solver (status and singular column after a failure).
const klu_l_common& KluCommon(SUNLinearSolver solver);

} // namespace quorlen::sim
