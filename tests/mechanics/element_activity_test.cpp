// CheckActive of the seven elements at Initialize: which parameters give an element work to do,
// given as numbers or as names of host quantities.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "mechanics/element.h"
#include "shaft_rig.h"

namespace quorlen::testing {
namespace {

using Flags = std::array<int, kActiveElementCount>; // viscous, poly, Coulomb, stick, char., external, limits

// A row gives the tokens, the values its named quantities answer with, and the flags expected in
// the order of Flags. A name without a host value, such as the curve of MFRCCH, gets no reference
// here.
struct ActivityCase {
  const char* what;
  Tokens tokens; // a token that is no number names a host quantity with the value given below
  std::map<std::string, double> hostValues;
  Flags active;
  double phi0 = 0.0; // PHI0 after Initialize
};

// A number counts by its value, a name counts whatever its value: KVSC 0 by name is active. KEXP,
// OMEGACLB, KFRCCH and KEXT activate nothing alone. Limits given as numbers need PHIU above PHIL,
// so 0.5 and 0.5 leave them off.
TEST(ElementActivity, FollowsTheParameters) {
  const ActivityCase cases[] = {
      {"defaults", {}, {}, {0, 0, 0, 0, 0, 0, 0}},
      {"KVSC 3", {{kKVSC, "3"}}, {}, {1, 0, 0, 0, 0, 0, 0}},
      {"KVSC 0 by name", {{kKVSC, "damping"}}, {{"damping", 0}}, {1, 0, 0, 0, 0, 0, 0}},
      {"KMUL 2", {{kKMUL, "2"}}, {}, {0, 1, 0, 0, 0, 0, 0}},
      {"KEXP alone", {{kKEXP, "2"}}, {}, {0, 0, 0, 0, 0, 0, 0}},
      {"KMUL by name", {{kKMUL, "k"}}, {{"k", 0}}, {0, 1, 0, 0, 0, 0, 0}},
      {"MCLB 2", {{kMCLB, "2"}}, {}, {0, 0, 1, 0, 0, 0, 0}},
      {"MCLB 0 by name", {{kMCLB, "m"}}, {{"m", 0}}, {0, 0, 1, 0, 0, 0, 0}},
      {"OMEGACLB alone", {{kOMEGACLB, "5"}}, {}, {0, 0, 0, 0, 0, 0, 0}},
      {"OMEGASTK 0, MSTK 5", {{kOMEGASTK, "0"}, {kMSTK, "5"}}, {}, {0, 0, 0, 0, 0, 0, 0}},
      {"OMEGASTK 0.1", {{kOMEGASTK, "0.1"}}, {}, {0, 0, 0, 1, 0, 0, 0}},
      {"OMEGASTK by name", {{kOMEGASTK, "w"}}, {{"w", 0}}, {0, 0, 0, 1, 0, 0, 0}},
      {"MFRCCH by name", {{kMFRCCH, "curve"}}, {}, {0, 0, 0, 0, 1, 0, 0}},
      {"MFRCCH -1", {{kMFRCCH, "-1"}}, {}, {0, 0, 0, 0, 1, 0, 0}},
      {"KFRCCH alone", {{kKFRCCH, "4"}}, {}, {0, 0, 0, 0, 0, 0, 0}},
      {"MEXT -2", {{kMEXT, "-2"}}, {}, {0, 0, 0, 0, 0, 1, 0}},
      {"MEXT 0 by name", {{kMEXT, "load"}}, {{"load", 0}}, {0, 0, 0, 0, 0, 1, 0}},
      {"KEXT alone", {{kKEXT, "0"}}, {}, {0, 0, 0, 0, 0, 0, 0}},
      {"limits 1 and -1 clamp PHI0", {{kPHIU, "1"}, {kPHIL, "-1"}, {kPHI0, "5"}}, {}, {0, 0, 0, 0, 0, 0, 1}, 1.0},
      {"limits clamp PHI0 from below", {{kPHIU, "1"}, {kPHIL, "-1"}, {kPHI0, "-5"}}, {}, {0, 0, 0, 0, 0, 0, 1}, -1.0},
      {"limits both 0", {{kPHIU, "0"}, {kPHIL, "0"}, {kPHI0, "5"}}, {}, {0, 0, 0, 0, 0, 0, 0}, 5.0},
      {"limits reversed", {{kPHIU, "-1"}, {kPHIL, "1"}, {kPHI0, "5"}}, {}, {0, 0, 0, 0, 0, 0, 0}, 5.0},
      {"limits equal", {{kPHIU, "0.5"}, {kPHIL, "0.5"}, {kPHI0, "5"}}, {}, {0, 0, 0, 0, 0, 0, 0}, 5.0},
      {"PHIU 0 by name", {{kPHIU, "u"}, {kPHI0, "5"}}, {{"u", 0}}, {0, 0, 0, 0, 0, 0, 1}, 5.0},
      {"PHIL by name, valid", {{kPHIU, "1"}, {kPHIL, "l"}, {kPHI0, "5"}}, {{"l", -1}}, {0, 0, 0, 0, 0, 0, 1}, 1.0},
      {"PHIU by name, reversed", {{kPHIU, "u"}, {kPHIL, "1"}, {kPHI0, "5"}}, {{"u", -1}}, {0, 0, 0, 0, 0, 0, 1}, 5.0},
  };
  for (const ActivityCase& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceAnswers answers;
    std::vector<double> values;
    // A name's reference is its index in values, taken before the push, so the first name gets 0.
    for (const auto& [name, value] : c.hostValues) {
      answers.references[name] = {static_cast<double>(values.size()), 0};
      values.push_back(value);
    }
    // The lambda refers to values, which therefore has to outlive the rig; at() throws on an index
    // that was not handed out.
    answers.quantity = [&](double first, double) { return values.at(static_cast<std::size_t>(first)); };
    ShaftRig rig(c.tokens, answers);
    for (int e = 0; e < kActiveElementCount; ++e) {
      EXPECT_EQ(rig.Block().modes.active[e], c.active[e]) << "element " << e;
    }
    // PHI0 is clamped in its slot when the limits are in order: 5 becomes 1 between -1 and 1. With
    // PHIU named and reversed, -1 against 1, the limits are active but PHI0 stays 5.
    EXPECT_EQ(rig.Block().parameter[kPHI0].value, c.phi0);
  }
}

// Parameters fresh from Reset activate no element, so flags set beforehand show whether
// CheckActive writes a 0 or leaves them alone.
TEST(ElementActivity, IsNeverClearedByCheckActive) {
  InstanceBlock block{};
  for (int element = 0; element < kElementCount; ++element)
    kElementHandlers[element](&block, nullptr, nullptr, nullptr, ElementOp::Reset);
  // This has to follow the reset. Slots taken as names would set the flags to 1 by themselves and
  // hide a handler that clears them.
  for (ParameterSlot& slot : block.parameter) slot.givenAsNumber = 1;
  for (auto& flag : block.modes.active) flag = 1;
  // The loop ends before kStopHandler, so that handler's CheckActive is not called.
  for (int element = 0; element < kStopHandler; ++element)
    kElementHandlers[element](&block, nullptr, nullptr, nullptr, ElementOp::CheckActive);
  for (int e = 0; e < kActiveElementCount; ++e) EXPECT_EQ(block.modes.active[e], 1) << "element " << e;
}

} // namespace
} // namespace quorlen::testing
