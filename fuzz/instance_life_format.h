// The byte format of an instance_life input: a sequence of commands, each a command byte and its
// arguments. Every byte value means something (a selector is taken modulo its count), a missing
// byte reads as 0, so any input is a valid script. The seed writer encodes with the same tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

namespace quorlen::fuzzing {

enum class Command : std::uint8_t {
  kCreateInstance, // fill, layout; a host whose block holds leftovers sets it up at once
  kAction,         // instance, action code, handle variant, the action's arguments
  kWriteVector,    // instance, vector, mode, values
  kSetAnswer,      // which answer of the host's services, its value
  kSetBlockHandle, // instance, vector or matrix block, real, zero or stale handle
  kRelayout,       // instance, fill, layout: new vector and matrix blocks, the old handles go stale
  kDestroyInstance, // instance: Release, then the host frees the four blocks
  kInit,           // which callbacks UDMInit receives, and whether it gets an InitRecord
  kCatalogue,      // ListNodeInfo2 with any index
  kCount,
};

// Action codes a command byte selects: 0 to 8, then codes no host should send.
inline constexpr std::int32_t kActionCodes[] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 9, 255, 256 + 3, std::numeric_limits<std::int32_t>::min(),
    std::numeric_limits<std::int32_t>::max(),
};

// Which handles UDMMain receives.
enum class HandleVariant : std::uint8_t {
  kOwn, kOwn2, kOwn3, kOwn4, // most calls reach the instance
  kZeroInstance, kZeroDescriptor, kStaleInstance, kStaleDescriptor, kCount,
};

// What the descriptor names as the vector or matrix block.
enum class BlockHandleMode : std::uint8_t { kReal, kZero, kStale, kCount };

enum class VectorWrite : std::uint8_t { kOneEntry, kEveryEntry, kSameValue, kCount };
enum class WrittenVector : std::uint8_t { kSolution, kDerivative, kCount };

enum class Answer : std::uint8_t {
  kReference,     // op 0: the two numbers of a reference
  kQuantity,      // op 1: one of four values, taken in turn
  kCurve,         // op 2: one of four values, taken in turn
  kName,          // op 4: the name written into the buffer
  kNameResult,    // op 4: the result
  kWriteOutputs,  // whether the host writes the output records at all
  kCount,
};
// A name length byte below kLongestName gives that many bytes; up to kUnterminatedName the longest
// name that fits (259 characters); from there on 260 bytes fill the buffer without a terminator.
inline constexpr std::uint8_t kLongestName = 250;
inline constexpr std::uint8_t kUnterminatedName = 253;

// Layout byte of a new or relaid instance.
inline constexpr std::uint8_t kLayoutCustomVectors = 0x01; // three offset bytes follow (units of 8)
inline constexpr std::uint8_t kLayoutCustomMatrix = 0x02;  // four offset bytes follow (4, 4, 8, 1)
inline constexpr int kLayoutCapacityShift = 2;             // two bits: the kind below
enum class Capacity : std::uint8_t { kExact, kMore, kFewer, kExact2 };
// Seven bytes follow, added to the offsets of x, x', r, the column and row indexes, the values
// and the flags: arrays at any byte, aligned or not.
inline constexpr std::uint8_t kLayoutOddOffsets = 0x10;
// Two bytes follow: how many bytes the vector block and the matrix block lack of what the
// layout's arrays take.
inline constexpr std::uint8_t kLayoutShortBlocks = 0x20;

// Flags byte of an Evaluate or ReadOutput call.
inline constexpr std::uint8_t kNullIn = 0x01;
inline constexpr std::uint8_t kNullOut = 0x02;

// UDMInit's mode byte.
inline constexpr std::uint8_t kInitNoMessage = 0x01;
inline constexpr std::uint8_t kInitNoService = 0x02;
inline constexpr std::uint8_t kInitNoRecord = 0x04;

// A number: selector byte below kFirstSmallInteger picks from the table, below kFirstRaw gives the
// integer selector - kSmallIntegerZero, and from kFirstRaw on eight raw bytes follow.
inline constexpr std::uint8_t kFirstSmallInteger = 64;
inline constexpr std::uint8_t kSmallIntegerZero = 80;
inline constexpr std::uint8_t kFirstRaw = 192;

