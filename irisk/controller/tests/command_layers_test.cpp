// Which of the three command layers answers each channel command id, and what the host reads in
// the status word then: one table of cases for the generation-12 and generation-8 layers, run
// through the whole controller on a set-up channel. The channel has no algorithm control, no
// local tone mapping, no depth engine and no exposure filter, so the commands that need one of
// them fail; those that need a streaming channel are not accepted now.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "irisk/abi/command_names.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/stats/CFEStatWexa.h"

namespace irisk::testing {
namespace {

/// The layers' tables and handlers, named for the test; never made.
struct sLayers : CDSControllerSule {
  using CDSControllerBase::BaseCommands;
  using CDSControllerSule::NoEffectCmd;
};

enum class eLayer : uint8_t {
  kTwelve,          // the generation-12 layer, which never passes its ids on
  kEight,           // the generation-8 layer alone
  kEightAfterBase,  // the base layer first, then the generation-8 layer's own work
  kEightThenBase,   // the generation-8 layer's work, then the base layer's answer
  kEightNoEffect,   // taken by the generation-8 layer at once, the message untouched
  kBase,            // passed down by both upper layers
};

struct sCase {
  uint32_t first, last;  // every id of the run
  eLayer layer;
  uint16_t status;  // as the host reads it: 0 done, 1 failed, 2 not accepted now
};

constexpr eLayer kTwelve = eLayer::kTwelve;
constexpr eLayer kEight = eLayer::kEight;
constexpr eLayer kEightAfterBase = eLayer::kEightAfterBase;
constexpr eLayer kEightThenBase = eLayer::kEightThenBase;
constexpr eLayer kEightNoEffect = eLayer::kEightNoEffect;
constexpr eLayer kBase = eLayer::kBase;

// Both layers' lists of ids, whole, and a few neighbours that neither lists.
const sCase kCases[] = {
    {0x0118, 0x0118, kEight, 1},
    {0x0129, 0x0129, kEightNoEffect, 0},
    {0x012C, 0x012C, kTwelve, 0},
    {0x012D, 0x012D, kEight, 1},
    {0x012F, 0x0130, kEight, 1},
    {0x0139, 0x0139, kTwelve, 1},
    {0x013B, 0x013B, kEight, 0},
    {0x013E, 0x013E, kEight, 1},
    {0x013F, 0x013F, kEight, 0},
    {0x0140, 0x0140, kEight, 1},
    {0x0148, 0x0148, kEight, 0},
    {0x014B, 0x014B, kEight, 1},
    {0x0153, 0x0153, kEight, 0},
    {0x0158, 0x0159, kEight, 1},
    {0x015C, 0x015C, kEight, 1},
    {0x0222, 0x0222, kEight, 1},
    {0x0233, 0x0233, kEight, 1},
    {0x0235, 0x0235, kEightThenBase, 1},
    {0x023D, 0x023D, kEight, 1},
    {0x0242, 0x0242, kEight, 0},
    {0x0245, 0x0245, kTwelve, 1},
    {0x0246, 0x0249, kEight, 1},
    {0x024A, 0x024A, kEight, 0},
    {0x024B, 0x0252, kEight, 1},
    {0x0259, 0x025D, kEight, 1},
    {0x0609, 0x0609, kEight, 0},
    {0x060D, 0x060E, kEight, 0},
    {0x061B, 0x0628, kEight, 0},
    {0x0801, 0x0801, kEight, 1},
    {0x080A, 0x080A, kEight, 0},
    {0x080C, 0x0811, kEight, 0},
    {0x0812, 0x0812, kEight, 1},
    {0x0813, 0x0814, kEight, 0},
    {0x0815, 0x0815, kEight, 2},
    {0x0816, 0x0816, kEight, 1},
    {0x0900, 0x0901, kEight, 1},
    {0x0902, 0x0903, kEight, 0},
    {0x0A05, 0x0A0C, kEight, 1},
    {0x0A13, 0x0A18, kEight, 1},
    {0x0A1C, 0x0A1E, kEightAfterBase, 1},
    {0x0A20, 0x0A20, kEightAfterBase, 1},
    {0x0A23, 0x0A23, kEightThenBase, 1},
    {0x0A24, 0x0A25, kEight, 1},
    {0x0A2D, 0x0A30, kEight, 1},
    {0x0A33, 0x0A38, kEight, 1},
    {0x0A40, 0x0A47, kEight, 1},
    {0x0B01, 0x0B01, kEightAfterBase, 0},
    {0x0B06, 0x0B06, kEight, 1},
    {0x0B07, 0x0B07, kEightAfterBase, 0},
    {0x0B09, 0x0B09, kEightAfterBase, 0},
    {0x0B0A, 0x0B0A, kEight, 1},
    {0x0B0E, 0x0B0E, kEight, 1},
    {0x0B10, 0x0B11, kEight, 0},
    {0x0B12, 0x0B12, kEight, 1},
    {0x0B15, 0x0B15, kEight, 0},
    {0x0B16, 0x0B16, kEight, 1},
    {0x0D0E, 0x0D12, kTwelve, 0},
    {0x1000, 0x1003, kTwelve, 0},
    {0x1004, 0x1005, kTwelve, 1},
    {0x1006, 0x1006, kEight, 0},
    {0x2000, 0x2001, kTwelve, 0},
    {0x2002, 0x2003, kTwelve, 1},
    {0x2005, 0x2006, kTwelve, 1},
    {0x2009, 0x200B, kTwelve, 1},
    {0x3000, 0x3001, kTwelve, 1},
    {0x3002, 0x3004, kEight, 1},
    {0x3005, 0x3009, kTwelve, 0},
    {0x3100, 0x3105, kTwelve, 0},
    {0x3106, 0x3106, kTwelve, 1},
    {0x3107, 0x3107, kTwelve, 0},
    {0x4700, 0x4701, kEight, 1},
    {0x5000, 0x5002, kEight, 1},
    {0x5003, 0x5006, kTwelve, 1},
    {0x5007, 0x5007, kEight, 0},
    {0x5008, 0x5009, kEight, 1},
    {0x500A, 0x500D, kTwelve, 1},
    {0x6001, 0x6002, kTwelve, 1},
    {0x6004, 0x6004, kEight, 0},
    {0x6005, 0x6005, kTwelve, 1},
    {0x6900, 0x6901, kEight, 1},
    {0x8001, 0x8001, kEight, 0},
    {0x8100, 0x8101, kEight, 1},
    {0x8200, 0x8200, kEight, 2},
    {0x8204, 0x8204, kEight, 0},
    {0x8302, 0x8302, kEight, 0},
    {0x8303, 0x8303, kEight, 2},
    {0x8400, 0x8400, kEight, 0},
    {0x8401, 0x8401, kEight, 2},
    {0x8403, 0x8403, kEight, 1},
    {0x8404, 0x8404, kEight, 0},
    {0x8412, 0x8412, kEight, 0},
    {0x8415, 0x8415, kEight, 0},
    {0x8416, 0x841A, kEight, 1},
    {0xC000, 0xC000, kEight, 0},
    {0xC001, 0xC001, kEight, 2},
    {0xC003, 0xC003, kEight, 1},
    {0xC005, 0xC005, kEight, 1},
    {0xC006, 0xC006, kEight, 0},
    {0xC007, 0xC007, kEight, 1},
    {0xC008, 0xC008, kEight, 0},
    {0xC009, 0xC009, kEight, 1},
    {0xC00A, 0xC00B, kEight, 0},
    {0xC00C, 0xC00C, kEight, 1},
    {0xC00E, 0xC017, kEight, 0},
    {0xC018, 0xC018, kEight, 2},
    {0xC019, 0xC01A, kEight, 0},
    {0xC01B, 0xC01B, kEight, 1},
    {0xC100, 0xC100, kEight, 1},
    {0xC101, 0xC101, kEight, 0},
    {0xC102, 0xC102, kEight, 2},
    {0xC103, 0xC103, kEight, 0},
    {0xC104, 0xC10D, kEightNoEffect, 0},
    {0xC110, 0xC110, kEightNoEffect, 0},
    {0xC111, 0xC115, kEight, 1},
    {0xC117, 0xC11A, kEightNoEffect, 0},
    {0xC11B, 0xC11B, kEight, 1},
    {0xC200, 0xC202, kEightNoEffect, 0},
    {0xC400, 0xC404, kEight, 1},
    {0xC405, 0xC405, kEightNoEffect, 0},
    {0xC500, 0xC500, kEight, 1},
    {0xC501, 0xC502, kEightNoEffect, 0},
    {0xC503, 0xC50E, kEight, 1},
    {0xC600, 0xC601, kEight, 1},
    // not listed by either layer: down to the base layer, which knows some of them
    {0x0800, 0x0800, kBase, 0},
    {0x0A03, 0x0A03, kBase, 1},
    {0x0B00, 0x0B00, kBase, 0},
    {0x2004, 0x2004, kBase, 1},
    {0x2007, 0x2008, kBase, 1},
    {0x8402, 0x8402, kBase, 0},
};

class CommandLayers : public ChannelLifecycle {
 protected:
  CommandLayers() { flow.statistics = &stat; }
  ~CommandLayers() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      if (Info(c)->pipeReprocess != nullptr) {
        controller->ChannelTearDown(c);
      }
      Info(c)->icFilter = nullptr;
    }
    flow.statistics = nullptr;
  }

