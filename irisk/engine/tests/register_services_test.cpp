// The per-section services of a register image: reset to the defaults, part versions, the
// critical path, pipe selects, results, the companion channels' registers, the classic packet lists
// and the table self-test.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "vrm/abi/bundle.h"
#include "vrm/debug/CBundle.h"

namespace irisk {
namespace {

struct sPacket {
  uint32_t offset;  // from bank 0, window 1 included
  bool advance;
  std::vector<uint32_t> words;
};

/// Reads a classic packet list by the engine's format: a header (bit 0 advance, bits 2-17 the
/// offset, bits 18-29 words - 1, bit 30 window 1) and its data words.
std::vector<sPacket> DecodeClassicList(const uint32_t* list, uint32_t bytes) {
  // Each header tells where the next one lies, so one wrong count shifts everything decoded after
  // it.
  std::vector<sPacket> packets;
  const uint32_t* end = list + bytes / 4;
  while (list < end) {
    const uint32_t header = *list++;
    // The field holds the count less one: 0 means one word and 0xFFF means 4096, the most a packet
    // can carry.
    const uint32_t words = (header >> 18 & 0xFFF) + 1;
    // Bits 2-17 are masked but not shifted, because in place they already form a byte offset.
    // Window 1 adds 0x100000 to it.
    packets.push_back({(header & 0x3FFFC) + (header >> 30 & 1) * 0x100000, (header & 1) != 0,
                       std::vector<uint32_t>(list, list + words)});
    list += words;
  }
  // A last packet whose count overshoots the given size leaves list beyond end, which fails here.
  EXPECT_EQ(list, end);
  return packets;
}

// Takes the word straight from the register image, past ReadRegValue, so no table port is read and
// no port index moves on.
uint32_t Word(const CIspHWRegConfigWexa& image, uint32_t offset) {
  uint32_t word;
  std::memcpy(&word, image.RegisterSpace() + offset, 4);
  return word;
}

TEST_F(RegisterImage, ATablePacketListOpensEachCopyAndCarriesItsWords) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  constexpr uint32_t kTable = 114;  // 4915 words, 3 copies: two data packets a copy
  const regmap::sIspMemTable& t = kMemTables[kTable];
  std::vector<uint32_t> words(t.wordsPerCopy);
  for (uint32_t copy = 1; copy <= 3; ++copy) {
    for (uint32_t n = 0; n < words.size(); ++n) {
      // The copy number sits above the index, so a word from the wrong copy or the wrong place
      // shows: word 7 of copy 2 is 0x20007. The largest index, 4914, fits the low 16 bits.
      words[n] = copy << 16 | n;
    }
    shadow.AccessTable(kTable, words.data(), t.wordsPerCopy, 0, copy, 1);
  }
  // The maximum size is in bytes and the vector counts words; 16 words are spare.
  std::vector<uint32_t> list(CPIODMA::GenPIOTableWriteMaximumSize(kTable) / 4 + 16);
  uint32_t packets = 0;
  const uint32_t bytes = shadow.GenTablePIOCfg(kTable, packets, list.data(), list.size() * 4);
  // A copy takes 8 bytes for the control packet, two data headers of 4 and 4915 * 4 bytes of
  // words, 19676 in all, so three copies make 59028.
  EXPECT_EQ(bytes, CPIODMA::GenPIOTableWriteMaximumSize(kTable));
  // 4915 words split into 4096 and 819, so each copy has one control and two data packets, and
  // copy c starts at packet (c - 1) * 3.
  EXPECT_EQ(packets, 9u);
  const std::vector<sPacket> decoded = DecodeClassicList(list.data(), bytes);
  ASSERT_EQ(decoded.size(), 9u);
  for (uint32_t copy = 1; copy <= 3; ++copy) {
    const sPacket& control = decoded[(copy - 1) * 3];
    EXPECT_EQ(control.offset, t.port & 0x3FFFC);  // the format carries offset bits 2-17 only
    // The control word selects the copy and starts at index 0, for example 0x2010000 for copy 2.
    // Without it the data would go to wherever the port last pointed.
    EXPECT_EQ(control.words, std::vector<uint32_t>{copy << 24 | 0x10000});
    const sPacket& first = decoded[(copy - 1) * 3 + 1];
    const sPacket& second = decoded[(copy - 1) * 3 + 2];
    // The advance bit is clear because all the words go to the one data port; advancing would
    // spread them over the registers behind it.
    EXPECT_FALSE(first.advance);
    EXPECT_EQ(first.offset, (t.port + 4) & 0x3FFFC);
    ASSERT_EQ(first.words.size(), 4096u);
    ASSERT_EQ(second.words.size(), 4915u - 4096);
    EXPECT_EQ(first.words[7], copy << 16 | 7);
    EXPECT_EQ(second.words.back(), copy << 16 | 4914);
  }
  // Three copies of 33 words: per copy a control packet and one data packet.
  EXPECT_EQ(shadow.GenTablePIOCfg(86, packets, list.data(), list.size() * 4), 3u * (8 + 4 + 132));
  // The count is set afresh by each call: the 9 from the table before is replaced, not added to.
  // The list is 3 * 144 = 432 bytes long.
  EXPECT_EQ(packets, 6u);
}

TEST_F(RegisterImage, ASectionPacketListCarriesItsPartRangesThenItsTables) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  for (uint32_t offset = 0x20000; offset < 0x20050; offset += 4) {
    // Each word gets a different value, so a packet that starts at the wrong register cannot match
    // by chance within this stretch.
    shadow.WriteRegValue(offset, offset * 3);
  }
  std::vector<uint32_t> list(0x20000);
  uint32_t packets = 0;
  // The capacity is passed in bytes, while the vector is sized in words.
  const uint32_t bytes = shadow.GenSectionPIOCfg(18, packets, list.data(), list.size() * 4);
  const std::vector<sPacket> decoded = DecodeClassicList(list.data(), bytes);
  EXPECT_EQ(decoded.size(), packets);
  const regmap::sIspPart& part = regmap::kParts[18];
  // Must stop the test when it fails, since the loop below indexes decoded by range.
  ASSERT_GE(decoded.size(), part.rangeCount);
  for (uint32_t r = 0; r < part.rangeCount; ++r) {
    EXPECT_TRUE(decoded[r].advance);
    EXPECT_EQ(decoded[r].offset, part.ranges[r].start & 0x3FFFC);
    ASSERT_EQ(decoded[r].words.size(), part.ranges[r].bytes / 4);
    for (uint32_t n = 0; n < decoded[r].words.size(); ++n) {
      // Compared with the shadow and not with offset * 3, so that words of a range which the loop
      // above did not set are checked too.
      EXPECT_EQ(decoded[r].words[n], Word(shadow, part.ranges[r].start + n * 4));
    }
  }
  // Then the section's five tables, write-excluded ones too: a control and a data packet each.
  EXPECT_EQ(decoded.size(), part.rangeCount + 2 * 5);
}

