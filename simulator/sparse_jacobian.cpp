/*
 * Connects the network's fixed sparsity pattern to SUNDIALS: it allocates a CSC matrix and a KLU
 * solver for it, and fills pattern and values for each Jacobian. BeforeFactoring reads the filled
 * values, so it has to run after FillJacobian and before KLU factors. The matrix, the guard and
 * the equations share one entry order, that of network.rowIndices.
 */
#include "sparse_jacobian.h"

#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>

namespace quorlen::sim {

MatrixPtr MakeJacobianMatrix(const Network& network, SUNContext context) {
  const auto n = static_cast<sunindextype>(network.size);
  // An empty pattern still gets room for one entry, so the allocation is never of size 0.
  const auto nonZeros = std::max<sunindextype>(static_cast<sunindextype>(network.rowIndices.size()), 1);
  return MatrixPtr(CheckCreated(SUNSparseMatrix(n, n, nonZeros, CSC_MAT, context), "SUNSparseMatrix"));
}

LinearSolverPtr MakeLinearSolver(N_Vector y, SUNMatrix matrix, SUNContext context) {
  LinearSolverPtr solver(CheckCreated(SUNLinSol_KLU(y, matrix, context), "SUNLinSol_KLU"));
  CheckCreated(SUNLinSol_KLUGetCommon(solver.get()), "SUNLinSol_KLUGetCommon")->btf = 0;
  return solver;
}

void PivotGuard::BeforeFactoring(SUNLinearSolver solver, SUNMatrix matrix) {
  const double* values = SM_DATA_S(matrix);
  bool changed = false;
  for (std::size_t k = 0; k < zero_.size(); ++k) {
    const unsigned char zero = values[k] == 0.0 ? 1 : 0;
    // The initial 2 equals neither 0 nor 1, so the first call with a non-empty pattern always
    // reports a change.
    if (zero_[k] != zero) changed = true;
    zero_[k] = zero;
  }
  // The partial reinit keeps the matrix's storage and makes KLU repeat its symbolic and numeric
  // factorization.
  if (changed) quorlen::sim::Check(SUNLinSol_KLUReInit(solver, matrix, SM_NNZ_S(matrix), SUNKLU_REINIT_PARTIAL), "SUNLinSol_KLUReInit");
}

bool FillJacobian(const Network& network, NetworkEquations& equations, double t, N_Vector y, N_Vector yp, double cj,
                  SUNMatrix matrix) {
  std::copy(network.columnStarts.begin(), network.columnStarts.end(), SM_INDEXPTRS_S(matrix));
  std::copy(network.rowIndices.begin(), network.rowIndices.end(), SM_INDEXVALS_S(matrix));
  return equations.Jacobian(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), cj, SM_DATA_S(matrix));
}

} // namespace quorlen::sim
