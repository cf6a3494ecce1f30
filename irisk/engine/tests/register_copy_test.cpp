// The copy rule as a property: after every copy into a bank, the bank holds what the shadow holds
// outside the excluded ranges, and every table that copies send holds the shadow's table; and a
// readback brings a bank's registers and tables into a shadow whole.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/tests/register_image_fixture.h"

namespace irisk {
namespace {

constexpr uint32_t kBesRecords = 43;  // copied only where the configurator supports the block

uint32_t ShadowWord(const CIspHWRegConfigWexa& shadow, uint32_t offset) {
  uint32_t word;
  std::memcpy(&word, shadow.RegisterSpace() + offset, 4);
  return word;
}

/// Writes random values into some registers and tables of a section, as block drivers do: plain
/// registers, whole tables, and words through a table's port.
void Scribble(CIspHWRegConfigWexa& shadow, uint32_t section, std::mt19937& random) {
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const regmap::sIspSegment& segment = regmap::kSegments[layout.segments[n]];
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t offset = segment.start + random() % (segment.bytes / 4) * 4;
      if (!RegisterImage::IsPort(offset)) {
        shadow.WriteRegValue(offset, static_cast<uint32_t>(random()));
        shadow.WriteWindowWiden(offset);
      }
    }
  }
  for (uint32_t n = 0; n < layout.tableCount; ++n) {
    const uint32_t table = layout.tables[n];
    const regmap::sIspMemTable& t = kMemTables[table];
    switch (random() % 3) {
      case 0: {
        std::vector<uint32_t> words(t.wordsPerCopy);
        for (uint32_t& word : words) {
          word = static_cast<uint32_t>(random());
        }
        shadow.AccessTable(table, words.data(), t.wordsPerCopy, 0, random() % (t.copies + 1), 1);
        break;
      }
      case 1: {
        const uint32_t copy = random() % (t.copies + 1);
        shadow.WriteRegValue(t.port, copy << 24 | 1 << 16 | random() % t.wordsPerCopy);
        for (uint32_t k = 0; k < 5; ++k) {
          shadow.WriteRegValue(t.port + 4, static_cast<uint32_t>(random()));
        }
        break;
      }
      default:
        break;  // left alone
    }
  }
}

void ExpectBankHoldsSection(const bench::sBankModel& bank, const CIspHWRegConfigWexa& shadow,
                            uint32_t section) {
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const regmap::sIspSegment& segment = regmap::kSegments[layout.segments[n]];
    for (uint32_t offset = segment.start; offset <= segment.last; offset += 4) {
      if (RegisterImage::IsExcluded(offset) || RegisterImage::IsPort(offset)) {
        continue;
      }
      ASSERT_EQ(bank.words[offset / 4], ShadowWord(shadow, offset))
          << "section " << section << " offset 0x" << std::hex << offset;
    }
  }
  for (uint32_t n = 0; n < layout.tableCount; ++n) {
    const uint32_t table = layout.tables[n];
    const regmap::sIspMemTable& t = kMemTables[table];
    if (t.writeExcluded != 0) {
      continue;
    }
    for (uint32_t copy = 1; copy <= t.copies; ++copy) {
      const uint32_t* mine = RegisterImage::ShadowCopy(shadow, table, copy);
      const uint32_t* theirs = bank.tables[table].data() + (copy - 1) * t.wordsPerCopy;
      ASSERT_EQ(std::memcmp(mine, theirs, t.wordsPerCopy * 4), 0)
          << "table " << table << " copy " << copy;
    }
  }
}

