// Register shadows, live banks and the copies between them, on the bench's banks and PIO engines.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/address.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CIspUUId.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

TEST_F(RegisterImage, TablePortsSelectCopyAndIndexAndWrap) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  constexpr uint32_t kTable = 87;  // 81 words, 2 copies
  const uint32_t port = kMemTables[kTable].port;
  shadow.WriteRegValue(port, 0x2010005);
  for (uint32_t value : {11u, 12u, 13u}) {
    shadow.WriteRegValue(port + 4, value);
  }
  EXPECT_EQ(Read(shadow, port), 0x2010008u);
  EXPECT_EQ(ShadowCopy(shadow, kTable, 2)[5], 11u);
  EXPECT_EQ(ShadowCopy(shadow, kTable, 2)[7], 13u);
  EXPECT_NE(ShadowCopy(shadow, kTable, 1)[5], 11u);
  shadow.WriteRegValue(port, 0);
  shadow.WriteRegValue(port + 4, 99);
  EXPECT_EQ(ShadowCopy(shadow, kTable, 1)[0], 99u);
  EXPECT_EQ(ShadowCopy(shadow, kTable, 2)[0], 99u);
  // Past the last word the index wraps to 0.
  shadow.WriteRegValue(port, 0x2010000 | 80);
  shadow.WriteRegValue(port + 4, 7);
  shadow.WriteRegValue(port + 4, 8);
  EXPECT_EQ(ShadowCopy(shadow, kTable, 2)[80], 7u);
  EXPECT_EQ(ShadowCopy(shadow, kTable, 2)[0], 8u);
  // Reads come from the selected copy and advance alike; the register image shows word 0.
  shadow.WriteRegValue(port, 0x2010000 | 80);
  EXPECT_EQ(Read(shadow, port + 4), 7u);
  EXPECT_EQ(Read(shadow, port + 4), 8u);
  uint32_t words[81] = {};
  shadow.AccessTable(kTable, words, 81, 0, 1, 0);
  EXPECT_EQ(words[0], 99u);
}

TEST_F(RegisterImage, LookupsOfSectionsPortsAndCopyLists) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  EXPECT_EQ(shadow.GetSectionIdFromOffset(0x20084), 18u);
  EXPECT_EQ(shadow.GetSectionIdFromOffset(0x97FFC), 0xFFFFFFFFu);
  EXPECT_TRUE(shadow.IsMemConfigReg(0x20084));
  EXPECT_FALSE(shadow.IsMemConfigReg(0x90624));  // table 143's port
  EXPECT_FALSE(shadow.IsMemConfigReg(0x20088));
  EXPECT_EQ(shadow.SectionRecord(26).copyCount, 0u);
  EXPECT_EQ(shadow.SectionRecord(26).runCount, 1u);
  const uint64_t base = base::ToAddress(shadow.RegisterSpace());
  const auto& section18 = shadow.SectionRecord(18);
  EXPECT_GT(section18.copyCount, 0u);
  for (uint32_t n = 0; n < section18.copyCount; ++n) {
    const uint64_t first = section18.copies[n].address - base;
    const uint64_t last = first + section18.copies[n].bytes - 4;
    EXPECT_TRUE(last < 0x2001C || first > 0x2002C) << std::hex << first;
  }
  EXPECT_EQ(shadow.GetTableBaseAddress(0), base::ToAddress(shadow.TableRecord(0).data));
  EXPECT_EQ(Live(1).GetTableBaseAddress(0), regmap::kBank1 + 0x20084);
}

// Judged register by register: a word is copied exactly when a run holds it and no excluded range
// does, and the pieces come in address order.
TEST_F(RegisterImage, EveryCopyListIsItsRunsLessTheExcludedRanges) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  const uint64_t base = base::ToAddress(shadow.RegisterSpace());
  const auto in = [](const auto* runs, uint32_t count, uint64_t address) {
    for (uint32_t n = 0; n < count; ++n) {
      if (address >= runs[n].address && address < runs[n].address + runs[n].bytes) {
        return true;
      }
    }
    return false;
  };
  for (uint32_t s = 0; s < regmap::kSectionCount; ++s) {
    const auto& record = shadow.SectionRecord(s);
    for (uint32_t n = 0; n + 1 < record.copyCount; ++n) {
      EXPECT_LT(record.copies[n].address, record.copies[n + 1].address) << s;
    }
    for (uint32_t r = 0; r < record.runCount; ++r) {
      const auto& run = record.runs[r];
      for (uint64_t at = run.address; at < run.address + run.bytes; at += 4) {
        bool excluded = false;
        for (const regmap::sIspRange& range : regmap::kExcludedRanges) {
          excluded |= at - base >= range.start && at - base <= range.last;
        }
        ASSERT_EQ(in(record.copies, record.copyCount, at), !excluded)
            << "section " << s << std::hex << " offset " << at - base;
      }
    }
  }
}

