#include "solver/initialization_jacobian.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include "solver/sparse_jacobian.h"

namespace quorlen::sim {

InitializationJacobian::InitializationJacobian(const Network& network)
    : network_(network), twiceCj_(network.rowIndices.size()) {}

// The network's Jacobian is dF/dy + cj dF/dy' entry by entry: at 2 cj less at cj it is cj dF/dy'.
// Where an entry holds both, the difference loses eps dF/dy / (cj dF/dy') of it (1e-7 for a
// conductance of 1e16 against cj = 1e7), which Newton does not notice.
bool InitializationJacobian::Fill(NetworkEquations& equations, double t, N_Vector y, N_Vector yp, double cj,
                                  SUNMatrix matrix) {
  double* values = SM_DATA_S(matrix);
  if (!equations.Jacobian(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), 2.0 * cj, values)) return false;
  std::copy(values, values + twiceCj_.size(), twiceCj_.begin());
  // The models are left evaluated at cj, as for any Jacobian of IDA's.
  if (!FillJacobian(equations, t, y, yp, cj, matrix)) return false;
  for (int column = 0; column < network_.size; ++column) {
    if (network_.differential[column] == 0.0) continue;
    for (auto k = network_.columnStarts[column]; k < network_.columnStarts[column + 1]; ++k)
      values[k] = twiceCj_[k] - values[k];
  }
  return true;
}

} // namespace quorlen::sim
