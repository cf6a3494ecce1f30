// Comparisons between register images, the dump of an image into a bundle for the host, the
// port reads for a bus analyser, and the table self-test of a live bank.

#include <cstdio>
#include <cstring>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/debug/CBundle.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// DumpConfig reads this many bytes from the register space, which must be at least as large.
constexpr uint32_t kDumpBankBytes = 0x10000;
constexpr uint32_t kDumpSectionRegisters = 20;
constexpr int kPauseTicks = 2;
// Cannot be mistaken for a pattern word: 0x5A is 90, which is even but no multiple of 4, while
// every even value of Pattern is a multiple of 4.
constexpr uint32_t kExtraWord = 0x5A;

// Squares cut to seven bits, for example 12 gives 144 & 0x7F = 16. Neighbouring items always
// differ, as one is odd and the other even, so an index that is off by one shows up. The values
// repeat every 64 items.
uint32_t Pattern(uint32_t k) { return k * k & 0x7F; }

}  // namespace

// Compares the words themselves and ignores versions. All differences are visited rather than just
// the first, with a tick's sleep at each, so the time grows with their number.
bool CIspHWRegConfigWexa::CmpTableFrom(CIspHWRegConfig* other, uint32_t table) {
  VRM_ASSERT(table < tableCount_);
  CIspHWRegConfigWexa& them = Of(other);
  if (tables_[table].buffer == nullptr || them.tables_[table].buffer == nullptr) {
    // At least one buffer is missing here, so the pointers are equal just when both are.
    return tables_[table].buffer == them.tables_[table].buffer;
  }
  const regmap::sIspMemTable& t = regmap::kMemTables[table];
  bool same = true;
  for (uint32_t copy = 1; copy <= t.copies; ++copy) {
    const uint32_t* mine = TableCopy(table, copy);
    const uint32_t* theirs = them.TableCopy(table, copy);
    for (uint32_t n = 0; n < t.wordsPerCopy; ++n) {
      if (mine[n] != theirs[n]) {
        same = false;
        vrm::os::TaskDelay(1);
      }
    }
  }
  return same;
}

// With a live image on either side nothing is compared and the answer is true, whereas
// CmpSectionFrom answers false for that case.
bool CIspHWRegConfigWexa::CmpSegmentFrom(CIspHWRegConfig* other, uint32_t segment) {
  VRM_ASSERT(segment < regmap::kSegmentCount);
  CIspHWRegConfigWexa& them = Of(other);
  if (live_ != 0 || them.live_ != 0) {
    return true;
  }
  const regmap::sIspSegment& s = regmap::kSegments[segment];
  bool same = true;
  for (uint32_t offset = s.start; offset <= s.last; offset += 4) {
    // Word leaves the ports' table indexes alone, which ReadRegValue would advance.
    if (Word(offset) != them.Word(offset)) {
      same = false;
      vrm::os::TaskDelay(1);
    }
  }
  return same;
}

bool CIspHWRegConfigWexa::CmpSectionFrom(CIspHWRegConfig* other, uint32_t section,
                                         bool includeDma) {
  VRM_ASSERT(section < sectionCount_);
  if (live_ != 0 || other->IsLive()) {
    return false;
  }
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  bool same = true;
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const uint32_t segment = layout.segments[n];
    if (includeDma || regmap::kSegments[segment].dma == 0) {
      // The call stands left of &&, so the remaining segments and tables are still compared after
      // a difference.
      same = CmpSegmentFrom(other, segment) && same;
    }
  }
  for (uint32_t n = 0; n < layout.tableCount; ++n) {
    same = CmpTableFrom(other, layout.tables[n]) && same;
  }
  return same;
}

// Uses the shared dump bundle when none is given, and does nothing without a bundle or a register
// space.
void CIspHWRegConfigWexa::DumpConfig(vrm::CBundle* bundle) {
  vrm::CBundle* into = bundle != nullptr ? bundle : pDumpBundle;
  if (into == nullptr || regSpace_ == nullptr) {
    return;
  }
  const int directory = into->CreateDir("WexaConfig", 10, 0);
  const int bank = into->CreateFile("Bank", 4, kDumpBankBytes, directory, 0);
  into->WriteFile(bank, kDumpBankBytes, regSpace_, 0, false);
  char name[16];
  for (uint32_t table = 0; table < tableCount_; ++table) {
    const regmap::sIspMemTable& t = regmap::kMemTables[table];
    // Sized for every word: two tables carry a dump size shorter than their words.
    const uint32_t bytes = t.dumpBytes > t.totalWords * 4 ? t.dumpBytes : t.totalWords * 4;
    const int length = snprintf(name, sizeof(name), "Table_%u", table);
    const int file = into->CreateFile(name, static_cast<uint32_t>(length), bytes, directory, 0);
    // A table without a buffer still gets its file and tags, so file numbering does not depend on
    // which tables are loaded.
    if (tables_[table].buffer != nullptr) {
      // Copies are laid end to end in the file: with 256 words per copy, copy 3 starts at byte 2 *
      // 256 * 4 = 2048.
      for (uint32_t copy = 1; copy <= t.copies; ++copy) {
        into->WriteFile(file, t.wordsPerCopy * 4, TableCopy(table, copy),
                        (copy - 1) * t.wordsPerCopy * 4, false);
      }
    }
    // A tag is identified by its position here, so reordering the list changes what each tag
    // number means.
    const uint32_t tags[] = {table, t.copies, t.wordsPerCopy, t.port, t.writeExcluded};
    for (uint32_t n = 0; n < 5; ++n) {
      into->SetTag(file, n, tags[n]);
    }
  }
  into->FlushAll();
}