inline constexpr double kInterestingNumbers[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-4, 1e4, 1e-9, 1e-6, 2e-6, 1e16, -1e16, 1e-16, -1e-16, 1e20, -1e20,
    1e300, -1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::signaling_NaN(),
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0, 9223372036854775808.0,
    -9223372036854775808.0, 18446744073709551616.0, 65536.0 + 56.9, 100.9, 101.0, 101.5, 102.0, 7.9, -2.5,
    6.283185307179586, -6.283185307179586, 7.0, -7.0, 3.0, 10.0, 0.001, 1e-3 * (1 + 1e-12), 1e308, 4.9e-324,
};
static_assert(std::size(kInterestingNumbers) <= kFirstSmallInteger);

// Parameter strings are built from pieces.
enum class Piece : std::uint8_t {
  kRawBytes, // length byte, bytes (a zero byte ends the string there)
  kComma,
  kRepeat,   // count (16 bits, then two more bits), the repeated byte
  kLiteral,  // index into kLiterals
  kName,     // index into kNames
  kNumber,   // a number of the table above, printed with %.17g (nan, inf, 1e+300)
  kPreset,   // index into kPresets
  kCount,
};
inline constexpr std::size_t kMaximumTextLength = 300000;

inline constexpr const char* kLiterals[] = {
    "0", "1", "-1", "0.5", "1e20", "-1e20", "5m", "2k", "1meg", "3u", "7n", "4p", "1e-400", "1e400", "nan",
    "NaN", "-nan", "inf", "-inf", "infinity", "Inf", " 1 . 5 e 3 ", "1.", "-.5", "+2", "1e", "e1", "0x1A",
    "--1", "1e308", "1e-308", "4.9e-324", "2.5e-324", "12345678901234567890123456789", "1e+", "1e-", ".",
    "+", "-", " ", "\t", "1 2", "5mm", "1E3", "1e3k", "1.7976931348623157e308", "1.7976931348623159e308",
    "0.0000000000000000000000000000001", "99999999999999999999999999999999999999999999999999e-30",
};

inline constexpr const char* kNames[] = {
    "speed", "torque", "curve", "MEXT", "a b", "x", "_", "\xff", "name with blanks ", "r1", "ke", "phiu",
    "phil", "stick", "3x", "1,5",
};

// Whole parameter strings that switch the elements on, so that a short input reaches them.
inline constexpr const char* kPresets[] = {
    // Every element active, limits around zero.
    "0.7,0.31,0.37,0.053,1.9,2.3,0.41,0.43,0.29,0.33,0.9,3,1.3,1,-0.5,-0.5,0,0,0,0.4,"
    "0.1,0.2,1.5,0.3,0.01,0.05,0.5,1e3,0,1,0.25,1,10,0.1,1,-1",
    // The element parameters by name, MFRCCH as a characteristic.
    ",,,,,,,,,,,,,,,,,,,,kvsc,kmul,kexp,mclb,omegaclb,omegastk,mstk,kstk,curve,kfrcch,mext,kext,omega0,phi0,"
    "phiu,phil",
    // The machine parameters by name.
    "r1,l1d,l1q,l1zero,r2d,r2q,l2d,l2q,lm12d,lm12q,ke,p,ratiov,i1a0,i1b0,i1c0,i2a0,i2b0,i2c0,j",
    // Stick friction only.
    ",,,,,,,,,,,,,,,,,,,,,,,,,0.1,2,1e4",
    // Position limits only, the rotor starting at the upper one.
    ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,5,0.5,0.5,-0.5",
    // Coulomb friction with a narrow viscous range, and a spinning rotor.
    ",,,,,,,,,,,,,,,,,,,,,,,2,1e-9,,,,,,,,100",
    // Characteristic and external torque by name.
    ",,,,,,,,,,,,,,,,,,,,,,,,,,,,curve,2,torque,-1",
    // Limits given as numbers that contradict each other.
    ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,-1,1",
};

} // namespace quorlen::fuzzing