TEST_F(RegisterImage, ResettingASectionTakesTheDefaultsWholeAndNewVersions) {
  // The defaults are one shared image, so what is written to them here is what the reset below
  // must bring.
  auto& defaults = *static_cast<CIspHWRegConfigWexa*>(CIspHWRegConfig::pDefaultHWRegValue);
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  constexpr uint32_t kTable = 12;  // section 20; its dump size is 6 words short of its words
  std::vector<uint32_t> words(kMemTables[kTable].wordsPerCopy);
  for (uint32_t n = 0; n < words.size(); ++n) {
    words[n] = n + 1;
  }
  // Copy 0 addresses all copies at once, and the last argument is 1 to write and 0 to read.
  defaults.AccessTable(kTable, words.data(), words.size(), 0, 0, 1);
  defaults.WriteRegValue(0x24000, 0x55);
  // The shadow must differ from the defaults in both the table and the register, or a reset that
  // did nothing would pass.
  std::vector<uint32_t> other(words.size(), 0xEEEE);
  shadow.AccessTable(kTable, other.data(), other.size(), 0, 0, 1);
  shadow.WriteRegValue(0x24000, 0x66);
  const uint32_t tableVersion = shadow.TableRecord(kTable).version;
  const uint32_t partVersion = shadow.PartRecord(20).version;
  shadow.ResetSection(20);
  EXPECT_EQ(Word(shadow, 0x24000), 0x55u);
  EXPECT_TRUE(shadow.CmpTableFrom(&defaults, kTable));
  // The last word is the telling one: a reset that went by the dump size would leave 0xEEEE in the
  // final 6 words.
  EXPECT_EQ(RegisterImage::ShadowCopy(shadow, kTable, 1)[words.size() - 1], words.size());
  // A version stands for contents, so it has to change when a reset replaces them; keeping the old
  // one would pass the new words off as the old.
  EXPECT_NE(shadow.TableRecord(kTable).version, tableVersion);
  EXPECT_NE(shadow.PartRecord(20).version, partVersion);
  EXPECT_TRUE(shadow.CmpSectionFrom(&defaults, 20, false));
}