// The values read are dropped, since the accesses themselves are the output. The control register
// is written once per copy and the index advance does the rest: 3072 dump bytes in three copies
// make 256 reads each.
void CIspHWRegConfigWexa::DumpTableRegister(uint32_t table) {
  VRM_ASSERT(table < tableCount_);
  const regmap::sIspMemTable& t = regmap::kMemTables[table];
  uint32_t value = 0;
  for (uint32_t copy = 1; copy <= t.copies; ++copy) {
    WriteRegValue(t.port, PortControl(table, copy));
    for (uint32_t n = 0; n < t.dumpBytes / 4 / t.copies; ++n) {
      ReadRegValue(t.port + 4, value);
      vrm::os::TaskDelay(kPauseTicks);
    }
  }
}

void CIspHWRegConfigWexa::DumpSectionRegister(uint32_t section) {
  VRM_ASSERT(section < sectionCount_);
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  uint32_t value = 0;
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const regmap::sIspSegment& segment = regmap::kSegments[layout.segments[n]];
    // `last` is inclusive: a segment from 0x100 to 0x10C gives four reads, and a longer one stops
    // at 20.
    for (uint32_t k = 0; k < kDumpSectionRegisters && segment.start + k * 4 <= segment.last; ++k) {
      ReadRegValue(segment.start + k * 4, value);
      vrm::os::TaskDelay(kPauseTicks);
    }
  }
}

// Overwrites the tables that it tests, so their contents must be loaded again afterwards. Tables
// excluded from writing are passed over. Mismatches go to the log; nothing is returned.
void CIspHWRegConfigWexa::CheckTableInfo() {
  for (uint32_t table = 0; table < tableCount_; ++table) {
    const regmap::sIspMemTable& t = regmap::kMemTables[table];
    if (t.writeExcluded != 0) {
      continue;
    }
    for (uint32_t copy = 1; copy <= t.copies; ++copy) {
      const uint32_t control = PortControl(table, copy);
      const uint32_t shownCopy = t.copies == 1 ? 0 : copy;
      // The second control write rewinds the port, so that the caller's next data read starts at
      // the first item again.
      auto writePattern = [&](bool extra) {
        WriteRegValue(t.port, control);
        for (uint32_t k = 0; k < t.wordsPerCopy; ++k) {
          WriteRegValue(t.port + 4, Pattern(k));
        }
        if (extra) {
          WriteRegValue(t.port + 4, kExtraWord);
        }
        WriteRegValue(t.port, control);
      };
      uint32_t value = 0;
      writePattern(false);
      for (uint32_t k = 0; k < t.wordsPerCopy; ++k) {
        ReadRegValue(t.port + 4, value);
        if (value != Pattern(k)) {
          vrm::CLogger::Print("table %d comp %d item %d (0x%x 0x%x)\n", table, shownCopy, k, value,
                              Pattern(k));
          vrm::os::TaskDelay(kPauseTicks);
        }
      }
      // The extra word wraps the index to 0 and lands on item 0.
      writePattern(true);
      ReadRegValue(t.port + 4, value);
      const bool wrapped = value == kExtraWord;
      // Item 0 has been read, so k starts at 1 and runs one past the end. With 256 words, k = 256
      // should be item 0 again, where either Pattern(0) or the extra word is accepted.
      for (uint32_t k = 1; k <= t.wordsPerCopy; ++k) {
        ReadRegValue(t.port + 4, value);
        const uint32_t expected = Pattern(k % t.wordsPerCopy);
        if (value != expected && !(k == t.wordsPerCopy && value == kExtraWord)) {
          vrm::CLogger::Print("table %d comp %d item %d (0x%x 0x%x)\n", table, shownCopy, k, value,
                              expected);
          vrm::os::TaskDelay(kPauseTicks);
        }
        // Item 0 did not hold the extra word, yet it appears right after the last item: the port
        // stored it behind the copy instead of wrapping.
        if (k == t.wordsPerCopy && !wrapped && value == kExtraWord) {
          vrm::CLogger::Print("Extra : table %d Comp %d item %d (0x%x 0x%x)\n", table, shownCopy,
                              t.wordsPerCopy, kExtraWord, kExtraWord);
          vrm::os::TaskDelay(kPauseTicks);
        }
      }
    }
  }
}

}  // namespace irisk
