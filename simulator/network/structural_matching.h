// Which equation can determine which unknown, from the pattern alone: a maximum matching of rows to
// columns on a bipartite incidence, and the rows and columns that the unmatched rows reach along
// alternating paths (the part of the system that is short of unknowns: the over-determined block of
// its Dulmage-Mendelsohn decomposition).
#pragma once

#include <vector>

namespace quorlen::sim {

// Per row, the columns it touches.
using Incidence = std::vector<std::vector<int>>;

struct Matching {
  std::vector<int> columnOfRow; // -1: unmatched
  std::vector<int> rowOfColumn; // -1: unmatched
  bool Perfect() const;
};

Matching MatchRows(const Incidence& incidence, int columns);

// The unmatched rows, every row matched to a column they touch, and so on: rows that together touch
// fewer columns than they are.
struct ShortPart {
  std::vector<int> rows;    // the unmatched rows first
  std::vector<int> columns; // every column those rows touch
  int unmatchedRows = 0;
};

ShortPart ReachFromUnmatchedRows(const Incidence& incidence, const Matching& matching);
// The same from the given rows only.
ShortPart ReachFromRows(const Incidence& incidence, const Matching& matching, const std::vector<int>& startRows);

// The same from one set of rows after another, on marks kept for the incidence's size and cleared
// after each reach: fresh marks for each of a tree of 2000 machines' 6000 missing equations cost
// more than their reaches.
class Reach {
public:
  Reach(const Incidence& incidence, const Matching& matching); // both must outlive it
  ShortPart From(const std::vector<int>& startRows);

private:
  const Incidence& incidence_;
  const Matching& matching_;
  std::vector<bool> rowSeen_, columnSeen_;
};

} // namespace quorlen::sim
