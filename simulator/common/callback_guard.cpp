/*
 * Records an exception's text in a string whose memory was reserved beforehand, so that even
 * exhausted memory can be reported without allocating.
 */
#include "common/callback_guard.h"

#include <algorithm>
#include <exception>
#include <new>

namespace quorlen::sim {

void WriteWithinCapacity(std::string& text, std::initializer_list<std::string_view> parts) noexcept {
  text.clear();
  for (const std::string_view part : parts) {
    const std::size_t room = text.capacity() - text.size();
    text.append(part.data(), std::min(part.size(), room));
  }
}

void KeepCurrentFailure(std::string& failure) noexcept {
  if (!failure.empty()) return;
  try {
    // Rethrows the exception being handled to learn its type; with none active this would end the
    // program.
    throw;
  } catch (const std::bad_alloc&) {
    WriteWithinCapacity(failure, {"out of memory"});
  } catch (const std::exception& error) {
    WriteWithinCapacity(failure, {error.what()});
  } catch (...) {
    WriteWithinCapacity(failure, {"a failure of unknown kind"});
  }
}

} // namespace quorlen::sim
