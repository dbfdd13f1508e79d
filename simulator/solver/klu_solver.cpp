#include "solver/klu_solver.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "solver/klu_allocation_cap.h"
#include "solver/lu_factors.h"
#include "solver/pivot_order.h"
#include "solver/sundials6_seam.h"

namespace quorlen::sim {
namespace {

static_assert(std::is_same_v<sunindextype, SuiteSparse_long>, "SUNDIALS and KLU must agree on index types");

// The host's factors' pivots serve while their condition estimate stays above this share of the
// one they were chosen with.
constexpr double kPoorPivots = 1e-3;
// A factorization with more entries than its order expected has left the order: on the order's
// pivots, L and U fit in the pattern of the symmetric matrix's Cholesky factor, which the order's
// count is. Where a ring of 8 to 22 machines left it within twice the count, its factors kept 640 to
// 1130 entries a machine, where the column order gives 420.
constexpr double kLeftTheOrder = 1.0;
constexpr int kColumnOrder = 1; // klu_l_common::ordering: COLAMD
// Factors whose entries grew this many times the matrix's (KLU's reciprocal pivot growth below its
// inverse) solve no better than their growth times the round-off.
constexpr double kPoorGrowth = 1e-6;
// Threshold pivoting's usual share: a pivot a tenth of its column's largest bounds the growth per
// step to 10, where KLU's 1e-3 let a ring of 150 machines grow its factors 1.7e8 times.
constexpr double kStablePivot = 0.1;

struct Klu {
  LinearSolverPtr library; // SUNLinSol_KLU: the analysis, the factorizations, the solves off the host's factors
  LuFactors factors;
  bool adopted = false; // the host's factors refactor and solve
  double rcondAtFactor = 0.0;
  sunindextype lastFlag = SUNLS_SUCCESS;
  PivotOrdering order = PivotOrdering::Transversal;
  double expectedEntries = 0.0; // of the transversal's order, 0 for KLU's own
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

// The library's record of its analysis and factors (its public content): the host's go there, so
// that the library's refactorization, condition check and solve work on them.
SUNLinearSolverContent_KLU Content(const Klu& klu) noexcept {
  return static_cast<SUNLinearSolverContent_KLU>(klu.library->content);
}

// On the pivots of the matrix's transversal (pivot_order.h); null where it has none or memory fails.
klu_l_symbolic* AnalyzeOnTransversal(Klu& klu, SUNMatrix matrix) noexcept {
  const sunindextype n = SM_COLUMNS_S(matrix);
  try {
    PivotOrder order = OrderPivots(n, SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix));
    if (order.columns.empty()) return nullptr;
    klu.expectedEntries = order.expectedEntries;
    return klu_l_analyze_given(n, SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), order.rows.data(),
                               order.columns.data(), &Content(klu)->common);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

klu_l_symbolic* Analyze(Klu& klu, SUNMatrix matrix) noexcept {
  klu.expectedEntries = 0.0;
  if (klu_l_symbolic* symbolic = AnalyzeOnTransversal(klu, matrix)) return symbolic;
  return klu_l_analyze(SM_COLUMNS_S(matrix), SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), &Content(klu)->common);
}

long Entries(const klu_l_numeric& numeric) { return static_cast<long>(numeric.lnz + numeric.unz); }

// KLU's LU array holds an index and a value per entry of L and U.
constexpr double kBytesPerEntry = sizeof(SuiteSparse_long) + sizeof(double);

// On the transversal's order, with memory first for the entries it expects and at most for twice
// as many (KLU grows its factors by a share, and wants room for a whole column, so that a
// factorization within the order is never stopped): where pivots leave the order, the fill runs
// away along the network at a cost that grows with its square (a ring of 1000 machines: 45 million
// entries, 26 s and 770 MB before the first step, where the order expected 660,000), and the
// factorization is stopped on its way there (the ring's start-up 0.6 s and 116 MB).
klu_l_numeric* FactorWithinOrder(Klu& klu, SUNMatrix matrix) noexcept {
  klu_l_common& common = Content(klu)->common;
  klu_l_symbolic* symbolic = Content(klu)->symbolic;
  if (klu.expectedEntries <= 0.0)
    return klu_l_factor(SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix), symbolic, &common);
  const double n = static_cast<double>(SM_COLUMNS_S(matrix));
  const double entries = kLeftTheOrder * klu.expectedEntries;
  const double initialMemory = common.initmem;
  // KLU's first guess, on an order it did not make: initmem * nnz(A) + n entries for each of L and U.
  common.initmem = std::max(1.0, (0.5 * entries - n) / static_cast<double>(SM_NNZ_S(matrix)));
  klu_l_numeric* numeric = nullptr;
  {
    const KluAllocationCap cap(static_cast<std::size_t>(kBytesPerEntry * 2.0 * (entries + 4.0 * n)));
    numeric = klu_l_factor(SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix), symbolic, &common);
  }
  common.initmem = initialMemory;
  return numeric;
}

