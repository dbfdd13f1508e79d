#include "solver/klu_solver.h"

#include "solver/lu_factors.h"
#include "solver/pivot_order.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <utility>
#include <new>
#include <type_traits>

namespace quorlen::sim {
namespace {

static_assert(std::is_same_v<sunindextype, SuiteSparse_long>, "SUNDIALS and KLU must agree on index types");

// Pivots serve while the condition estimate stays above this share of the one they were chosen with.
constexpr double kPoorPivots = 1e-3;
// A factorization with this many times the entries its order expected has left the order.
constexpr double kLeftTheOrder = 2.0;
constexpr int kColumnOrder = 1; // klu_l_common::ordering: COLAMD

struct Klu {
  klu_l_common common;
  klu_l_symbolic* symbolic = nullptr;
  klu_l_numeric* numeric = nullptr;
  double rcondAtFactor = 0.0;
  LuFactors factors;
  PivotOrdering order = PivotOrdering::Transversal;
  double expectedEntries = 0.0; // of the transversal's order, 0 for KLU's own
  bool adopted = false; // the factors refactor and solve, else KLU itself
  sunindextype lastFlag = SUNLS_SUCCESS;
};

// The operations below are called by IDA, C code: they call only C and throw nothing.
Klu& Of(SUNLinearSolver solver) noexcept { return *static_cast<Klu*>(solver->content); }

SUNLinearSolver_Type GetType(SUNLinearSolver) noexcept { return SUNLINEARSOLVER_DIRECT; }
SUNLinearSolver_ID GetId(SUNLinearSolver) noexcept { return SUNLINEARSOLVER_CUSTOM; }
int Initialize(SUNLinearSolver solver) noexcept { return static_cast<int>(Of(solver).lastFlag = SUNLS_SUCCESS); }

// On the pivots of the matrix's transversal (pivot_order.h); null where it has none or memory fails.
klu_l_symbolic* AnalyzeOnTransversal(Klu& klu, SUNMatrix matrix) noexcept {
  const sunindextype n = SM_COLUMNS_S(matrix);
  try {
    PivotOrder order = OrderPivots(n, SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix));
    if (order.columns.empty()) return nullptr;
    klu.expectedEntries = order.expectedEntries;
    return klu_l_analyze_given(n, SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), order.rows.data(),
                               order.columns.data(), &klu.common);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

klu_l_symbolic* Analyze(Klu& klu, SUNMatrix matrix) noexcept {
  klu.expectedEntries = 0.0;
  klu_l_symbolic* symbolic = klu.order == PivotOrdering::Transversal ? AnalyzeOnTransversal(klu, matrix) : nullptr;
  if (symbolic != nullptr) return symbolic;
  return klu_l_analyze(SM_COLUMNS_S(matrix), SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), &klu.common);
}

long Entries(const klu_l_numeric& numeric) { return static_cast<long>(numeric.lnz + numeric.unz); }

// Where pivots that cancel to nearly 0 made the factorization leave the transversal's order (a loop
// of inductors: 32 machines on a ring filled 50,000 entries where the order expected 12,000), KLU's
// column order, which bounds the fill whatever the pivots, is tried too, and the smaller kept (the
// ring's 13,400). On one bus it is the column order that fills (1.5 million entries at N = 300).
void TryColumnOrder(Klu& klu, SUNMatrix matrix) noexcept {
  if (klu.expectedEntries <= 0.0 || Entries(*klu.numeric) <= kLeftTheOrder * klu.expectedEntries) return;
  const auto ordering = klu.common.ordering;
  klu.common.ordering = kColumnOrder;
  klu_l_symbolic* symbolic =
      klu_l_analyze(SM_COLUMNS_S(matrix), SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), &klu.common);
  klu.common.ordering = ordering;
  if (symbolic == nullptr) return;
  klu_l_numeric* numeric =
      klu_l_factor(SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix), symbolic, &klu.common);
  if (numeric != nullptr && Entries(*numeric) < Entries(*klu.numeric)) {
    std::swap(symbolic, klu.symbolic);
    std::swap(numeric, klu.numeric);
  }
  if (numeric != nullptr) klu_l_free_numeric(&numeric, &klu.common);
  klu_l_free_symbolic(&symbolic, &klu.common);
}

