// Whole instance lives through UDMMain: instances created, driven by any action codes with any
// parameter strings, step records, iterates, output indexes and handles, and destroyed, several at
// a time, against a host whose services answer any doubles. The host checks every call (fuzz_host.h);
// LeakSanitizer finds any name copy still held once every instance is released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "fuzz_host.h"
#include "fuzz_input.h"
#include "outputs/output_table.h"

namespace {

using namespace quorlen;
using namespace quorlen::fuzzing;

// Passed on when the host has no instances. The play functions forward it without a check, so each
// host method that takes an index has to accept it.
constexpr std::size_t kNoInstance = static_cast<std::size_t>(-1);

// Takes its byte even when there is no instance, so the arguments after it are read from the same
// positions whatever the host holds. With three instances, a byte of 7 picks index 1.
std::size_t PickInstance(FuzzInput& input, const FuzzHost& host) {
  const std::uint8_t pick = input.Byte();
  return host.InstanceCount() == 0 ? kNoInstance : pick % host.InstanceCount();
}

template <std::size_t N>
const char* Pick(FuzzInput& input, const char* const (&table)[N]) {
  return table[input.Byte() % N];
}

// The host's usual arrays one after the other, for any number of entries.
void StandardMatrix(HostLayout& layout) {
  layout.columnIndexOffset = 0;
  // Column and row indexes take 4 bytes an entry, values 8 and flags 1. A capacity of 10 puts the
  // four arrays at 0, 40, 80 and 160. The largest product, 16 * capacity, fits 16 bits up to 4095
  // entries.
  layout.rowIndexOffset = static_cast<std::uint16_t>(4 * layout.capacity);
  layout.valueOffset = static_cast<std::uint16_t>(8 * layout.capacity);
  layout.flagOffset = static_cast<std::uint16_t>(16 * layout.capacity);
}

// The shape byte decides which groups of bytes follow, and they are read in a fixed order: vector
// offsets, capacity, matrix offsets, odd offsets, shortfalls. An encoder has to write them in that
// order.
HostLayout ReadLayout(FuzzInput& input) {
  HostLayout layout;
  const std::uint8_t shape = input.Byte();
  if (shape & kLayoutCustomVectors) {
    layout.solutionOffset = static_cast<std::uint16_t>(8 * input.Byte());
    layout.derivativeOffset = static_cast<std::uint16_t>(8 * input.Byte());
    layout.rhsOffset = static_cast<std::uint16_t>(8 * input.Byte());
  }
  // Bits 2 and 3 of the shape: 0x04 gives kMore, 0x08 gives kFewer. Both exact kinds take the
  // default branch, read no byte and keep kJacobianEntryCount. kFewer can go down to zero entries.
  switch (static_cast<Capacity>((shape >> kLayoutCapacityShift) & 3)) {
    case Capacity::kMore: layout.capacity = static_cast<std::uint16_t>(kJacobianEntryCount + input.Byte()); break;
    case Capacity::kFewer: layout.capacity = static_cast<std::uint16_t>(input.Byte() % kJacobianEntryCount); break;
    default: break;
  }
  // Needs the final capacity and has to come before the custom offsets, which it would otherwise
  // overwrite.
  StandardMatrix(layout);
  if (shape & kLayoutCustomMatrix) {
    layout.columnIndexOffset = static_cast<std::uint16_t>(4 * input.Byte());
    layout.rowIndexOffset = static_cast<std::uint16_t>(4 * input.Byte());
    layout.valueOffset = static_cast<std::uint16_t>(8 * input.Byte());
    layout.flagOffset = input.Byte();
  }
  if (shape & kLayoutOddOffsets) {
    // Added to whatever the steps above chose, so custom and standard offsets can both be shifted
    // off their alignment.
    for (std::uint16_t* offset : {&layout.solutionOffset, &layout.derivativeOffset, &layout.rhsOffset,
                                  &layout.columnIndexOffset, &layout.rowIndexOffset, &layout.valueOffset,
                                  &layout.flagOffset}) {
      *offset = static_cast<std::uint16_t>(*offset + input.Byte());
    }
  }
  if (shape & kLayoutShortBlocks) {
    layout.vectorShortfall = input.Byte();
    layout.matrixShortfall = input.Byte();
  }
  return layout;
}

void AppendPiece(FuzzInput& input, std::string& text) {
  switch (input.Choice<Piece>()) {
    case Piece::kRawBytes: text += input.Bytes(input.Byte()); break;
    case Piece::kComma: text += ','; break;
    case Piece::kRepeat: {
      // At most 65535 + 3 * 65536 = 262143 characters. A 16-bit count of 1 followed by a byte of 5
      // gives 1 + 65536 * 1 = 65537.
      std::size_t count = input.U16();
      count += 65536u * (input.Byte() % 4);
      text.append(count, static_cast<char>(input.Byte()));
      break;
    }
    case Piece::kLiteral: text += Pick(input, kLiterals); break;
    case Piece::kName: text += Pick(input, kNames); break;
    case Piece::kNumber: {
      // The longest %.17g result, such as -1.7976931348623157e+308, takes 24 characters and a
      // terminator.
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", input.Number());
      text += number;
      break;
    }
    case Piece::kPreset: text += Pick(input, kPresets); break;
    case Piece::kCount: break;
  }
  // Cut after every piece, so the text never outgrows the limit by more than one piece. The limit
  // exceeds the longest repeat, which therefore survives whole in an empty text.
  if (text.size() > kMaximumTextLength) text.resize(kMaximumTextLength);
}

// A piece count of 0 gives a null text, 1 the empty text.
void ReadText(FuzzInput& input, CallArguments& arguments) {
  const std::uint8_t pieces = input.Byte();
  arguments.nullText = pieces == 0;
  arguments.text.clear();
  // Starts at 1 because the count is one more than the number of pieces: a byte of 3 appends two.
  for (int k = 1; k < pieces; ++k) AppendPiece(input, arguments.text);
}

void ReadRecords(FuzzInput& input, CallArguments& arguments, std::size_t inCount, std::size_t outCount) {
  const std::uint8_t flags = input.Byte();
  arguments.nullIn = (flags & kNullIn) != 0;
  arguments.outCount = (flags & kNullOut) != 0 ? 0 : outCount;
  arguments.in.clear();
  // The numbers are read even for a null record, so the null flag doesn't shift the commands that
  // follow.
  for (std::size_t k = 0; k < inCount; ++k) arguments.in.push_back(input.Number());
  if (arguments.nullIn) arguments.in.clear();
}

void PlayAction(FuzzInput& input, FuzzHost& host) {
  const std::size_t index = PickInstance(input, host);
  CallArguments arguments;
  // Byte 12 selects 259, whose low byte is 3: a callee that narrowed the code would take it for
  // action 3.
  arguments.action = kActionCodes[input.Byte() % std::size(kActionCodes)];
  arguments.handles = input.Choice<HandleVariant>();
  switch (static_cast<UdmAction>(arguments.action)) {
    case UdmAction::Setup:
      ReadText(input, arguments);
      break;
    case UdmAction::Evaluate:
      ReadRecords(input, arguments, kStepRecordSize, kStepRequestSizeOfRecord);
      break;
    case UdmAction::LookupOutput: {
      // One byte makes two choices: bit 0 drops the output record, and the range picks a table
      // name or free text. 5 gives a known name with a null output, 128 free text with an output.
      const std::uint8_t name = input.Byte();
      arguments.outCount = (name & 1) != 0 ? 0 : 1;
      if (name < 128) {
        arguments.nullText = false;
        arguments.text = kOutputs[input.Byte() % kOutputCount].text.name;
      } else {
        ReadText(input, arguments);
      }
      break;
    }
    case UdmAction::ReadOutput:
      ReadRecords(input, arguments, 1, 1);
      break;
    // Other codes go out with the defaults of CallArguments: null text, null input and no output.
    default:
      break;
  }
  host.Call(index, arguments);
}

void PlayWriteVector(FuzzInput& input, FuzzHost& host) {
  const std::size_t index = PickInstance(input, host);
  const auto which = input.Choice<WrittenVector>();
  switch (input.Choice<VectorWrite>()) {
    case VectorWrite::kOneEntry: {
      // Read in its own statement, because the order in which call arguments are evaluated is
      // unspecified and both reads advance the input.
      const int variable = input.Byte() % kVariableCount;
      host.WriteVectorEntry(index, which, variable, input.Number());
      break;
    }
    case VectorWrite::kEveryEntry:
      for (int variable = 0; variable < kVariableCount; ++variable)
        host.WriteVectorEntry(index, which, variable, input.Number());
      break;
    case VectorWrite::kSameValue: {
      const double value = input.Number();
      for (int variable = 0; variable < kVariableCount; ++variable) host.WriteVectorEntry(index, which, variable, value);
      break;
    }
    case VectorWrite::kCount: break;
  }
}

void PlaySetAnswer(FuzzInput& input, ServiceAnswers& answers) {
  switch (input.Choice<Answer>()) {
    case Answer::kReference:
      answers.reference[0] = input.Number();
      answers.reference[1] = input.Number();
      break;
    case Answer::kQuantity: {
      // Read before the assignment, whose right side is evaluated first: inside the subscript, the
      // index byte would come after the number.
      const std::uint8_t turn = input.Byte();
      answers.quantity[turn % answers.quantity.size()] = input.Number();
      break;
    }
    case Answer::kCurve: {
      const std::uint8_t turn = input.Byte();
      answers.curve[turn % answers.curve.size()] = input.Number();
      break;
    }
    case Answer::kName: {
      const std::uint8_t length = input.Byte();
      answers.nameFillsBuffer = length >= kUnterminatedName;
      // Lengths 250 to 252 give the longest terminated name; 253 and up store the same text with
      // nameFillsBuffer set.
      answers.name = length < kLongestName ? input.Bytes(length) : std::string(kInstanceNameCapacity - 1, 'N');
      break;
    }
    // Sign-extended, so 0xFF answers -1 and negative results can occur.
    case Answer::kNameResult: answers.nameResult = static_cast<std::int8_t>(input.Byte()); break;
    case Answer::kWriteOutputs: answers.writeOutputs = input.Byte() % 2 == 0; break;
    case Answer::kCount: break;
  }
}

void PlayCommand(FuzzInput& input, FuzzHost& host) {
  switch (input.Choice<Command>()) {
    case Command::kCreateInstance: {
      const std::uint8_t fill = input.Byte();
      const HostLayout layout = ReadLayout(input);
      const bool created = host.CreateInstance(fill, layout);
      // A zero-filled instance gets no Setup here, so any action may be its first.
      if (fill == 0) break;
      // A block full of leftovers means nothing before Setup: that comes first.
      CallArguments setup;
      setup.action = static_cast<std::int32_t>(UdmAction::Setup);
      // Read even if the creation failed, which keeps the input in step.
      ReadText(input, setup);
      // The new instance is the last one, and the default handle variant, kOwn, addresses it.
      if (created) host.Call(host.InstanceCount() - 1, setup);
      break;
    }
    case Command::kAction: PlayAction(input, host); break;
    case Command::kWriteVector: PlayWriteVector(input, host); break;
    case Command::kSetAnswer: PlaySetAnswer(input, host.answers); break;
    case Command::kSetBlockHandle: {
      const std::size_t index = PickInstance(input, host);
      const bool matrix = (input.Byte() & 1) != 0;
      host.SetBlockHandle(index, matrix, input.Choice<BlockHandleMode>());
      break;
    }
    case Command::kRelayout: {
      const std::size_t index = PickInstance(input, host);
      const std::uint8_t fill = input.Byte();
      host.Relayout(index, fill, ReadLayout(input));
      break;
    }
    case Command::kDestroyInstance: host.DestroyInstance(PickInstance(input, host)); break;
    case Command::kInit: host.Init(input.Byte()); break;
    // The signed cast makes negative indexes reachable: 0xFFFF becomes -1.
    case Command::kCatalogue: host.QueryCatalogue(static_cast<std::int16_t>(input.U16())); break;
    case Command::kCount: break;
  }
}

} // namespace

// Each input gets a fresh host, whose destructor releases the remaining instances before the
// return, so no instance outlives its input. The loop ends because every command reads at least
// its own byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  FuzzHost host;
  while (!input.AtEnd()) PlayCommand(input, host);
  return 0;
}
