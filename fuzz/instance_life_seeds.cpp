// Writes the seed inputs of the instance_life target, each a short instance life in the target's
// byte format, so that the fuzzer starts from lives that reach every element, the step requests
// and the warnings. `instance_life_seeds <folder>` writes them; `--check <folder>` fails when a
// committed seed no longer matches (the format changed without its seeds).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "instance_life_format.h"
#include "seed_files.h"
#include "quorlen/udm.h"

namespace {

using namespace quorlen;
using namespace quorlen::fuzzing;

// Number compares bit patterns, so this NaN takes the one-byte form if the number table holds
// these very bits, and the raw form otherwise.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Narrows to one byte without a check, so an enumerator above 255 would be cut to its low eight
// bits.
template <typename Enum>
std::uint8_t ByteOf(Enum value) {
  return static_cast<std::uint8_t>(value);
}

// Finds the byte the format uses for a table string: its position, the first one if the string
// occurs twice. N comes from the array type, so the search needs no end marker in the table.
template <std::size_t N>
std::uint8_t IndexOf(const char* const (&table)[N], const char* text) {
  for (std::size_t k = 0; k < N; ++k)
    if (std::strcmp(table[k], text) == 0) return static_cast<std::uint8_t>(k);
  // A string that has left the table ends the program here, since a made-up index would give a
  // seed that quietly means something else.
  std::fprintf(stderr, "no table entry \"%s\"\n", text);
  std::exit(1);
}

// A parameter string as pieces.
class Text {
public:
  // Null and empty are different texts: Null() is written as the single byte 0, a default Text
  // with no pieces as the single byte 1.
  static Text Null() { return Text(true); }
  Text() = default;
  // Takes a std::string so that zero bytes inside the text survive. An empty string adds no piece
  // at all.
  Text& Raw(const std::string& bytes) {
    // The length of a raw piece is one byte, so longer strings are split: 300 bytes become a piece
    // of 255 and one of 45, and count as two pieces.
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
      const std::string part = bytes.substr(at, 255);
      // The length goes out through Add before the characters are appended, because the format has
      // them follow it directly.
      Add(Piece::kRawBytes, {static_cast<std::uint8_t>(part.size())});
      bytes_.insert(bytes_.end(), part.begin(), part.end());
    }
    return *this;
  }
  Text& Comma() { return Add(Piece::kComma, {}); }
  // The count takes three bytes, lowest first, then the character. 100000 is 0x0186A0 and becomes
  // A0 86 01. Counts of 2^24 and more do not fit.
  Text& Repeat(std::size_t count, char c) {
    return Add(Piece::kRepeat, {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>((count >> 8) & 0xFF),
                                  static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(c)});
  }
  // Literal and Name store a table position, not the characters, so reordering kLiterals or kNames
  // changes the bytes of the seeds that use them.
  Text& Literal(const char* literal) { return Add(Piece::kLiteral, {IndexOf(kLiterals, literal)}); }
  Text& Name(const char* name) { return Add(Piece::kName, {IndexOf(kNames, name)}); }
  Text& Preset(int preset) { return Add(Piece::kPreset, {static_cast<std::uint8_t>(preset)}); }

