#include "solver/sparse_jacobian.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>

namespace quorlen::sim {

MatrixPtr MakeJacobianMatrix(const Network& network, SUNContext context) {
  const auto n = static_cast<sunindextype>(network.size);
  const auto nonZeros = std::max<sunindextype>(static_cast<sunindextype>(network.rowIndices.size()), 1);
  return MatrixPtr(CheckCreated(SUNSparseMatrix(n, n, nonZeros, CSC_MAT, context), "SUNSparseMatrix"));
}

bool FillJacobian(const Network& network, NetworkEquations& equations, double t, N_Vector y, N_Vector yp, double cj,
                  SUNMatrix matrix) {
  std::copy(network.columnStarts.begin(), network.columnStarts.end(), SM_INDEXPTRS_S(matrix));
  std::copy(network.rowIndices.begin(), network.rowIndices.end(), SM_INDEXVALS_S(matrix));
  return equations.Jacobian(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), cj, SM_DATA_S(matrix));
}

} // namespace quorlen::sim
