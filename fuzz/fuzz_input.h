// Reads an instance_life input: bytes, small integers, selectors and numbers. Past the end every
// read gives zeros, so a cut input still plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "instance_life_format.h"

namespace quorlen::fuzzing {

class FuzzInput {
public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return position_ >= size_; }

  std::uint8_t Byte() { return AtEnd() ? 0 : data_[position_++]; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }

  // A selector of `count` choices.
  template <typename Enum>
  Enum Choice() {
    return static_cast<Enum>(Byte() % static_cast<std::uint8_t>(Enum::kCount));
  }

  double Number() {
    const std::uint8_t selector = Byte();
    if (selector < kFirstSmallInteger) return kInterestingNumbers[selector % std::size(kInterestingNumbers)];
    if (selector < kFirstRaw) return static_cast<double>(static_cast<int>(selector) - kSmallIntegerZero);
    std::uint8_t bytes[sizeof(double)];
    for (std::uint8_t& b : bytes) b = Byte();
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  std::string Bytes(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count && !AtEnd(); ++i) bytes.push_back(static_cast<char>(Byte()));
    return bytes;
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

} // namespace quorlen::fuzzing