// Two shadows take turns on both banks, and before its turn a shadow may take sections from
// another (sharing its tables), so that versions of one shadow meet those of another in a bank.
TEST_F(RegisterImage, AfterEveryCopyTheBankHoldsTheShadowOutsideTheExcludedRanges) {
  CIspHWRegConfigWexa* shadows[] = {&NewShadow("ShadowA"), &NewShadow("ShadowB")};
  std::mt19937 random(2026);
  for (uint32_t round = 0; round < 12; ++round) {
    CIspHWRegConfigWexa& shadow = *shadows[random() % 2];
    CIspHWRegConfigWexa& other = *shadows[random() % 2];
    std::set<uint32_t> taken;
    if (&other != &shadow) {
      for (uint32_t k = 0; k < 6; ++k) {
        taken.insert(random() % regmap::kSectionCount);
      }
      for (uint32_t section : taken) {
        shadow.CopySectionFrom(&other, section, true, random() % 2 == 0, random() % 2 == 0);
      }
    }
    std::set<uint32_t> dirty;
    for (uint32_t k = 0; k < 12; ++k) {
      dirty.insert(random() % regmap::kSectionCount);
    }
    for (uint32_t section : dirty) {
      Scribble(shadow, section, random);
    }
    // Copy the dirty sections, those taken from the other shadow and a few clean ones, into
    // either bank.
    std::set<uint32_t> copied = dirty;
    copied.insert(taken.begin(), taken.end());
    for (uint32_t k = 0; k < 4; ++k) {
      copied.insert(random() % regmap::kSectionCount);
    }
    copied.erase(kBesRecords);
    const uint32_t bank = random() % 2;
    for (uint32_t section : copied) {
      Live(bank).CopySectionFrom(&shadow, section, true, false, false);
      ExpectBankHoldsSection(bench_.bank[bank], shadow, section);
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

TEST_F(RegisterImage, TheBackEndRecordsAreCopiedOnlyWhereTheBlockIsSupported) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  shadow.WriteRegValue(0xF000, 0xABCD);
  Live(0).CopySectionFrom(&shadow, kBesRecords, true, false, true);
  EXPECT_EQ(bench_.bank[0].words[0xF000 / 4], 0u);
}

TEST_F(RegisterImage, AReadbackBringsTheBankIntoTheShadow) {
  std::mt19937 random(7);
  bench::sBankModel& bank = bench_.bank[1];
  for (uint32_t& word : bank.words) {
    word = static_cast<uint32_t>(random());
  }
  for (auto& table : bank.tables) {
    for (uint32_t& word : table) {
      word = static_cast<uint32_t>(random());
    }
  }
  CIspHWRegConfigWexa& shadow = NewShadow("Saved");
  for (uint32_t section = 0; section < regmap::kSectionCount; ++section) {
    if (section != kBesRecords) {
      shadow.CopySectionFrom(&Live(1), section, true, true, true);
    }
  }
  for (uint32_t part = 0; part < regmap::kPartCount; ++part) {
    if (regmap::kParts[part].section == kBesRecords) {
      continue;
    }
    for (uint32_t r = 0; r < regmap::kParts[part].rangeCount; ++r) {
      const regmap::sIspRange& range = regmap::kParts[part].ranges[r];
      for (uint32_t offset = range.start; offset <= range.last; offset += 4) {
        if (!IsPort(offset)) {
          ASSERT_EQ(ShadowWord(shadow, offset), bank.words[offset / 4]) << std::hex << offset;
        }
      }
    }
  }
  for (uint32_t table = 0; table < regmap::kTableCount; ++table) {
    const regmap::sIspMemTable& t = kMemTables[table];
    if (t.section == kBesRecords) {
      continue;
    }
    for (uint32_t copy = 1; copy <= t.copies; ++copy) {
      ASSERT_EQ(
          std::memcmp(ShadowCopy(shadow, table, copy), bank.Copy(table, copy), t.wordsPerCopy * 4),
          0)
          << "table " << table << " copy " << copy;
    }
  }
  // And back: a fresh bank 0 takes the saved state by the same copies.
  for (uint32_t section = 0; section < regmap::kSectionCount; ++section) {
    Live(0).CopySectionFrom(&shadow, section, true, true, true);
    if (section != kBesRecords) {
      ExpectBankHoldsSection(bench_.bank[0], shadow, section);
    }
  }
}

}  // namespace
}  // namespace irisk