bool FactorAfresh(Klu& klu, SUNMatrix matrix) noexcept {
  klu.adopted = false; // a failed factorization leaves nothing to solve with
  if (klu.numeric != nullptr) klu_l_free_numeric(&klu.numeric, &klu.common);
  // An order made for other values may leave its pivots: the values that made the last one fail
  // make the new one. At N = 80 machines on a bus the order from IDACalcIC's matrix gave U 68,000
  // entries at the first step's, the step's own 10,500.
  if (klu.symbolic != nullptr) klu_l_free_symbolic(&klu.symbolic, &klu.common);
  klu.symbolic = Analyze(klu, matrix);
  if (klu.symbolic == nullptr) return false;
  klu.numeric = klu_l_factor(SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix), klu.symbolic,
                             &klu.common);
  if (klu.numeric == nullptr) return false;
  TryColumnOrder(klu, matrix);
  try {
    klu.adopted =
        klu.factors.Adopt(*klu.symbolic, *klu.numeric, klu.common, SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix));
  } catch (const std::bad_alloc&) {
    klu.adopted = false; // KLU's own refactorization and solve serve
  }
  klu.rcondAtFactor = klu_l_rcond(klu.symbolic, klu.numeric, &klu.common) ? klu.common.rcond : 0.0;
  return true;
}

bool RefactorInKlu(Klu& klu, SUNMatrix matrix) noexcept {
  return klu_l_refactor(SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix), klu.symbolic, klu.numeric,
                        &klu.common) &&
         klu_l_rcond(klu.symbolic, klu.numeric, &klu.common) && klu.common.rcond >= kPoorPivots * klu.rcondAtFactor;
}

bool RefactorAdopted(Klu& klu, SUNMatrix matrix) noexcept {
  return klu.factors.Refactor(SM_DATA_S(matrix)) &&
         klu.factors.ReciprocalCondition() >= kPoorPivots * klu.rcondAtFactor;
}

int Setup(SUNLinearSolver solver, SUNMatrix matrix) noexcept {
  Klu& klu = Of(solver);
  klu.lastFlag = SUNLS_PACKAGE_FAIL_REC;
  const bool refactored =
      klu.numeric != nullptr && (klu.adopted ? RefactorAdopted(klu, matrix) : RefactorInKlu(klu, matrix));
  if (refactored || FactorAfresh(klu, matrix)) klu.lastFlag = SUNLS_SUCCESS;
  return static_cast<int>(klu.lastFlag);
}

int Solve(SUNLinearSolver solver, SUNMatrix matrix, N_Vector x, N_Vector b, sunrealtype) noexcept {
  Klu& klu = Of(solver);
  if (klu.adopted) {
    klu.factors.Solve(N_VGetArrayPointer(b), N_VGetArrayPointer(x));
    return static_cast<int>(klu.lastFlag = SUNLS_SUCCESS);
  }
  N_VScale(1.0, b, x);
  const bool solved = klu.numeric != nullptr && klu_l_solve(klu.symbolic, klu.numeric, SM_COLUMNS_S(matrix), 1,
                                                              N_VGetArrayPointer(x), &klu.common);
  klu.lastFlag = solved ? SUNLS_SUCCESS : SUNLS_PACKAGE_FAIL_REC;
  return static_cast<int>(klu.lastFlag);
}

sunindextype LastFlag(SUNLinearSolver solver) noexcept { return Of(solver).lastFlag; }

int Free(SUNLinearSolver solver) noexcept {
  if (solver == nullptr) return SUNLS_SUCCESS;
  if (solver->content != nullptr) {
    Klu& klu = Of(solver);
    if (klu.numeric != nullptr) klu_l_free_numeric(&klu.numeric, &klu.common);
    if (klu.symbolic != nullptr) klu_l_free_symbolic(&klu.symbolic, &klu.common);
    delete &klu;
    solver->content = nullptr;
  }
  SUNLinSolFreeEmpty(solver);
  return SUNLS_SUCCESS;
}

} // namespace

LinearSolverPtr MakeKluSolver(SUNContext context, PivotOrdering order) {
  LinearSolverPtr solver(CheckCreated(SUNLinSolNewEmpty(context), "SUNLinSolNewEmpty"));
  auto klu = std::make_unique<Klu>();
  if (klu_l_defaults(&klu->common) == 0) throw SimulationError("klu_l_defaults failed");
  klu->common.btf = 0;
  solver->ops->gettype = GetType;
  solver->ops->getid = GetId;
  solver->ops->initialize = Initialize;
  solver->ops->setup = Setup;
  solver->ops->solve = Solve;
  solver->ops->lastflag = LastFlag;
  solver->ops->free = Free;
  klu->order = order;
  solver->content = klu.release();
  return solver;
}

const klu_l_common& KluCommon(SUNLinearSolver solver) { return Of(solver).common; }

FactorSizes LastFactorSizes(SUNLinearSolver solver) {
  const Klu& klu = Of(solver);
  if (klu.numeric == nullptr) return {};
  return {static_cast<long>(klu.numeric->lnz), static_cast<long>(klu.numeric->unz)};
}

} // namespace quorlen::sim