// Where pivots that cancel to nearly 0 made the factorization leave the transversal's order (a loop
// of inductors: 32 machines on a ring filled 50,000 entries where the order expected 12,000), or
// stopped it on its way (above), KLU's column order, which bounds the fill whatever the pivots, is
// tried too, and the smaller kept (the ring's 13,400). On one bus it is the column order that fills
// (1.5 million entries at N = 300).
void TryColumnOrder(Klu& klu, SUNMatrix matrix) noexcept {
  SUNLinearSolverContent_KLU content = Content(klu);
  if (klu.expectedEntries <= 0.0) return;
  if (content->numeric != nullptr && Entries(*content->numeric) <= kLeftTheOrder * klu.expectedEntries) return;
  klu_l_common& common = content->common;
  const auto ordering = common.ordering;
  common.ordering = kColumnOrder;
  klu_l_symbolic* symbolic = klu_l_analyze(SM_COLUMNS_S(matrix), SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), &common);
  common.ordering = ordering;
  if (symbolic == nullptr) return;
  klu_l_numeric* numeric =
      klu_l_factor(SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix), symbolic, &common);
  if (numeric != nullptr && (content->numeric == nullptr || Entries(*numeric) < Entries(*content->numeric))) {
    std::swap(symbolic, content->symbolic);
    std::swap(numeric, content->numeric);
  }
  if (numeric != nullptr) klu_l_free_numeric(&numeric, &common);
  klu_l_free_symbolic(&symbolic, &common);
}

double ReciprocalGrowth(SUNMatrix matrix, klu_l_symbolic* symbolic, klu_l_numeric* numeric, klu_l_common& common) {
  return klu_l_rgrowth(SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix), symbolic, numeric, &common)
             ? common.rgrowth
             : 0.0;
}

// Where pivots that cancel grew the factors (a ring of machines behind inductors of 1e-4 H: pivots
// 2e-12 of their columns, U entries 1.7e8 times A's, solves with a backward error of 1e-4 and
// Newton failing at every step from N = 150), the column order is factored again with pivots of a
// tenth of their columns at least, and kept where it grows less.
void TryStablePivots(Klu& klu, SUNMatrix matrix) noexcept {
  SUNLinearSolverContent_KLU content = Content(klu);
  klu_l_common& common = content->common;
  const double growth = ReciprocalGrowth(matrix, content->symbolic, content->numeric, common);
  if (growth >= kPoorGrowth) return;
  const auto ordering = common.ordering;
  const double tolerance = common.tol;
  common.ordering = kColumnOrder;
  common.tol = kStablePivot;
  klu_l_symbolic* symbolic = klu_l_analyze(SM_COLUMNS_S(matrix), SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), &common);
  klu_l_numeric* numeric =
      symbolic == nullptr
          ? nullptr
          : klu_l_factor(SM_INDEXPTRS_S(matrix), SM_INDEXVALS_S(matrix), SM_DATA_S(matrix), symbolic, &common);
  common.ordering = ordering;
  common.tol = tolerance;
  if (numeric != nullptr && ReciprocalGrowth(matrix, symbolic, numeric, common) > growth) {
    std::swap(symbolic, content->symbolic);
    std::swap(numeric, content->numeric);
  }
  if (numeric != nullptr) klu_l_free_numeric(&numeric, &common);
  if (symbolic != nullptr) klu_l_free_symbolic(&symbolic, &common);
}