TEST_F(RegisterImage, TheWriteWindowRenewsOnlyThePartsItTouches) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  const uint32_t part18 = shadow.PartRecord(18).version;
  const uint32_t part24 = shadow.PartRecord(24).version;
  const uint32_t part58 = shadow.PartRecord(58).version;
  shadow.UpdatePartVer(18);  // an empty window changes nothing
  EXPECT_EQ(shadow.PartRecord(18).version, part18);
  // Only the window is widened and no register is written, which shows that the renewal follows
  // the window and not a change of value.
  shadow.WriteWindowWiden(0x20050);
  shadow.WriteWindowWiden(0x3C110);  // section 24's sub-block, part 58
  shadow.UpdatePartVer(18);
  shadow.UpdatePartVer(24);
  EXPECT_NE(shadow.PartRecord(18).version, part18);
  EXPECT_NE(shadow.PartRecord(58).version, part58);
  // Section 24 consists of parts 24 and 58, and the window lay in part 58 alone, so its other part
  // keeps its version.
  EXPECT_EQ(shadow.PartRecord(24).version, part24);
  // A low end above the high end is the empty window. UpdatePartVer leaves it so, and the next
  // call does not renew the same parts again.
  EXPECT_GT(shadow.SectionRecord(18).dirtyLow, shadow.SectionRecord(18).dirtyHigh);
}

TEST_F(RegisterImage, CriticalPathPipeSelectsAndResultsReachTheirRegisters) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  for (uint32_t offset = 0x4000; offset <= 0x403C; offset += 4) {
    // None of these values is 0 (0x4000 gives 0xE5A5), so a copied word cannot be taken for an
    // untouched one.
    shadow.WriteRegValue(offset, offset ^ 0xA5A5);
  }
  Live(1).HWCriticalPathCopy(&shadow, 18, false);  // no run of section 18 covers them
  EXPECT_EQ(bench_.bank[1].words[0x4000 / 4], 0u);
  // Section 26 has a run but an empty copy list, so its words need this call to reach a bank.
  Live(1).HWCriticalPathCopy(&shadow, 26, false);
  for (uint32_t offset = 0x4000; offset <= 0x403C; offset += 4) {
    EXPECT_EQ(bench_.bank[1].words[offset / 4], offset ^ 0xA5A5);
  }

  shadow.WriteRegValue(0x8F4, 0x23);  // scaler 0's input, an entry of section 36
  // The second argument is the bank; the value comes from the shadow's own register.
  shadow.WritePipeSelToHW(36, 1);
  EXPECT_EQ(bench_.bank[1].words[0x8F4 / 4], 0x23u);

  const regmap::sIspSectionResults& results = regmap::kSectionResults[18];
  // Guards the use of groups[0] below.
  ASSERT_GT(results.count, 0u);
  const regmap::sIspResultEntry& entry = regmap::kResultGroups[results.groups[0]].entries[0];
  // This goes the other way, from bank to shadow. Setting the first and the last word of the entry
  // shows that last is included; the entry must span at least two words, or the second value would
  // overwrite the first.
  bench_.bank[0].words[entry.start / 4] = 0x1234;
  bench_.bank[0].words[entry.last / 4] = 0x5678;
  shadow.ReadResultFromHW(18, 0);
  EXPECT_EQ(Word(shadow, entry.start), 0x1234u);
  EXPECT_EQ(Word(shadow, entry.last), 0x5678u);
}

