// An FMU state as bytes: the form fmi2GetFMUstate keeps it in and fmi2SerializeFMUstate hands out.
// A header names this FMU (its GUID) and the layout's version, and a checksum covers the rest, so
// that a state of another FMU or a damaged buffer is refused before any of it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace quorlen::fmu {

// A buffer that is no state of this FMU, with the reason.
class NotAState : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class StateWriter {
public:
  template <typename T>
  void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    payload_.insert(payload_.end(), bytes, bytes + sizeof(T));
  }
  void Put(const std::string& text);
  void Put(const std::vector<double>& values);
  void Put(const std::vector<std::byte>& bytes);
  // The header and the payload.
  std::vector<std::byte> Finish() const;

private:
  std::vector<std::byte> payload_;
};

class StateReader {
public:
  // Throws NotAState where the header or the checksum does not match.
  explicit StateReader(const std::vector<std::byte>& state);

  template <typename T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }
  std::string GetString();
  std::vector<double> GetDoubles();
  std::vector<std::byte> GetBytes();
  // Throws NotAState unless every byte was read.
  void ExpectEnd() const;

private:
  const std::byte* Take(std::size_t bytes);
  std::size_t Count();

  const std::vector<std::byte>& state_;
  std::size_t at_;
};

} // namespace quorlen::fmu
