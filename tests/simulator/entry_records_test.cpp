// The switch watch's records: an entry turns when it goes from 0 to beyond half its row's largest
// magnitude at the record, or from beyond that back to exactly 0; nothing else turns.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "network/entry_records.h"

namespace quorlen::sim {
namespace {

// One model row of two entries; entry 0 is the one that moves, entry 1 sets the row's scale (4).
struct Case {
  const char* name;
  double recorded;
  double now;
  bool turned;
};

const Case kCases[] = {
    {"0 to beyond half the row", 0.0, 2.5, true},
    {"0 to a negative value beyond half the row", 0.0, -2.5, true},
    {"0 to within half the row", 0.0, 1.5, false},
    {"0 stays 0", 0.0, 0.0, false},
    {"beyond half the row to 0", 3.0, 0.0, true},
    {"beyond half the row to -0", -3.0, -0.0, true},
    {"within half the row to 0", 1.5, 0.0, false},
    {"a value to another, however far", 3.0, -4.0, false},
    {"0 to not a number", 0.0, std::numeric_limits<double>::quiet_NaN(), false},
};

TEST(EntryRecords, TurnedOnlyFromOrToZeroBeyondHalfTheRow) {
  const std::vector<int> compared{0, 1};
  const std::int32_t rows[] = {0, 0};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ModelEntryRecords records(compared.size());
    const double atRecord[] = {c.recorded, 4.0};
    records.Record(atRecord, rows, compared, {4.0});
    EXPECT_EQ(records.Entries()[0].value, c.recorded);
    EXPECT_EQ(records.Entries()[0].rowScale, 4.0);
    const double later[] = {c.now, 4.0};
    EXPECT_EQ(records.AnyTurned(later), c.turned);
    // A record taken anew holds the new values: nothing has turned against it.
    records.Record(later, rows, compared, {4.0});
    EXPECT_FALSE(records.AnyTurned(later));
  }
}

// Only the compared entries count: a derivative entry (left out) may turn as it likes.
TEST(EntryRecords, EntriesLeftOutOfTheComparisonNeverTurn) {
  const std::vector<int> compared{1};
  const std::int32_t rows[] = {0, 0};
  ModelEntryRecords records(compared.size());
  const double atRecord[] = {0.0, 4.0};
  records.Record(atRecord, rows, compared, {4.0});
  const double later[] = {100.0, 4.0};
  EXPECT_FALSE(records.AnyTurned(later));
}

} // namespace
} // namespace quorlen::sim
