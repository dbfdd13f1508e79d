// The numeric LU factors of the network's matrix, on the pivots KLU chose. A network of machines is
// made of small blocks (some 36 unknowns and 170 factor entries a machine), where KLU's own
// refactorization and solve spend most of their work per column, locating each column in their
// packed storage. These factors are laid out flat and read straight through, with KLU's operations
// in KLU's order: refactorization (with KLU's row scaling by the largest magnitude) and solve give
// KLU's results to the bit.
#pragma once

#include <suitesparse/klu.h>

#include <cstdint>
#include <vector>

namespace quorlen::sim {

class LuFactors {
public:
  // Takes the pattern and pivots of a fresh KLU factorization. False where it is not one block,
  // or not scaled by the largest magnitude: KLU then refactors and solves by itself. Allocates.
  bool Adopt(klu_l_symbolic& symbolic, klu_l_numeric& numeric, klu_l_common& common,
             const SuiteSparse_long* columnStarts, const SuiteSparse_long* rowIndices);
  // New values on the same pattern and pivots (columnStarts and rowIndices as adopted). False at a
  // zero pivot. Allocates nothing.
  bool Refactor(const double* values);
  // The reciprocal condition estimate KLU gives (smallest over largest pivot magnitude; 0 where a
  // pivot is 0 or not a number).
  double ReciprocalCondition() const;
  // x = A^-1 b; b and x may be the same.
  void Solve(const double* b, double* x);

private:
  void MapMatrixColumns(const SuiteSparse_long* columnStarts, const SuiteSparse_long* rowIndices);
  void ScaleRows(const double* values);

  struct Scatter {
    std::int32_t value; // index in the matrix's values
    std::int32_t row;   // in the pivots' order
    std::int32_t originalRow;
  };
  std::vector<std::int32_t> scatterStarts_; // per pivot column
  std::vector<Scatter> scatters_;
  // L's entries below its unit diagonal, and U's above its diagonal, column by column.
  std::vector<std::int32_t> lowerStarts_, lowerRows_, upperStarts_, upperRows_;
  std::vector<double> lowerValues_, upperValues_, diagonal_;
  std::vector<std::int32_t> lowerColumns_; // per entry of L, its column
  std::vector<std::int32_t> rowOrder_, columnOrder_; // P and Q: P (R \ A) Q = L U
  std::vector<double> rowScale_;                     // R, per row of A
  std::vector<double> pivotScale_;                   // R, in the pivots' order
  std::vector<double> work_;                         // all zero between calls to Refactor
  std::vector<double> solveWork_;
};

} // namespace quorlen::sim
