// One block of host memory from the handle layer, zero-filled, freed when the object goes. The
// handle layer never moves a block, so its address is taken once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "quorlen/globalmem.h"

namespace quorlen::sim {

class GlobalBlock {
public:
  GlobalBlock() = default;
  explicit GlobalBlock(std::size_t bytes) : handle_(GlobalAlloc(kGlobalZeroInit, bytes)) {
    if (handle_ == 0) throw std::bad_alloc();
    address_ = static_cast<std::byte*>(GlobalLock(handle_));
    GlobalUnlock(handle_);
  }
  ~GlobalBlock() {
    if (handle_ != 0) GlobalFree(handle_);
  }
  GlobalBlock(GlobalBlock&& other) noexcept
      : handle_(std::exchange(other.handle_, 0)), address_(std::exchange(other.address_, nullptr)) {}
  GlobalBlock& operator=(GlobalBlock&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(address_, other.address_);
    return *this;
  }

  std::uint32_t Handle() const { return handle_; }
  template <typename T>
  T* At(std::size_t offset = 0) const {
    return reinterpret_cast<T*>(address_ + offset);
  }

private:
  std::uint32_t handle_ = 0;
  std::byte* address_ = nullptr;
};

} // namespace quorlen::sim