// A fresh analysis and factorization on the host's order, made anew from the values: an order made
// for other values may leave its pivots (at N = 80 machines on a bus the order from IDACalcIC's
// matrix gave U 68,000 entries at the first step's, the step's own 10,500).
bool FactorOnTransversal(Klu& klu, SUNMatrix matrix) noexcept {
  SUNLinearSolverContent_KLU content = Content(klu);
  if (content->numeric != nullptr) klu_l_free_numeric(&content->numeric, &content->common);
  if (content->symbolic != nullptr) klu_l_free_symbolic(&content->symbolic, &content->common);
  content->symbolic = Analyze(klu, matrix);
  if (content->symbolic == nullptr) return false;
  content->numeric = FactorWithinOrder(klu, matrix);
  if (content->numeric == nullptr && content->common.status != KLU_OUT_OF_MEMORY) return false;
  TryColumnOrder(klu, matrix);
  if (content->numeric == nullptr) return false;
  TryStablePivots(klu, matrix);
  content->first_factorize = 0;
  return true;
}

int FactorAfresh(Klu& klu, SUNMatrix matrix) noexcept {
  klu.adopted = false; // a failed factorization leaves nothing to solve with
  SUNLinearSolver library = klu.library.get();
  const bool factored =
      klu.order == PivotOrdering::Transversal
          ? FactorOnTransversal(klu, matrix)
          : SUNLinSol_KLUReInit(library, matrix, SM_NNZ_S(matrix), SUNKLU_REINIT_PARTIAL) == SUNLS_SUCCESS &&
                SUNLinSolSetup(library, matrix) == SUNLS_SUCCESS;
  if (!factored) return SUNLS_PACKAGE_FAIL_REC;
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
    if (first && klu.order == PivotOrdering::Transversal) {
      flag = FactorAfresh(klu, matrix);
    } else {
      flag = SUNLinSolSetup(library, matrix);
      // A refactorization that fails on the old pivots (one has become 0) factors afresh.
      if (flag == SUNLS_PACKAGE_FAIL_REC && !first) flag = FactorAfresh(klu, matrix);
      else if (flag == SUNLS_SUCCESS && first) Adopt(klu, matrix);
    }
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

LinearSolverPtr MakeKluSolver(N_Vector y, SUNMatrix matrix, SUNContext context, PivotOrdering order) {
  auto klu = std::make_unique<Klu>();
  klu->order = order;
  klu->library.reset(CheckCreated(SUNLinSol_KLU(y, matrix, context), "SUNLinSol_KLU"));
  SUNLinSol_KLUGetCommon(klu->library.get())->btf = 0;
  Check(SUNLinSol_KLUSetOrdering(klu->library.get(), 0), "SUNLinSol_KLUSetOrdering"); // AMD, KLU's own default
  LinearSolverPtr solver(CheckCreated(SUNLinSolNewEmpty(context), "SUNLinSolNewEmpty"));
  SetLinearSolverOps(solver.get(), {GetType, GetId, Initialize, Setup, Solve, LastFlag, Free});
  solver->content = klu.release();
  return solver;
}

const klu_l_common& KluCommon(SUNLinearSolver solver) { return *SUNLinSol_KLUGetCommon(Of(solver).library.get()); }

FactorSizes LastFactorSizes(SUNLinearSolver solver) {
  const klu_l_numeric* numeric = SUNLinSol_KLUGetNumeric(Of(solver).library.get());
  if (numeric == nullptr) return {};
  return {static_cast<long>(numeric->lnz), static_cast<long>(numeric->unz)};
}

} // namespace quorlen::sim