  CFEStatWexa stat{"FEStat00", nullptr, kPriority + 1, 16, 0};
};

TEST_F(CommandLayers, EachIdIsAnsweredByItsLayerWithItsStatus) {
  Configure(0);
  vrm::CNativeRig::LogTake();
  const auto& twelve = CDSControllerWexa::WexaCommands();
  const auto& eight = CDSControllerSule::SuleCommands();
  const auto& base = sLayers::BaseCommands();
  size_t twelveIds = 0;
  size_t eightIds = 0;
  for (const sCase& c : kCases) {
    for (uint32_t id = c.first; id <= c.last; ++id) {
      SCOPED_TRACE(::testing::Message() << std::hex << id << " " << GetString_eCIspCmdID(id));
      const auto* row = eight.Find(id);
      const bool inEight = c.layer != kTwelve && c.layer != kBase;
      EXPECT_EQ(twelve.Find(id) != nullptr, c.layer == kTwelve);
      if (c.layer != kTwelve) {
        EXPECT_EQ(row != nullptr, inEight);
      }
      if (row != nullptr && c.layer != kTwelve) {
        EXPECT_EQ(row->handler == &sLayers::NoEffectCmd, c.layer == kEightNoEffect);
      }
      twelveIds += c.layer == kTwelve ? 1 : 0;
      eightIds += inEight ? 1 : 0;

      sMessage message(id, 0);
      const sMessage before = message;
      const sAnswer answer = Run(message);
      const uint32_t status = answer.status != 0 ? answer.status : (answer.result == 0 ? 0 : 1);
      EXPECT_EQ(status, c.status);
      // Only the base layer says that it does not know an id, and only for one it has no row for.
      const bool unknown = vrm::CNativeRig::LogTake().find("UNKNOWN COMMAND") != std::string::npos;
      EXPECT_EQ(unknown, c.layer == kBase && base.Find(id) == nullptr);
      if (c.layer == kEightNoEffect) {
        EXPECT_EQ(std::memcmp(message.bytes, before.bytes, sizeof before.bytes), 0);
      }
    }
  }
  // The cases hold every row of both layers.
  EXPECT_EQ(twelveIds, twelve.Rows().size());
  EXPECT_EQ(eightIds, eight.Rows().size());
}

}  // namespace
}  // namespace irisk::testing