  // Piece count (plus one) first; 0 is the null text.
  void AppendTo(std::vector<std::uint8_t>& out) const {
    // Since count plus one has to fit in a byte and 0 means null, a text can hold at most 254
    // pieces.
    out.push_back(null_ ? 0 : static_cast<std::uint8_t>(pieces_ + 1));
    out.insert(out.end(), bytes_.begin(), bytes_.end());
  }

private:
  explicit Text(bool null) : null_(null) {}
  // Writes the kind, then its arguments, and returns the text for chaining. Pieces differ in
  // length, so their number cannot be had from bytes_ and is counted here; Raw must therefore add
  // its characters itself, without a second call.
  Text& Add(Piece kind, std::vector<std::uint8_t> arguments) {
    ++pieces_;
    bytes_.push_back(ByteOf(kind));
    bytes_.insert(bytes_.end(), arguments.begin(), arguments.end());
    return *this;
  }
  bool null_ = false;
  int pieces_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// The shape byte decides what follows it. No length is written for bytes, so their number must be
// just what the shape calls for; one too many or too few shifts the commands after it.
struct Layout {
  std::uint8_t shape = 0;
  std::vector<std::uint8_t> bytes; // in the order the target reads them
};

// One instance life, command by command.
class Script {
public:
  // Writes the fill byte before the layout. The setup text is part of the command when fill is not
  // 0; with fill 0 it is dropped, even if the caller passed one.
  Script& Create(const Layout& layout = {}, std::uint8_t fill = 0, const Text& setup = Text::Null()) {
    Put(Command::kCreateInstance);
    bytes_.push_back(fill);
    PutLayout(layout);
    if (fill != 0) setup.AppendTo(bytes_);
    return *this;
  }
  // Action writes the command, the instance, the code and the handle variant; the parameter text
  // has to come right after them.
  Script& Setup(int instance, const Text& text, HandleVariant handles = HandleVariant::kOwn) {
    Action(instance, 1, handles);
    text.AppendTo(bytes_);
    return *this;
  }
  Script& Initialize(int instance, HandleVariant handles = HandleVariant::kOwn) {
    return Action(instance, 2, handles);
  }
  // The numbers are written in the order of the target's record, which is not the order of these
  // parameters: 0.0, t, h, a, restore, hmin. Calls such as Evaluate(0, t, 1e-9, 1e-9) set h equal
  // to hmin.
  Script& Evaluate(int instance, double t, double h, double hmin = 1e-9, double restore = 1.0, double a = 1e4,
                   std::uint8_t flags = 0, HandleVariant handles = HandleVariant::kOwn) {
    Action(instance, 3, handles);
    bytes_.push_back(flags);
    for (double value : {0.0, t, h, a, restore, hmin}) Number(value);
    return *this;
  }
  Script& AcceptStep(int instance, HandleVariant handles = HandleVariant::kOwn) { return Action(instance, 4, handles); }
  // The byte 0 marks a lookup by number, where LookupText writes 128. Outputs count from 1 here
  // and from 0 in the format, so 62 is written as 61.
  Script& Lookup(int instance, int output) {
    Action(instance, 5, HandleVariant::kOwn);
    bytes_.push_back(0);
    bytes_.push_back(static_cast<std::uint8_t>(output - 1));
    return *this;
  }
  Script& LookupText(int instance, const Text& text) {
    Action(instance, 5, HandleVariant::kOwn);
    bytes_.push_back(128);
    text.AppendTo(bytes_);
    return *this;
  }
  // The index is a double, not an integer, so that seeds can ask for fractions, NaN and values
  // past the integer ranges.
  Script& Read(int instance, double index, std::uint8_t flags = 0, HandleVariant handles = HandleVariant::kOwn) {
    Action(instance, 6, handles);
    bytes_.push_back(flags);
    Number(index);
    return *this;
  }
  Script& Release(int instance, HandleVariant handles = HandleVariant::kOwn) { return Action(instance, 7, handles); }
  // Sends codes other than the seven with a method of their own. The code must still be listed in
  // kActionCodes, because Action writes its position there.
  Script& OtherCode(int instance, std::int32_t action, HandleVariant handles = HandleVariant::kOwn) {
    return Action(instance, action, handles);
  }
  // The variable follows the kOneEntry byte and is a single byte itself, so entries up to 255 can
  // be named.
  Script& Set(int instance, WrittenVector which, int variable, double value) {
    Put(Command::kWriteVector);
    bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(instance), ByteOf(which),
                                 ByteOf(VectorWrite::kOneEntry), static_cast<std::uint8_t>(variable)});
    Number(value);
    return *this;
  }
  // Has no variable byte, unlike Set: kSameValue is followed directly by the number.
  Script& SetAll(int instance, WrittenVector which, double value) {
    Put(Command::kWriteVector);
    bytes_.insert(bytes_.end(),
                  {static_cast<std::uint8_t>(instance), ByteOf(which), ByteOf(VectorWrite::kSameValue)});
    Number(value);
    return *this;
  }
  // The seeds treat solution entry 23 as the rotor speed; entry 24 is set directly with Set.
  Script& Speed(int instance, double omega) { return Set(instance, WrittenVector::kSolution, 23, omega); }
  // The parameter type is qualified because plain Answer names this method inside the class. In
  // Answer::kQuantity the lookup before :: skips functions and finds the enum.
  Script& Answer(fuzzing::Answer which, std::vector<double> values) {
    // Quantities and curve values one command each, with their turn; a reference in one.
    const bool inTurns = which == Answer::kQuantity || which == Answer::kCurve;
    // Four quantities give four commands with turns 0 to 3. A reference gives one command with its
    // numbers in a row and no count, so the caller must pass as many as the target reads. An empty
    // list writes nothing.
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k == 0 || inTurns) {
        Put(Command::kSetAnswer);
        bytes_.push_back(ByteOf(which));
      }
      if (inTurns) bytes_.push_back(static_cast<std::uint8_t>(k));
      Number(values[k]);
    }
    return *this;
  }
  // For answers whose reply is one byte. With Answer::kName the value stands where Name puts the
  // length and no characters follow, which is how kUnterminatedName and kLongestName are sent.
  Script& AnswerByte(fuzzing::Answer which, std::uint8_t value) {
    Put(Command::kSetAnswer);
    bytes_.insert(bytes_.end(), {ByteOf(which), value});
    return *this;
  }
  // The length is one byte, so a name may have at most 255 characters; the longest used here has
  // 240.
  Script& Name(const std::string& name) {
    Put(Command::kSetAnswer);
    bytes_.insert(bytes_.end(), {ByteOf(Answer::kName), static_cast<std::uint8_t>(name.size())});
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    return *this;
  }
  Script& BlockHandle(int instance, bool matrix, BlockHandleMode mode) {
    Put(Command::kSetBlockHandle);
    bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(instance), static_cast<std::uint8_t>(matrix ? 1 : 0),
                                 ByteOf(mode)});
    return *this;
  }
  // The fill byte comes before the layout as in Create, but no setup text follows, whatever the
  // fill is.
  Script& Relayout(int instance, const Layout& layout, std::uint8_t fill = 0) {
    Put(Command::kRelayout);
    bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(instance), fill});
    PutLayout(layout);
    return *this;
  }
  Script& Destroy(int instance) {
    Put(Command::kDestroyInstance);
    bytes_.push_back(static_cast<std::uint8_t>(instance));
    return *this;
  }
  // The mode is a set of flags that can be combined with |; 0 sets none of them.
  Script& Init(std::uint8_t mode) {
    Put(Command::kInit);
    bytes_.push_back(mode);
    return *this;
  }
  // Goes through the unsigned type so that the shift works on plain bits, then writes the low byte
  // first: -1 becomes FF FF and -32768 becomes 00 80.
  Script& Catalogue(std::int16_t index) {
    Put(Command::kCatalogue);
    const auto bits = static_cast<std::uint16_t>(index);
    bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)});
    return *this;
  }

  // Refers to the script's own storage, so the result must not outlive the script.
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
  void Put(Command command) { bytes_.push_back(ByteOf(command)); }
  // Common head of the seven actions and OtherCode; what an action needs beyond these four bytes
  // is appended by the caller afterwards.
  Script& Action(int instance, std::int32_t action, HandleVariant handles) {
    Put(Command::kAction);
    // The format holds the position in kActionCodes, not the code, which lets one byte stand for
    // any 32-bit action. The search ends on a match, so the action has to be in that table.
    std::uint8_t code = 0;
    while (kActionCodes[code] != action) ++code;
    bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(instance), code, ByteOf(handles)});
    return *this;
  }
  void PutLayout(const Layout& layout) {
    bytes_.push_back(layout.shape);
    bytes_.insert(bytes_.end(), layout.bytes.begin(), layout.bytes.end());
  }
  // The table entry when there is one, the small integer when it is one, else the raw bits.
  void Number(double value) {
    // Compares bytes rather than values: a NaN can then match its entry, and 0.0 and -0.0 stay
    // apart. The table is tried first, so a small integer that is also an entry gets the entry's
    // position.
    for (std::size_t k = 0; k < std::size(kInterestingNumbers); ++k) {
      if (std::memcmp(&kInterestingNumbers[k], &value, sizeof value) == 0) {
        bytes_.push_back(static_cast<std::uint8_t>(k));
        return;
      }
    }
    const double integer = value + kSmallIntegerZero;
    // NaN fails the comparison with its own trunc. Infinity passes it but falls outside the byte
    // range, so both end in the raw form.
    if (value == std::trunc(value) && integer >= kFirstSmallInteger && integer < kFirstRaw) {
      bytes_.push_back(static_cast<std::uint8_t>(integer));
      return;
    }
    // The marker byte is followed by the double's bytes in the order of the machine that runs this
    // program.
    bytes_.push_back(kFirstRaw);
    std::uint8_t raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes_.insert(bytes_.end(), std::begin(raw), std::end(raw));
  }

  std::vector<std::uint8_t> bytes_;
};

