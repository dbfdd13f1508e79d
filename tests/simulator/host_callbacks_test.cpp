// The host's side of the callbacks that C code calls: a failure inside one comes back as the
// callback's failure code, never as an exception.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>

#include "callback_guard.h"

namespace quorlen::sim {
namespace {

struct GuardCase {
  const char* name;
  void (*fail)();
  const char* kept;
};

const GuardCase kGuardCases[] = {
    {"OutOfMemory", [] { throw std::bad_alloc(); }, "out of memory"},
    {"StandardException", [] { throw std::logic_error("a broken rule"); }, "a broken rule"},
    {"AnythingElse", [] { throw 42; }, "a failure of unknown kind"},
};

TEST(CallbackGuard, TurnsEveryExceptionIntoTheFailureCode) {
  for (const GuardCase& c : kGuardCases) {
    std::string failure;
    failure.reserve(kFailureTextCapacity);
    EXPECT_EQ(GuardCallback(failure, -7, [&] { c.fail(); return 0; }), -7) << c.name;
    EXPECT_EQ(failure, c.kept) << c.name;
  }
}

TEST(CallbackGuard, WritesNoFurtherThanTheReservedCapacity) {
  std::string text;
  text.reserve(8);
  const std::size_t capacity = text.capacity();
  const std::string longer(capacity + 10, 'x');
  WriteWithinCapacity(text, {"ab", longer});
  EXPECT_EQ(text.size(), capacity);
  EXPECT_EQ(text.capacity(), capacity);
  EXPECT_TRUE(text.starts_with("abx"));
}

} // namespace
} // namespace quorlen::sim
