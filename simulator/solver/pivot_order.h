// The order in which the network's matrix is factored: a transversal first (each column given a
// row with a nonzero entry as its pivot row, the largest where there is a choice), then a
// fill-reducing symmetric order of the matrix with those pivots on its diagonal.
//
// A fill-reducing order assumes pivots on the diagonal. The network's equations do not put them
// there (a node's balance holds no term in its own potential where only currents meet it, a voltage
// source's row none in its current), and a factorization that leaves the order for a pivot off it
// takes the row's whole pattern along: N machines on one bus, which touches them all, gave U 9.7 N^2
// entries at N = 1000 where the bus ordered last gives some 40 N.
#pragma once

#include <cstdint>
#include <vector>

namespace quorlen::sim {

struct PivotOrder {
  std::vector<std::int64_t> rows;    // P: the k-th pivot's row
  std::vector<std::int64_t> columns; // Q: the k-th pivot's column
  double expectedEntries = 0.0;      // of L and U (diagonals included) where every pivot stays on the diagonal
};

// From the CSC matrix and its values; a structural entry that holds 0 serves as a pivot only where
// the pattern leaves no other (the stop's conductance while the rotor is free). Empty where the
// pattern has no transversal (structurally singular) or the order cannot be had.
PivotOrder OrderPivots(std::int64_t n, const std::int64_t* columnStarts, const std::int64_t* rowIndices,
                       const double* values);

} // namespace quorlen::sim
