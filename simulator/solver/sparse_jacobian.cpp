#include "solver/sparse_jacobian.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>

namespace quorlen::sim {
namespace {

// IDA clears the matrix before every Jacobian. The library's own loop is built without optimisation
// (some 9 instructions per entry, as much as the rest of the Jacobian's assembly with a hundred
// machines), and it clears the pattern too, which is the network's and never changes: this clears
// the values and leaves the pattern, written once, in place.
int ZeroMatrix(SUNMatrix matrix) {
  std::fill_n(SM_DATA_S(matrix), SM_NNZ_S(matrix), 0.0);
  return SUNMAT_SUCCESS;
}

} // namespace

MatrixPtr MakeJacobianMatrix(const Network& network, SUNContext context) {
  const auto n = static_cast<sunindextype>(network.size);
  const auto nonZeros = std::max<sunindextype>(static_cast<sunindextype>(network.rowIndices.size()), 1);
  MatrixPtr matrix(CheckCreated(SUNSparseMatrix(n, n, nonZeros, CSC_MAT, context), "SUNSparseMatrix"));
  std::copy(network.columnStarts.begin(), network.columnStarts.end(), SM_INDEXPTRS_S(matrix.get()));
  std::copy(network.rowIndices.begin(), network.rowIndices.end(), SM_INDEXVALS_S(matrix.get()));
  matrix->ops->zero = ZeroMatrix;
  return matrix;
}

bool FillJacobian(NetworkEquations& equations, double t, N_Vector y, N_Vector yp, double cj, SUNMatrix matrix) {
  return equations.Jacobian(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), cj, SM_DATA_S(matrix));
}

} // namespace quorlen::sim