TEST_F(RegisterImage, AWriteToASharedTableSplitsItAndTakesAFreshVersion) {
  CIspHWRegConfigWexa& a = NewShadow("A");
  CIspHWRegConfigWexa& b = NewShadow("B");
  constexpr uint32_t kTable = 65;  // section 27, 4 copies
  uint32_t words[33];
  for (uint32_t n = 0; n < 33; ++n) {
    words[n] = 1000 + n;
  }
  a.AccessTable(kTable, words, 33, 0, 0, 1);
  b.CopySectionFrom(&a, 27, true, false, true);
  EXPECT_EQ(b.TableRecord(kTable).buffer, a.TableRecord(kTable).buffer);
  EXPECT_EQ(b.TableRecord(kTable).version, a.TableRecord(kTable).version);
  EXPECT_TRUE(b.CmpSectionFrom(&a, 27, true));
  // Section 24 is two parts; a copy takes both, with their versions.
  a.WriteRegValue(0x3C000, 1);
  a.WriteRegValue(0x3C110, 2);
  b.CopySectionFrom(&a, 24, true, false, true);
  EXPECT_EQ(Read(b, 0x3C000), 1u);
  EXPECT_EQ(Read(b, 0x3C110), 2u);
  EXPECT_EQ(b.PartRecord(24).version, a.PartRecord(24).version);
  EXPECT_EQ(b.PartRecord(58).version, a.PartRecord(58).version);
  // Section 0 has no tables: equal segments make equal sections.
  EXPECT_TRUE(b.CmpSectionFrom(&a, 0, true));
  a.WriteRegValue(0x100, 3);
  EXPECT_FALSE(b.CmpSectionFrom(&a, 0, true));

  b.WriteRegValue(kMemTables[kTable].port, 0x3010002);
  b.WriteRegValue(kMemTables[kTable].port + 4, 5);
  EXPECT_NE(b.TableRecord(kTable).buffer, a.TableRecord(kTable).buffer);
  EXPECT_NE(b.TableRecord(kTable).version, a.TableRecord(kTable).version);
  EXPECT_EQ(ShadowCopy(a, kTable, 3)[2], 1002u);
  EXPECT_EQ(ShadowCopy(b, kTable, 3)[2], 5u);
  EXPECT_EQ(ShadowCopy(b, kTable, 4)[2], 1002u);  // the rest came along
  EXPECT_FALSE(b.CmpSectionFrom(&a, 27, true));
  // A second write to the now private buffer changes the version again.
  const uint32_t version = b.TableRecord(kTable).version;
  b.WriteRegValue(kMemTables[kTable].port + 4, 6);
  EXPECT_NE(b.TableRecord(kTable).version, version);
}

TEST_F(RegisterImage, ACopyIntoABankSendsTablesOnlyWhenTheyChanged) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  uint32_t words[257];
  for (uint32_t n = 0; n < 257; ++n) {
    words[n] = n * 7;
  }
  shadow.AccessTable(0, words, 257, 0, 0, 1);
  shadow.WriteRegValue(0x20050, 0x1234);
  const uint64_t before = bench_.bank[0].tableWrites;
  Live(0).CopySectionFrom(&shadow, 18, true, false, false);
  const uint64_t first = bench_.bank[0].tableWrites - before;
  const uint32_t registerWrites = static_cast<uint32_t>(bench_.bank[0].registerWrites);
  EXPECT_EQ(bench_.bank[0].words[0x20050 / 4], 0x1234u);
  EXPECT_EQ(bench_.bank[0].tables[0][256], 256u * 7);
  Live(0).CopySectionFrom(&shadow, 18, true, false, false);
  // The second copy sends the registers again, and of the tables only the port words that the
  // register pieces carry.
  EXPECT_GT(bench_.bank[0].registerWrites, registerWrites);
  EXPECT_LT(bench_.bank[0].tableWrites - before - first, first);
  // A data-port write to the now private table is sent again.
  shadow.WriteRegValue(0x20084, 0x10000 | 3);
  shadow.WriteRegValue(0x20088, 77);
  Live(0).CopySectionFrom(&shadow, 18, true, false, false);
  EXPECT_EQ(bench_.bank[0].tables[0][3], 77u);
  // After a power-off the bank's tables are sent whole again.
  bench_.bank[0].tables[0].assign(257, 0);
  Live(0).PowerOffSection(18);
  Live(0).CopySectionFrom(&shadow, 18, true, false, false);
  EXPECT_EQ(bench_.bank[0].tables[0][256], 256u * 7);
}

