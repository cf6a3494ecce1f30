// A frame job through the ISP engine of the probe image: a shadow with a register and a table,
// a destination and a go. The simulator's PIO engines fill the bank, the go word starts the
// source, the engine model ends it, and its source done comes back to the client's callback with
// the results read back into the shadow; a repeat sends no table.

#include <gtest/gtest.h>

#include "irisk/regmap/isp_map.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

namespace regmap = irisk::regmap;

constexpr uint32_t kSource = 16;        // starts sections 44 and 45
constexpr uint32_t kDestination = 546;  // ends in section 18
constexpr uint32_t kSourceDoneLow = 67;
constexpr uint32_t kUserValue = 77;
constexpr uint32_t kGoWords = 0x2D4;
/// The go word's destination field counts from this destination.
constexpr uint32_t kFirstFieldDestination = 535;

/// The first register of the section that is neither a table port nor left out of copies.
uint32_t PlainRegister(uint32_t section) {
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const regmap::sIspSegment& segment = regmap::kSegments[layout.segments[n]];
    for (uint32_t offset = segment.start; offset <= segment.last; offset += 4) {
      bool plain = true;
      for (const regmap::sIspMemTable& t : regmap::kMemTables) {
        plain = plain && offset != t.port && offset != t.port + 4;
      }
      for (const regmap::sIspRange& range : regmap::kExcludedRanges) {
        plain = plain && (offset < range.start || offset > range.last);
      }
      if (plain) {
        return offset;
      }
    }
  }
  return regmap::kNone;
}

class IriskEngineJob : public IriskProbe {};

TEST_F(IriskEngineJob, AFrameJobRunsOnTheModelAndComesBackWithItsResults) {
  const uint32_t reg = PlainRegister(44);
  ASSERT_NE(reg, regmap::kNone);
  const uint32_t table = regmap::kSectionLayouts[44].tables[0];
  const uint32_t words = regmap::kMemTables[table].wordsPerCopy;
  const uint32_t result =
      regmap::kResultGroups[regmap::kSectionResults[18].groups[0]].entries[0].start;
  IspHardware& isp = host_.board.isp;
  isp.banks[0].StoreResult(result, 0xC0FFEE);

  const Command job =
      Do(Id::kEngineFrameJob, {kSource, kDestination, reg, 0x5A5A0001, table, result});
  EXPECT_EQ(job.words[0], 1u) << "one callback";
  EXPECT_EQ(job.words[1], kSourceDoneLow);
  EXPECT_EQ(job.words[2], 1u << kSource);
  EXPECT_EQ(job.words[3], kUserValue);
  EXPECT_EQ(job.words[4], 0xC0FFEEu) << "the result read back into the shadow";
  EXPECT_EQ(isp.banks[0].Peek(reg), 0x5A5A0001u);
  const std::span<uint32_t> copied = isp.banks[0].Table(table, 1);
  ASSERT_GE(copied.size(), words);
  EXPECT_EQ(copied[words - 1], 0x100 + words - 1);
  EXPECT_EQ(isp.engine.jobs_started(), 1u);
  EXPECT_TRUE(isp.engine.faults().empty());
  // The go word started the source into its destination; the model ended it and cleared it.
  EXPECT_NE(isp.top_level.Destinations(kSource) & 1u << (kDestination - kFirstFieldDestination),
            0u);
  EXPECT_EQ(isp.top_level.Get(base::Register32{kGoWords + 4 * kSource}) & 1, 0u);

  // Nothing changed: the table is not sent again, so clearing the model's copy shows it.
  copied[words - 1] = 0;
  const Command again = Do(Id::kEngineFrameJob, {kSource, kDestination, 0, 0, table, result});
  EXPECT_EQ(copied[words - 1], 0u);
  EXPECT_EQ(again.words[0], 1u);
  EXPECT_EQ(isp.engine.jobs_started(), 2u);
}

}  // namespace
}  // namespace sim
