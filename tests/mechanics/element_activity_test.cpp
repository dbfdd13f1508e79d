// CheckActive of the seven elements: which parameter values give an element work to do.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "mechanics/element.h"

namespace quorlen::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A block as Setup leaves it: every element reset, every parameter given as a number.
std::unique_ptr<InstanceBlock> ResetBlock() {
  auto block = std::make_unique<InstanceBlock>();
  for (int element = 0; element < kElementCount; ++element)
    kElementHandlers[element](block.get(), nullptr, nullptr, nullptr, ElementOp::Reset);
  for (ParameterSlot& slot : block->parameter) slot.givenAsNumber = 1;
  return block;
}

void CheckAllActive(InstanceBlock& b) {
  for (int element = 0; element < kStopHandler; ++element)
    EXPECT_TRUE(kElementHandlers[element](&b, nullptr, nullptr, nullptr, ElementOp::CheckActive));
}

struct Slot {
  ParameterIndex slot;
  double value;
  bool byName = false;
};

using Flags = std::array<int, kActiveElementCount>; // viscous, poly, Coulomb, stick, char., external, limits

struct ActivityCase {
  const char* what;
  std::vector<Slot> slots;
  Flags active;
  double phi0 = 0.0; // PHI0 after CheckActive
};

TEST(ElementActivity, FollowsTheParameters) {
  const ActivityCase cases[] = {
      {"defaults", {}, {0, 0, 0, 0, 0, 0, 0}},
      {"KVSC 3", {{kKVSC, 3}}, {1, 0, 0, 0, 0, 0, 0}},
      {"KVSC 0 by name", {{kKVSC, 0, true}}, {1, 0, 0, 0, 0, 0, 0}},
      {"KVSC NaN", {{kKVSC, kNaN}}, {1, 0, 0, 0, 0, 0, 0}},
      {"KMUL 2", {{kKMUL, 2}}, {0, 1, 0, 0, 0, 0, 0}},
      {"KEXP alone", {{kKEXP, 2}}, {0, 0, 0, 0, 0, 0, 0}},
      {"KMUL by name", {{kKMUL, 0, true}}, {0, 1, 0, 0, 0, 0, 0}},
      {"MCLB 2", {{kMCLB, 2}}, {0, 0, 1, 0, 0, 0, 0}},
      {"MCLB NaN as a number", {{kMCLB, kNaN}}, {0, 0, 0, 0, 0, 0, 0}},
      {"MCLB 0 by name", {{kMCLB, 0, true}}, {0, 0, 1, 0, 0, 0, 0}},
      {"OMEGACLB alone", {{kOMEGACLB, 5}}, {0, 0, 0, 0, 0, 0, 0}},
      {"OMEGASTK 0, MSTK 5", {{kOMEGASTK, 0}, {kMSTK, 5}}, {0, 0, 0, 0, 0, 0, 0}},
      {"OMEGASTK 0.1", {{kOMEGASTK, 0.1}}, {0, 0, 0, 1, 0, 0, 0}},
      {"OMEGASTK by name", {{kOMEGASTK, 0, true}}, {0, 0, 0, 1, 0, 0, 0}},
      {"MFRCCH by name", {{kMFRCCH, 0, true}}, {0, 0, 0, 0, 1, 0, 0}},
      {"MFRCCH -1", {{kMFRCCH, -1}}, {0, 0, 0, 0, 1, 0, 0}},
      {"KFRCCH alone", {{kKFRCCH, 4}}, {0, 0, 0, 0, 0, 0, 0}},
      {"MEXT -2", {{kMEXT, -2}}, {0, 0, 0, 0, 0, 1, 0}},
      {"MEXT by name", {{kMEXT, 0, true}}, {0, 0, 0, 0, 0, 1, 0}},
      {"KEXT alone", {{kKEXT, 0}}, {0, 0, 0, 0, 0, 0, 0}},
      {"limits 1 and -1 clamp PHI0", {{kPHIU, 1}, {kPHIL, -1}, {kPHI0, 5}}, {0, 0, 0, 0, 0, 0, 1}, 1.0},
      {"limits clamp PHI0 from below", {{kPHIU, 1}, {kPHIL, -1}, {kPHI0, -5}}, {0, 0, 0, 0, 0, 0, 1}, -1.0},
      {"limits both 0", {{kPHIU, 0}, {kPHIL, 0}, {kPHI0, 5}}, {0, 0, 0, 0, 0, 0, 0}, 5.0},
      {"limits reversed", {{kPHIU, -1}, {kPHIL, 1}, {kPHI0, 5}}, {0, 0, 0, 0, 0, 0, 0}, 5.0},
      {"limits equal", {{kPHIU, 0.5}, {kPHIL, 0.5}, {kPHI0, 5}}, {0, 0, 0, 0, 0, 0, 0}, 5.0},
      {"limit NaN", {{kPHIU, kNaN}, {kPHIL, -1}, {kPHI0, 5}}, {0, 0, 0, 0, 0, 0, 0}, 5.0},
      {"PHIU 0 by name", {{kPHIU, 0, true}, {kPHI0, 5}}, {0, 0, 0, 0, 0, 0, 1}, 5.0},
      {"PHIL by name, valid", {{kPHIU, 1}, {kPHIL, -1, true}, {kPHI0, 5}}, {0, 0, 0, 0, 0, 0, 1}, 1.0},
      {"PHIU by name, reversed", {{kPHIU, -1, true}, {kPHIL, 1}, {kPHI0, 5}}, {0, 0, 0, 0, 0, 0, 1}, 5.0},
  };
  for (const ActivityCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto block = ResetBlock();
    for (const Slot& s : c.slots) {
      block->parameter[s.slot].value = s.value;
      block->parameter[s.slot].givenAsNumber = s.byName ? 0 : 1;
    }
    CheckAllActive(*block);
    for (int e = 0; e < kActiveElementCount; ++e) EXPECT_EQ(block->modes.active[e], c.active[e]) << "element " << e;
    EXPECT_EQ(block->parameter[kPHI0].value, c.phi0);
  }
}

TEST(ElementActivity, IsNeverClearedByCheckActive) {
  auto block = ResetBlock();
  for (auto& flag : block->modes.active) flag = 1;
  CheckAllActive(*block);
  for (int e = 0; e < kActiveElementCount; ++e) EXPECT_EQ(block->modes.active[e], 1) << "element " << e;
}

} // namespace
} // namespace quorlen::testing
