#include "state_bytes.h"

#include "model_identity.h"

namespace quorlen::fmu {
namespace {

constexpr char kMagic[8] = {'Q', 'R', 'L', 'N', 'S', 'T', 'A', 'T'};
// Raised with every change of what a state holds.
constexpr std::uint32_t kLayoutVersion = 1;
constexpr std::size_t kGuidBytes = 38; // {8-4-4-4-12}
static_assert(std::char_traits<char>::length(kModelGuid) == kGuidBytes);
constexpr std::size_t kHeaderBytes = sizeof kMagic + sizeof kLayoutVersion + kGuidBytes + 2 * sizeof(std::uint64_t);

// FNV-1a, 64 bits: a damaged byte anywhere changes it.
std::uint64_t Checksum(const std::byte* bytes, std::size_t count) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t k = 0; k < count; ++k) {
    hash ^= static_cast<std::uint64_t>(bytes[k]);
    hash *= 1099511628211ull;
  }
  return hash;
}

void Append(std::vector<std::byte>& to, const void* from, std::size_t bytes) {
  const auto* begin = static_cast<const std::byte*>(from);
  to.insert(to.end(), begin, begin + bytes);
}

} // namespace

void StateWriter::Put(const std::string& text) {
  Put(static_cast<std::uint64_t>(text.size()));
  Append(payload_, text.data(), text.size());
}

void StateWriter::Put(const std::vector<double>& values) {
  Put(static_cast<std::uint64_t>(values.size()));
  Append(payload_, values.data(), values.size() * sizeof(double));
}

void StateWriter::Put(const std::vector<std::byte>& bytes) {
  Put(static_cast<std::uint64_t>(bytes.size()));
  Append(payload_, bytes.data(), bytes.size());
}

std::vector<std::byte> StateWriter::Finish() const {
  std::vector<std::byte> state;
  state.reserve(kHeaderBytes + payload_.size());
  Append(state, kMagic, sizeof kMagic);
  Append(state, &kLayoutVersion, sizeof kLayoutVersion);
  Append(state, kModelGuid, kGuidBytes);
  const auto size = static_cast<std::uint64_t>(payload_.size());
  const std::uint64_t checksum = Checksum(payload_.data(), payload_.size());
  Append(state, &size, sizeof size);
  Append(state, &checksum, sizeof checksum);
  state.insert(state.end(), payload_.begin(), payload_.end());
  return state;
}

StateReader::StateReader(const std::vector<std::byte>& state) : state_(state), at_(0) {
  if (state.size() < kHeaderBytes || std::memcmp(state.data(), kMagic, sizeof kMagic) != 0)
    throw NotAState("the bytes are no state of this FMU");
  at_ = sizeof kMagic;
  if (Get<std::uint32_t>() != kLayoutVersion) throw NotAState("the state is of another version of this FMU");
  if (std::memcmp(Take(kGuidBytes), kModelGuid, kGuidBytes) != 0)
    throw NotAState("the state is of another FMU (its GUID is not " + std::string(kModelGuid) + ")");
  const auto size = Get<std::uint64_t>();
  const auto checksum = Get<std::uint64_t>();
  if (size != state.size() - kHeaderBytes)
    throw NotAState("the state should have " + std::to_string(kHeaderBytes + size) + " bytes, not " +
                    std::to_string(state.size()));
  if (Checksum(state.data() + kHeaderBytes, state.size() - kHeaderBytes) != checksum)
    throw NotAState("the state is damaged (its checksum does not match)");
}

const std::byte* StateReader::Take(std::size_t bytes) {
  if (bytes > state_.size() - at_) throw NotAState("the state ends before its last field");
  const std::byte* taken = state_.data() + at_;
  at_ += bytes;
  return taken;
}

std::size_t StateReader::Count() {
  const auto count = Get<std::uint64_t>();
  if (count > state_.size()) throw NotAState("the state holds a count larger than itself");
  return static_cast<std::size_t>(count);
}

std::string StateReader::GetString() {
  const std::size_t count = Count();
  const auto* bytes = reinterpret_cast<const char*>(Take(count));
  return std::string(bytes, count);
}

std::vector<double> StateReader::GetDoubles() {
  const std::size_t count = Count();
  std::vector<double> values(count);
  if (count > 0) std::memcpy(values.data(), Take(count * sizeof(double)), count * sizeof(double));
  return values;
}

std::vector<std::byte> StateReader::GetBytes() {
  const std::size_t count = Count();
  const std::byte* bytes = Take(count);
  return std::vector<std::byte>(bytes, bytes + count);
}

void StateReader::ExpectEnd() const {
  if (at_ != state_.size()) throw NotAState("the state has bytes beyond its last field");
}

} // namespace quorlen::fmu
