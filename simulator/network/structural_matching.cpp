#include "network/structural_matching.h"

#include <algorithm>

namespace quorlen::sim {
namespace {

// Kuhn's augmenting path from `row`, iterative so that long chains of links cannot exhaust the stack.
// Each frame walks its row's columns by pointer: a shared bus's rows are walked once per round. The
// path's frames are the caller's, kept from row to row, so that a search allocates nothing (new
// frames for each row were 40 % of the matchings' instructions at the start of a tree of 1000
// machines).
struct Frame {
  int row;
  int column;
  const int* next;
  const int* end;
};

bool Augment(const Incidence& incidence, int row, Matching& matching, std::vector<int>& visitedInRound, int round,
             std::vector<Frame>& path) {
  const auto frameOf = [&](int r) {
    const std::vector<int>& columns = incidence[static_cast<std::size_t>(r)];
    return Frame{r, -1, columns.data(), columns.data() + columns.size()};
  };
  path.assign(1, frameOf(row));
  while (!path.empty()) {
    Frame& frame = path.back();
    while (frame.next != frame.end && visitedInRound[*frame.next] == round) ++frame.next;
    if (frame.next == frame.end) {
      path.pop_back();
      continue;
    }
    const int column = *frame.next++;
    visitedInRound[column] = round;
    frame.column = column;
    const int holder = matching.rowOfColumn[column];
    if (holder >= 0) {
      path.push_back(frameOf(holder));
      continue;
    }
    for (const Frame& step : path) {
      matching.columnOfRow[step.row] = step.column;
      matching.rowOfColumn[step.column] = step.row;
    }
    return true;
  }
  return false;
}

} // namespace

bool Matching::Perfect() const {
  // Both sides are tested, since a system with more columns than rows can have every row matched
  // and a column left over.
  return std::none_of(columnOfRow.begin(), columnOfRow.end(), [](int c) { return c < 0; }) &&
         std::none_of(rowOfColumn.begin(), rowOfColumn.end(), [](int r) { return r < 0; });
}

Matching MatchRows(const Incidence& incidence, int columns) {
  Matching matching;
  matching.columnOfRow.assign(incidence.size(), -1);
  matching.rowOfColumn.assign(static_cast<std::size_t>(columns), -1);
  std::vector<int> visitedInRound(static_cast<std::size_t>(columns), -1);
  std::vector<Frame> path;
  for (int row = 0; row < static_cast<int>(incidence.size()); ++row)
    Augment(incidence, row, matching, visitedInRound, row, path);
  return matching;
}

ShortPart ReachFromUnmatchedRows(const Incidence& incidence, const Matching& matching) {
  std::vector<int> unmatched;
  for (int row = 0; row < static_cast<int>(incidence.size()); ++row)
    if (matching.columnOfRow[row] < 0) unmatched.push_back(row);
  return ReachFromRows(incidence, matching, unmatched);
}

ShortPart ReachFromRows(const Incidence& incidence, const Matching& matching, const std::vector<int>& startRows) {
  return Reach(incidence, matching).From(startRows);
}

Reach::Reach(const Incidence& incidence, const Matching& matching)
    : incidence_(incidence), matching_(matching), rowSeen_(incidence.size(), false),
      columnSeen_(matching.rowOfColumn.size(), false) {}

ShortPart Reach::From(const std::vector<int>& startRows) {
  ShortPart part;
  for (const int row : startRows) {
    part.rows.push_back(row);
    rowSeen_[row] = true;
    if (matching_.columnOfRow[row] < 0) ++part.unmatchedRows;
  }
  for (std::size_t next = 0; next < part.rows.size(); ++next) {
    for (const int column : incidence_[part.rows[next]]) {
      if (columnSeen_[column]) continue;
      columnSeen_[column] = true;
      part.columns.push_back(column);
      const int holder = matching_.rowOfColumn[column];
      if (holder >= 0 && !rowSeen_[holder]) {
        rowSeen_[holder] = true;
        part.rows.push_back(holder);
      }
    }
  }
  for (const int row : part.rows) rowSeen_[row] = false;
  for (const int column : part.columns) columnSeen_[column] = false;
  return part;
}

} // namespace quorlen::sim
