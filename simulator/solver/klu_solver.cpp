#include "solver/klu_solver.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include <memory>
#include <new>
#include <type_traits>

#include "solver/lu_factors.h"
#include "solver/sundials6_seam.h"

namespace quorlen::sim {
namespace {

static_assert(std::is_same_v<sunindextype, SuiteSparse_long>, "SUNDIALS and KLU must agree on index types");

// The host's factors' pivots serve while their condition estimate stays above this share of the
// one they were chosen with.
constexpr double kPoorPivots = 1e-3;

struct Klu {
  LinearSolverPtr library; // SUNLinSol_KLU: the analysis, the factorizations, the solves off the host's factors
  LuFactors factors;
  bool adopted = false; // the host's factors refactor and solve
  double rcondAtFactor = 0.0;
  sunindextype lastFlag = SUNLS_SUCCESS;
};

// The operations below are called by IDA, C code: they throw nothing.
Klu& Of(SUNLinearSolver solver) noexcept { return *static_cast<Klu*>(solver->content); }

SUNLinearSolver_Type GetType(SUNLinearSolver) noexcept { return SUNLINEARSOLVER_DIRECT; }
SUNLinearSolver_ID GetId(SUNLinearSolver) noexcept { return SUNLINEARSOLVER_CUSTOM; }
// The factors serve across IDA's restarts: the pattern does not change.
int Initialize(SUNLinearSolver solver) noexcept { return static_cast<int>(Of(solver).lastFlag = SUNLS_SUCCESS); }

// After a fresh factorization by the library: its pivots, for the host's factors.
void Adopt(Klu& klu, SUNMatrix matrix) noexcept {
  SUNLinearSolver library = klu.library.get();
  klu_l_symbolic& symbolic = *SUNLinSol_KLUGetSymbolic(library);
  klu_l_numeric& numeric = *SUNLinSol_KLUGetNumeric(library);
  klu_l_common& common = *SUNLinSol_KLUGetCommon(library);
  try {
    klu.adopted = klu.factors.Adopt(symbolic, numeric, common, SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix));
  } catch (const std::bad_alloc&) {
    klu.adopted = false; // the library's refactorization and solve serve
  }
  klu.rcondAtFactor = klu_l_rcond(&symbolic, &numeric, &common) ? common.rcond : 0.0;
}

int FactorAfresh(Klu& klu, SUNMatrix matrix) noexcept {
  klu.adopted = false; // a failed factorization leaves nothing to solve with
  SUNLinearSolver library = klu.library.get();
  if (SUNLinSol_KLUReInit(library, matrix, SM_NNZ_S(matrix), SUNKLU_REINIT_PARTIAL) != SUNLS_SUCCESS ||
      SUNLinSolSetup(library, matrix) != SUNLS_SUCCESS)
    return SUNLS_PACKAGE_FAIL_REC;
  Adopt(klu, matrix);
  return SUNLS_SUCCESS;
}

// Every failure is recoverable to IDA, which cuts the step: a matrix singular at a step too long
// for a switch may not be at a shorter one.
int Setup(SUNLinearSolver solver, SUNMatrix matrix) noexcept {
  Klu& klu = Of(solver);
  int flag = SUNLS_SUCCESS;
  if (klu.adopted) {
    if (!klu.factors.Refactor(SM_DATA_S(matrix)) ||
        !(klu.factors.ReciprocalCondition() >= kPoorPivots * klu.rcondAtFactor))
      flag = FactorAfresh(klu, matrix);
  } else {
    SUNLinearSolver library = klu.library.get();
    const bool first = SUNLinSol_KLUGetNumeric(library) == nullptr;
    flag = SUNLinSolSetup(library, matrix);
    // A refactorization that fails on the old pivots (one has become 0) factors afresh.
    if (flag == SUNLS_PACKAGE_FAIL_REC && !first) flag = FactorAfresh(klu, matrix);
    else if (flag == SUNLS_SUCCESS && first) Adopt(klu, matrix);
  }
  klu.lastFlag = flag == SUNLS_SUCCESS ? flag : SUNLS_PACKAGE_FAIL_REC;
  return static_cast<int>(klu.lastFlag);
}

int Solve(SUNLinearSolver solver, SUNMatrix matrix, N_Vector x, N_Vector b, sunrealtype tolerance) noexcept {
  Klu& klu = Of(solver);
  if (klu.adopted) {
    klu.factors.Solve(N_VGetArrayPointer(b), N_VGetArrayPointer(x));
    return static_cast<int>(klu.lastFlag = SUNLS_SUCCESS);
  }
  const bool solved = SUNLinSol_KLUGetNumeric(klu.library.get()) != nullptr &&
                      SUNLinSolSolve(klu.library.get(), matrix, x, b, tolerance) == SUNLS_SUCCESS;
  klu.lastFlag = solved ? SUNLS_SUCCESS : SUNLS_PACKAGE_FAIL_REC;
  return static_cast<int>(klu.lastFlag);
}

sunindextype LastFlag(SUNLinearSolver solver) noexcept { return Of(solver).lastFlag; }

int Free(SUNLinearSolver solver) noexcept {
  if (solver == nullptr) return SUNLS_SUCCESS;
  delete static_cast<Klu*>(solver->content);
  solver->content = nullptr;
  SUNLinSolFreeEmpty(solver);
  return SUNLS_SUCCESS;
}

} // namespace

LinearSolverPtr MakeKluSolver(N_Vector y, SUNMatrix matrix, SUNContext context) {
  auto klu = std::make_unique<Klu>();
  klu->library.reset(CheckCreated(SUNLinSol_KLU(y, matrix, context), "SUNLinSol_KLU"));
  SUNLinSol_KLUGetCommon(klu->library.get())->btf = 0;
  Check(SUNLinSol_KLUSetOrdering(klu->library.get(), 0), "SUNLinSol_KLUSetOrdering"); // AMD, KLU's own default
  LinearSolverPtr solver(CheckCreated(SUNLinSolNewEmpty(context), "SUNLinSolNewEmpty"));
  SetLinearSolverOps(solver.get(), {GetType, GetId, Initialize, Setup, Solve, LastFlag, Free});
  solver->content = klu.release();
  return solver;
}

const klu_l_common& KluCommon(SUNLinearSolver solver) { return *SUNLinSol_KLUGetCommon(Of(solver).library.get()); }

} // namespace quorlen::sim