TEST_F(RegisterImage, CompanionContextAndStreamIdResets) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  bench::sBankModel& bank = bench_.bank[0];
  const regmap::sIspCompanionDma& entry = regmap::kCompanionDmas[0];
  // Resetting index 0 also resets the context of entry 12, so both rows are filled and checked.
  const regmap::sIspCompanionDma& partner = regmap::kCompanionDmas[12];
  bank.words[entry.control / 4] = 0x10;  // the alternate context set
  for (const auto* row : {&entry, &partner}) {
    for (uint32_t k = 0; k < 4; ++k) {
      bank.words[row->context / 4 + k] = 0xC0 + k;
    }
  }
  const std::vector<uint32_t> before = bank.words;
  // Index 7 must leave the whole bank as it was, hence the comparison of all its words.
  shadow.cmpnDmaCntxtReset(eCmpnDMAIdx{7}, kRegisterBank0);
  EXPECT_EQ(bank.words, before);
  shadow.cmpnDmaCntxtReset(eCmpnDMAIdx{0}, kRegisterBank0);
  for (const auto* row : {&entry, &partner}) {
    // Of the four context words the second and fourth are cleared and the others kept: C0, C1, C2,
    // C3 become C0, 0, C2, 0.
    EXPECT_EQ(bank.words[row->context / 4], 0xC0u);
    EXPECT_EQ(bank.words[row->context / 4 + 1], 0u);
    EXPECT_EQ(bank.words[row->context / 4 + 2], 0xC2u);
    EXPECT_EQ(bank.words[row->context / 4 + 3], 0u);
  }

  bank.words[entry.registerSet / 4] = 0xAB0501;
  // The id is cleared only if it matches. The register holds 5 from bit 8 up, so a call for 6
  // changes nothing, and the call for 5 turns 0xAB0501 into 0xAB0001 with its neighbours intact.
  shadow.cmpnDmaDsidReset(eCmpnDMAIdx{0}, kRegisterBank0, 6);
  EXPECT_EQ(bank.words[entry.registerSet / 4], 0xAB0501u);
  shadow.cmpnDmaDsidReset(eCmpnDMAIdx{0}, kRegisterBank0, 5);
  EXPECT_EQ(bank.words[entry.registerSet / 4], 0xAB0001u);
}

TEST_F(RegisterImage, TheTableSelfTestFindsNothingOnSoundPortsAndVerifyReports) {
  // Drops what the setup logged, so that the search below sees only the self-test's lines.
  vrm::CNativeRig::LogTake();
  Live(0).CheckTableInfo();
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("table "), std::string::npos);

  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  // Pairs of offset and value; the size is passed in bytes, here 16 for two pairs.
  const uint32_t pairs[] = {0x20050, 5, 0x20054, 6};
  shadow.LoadRegisterSettings(pairs, sizeof(pairs));
  EXPECT_TRUE(shadow.VerifyRegValue(0x20054, 6));
  // A mismatch returns false and logs both values, while the shadow keeps its 5.
  EXPECT_FALSE(shadow.VerifyRegValue(0x20050, 7));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("offset 0x20050 : curValue 0x5 inputValue 0x7"),
            std::string::npos);
}

TEST_F(RegisterImage, TheDumpHoldsTheRegistersAndEveryWordOfEachTable) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  constexpr uint32_t kTable = 12;  // its dump size is 6 words short of its words
  std::vector<uint32_t> words(kMemTables[kTable].wordsPerCopy);
  for (uint32_t n = 0; n < words.size(); ++n) {
    words[n] = 0x1200000 + n;
  }
  shadow.AccessTable(kTable, words.data(), words.size(), 0, 0, 1);
  shadow.WriteRegValue(0x20050, 0xD0D0);
  shadow.DumpConfig(nullptr);

  const auto* image = reinterpret_cast<const uint8_t*>(CIspHWRegConfigWexa::pDumpBundle->Image());
  ASSERT_NE(image, nullptr);
  const auto& header = *reinterpret_cast<const vrm::sBundleHeader*>(image);
  // fileTable and dataOffset are byte offsets from the start of the image.
  const auto* files = reinterpret_cast<const vrm::sBundleFile*>(image + header.fileTable);
  // The registers come first and then one file for each table, so table n is file 1 + n.
  ASSERT_EQ(header.files, regmap::kTableCount + 1);
  EXPECT_EQ(std::string(files[0].name.text, files[0].name.length), "Bank");
  EXPECT_EQ(std::memcmp(image + files[0].dataOffset, shadow.RegisterSpace(), 0x10000), 0);
  const vrm::sBundleFile& table = files[1 + kTable];
  EXPECT_EQ(std::string(table.name.text, table.name.length), "Table_12");
  // The length follows the table's words and not its shorter dump size, so the last 6 words are in
  // the dump as well.
  EXPECT_EQ(table.length, words.size() * 4);
  EXPECT_EQ(std::memcmp(image + table.dataOffset, words.data(), words.size() * 4), 0);
  EXPECT_EQ(table.tags[3], kMemTables[kTable].port);
  const vrm::sBundleFile& fourCopies = files[1 + 65];
  EXPECT_EQ(fourCopies.tags[1], 4u);
  // All copies lie in one file: 4 copies of 33 words are 528 bytes.
  EXPECT_EQ(fourCopies.length, 4u * 33 * 4);
}

}  // namespace
}  // namespace irisk