TEST_F(RegisterImage, AWordRunWritesAndWidensAsItsWordsOneByOne) {
  // Two segments that meet, and the first of two with a gap between them.
  uint32_t meet = 0;
  uint32_t gap = 0;
  for (uint32_t s = 0; s + 1 < regmap::kSegmentCount; ++s) {
    const bool adjacent = regmap::kSegments[s].last + 4 == regmap::kSegments[s + 1].start;
    meet = meet == 0 && adjacent && regmap::kSegments[s].section != regmap::kSegments[s + 1].section
               ? regmap::kSegments[s].last - 8
               : meet;
    gap = gap == 0 && !adjacent ? regmap::kSegments[s].last - 4 : gap;
  }
  ASSERT_NE(meet, 0u);
  ASSERT_NE(gap, 0u);
  struct Run {
    const char* name;
    uint32_t offset, count;
  };
  const Run kRuns[] = {
      {"the front scaler's coefficients", 0x4C160, 576},
      {"over a table's control and data ports", kMemTables[87].port - 8, 8},
      {"into the next section", meet, 6},
      {"over a gap between segments", gap, 6},
      {"from inside one granule to inside another", 0x4C164, 6},
  };
  // The two shadows see the same runs in turn.
  CIspHWRegConfigWexa& single = NewShadow("Single");
  CIspHWRegConfigWexa& whole = NewShadow("Whole");
  for (const Run& run : kRuns) {
    std::vector<uint32_t> values(run.count);
    for (uint32_t i = 0; i < run.count; ++i) {
      values[i] = 0x10000 | (i * 3 + 1);  // on a table's control port: word i * 3 + 1 of all copies
      single.WriteRegValue(run.offset + 4 * i, values[i]);
      single.WriteWindowWiden(run.offset + 4 * i);
    }
    whole.WriteRegValues(run.offset, values.data(), run.count);
    EXPECT_EQ(
        std::memcmp(single.RegisterSpace(), whole.RegisterSpace(), regmap::kRegisterSpaceBytes), 0)
        << run.name;
    for (uint32_t section = 0; section < regmap::kSectionCount; ++section) {
      EXPECT_EQ(single.SectionRecord(section).dirtyLow, whole.SectionRecord(section).dirtyLow)
          << run.name << ", section " << section;
      EXPECT_EQ(single.SectionRecord(section).dirtyHigh, whole.SectionRecord(section).dirtyHigh)
          << run.name << ", section " << section;
    }
    EXPECT_EQ(std::memcmp(ShadowCopy(single, 87, 1), ShadowCopy(whole, 87, 1), 81 * 4), 0)
        << run.name;
  }
  // A live bank takes the words as they come.
  const uint32_t words[3] = {7, 8, 9};
  Live(0).WriteRegValues(0x4C160, words, 3);
  EXPECT_EQ(bench_.bank[0].words[0x4C164 / 4], 8u);
}

TEST_F(RegisterImage, IdsTakenTogetherAreNeverHandedOutAgain) {
  CIspUUId& ids = *CIspUUId::instance;
  const uint32_t first = ids.Get();
  EXPECT_EQ(ids.Take(5), first + 1);
  EXPECT_EQ(ids.Get(), first + 6);
  EXPECT_EQ(ids.Take(0), first + 7);
  EXPECT_EQ(ids.Get(), first + 7);
}

TEST_F(RegisterImage, ATableAccessStopsAtTheEndOfACopy) {
  CIspHWRegConfigWexa& shadow = NewShadow("S");
  constexpr uint32_t kTable = 65;  // 33 words a copy, 4 copies
  uint32_t words[64];
  for (uint32_t n = 0; n < 64; ++n) {
    words[n] = 7000 + n;
  }
  shadow.AccessTable(kTable, words, 64, 0, 1, 1);  // copy 1 only
  const uint32_t* copy1 = ShadowCopy(shadow, kTable, 1);
  const uint32_t* copy2 = ShadowCopy(shadow, kTable, 2);
  EXPECT_EQ(copy1[32], 7032u);
  for (uint32_t n = 0; n < 33; ++n) {
    EXPECT_EQ(copy2[n], 0u) << n;  // the next copy is untouched
  }
  uint32_t back[64] = {};
  shadow.AccessTable(kTable, back, 64, 0, 1, 0);
  EXPECT_EQ(back[32], 7032u);
  EXPECT_EQ(back[33], 0u);  // nothing read past the copy
}

}  // namespace
}  // namespace irisk