// Positions of the target's preset parameter strings, as written by Text::Preset. They must keep
// the target's order; a shift there would give a seed another preset under the same name.
constexpr int kEveryElement = 0, kElementsByName = 1, kMachineByName = 2, kStickOnly = 3, kLimitsOnly = 4,
              kCoulombSpinning = 5, kCurveAndTorqueByName = 6, kContradictingLimits = 7;

// The capacity kind sits in the upper bits of the shape byte and brings one byte of its own, so it
// can be combined with the layout flags, as one of the short block layouts below does.
Layout WithCapacity(Capacity kind, std::uint8_t extra) {
  return {static_cast<std::uint8_t>(static_cast<int>(kind) << kLayoutCapacityShift), {extra}};
}

// The name is also the file name inside the seed folder; renaming a seed leaves the old file
// behind.
struct Seed {
  const char* name;
  Script script;
};

// Builds the whole set anew on each call. The check compares byte for byte, so the scripts must
// come out the same in every build: no random values, and no arithmetic that compilers may round
// differently.
std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  // Takes the script by value because a chain ends in a Script&: the temporary it refers to is
  // gone after the statement, so it is copied first and the copy is moved into the list.
  auto add = [&](const char* name, Script script) { seeds.push_back({name, std::move(script)}); };

  // The plain order of a life: Setup, Initialize, then Evaluate and AcceptStep in turn, then the
  // queries and Release. The null text stands for a host that passes no parameter string.
  add("default_life", Script()
                          .Create()
                          .Setup(0, Text::Null())
                          .Initialize(0)
                          .Evaluate(0, 0.0, 1e-4)
                          .AcceptStep(0)
                          .Evaluate(0, 1e-4, 1e-4)
                          .AcceptStep(0)
                          .Lookup(0, 62)
                          .Read(0, 62)
                          .Read(0, 101)
                          .Release(0)
                          .Destroy(0));

  // Every element; the rotor speeds up through the Coulomb and stick ranges, first with steps
  // above hmin (step requests), then at hmin (warnings at the next AcceptStep).
  Script elements;
  elements.Create().Setup(0, Text().Preset(kEveryElement)).Initialize(0).Evaluate(0, 0.0, 1e-4).AcceptStep(0);
  // Advanced by bare additions, which leave no product and sum for a compiler to contract.
  double t = 0.0;
  for (double omega : {0.0, 0.005, 0.2, -0.2, 2.0, -2.0, 0.0, 50.0}) {
    t += 1e-4;
    // Both evaluations are at the same time: the first with h far above hmin, the second with h
    // equal to hmin, so no smaller step is left to ask for before AcceptStep.
    elements.Speed(0, omega).Evaluate(0, t, 1e-4).Evaluate(0, t, 1e-9, 1e-9).AcceptStep(0);
  }
  // Entry 24 now goes far out to both sides. t is no longer advanced, so the two times are given
  // as offsets from it and still rise.
  elements.Set(0, WrittenVector::kSolution, 24, 5.0).Evaluate(0, t + 1e-4, 1e-9, 1e-9).AcceptStep(0);
  elements.Set(0, WrittenVector::kSolution, 24, -5.0).Evaluate(0, t + 2e-4, 1e-9, 1e-9).AcceptStep(0);
  add("every_element", elements);

  // Names for the element parameters, answered with values that switch everything on, then with
  // NaN, infinities and values past every range.
  Script named;
  // The answers are set before Create so that they are already in force when the names are first
  // looked up.
  named.Answer(Answer::kReference, {7.9, -2.5})
      .Answer(Answer::kQuantity, {0.5, 1.0, -1.0, 2.0})
      .Answer(Answer::kCurve, {0.25, -3.0, 1e20, kNaN})
      .Create()
      .Setup(0, Text().Preset(kElementsByName))
      .Initialize(0);
  t = 0.0;
  for (double omega : {0.0, 1.0, -1.0, 0.0}) {
    t += 1e-3;
    named.Speed(0, omega).Evaluate(0, t, 1e-3).AcceptStep(0);
  }
  // Swapped in the middle of the life: the odd values first meet an instance that has run ordinary
  // steps, then a second Initialize without a new Setup, and so a fresh start under the same
  // parameters.
  named.Answer(Answer::kQuantity, {kNaN, kInfinity, -kInfinity, 1e300})
      .Answer(Answer::kReference, {kNaN, 1e300})
      .Evaluate(0, t + 1e-3, 1e-3)
      .AcceptStep(0)
      .Initialize(0)
      .Evaluate(0, t + 2e-3, 1e-3)
      .Release(0);
  add("element_parameters_by_name", named);

  // Covers zero, the smallest positive double and a negative value as machine parameters. The two
  // evaluations follow each other with no AcceptStep between them.
  add("machine_parameters_by_name", Script()
                                        .Answer(Answer::kQuantity, {0.0, 0.5, std::numeric_limits<double>::denorm_min(), -3.0})
                                        .Create()
                                        .Setup(0, Text().Preset(kMachineByName))
                                        .Initialize(0)
                                        .SetAll(0, WrittenVector::kSolution, 1.0)
                                        .SetAll(0, WrittenVector::kDerivative, -1.0)
                                        .Evaluate(0, 0.0, 1e-4)
                                        .Evaluate(0, 1e-4, 1e-4)
                                        .Read(0, 1)
                                        .Read(0, 50));

  Script stick;
  stick.Create().Setup(0, Text().Preset(kStickOnly)).Initialize(0).Evaluate(0, 0.0, 1e-4).AcceptStep(0);
  t = 0.0;
  for (double omega : {0.05, 0.5, -0.5, 0.5, 0.0}) {
    t += 1e-4;
    // h equals hmin in these steps although the time moves on by 1e-4. Entry 31 follows the speed
    // at three times its value, so 0.5 gives 1.5 and both change sign together.
    stick.Speed(0, omega).Set(0, WrittenVector::kSolution, 31, 3.0 * omega).Evaluate(0, t, 1e-6, 1e-6).AcceptStep(0);
  }
  add("stick_friction", stick);

  Script limits;
  limits.Create().Setup(0, Text().Preset(kLimitsOnly)).Initialize(0);
  t = 0.0;
  for (double phi : {0.5, 0.6, 0.0, -0.6, -0.5, 0.7}) {
    t += 1e-4;
    // The speed points the way phi lies, so the limit is approached from inside; phi 0.0 is not
    // above 0 and gets -1.0. The second evaluation repeats the time with h at hmin and restore at
    // 0.
    limits.Set(0, WrittenVector::kSolution, 24, phi).Speed(0, phi > 0 ? 1.0 : -1.0).Evaluate(0, t, 1e-4).Evaluate(0, t, 1e-9, 1e-9, 0.0).AcceptStep(0);
  }
  add("position_limits", limits);

  // Three ways to the same conflict: a preset, literals and names. After 34 commas the next
  // entries are the 35th and 36th, which get 0.5 twice; the names there are answered by turn,
  // starting with -1.0 and 1.0.
  add("contradicting_limits", Script()
                                  .Create()
                                  .Setup(0, Text().Preset(kContradictingLimits))
                                  .Initialize(0)
                                  .Create()
                                  .Setup(1, Text().Repeat(34, ',').Literal("0.5").Comma().Literal("0.5"))
                                  .Initialize(1)
                                  .Answer(Answer::kQuantity, {-1.0, 1.0, 0.5, 0.5})
                                  .Create()
                                  .Setup(2, Text().Repeat(34, ',').Name("phiu").Comma().Name("phil"))
                                  .Initialize(2)
                                  .Evaluate(0, 1e-3, 1e-3)
                                  .Evaluate(1, 1e-3, 1e-3)
                                  .Evaluate(2, 1e-3, 1e-3)
                                  .Evaluate(2, 2e-3, 1e-3));

  // The speed jumps from 100 to -100 between two accepted steps, passing over the range around
  // zero. The second step is evaluated again with h at hmin.
  add("coulomb_spinning", Script()
                              .Create()
                              .Setup(0, Text().Preset(kCoulombSpinning))
                              .Initialize(0)
                              .Speed(0, 100.0)
                              .Evaluate(0, 1e-4, 1e-4)
                              .AcceptStep(0)
                              .Speed(0, -100.0)
                              .Evaluate(0, 2e-4, 1e-4)
                              .Evaluate(0, 2e-4, 1e-9, 1e-9)
                              .AcceptStep(0));

  // The curve answers include an infinity and -1e300. In the last evaluation hmin is raised to h,
  // 1e-3, instead of h being lowered.
  add("characteristic_and_torque_by_name", Script()
                                               .Answer(Answer::kCurve, {2.0, -2.0, kInfinity, -1e300})
                                               .Create()
                                               .Setup(0, Text().Preset(kCurveAndTorqueByName))
                                               .Initialize(0)
                                               .Speed(0, 3.0)
                                               .Evaluate(0, 1e-3, 1e-3)
                                               .AcceptStep(0)
                                               .Speed(0, -3.0)
                                               .Evaluate(0, 2e-3, 1e-3)
                                               .Evaluate(0, 2e-3, 1e-3, 1e-3)
                                               .AcceptStep(0)
                                               .Read(0, 79)
                                               .Read(0, 90));

  // Repeat keeps this seed small: the long string costs five bytes, the kind, three for the count
  // and the comma.
  add("hundred_thousand_commas", Script()
                                     .Create()
                                     .Setup(0, Text().Repeat(100000, ','))
                                     .Initialize(0)
                                     .Evaluate(0, 0.0, 1e-4));

  // 1e400 is too large for a double and 1e-400 too small. The text with the zero byte is built
  // with its length 5; without it the string would stop after "ab". At the end Release comes twice
  // in a row.
  add("odd_tokens", Script()
                        .Create()
                        .Setup(0, Text()
                                      .Repeat(1000, 'x')
                                      .Comma()
                                      .Literal("nan")
                                      .Comma()
                                      .Literal("inf")
                                      .Comma()
                                      .Literal("-inf")
                                      .Comma()
                                      .Literal("1e400")
                                      .Comma()
                                      .Literal("1e-400")
                                      .Comma()
                                      .Literal("5m")
                                      .Comma()
                                      .Raw(std::string(200, '9'))
                                      .Comma()
                                      .Name("a b")
                                      .Comma()
                                      .Name("\xff")
                                      .Comma()
                                      .Raw(std::string("ab\0cd", 5))
                                      .Repeat(40, ','))
                        .Initialize(0)
                        .Evaluate(0, 1e-4, 1e-4)
                        .Release(0)
                        .Release(0));

  // Three instances live side by side with different capacities, two with fewer entries and one
  // with more, so the instance numbers 0 to 2 follow the order of the Create calls.
  add("fewer_entries", Script()
                           .Create(WithCapacity(Capacity::kFewer, 160))
                           .Setup(0, Text().Preset(kEveryElement))
                           .Initialize(0)
                           .Speed(0, 1.0)
                           .Evaluate(0, 1e-4, 1e-4)
                           .AcceptStep(0)
                           .Create(WithCapacity(Capacity::kFewer, 0))
                           .Setup(1, Text().Preset(kStickOnly))
                           .Initialize(1)
                           .Evaluate(1, 1e-4, 1e-4)
                           .Create(WithCapacity(Capacity::kMore, 40))
                           .Setup(2, Text().Preset(kLimitsOnly))
                           .Initialize(2)
                           .Evaluate(2, 1e-4, 1e-4));

  // Vectors on top of each other and arrays at odd places, still aligned.
  const Layout overlapping{kLayoutCustomVectors | kLayoutCustomMatrix, {0, 0, 3, 161, 0, 50, 3}};
  // With both flags set the layouts here carry seven bytes; a changed flag needs a matching number
  // of bytes.
  const Layout apart{kLayoutCustomVectors | kLayoutCustomMatrix, {200, 100, 1, 7, 255, 1, 255}};
  // Instance 1 starts with one layout and is moved to the other while it lives. Initialize follows
  // the Relayout so that the arrays are written at their new places before Evaluate uses them.
  add("host_layouts", Script()
                          .Create(overlapping)
                          .Setup(0, Text().Preset(kEveryElement))
                          .Initialize(0)
                          .Evaluate(0, 1e-4, 1e-4)
                          .Create(apart)
                          .Setup(1, Text().Preset(kEveryElement))
                          .Initialize(1)
                          .Evaluate(1, 1e-4, 1e-4)
                          .AcceptStep(1)
                          .Relayout(1, overlapping, 0x5A)
                          .Initialize(1)
                          .Evaluate(1, 2e-4, 1e-4));

  // Arrays that are not aligned to their elements, or run past a block that is too short: the
  // actions that reach them answer 28003 and write nothing; the others go on as usual.
  const auto odd = [](std::vector<std::uint8_t> added) { return Layout{kLayoutOddOffsets, std::move(added)}; };
  const auto shortBlocks = [](std::uint8_t vector, std::uint8_t matrix) {
    return Layout{kLayoutShortBlocks, {vector, matrix}};
  };
  Script misplaced;
  misplaced.Create(odd({4, 0, 0, 0, 0, 0, 0})).Setup(0, Text().Preset(kEveryElement)).Initialize(0);
  misplaced.Evaluate(0, 1e-4, 1e-4).AcceptStep(0).Read(0, 1);
  const Layout others[] = {
      odd({0, 0, 1, 0, 0, 0, 0}),  // r at an odd byte
      odd({0, 4, 0, 0, 0, 0, 0}),  // x', read by Evaluate only
      odd({0, 0, 0, 2, 0, 0, 0}),  // column indexes, written by Initialize only
      odd({0, 0, 0, 0, 0, 4, 0}),  // values
      odd({0, 0, 0, 0, 0, 0, 1}),  // flags are bytes: no fault
      shortBlocks(1, 0), shortBlocks(0, 1), shortBlocks(0, 200),
      Layout{static_cast<std::uint8_t>(kLayoutShortBlocks | (static_cast<int>(Capacity::kFewer) << kLayoutCapacityShift)),
             {100, 0, 255}}, // fewer entries declared: the matrix needs no room at all
  };
  // One instance passes through the layouts in turn without a new Setup, so Initialize must cope
  // with whatever state the previous layout left behind.
  for (const Layout& layout : others) {
    misplaced.Relayout(0, layout).Initialize(0).Speed(0, 0.5).Evaluate(0, 2e-4, 1e-4).AcceptStep(0).Read(0, 1);
  }
  add("odd_offsets_and_short_blocks", misplaced);

  Script handles;
  handles.Create().Setup(0, Text().Preset(kEveryElement));
  // Each variant goes through six actions, with Setup last, so a call that wrongly changed the
  // parameters would show in the next round.
  for (HandleVariant variant : {HandleVariant::kZeroInstance, HandleVariant::kZeroDescriptor,
                                HandleVariant::kStaleInstance, HandleVariant::kStaleDescriptor}) {
    // The defaults of Evaluate are spelled out because the handle variant is its last parameter.
    handles.Initialize(0, variant).Evaluate(0, 1e-4, 1e-4, 1e-9, 1.0, 1e4, 0, variant).AcceptStep(0, variant);
    handles.Read(0, 1, 0, variant).Release(0, variant).Setup(0, Text().Raw("2"), variant);
  }
  for (bool matrix : {false, true}) {
    for (BlockHandleMode mode : {BlockHandleMode::kZero, BlockHandleMode::kStale}) {
      handles.BlockHandle(0, matrix, mode).Initialize(0).Evaluate(0, 1e-4, 1e-4).AcceptStep(0).Read(0, 1);
      // Puts the real handle back so that the next round has one wrong block at a time.
      handles.BlockHandle(0, matrix, BlockHandleMode::kReal);
    }
  }
  // After Destroy no instance is left, and the last three actions name one that is gone.
  handles.Initialize(0).Evaluate(0, 1e-4, 1e-4).Destroy(0).Initialize(0).Read(0, 1).Release(0);
  add("zero_and_stale_handles", handles);

  Script interleaved;
  // Instances 0 to 2 take the presets 0 to 2, instance 3 takes kCoulombSpinning, so four different
  // parameter sets are alive at once.
  for (int k = 0; k < 4; ++k) interleaved.Create().Setup(k, Text().Preset(k == 3 ? kCoulombSpinning : k));
  for (int k = 0; k < 4; ++k) interleaved.Initialize(k);
  // Listed, not computed: a compiler may contract a product and a sum into one rounding.
  constexpr double kSpeeds[] = {0.5, -1.5, 2.0, 0.0, 0.05};
  // One time per step. The speed index step + k % 3 reaches at most 2 + 2 = 4, the last of the
  // five speeds; more steps or instances need longer lists.
  constexpr double kTimes[] = {1e-4, 2e-4, 3e-4};
  // All four instances take a step before any takes the next, so state shared between them by
  // mistake would be mixed up.
  for (int step = 0; step < 3; ++step)
    for (int k = 0; k < 4; ++k) interleaved.Speed(k, kSpeeds[step + k % 3]).Evaluate(k, kTimes[step], 1e-4).AcceptStep(k);
  // Three instances remain after Destroy(1), and the new one is addressed as 3, not as the freed
  // 1.
  interleaved.Destroy(1).Create().Setup(3, Text().Preset(kLimitsOnly)).Initialize(3).Evaluate(3, 1e-4, 1e-4);
  add("four_instances_interleaved", interleaved);

  Script steps;
  steps.Create().Setup(0, Text().Preset(kEveryElement)).Initialize(0);
  // Negative, zero, non-finite and smallest positive step sizes, with hmin at 1e-9 and restore at
  // 0.
  for (double h : {-1e-4, 0.0, kNaN, kInfinity, -kInfinity, std::numeric_limits<double>::denorm_min()})
    steps.Speed(0, 0.1).Evaluate(0, 1e-4, h, 1e-9, 0.0).AcceptStep(0);
  // The fourth argument is hmin, so these steps combine odd times, some running backwards, with a
  // NaN smallest step.
  for (double time : {kNaN, -1.0, kInfinity, 1e300, 0.0}) steps.Evaluate(0, time, 1e-4, kNaN).AcceptStep(0);
  // The trailing arguments are hmin, restore and a. 1e308 is finite, but adding two such entries
  // overflows to infinity. The last two evaluations use the null flags instead of odd numbers.
  steps.SetAll(0, WrittenVector::kSolution, kNaN)
      .SetAll(0, WrittenVector::kDerivative, kInfinity)
      .Evaluate(0, 1.0, 1e-4, 0.0, kNaN, kNaN)
      .SetAll(0, WrittenVector::kSolution, 1e308)
      .Evaluate(0, 2.0, 1e-4, -1.0, 0.0, -kInfinity)
      .SetAll(0, WrittenVector::kSolution, std::numeric_limits<double>::denorm_min())
      .Evaluate(0, 3.0, 1e-4)
      .Evaluate(0, 4.0, 1e-4, 1e-9, 1.0, 1e4, kNullIn)
      .Evaluate(0, 5.0, 1e-4, 1e-9, 1.0, 1e4, kNullOut)
      .AcceptStep(0);
  add("strange_step_records", steps);

  Script outputs;
  outputs.Create().Setup(0, Text().Preset(kEveryElement)).Initialize(0).Evaluate(0, 1e-4, 1e-4);
  // 100.9 and 101.5 test the cut to an integer, 101 and 102 the upper end. 2^63 is the first
  // double past the signed 64-bit range, while -2^63 still fits. 65592.9 would turn into 56 if it
  // were cut to 16 bits.
  for (double index : {0.0, 1.0, 100.9, 101.0, 101.5, 102.0, -1.0, kNaN, kInfinity, -kInfinity, 1e300,
                       9223372036854775808.0, -9223372036854775808.0, 65536.0 + 56.9})
    outputs.Read(0, index);
  outputs.Read(0, 5, kNullIn).Read(0, 5, kNullOut).Lookup(0, 1).Lookup(0, 101);
  // Null, unknown and empty texts are three cases: they begin with the bytes 0, 2 and 1.
  outputs.LookupText(0, Text::Null()).LookupText(0, Text().Raw("NOT_AN_OUTPUT")).LookupText(0, Text());
  add("output_indexes", outputs);

  // Changes the host's answers between calls on a living instance: a long name and a failing name
  // result first, then a name without its end, then missing services. Init(0) clears the flags
  // before the last Initialize.
  add("host_services", Script()
                           .Name(std::string(240, 'n'))
                           .AnswerByte(Answer::kNameResult, 1)
                           .Create()
                           .Setup(0, Text().Preset(kElementsByName))
                           .Initialize(0)
                           .Evaluate(0, 1e-4, 1e-4)
                           .AnswerByte(Answer::kName, kUnterminatedName)
                           .AnswerByte(Answer::kWriteOutputs, 1)
                           .Initialize(0)
                           .Evaluate(0, 2e-4, 1e-4)
                           .AcceptStep(0)
                           .Init(kInitNoMessage | kInitNoService)
                           .Initialize(0)
                           .Evaluate(0, 3e-4, 1e-4)
                           .Init(kInitNoRecord)
                           .Initialize(0)
                           .Init(0)
                           .AnswerByte(Answer::kName, kLongestName)
                           .Initialize(0));

  // The fill is not 0, so the setup text goes into the Create command, and Evaluate comes before
  // any Setup or Initialize action. The usual order follows later on the same blocks.
  add("leftovers_in_every_block", Script()
                                      .Create({}, 0xA5, Text().Preset(kEveryElement))
                                      .Evaluate(0, 1e-4, 1e-4)
                                      .AcceptStep(0)
                                      .Read(0, 30)
                                      .Initialize(0)
                                      .Evaluate(0, 2e-4, 1e-4)
                                      .Release(0)
                                      .Setup(0, Text().Preset(kElementsByName))
                                      .Initialize(0));

  Script catalogue;
  // Needs no instance. The list runs from one end of the 16-bit range to the other and includes
  // neighbours such as 44 and 45.
  for (std::int16_t index : {-1, 0, 8, 9, 44, 45, 145, 146, 32767, -32768}) catalogue.Catalogue(index);
  add("catalogue", catalogue);

  // Some codes come before Setup, the others after it. 259 is 256 + 3, so a target that looked at
  // the low byte alone would take it for Evaluate.
  add("other_action_codes", Script()
                                .Create()
                                .OtherCode(0, 0)
                                .OtherCode(0, 8)
                                .OtherCode(0, -1)
                                .OtherCode(0, std::numeric_limits<std::int32_t>::min())
                                .Setup(0, Text().Preset(kEveryElement))
                                .OtherCode(0, 9)
                                .OtherCode(0, 255)
                                .OtherCode(0, std::numeric_limits<std::int32_t>::max())
                                .Initialize(0)
                                .OtherCode(0, 259));
  return seeds;
}

} // namespace

int main(int argc, char** argv) { return quorlen::fuzzing::WriteOrCheckSeeds(argc, argv, Seeds()); }
