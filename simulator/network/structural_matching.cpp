#include "network/structural_matching.h"

#include <algorithm>

namespace quorlen::sim {
namespace {

// Kuhn's augmenting path from `row`, iterative so that long chains of links cannot exhaust the stack.
// Each frame walks its row's columns by pointer: a shared bus's rows are walked once per round.
bool Augment(const Incidence& incidence, int row, Matching& matching, std::vector<int>& visitedInRound, int round) {
  struct Frame {
    int row;
    int column;
    const int* next;
    const int* end;
  };
  const auto frameOf = [&](int r) {
    const std::vector<int>& columns = incidence[static_cast<std::size_t>(r)];
    return Frame{r, -1, columns.data(), columns.data() + columns.size()};
  };
  std::vector<Frame> path{frameOf(row)};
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
  return std::none_of(columnOfRow.begin(), columnOfRow.end(), [](int c) { return c < 0; }) &&
         std::none_of(rowOfColumn.begin(), rowOfColumn.end(), [](int r) { return r < 0; });
}

Matching MatchRows(const Incidence& incidence, int columns) {
  Matching matching;
  matching.columnOfRow.assign(incidence.size(), -1);
  matching.rowOfColumn.assign(static_cast<std::size_t>(columns), -1);
  std::vector<int> visitedInRound(static_cast<std::size_t>(columns), -1);
  for (int row = 0; row < static_cast<int>(incidence.size()); ++row) Augment(incidence, row, matching, visitedInRound, row);
  return matching;
}

ShortPart ReachFromUnmatchedRows(const Incidence& incidence, const Matching& matching) {
  std::vector<int> unmatched;
  for (int row = 0; row < static_cast<int>(incidence.size()); ++row)
    if (matching.columnOfRow[row] < 0) unmatched.push_back(row);
  return ReachFromRows(incidence, matching, unmatched);
}

ShortPart ReachFromRows(const Incidence& incidence, const Matching& matching, const std::vector<int>& startRows) {
  ShortPart part;
  std::vector<bool> rowSeen(incidence.size(), false), columnSeen(matching.rowOfColumn.size(), false);
  for (const int row : startRows) {
    part.rows.push_back(row);
    rowSeen[row] = true;
    if (matching.columnOfRow[row] < 0) ++part.unmatchedRows;
  }
  for (std::size_t next = 0; next < part.rows.size(); ++next) {
    for (const int column : incidence[part.rows[next]]) {
      if (columnSeen[column]) continue;
      columnSeen[column] = true;
      part.columns.push_back(column);
      const int holder = matching.rowOfColumn[column];
      if (holder >= 0 && !rowSeen[holder]) {
        rowSeen[holder] = true;
        part.rows.push_back(holder);
      }
    }
  }
  return part;
}

} // namespace quorlen::sim
