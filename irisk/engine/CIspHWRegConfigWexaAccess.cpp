// Register and memory-table access of a register image. On a shadow, the two registers of a table's
// port behave as the hardware's do: the control register sets the word index and the copy, and
// each data access moves one word and advances the index, wrapping after the copy's last word.

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Control word that AccessTableOf stores in a live port before it streams data; for a table of
// several copies the copy select is ORed in.
constexpr uint32_t kPortAccessOneCopy = 0x10000;
constexpr uint32_t kPortAccessCopyOne = 0x1010000;

const regmap::sIspMemTable& Descriptor(uint32_t table) {
  VRM_ASSERT(table < regmap::kTableCount);
  return regmap::kMemTables[table];
}

}  // namespace

// Reads the stored word with none of the port behaviour of ReadRegValue, so on a shadow it moves
// no table index. A shadow without a register space reads as 0.
uint32_t CIspHWRegConfigWexa::Word(uint32_t offset) const {
  VRM_ASSERT(offset < regSpaceSize_);
  if (live_ != 0) {
    return base::port::Load<uint32_t>(BankAddress() + offset);
  }
  if (regSpace_ == nullptr) {
    return 0;
  }
  uint32_t word;
  std::memcpy(&word, regSpace_ + offset, 4);
  return word;
}

// Raw counterpart of Word. SyncTableValueToRegSpace relies on it to place port words in a shadow
// without starting a table write; without a register space the value is dropped.
void CIspHWRegConfigWexa::WordSet(uint32_t offset, uint32_t value) {
  VRM_ASSERT(offset < regSpaceSize_);
  if (live_ != 0) {
    base::port::Store<uint32_t>(BankAddress() + offset, value);
  } else if (regSpace_ != nullptr) {
    std::memcpy(regSpace_ + offset, &value, 4);
  }
}

// Splits the values into runs that can be stored as a block. On a shadow, ports and pipe selects
// go singly through WriteRegValue, which gives them their side effects. Both paths widen the
// section's dirty window.
void CIspHWRegConfigWexa::WriteRegValues(uint32_t offset, const uint32_t* values, uint32_t count) {
  constexpr uint32_t kGranuleBytes = 1u << regmap::kPortGranuleShift;
  uint32_t i = 0;
  while (i < count) {
    const uint32_t at = offset + 4 * i;
    const uint32_t segment = regmap::SegmentOfOffset(at);
    // An offset outside every segment also goes singly, since kNone cannot index kSegments for the
    // end of a run.
    if ((live_ == 0 && !regmap::IsPlainRegister(at)) || segment == regmap::kNone) {
      WriteRegValue(at, values[i]);
      WriteWindowWiden(at);
      ++i;
      continue;
    }
    // The run ends with the segment, or at the first granule that holds a port or a pipe select.
    // Every word of a granule is plain or none is, so the run grows a granule at a time and looks
    // only at the granules that it enters.
    const uint32_t last = regmap::kSegments[segment].last;
    uint32_t n = 1;
    while (i + n < count && at + 4 * n <= last) {
      const uint32_t next = at + 4 * n;
      if (live_ == 0 && next % kGranuleBytes == 0 && !regmap::IsPlainRegister(next)) {
        break;
      }
      // Words from next to the end of its granule, rounded up. If a granule had 64 bytes, next =
      // 0x104 would give (64 - 4 + 3) / 4 = 15. The minimum below also stops at the last value
      // given and at the segment's last register, which is inclusive.
      const uint32_t toGranuleEnd = (kGranuleBytes - next % kGranuleBytes + 3) / 4;
      n += std::min({toGranuleEnd, count - (i + n), (last - next) / 4 + 1});
    }
    VRM_ASSERT(at + 4 * (n - 1) < regSpaceSize_);
    if (live_ != 0) {
      // A bank takes one 32-bit store per register, in ascending order; memcpy promises neither
      // the width nor the order.
      for (uint32_t k = 0; k < n; ++k) {
        base::port::Store<uint32_t>(BankAddress() + at + 4 * k, values[i + k]);
      }
    } else if (regSpace_ != nullptr) {
      std::memcpy(regSpace_ + at, values + i, 4 * n);
    }
    // The run lies in one segment and the window is a plain low-high pair, so its two ends are
    // enough.
    WriteWindowWiden(at);
    WriteWindowWiden(at + 4 * (n - 1));
    i += n;
  }
}

// `data` chooses between the data register and the control register of a port. A table that this
// image does not have counts as no table, so callers may index tables_ with the result.
uint32_t CIspHWRegConfigWexa::TableOfPort(uint32_t offset, bool data) const {
  const uint32_t table = regmap::TableOfPortOffset(offset, data);
  return table < tableCount_ ? table : regmap::kNone;
}

int CIspHWRegConfigWexa::PipeSelectIndex(uint32_t offset) const {
  for (uint32_t n = 0; n < regmap::kPipeSelectCount; ++n) {
    if (regmap::kPipeSelectRegisters[n] == offset) {
      return static_cast<int>(n);
    }
  }
  return -1;
}

// Copies are numbered from 1. Callers must turn copy 0 into a real copy first, and the table must
// have a buffer.
uint32_t* CIspHWRegConfigWexa::TableCopy(uint32_t table, uint32_t copy) const {
  VRM_ASSERT(copy >= 1 && copy <= Descriptor(table).copies);
  return reinterpret_cast<uint32_t*>(tables_[table].buffer->Data<uint8_t>() +
                                     regmap::TableCopyOffset(table, copy));
}

// Copy on write: images share table buffers by reference count, so a buffer with other holders is
// replaced before it is changed, and they go on seeing the old words. With `keep` false the new
// buffer starts as zeros, for a caller that fills the whole table.
void CIspHWRegConfigWexa::TableBufferPrivate(uint32_t table, bool keep) {
  sTableRecord& record = tables_[table];
  if (record.buffer->GetRetain() == 1) {
    return;
  }
  vrm::CBuffer* fresh = ppTablePool[table]->Get(vrm::kForever);
  const uint32_t bytes = regmap::TableBufferBytes(table);
  std::memset(fresh->Data<uint8_t>(), 0, bytes);
  if (keep) {
    std::memcpy(fresh->Data<uint8_t>(), record.buffer->Data<uint8_t>(), bytes);
  }
  // The old buffer is released after its words are copied, as another holder may let it go at any
  // time. The cached data pointer must move with the buffer.
  record.buffer->Release();
  record.buffer = fresh;
  record.data = reinterpret_cast<uint32_t*>(fresh->Data<uint8_t>() + regmap::kTableCopyHeaderBytes);
}

// Emulates one write of the data register. Without a buffer the value is dropped and the index
// stays.
void CIspHWRegConfigWexa::TableDataWrite(uint32_t table, uint32_t value) {
  sTableRecord& record = tables_[table];
  if (record.buffer == nullptr) {
    return;
  }
  const regmap::sIspMemTable& t = Descriptor(table);
  VRM_ASSERT(record.wordIndex < t.wordsPerCopy);
  TableBufferPrivate(table, true);
  // Every write changes the table, so it takes a fresh version: a table whose buffer was already
  // this image's own would otherwise keep the version that a bank took, and the next copy into
  // that bank would skip it.
  record.version = NewVersion();
  // Copy select 0 broadcasts: with three copies and index 5, word 5 of copies 1, 2 and 3 takes the
  // value.
  if (t.copies == 1 || record.copySelect != 0) {
    TableCopy(table, t.copies == 1 ? 1 : record.copySelect)[record.wordIndex] = value;
  } else {
    for (uint32_t copy = 1; copy <= t.copies; ++copy) {
      TableCopy(table, copy)[record.wordIndex] = value;
    }
  }
  // With 256 words per copy, index 254 goes to 255 and index 255 goes back to 0.
  record.wordIndex = record.wordIndex + 1 < t.wordsPerCopy ? record.wordIndex + 1 : 0;
  SyncTableValueToRegSpace(table);
}

// Reading has a side effect, the index advance, but changes no table word, so a shared buffer
// stays shared. Copy select 0 reads copy 1, one of those that a broadcast write fills.
uint32_t CIspHWRegConfigWexa::TableDataRead(uint32_t table) {
  sTableRecord& record = tables_[table];
  if (record.buffer == nullptr) {
    return 0;
  }
  const regmap::sIspMemTable& t = Descriptor(table);
  VRM_ASSERT(record.wordIndex < t.wordsPerCopy);
  const uint32_t copy = t.copies == 1 || record.copySelect == 0 ? 1 : record.copySelect;
  const uint32_t value = TableCopy(table, copy)[record.wordIndex];
  record.wordIndex = record.wordIndex + 1 < t.wordsPerCopy ? record.wordIndex + 1 : 0;
  return value;
}

// A bank interprets its own ports, so a live write is a plain store. On a shadow the cheap
// plain-word test comes before the searches for a pipe select and a port. The dirty window is left
// to WriteRegValues.
void CIspHWRegConfigWexa::WriteRegValue(uint32_t offset, uint32_t value) {
  if (live_ != 0 || regmap::IsPlainWord(offset)) {
    WordSet(offset, value);
    return;
  }
  if (const int pipe = PipeSelectIndex(offset); pipe >= 0) {
    // The value is kept twice: pipeSelect_ serves CopyPipeSelectsFrom, and the register word
    // serves ReadRegValue, which has no pipe case.
    pipeSelect_[pipe] = value;
    WordSet(offset, value);
    return;
  }
  if (const uint32_t table = TableOfPort(offset, false); table != regmap::kNone) {
    sTableRecord& record = tables_[table];
    record.wordIndex = kPortIndex.Get(value);
    // The index advances whatever this field holds; it is kept so that the control register reads
    // back as written.
    record.autoIncrement = kPortAutoIncrement.Get(value);
    record.copySelect = kPortCopySelect.Get(value);
    return;
  }
  if (const uint32_t table = TableOfPort(offset, true); table != regmap::kNone) {
    TableDataWrite(table, value);
    return;
  }
  WordSet(offset, value);
}

void CIspHWRegConfigWexa::ReadRegValue(uint32_t offset, uint32_t& value) {
  if (live_ != 0 || regmap::IsPlainWord(offset)) {
    value = Word(offset);
    return;
  }
  if (const uint32_t table = TableOfPort(offset, false); table != regmap::kNone) {
    const sTableRecord& record = tables_[table];
    // The control value is rebuilt from the record, so it shows the current index: set to 5 and
    // followed by two data accesses, it reads 7.
    value = kPortIndex(record.wordIndex) | kPortAutoIncrement(record.autoIncrement) |
            kPortCopySelect(record.copySelect);
    return;
  }
  if (const uint32_t table = TableOfPort(offset, true); table != regmap::kNone) {
    value = TableDataRead(table);
    return;
  }
  value = Word(offset);
}

bool CIspHWRegConfigWexa::IsMemConfigReg(uint32_t offset) {
  // Table 143's port is not taken for a table's: its data are reached only by PIO.
  for (uint32_t t = 0; t + 1 < tableCount_; ++t) {
    // The bound is written t + 1 < tableCount_ because tableCount_ - 1 would wrap for a count of
    // 0.
    if (regmap::kMemTables[t].port == offset) {
      return true;
    }
  }
  return false;
}

// Takes offset and value pairs in order, so a port's control must precede its data. An incomplete
// last pair is ignored: 20 bytes are five words, of which two pairs are written.
void CIspHWRegConfigWexa::LoadRegisterSettings(const uint32_t* pairs, uint32_t bytes) {
  for (uint32_t n = 0; n + 2 <= bytes / 4; n += 2) {
    WriteRegValue(pairs[n], pairs[n + 1]);
  }
}

// Serves the three entry widths: writes widen each entry to a 32-bit word, and reads keep the low
// bits that fit T. On a shadow it works on the buffer directly, so the port's word index does not
// move.
template <typename T>
void CIspHWRegConfigWexa::AccessTableOf(uint32_t table, T* buffer, uint32_t count, uint32_t copy,
                                        uint32_t write) {
  const regmap::sIspMemTable& t = Descriptor(table);
  sTableRecord& record = tables_[table];
  // Counts come from callers as far away as the host: no access runs past a copy of the table.
  if (count > t.wordsPerCopy) {
    VRM_ERROR("table %u: %u entries asked, %u in a copy", table, count, t.wordsPerCopy);
    count = t.wordsPerCopy;
  }
  if (live_ != 0) {
    const uint64_t port = BankAddress() + t.port;
    base::port::Store<uint32_t>(
        port, t.copies == 1 ? kPortAccessOneCopy : kPortCopySelect(copy) | kPortAccessOneCopy);
    for (uint32_t n = 0; n < count; ++n) {
      if (write != 0) {
        base::port::Store<uint32_t>(port + 4, buffer[n]);
      } else {
        buffer[n] = static_cast<T>(base::port::Load<uint32_t>(port + 4));
      }
    }
    if (write != 0) {
      // The bank no longer holds what its old version stood for; a new one makes the next
      // CopyTableFrom send the table instead of skipping it.
      record.version = NewVersion();
    }
    return;
  }
  if (record.buffer == nullptr) {
    return;
  }
  if (write != 0) {
    // The old words are kept because count may cover just part of a copy.
    TableBufferPrivate(table, true);
    record.version = NewVersion();
    // Copy 0 writes them all: with three copies it gives 1 to 3, while copy 2 gives 2 to 2. A
    // single-copy table uses copy 1 whatever was asked.
    const uint32_t first = t.copies == 1 ? 1 : copy == 0 ? 1 : copy;
    const uint32_t last = t.copies == 1 ? 1 : copy == 0 ? t.copies : copy;
    for (uint32_t k = first; k <= last; ++k) {
      uint32_t* words = TableCopy(table, k);
      for (uint32_t n = 0; n < count; ++n) {
        words[n] = buffer[n];
      }
    }
  } else {
    const uint32_t* words = TableCopy(table, copy > 0 ? copy : 1);
    for (uint32_t n = 0; n < count; ++n) {
      buffer[n] = static_cast<T>(words[n]);
    }
  }
  SyncTableValueToRegSpace(table);
}

void CIspHWRegConfigWexa::AccessTable(uint32_t table, uint32_t* buffer, uint32_t count, uint32_t,
                                      uint32_t copy, uint32_t write) {
  AccessTableOf(table, buffer, count, copy, write);
}

void CIspHWRegConfigWexa::AccessTable(uint32_t table, uint16_t* buffer, uint32_t count, uint32_t,
                                      uint32_t copy, uint32_t write) {
  AccessTableOf(table, buffer, count, copy, write);
}

void CIspHWRegConfigWexa::AccessTable(uint32_t table, uint8_t* buffer, uint32_t count, uint32_t,
                                      uint32_t copy, uint32_t write) {
  AccessTableOf(table, buffer, count, copy, write);
}

// Puts a control word and the table's first word into the shadow's two port registers, so that a
// register run sent to a bank across the port carries current table data. It must use WordSet:
// WriteRegValue would write the table and come back here without end.
void CIspHWRegConfigWexa::SyncTableValueToRegSpace(uint32_t table) {
  const regmap::sIspMemTable& t = Descriptor(table);
  if (live_ != 0 || tables_[table].buffer == nullptr) {
    return;
  }
  WordSet(t.port, t.copies == 1 ? kPortAccessOneCopy : kPortAccessCopyOne);
  WordSet(t.port + 4, tables_[table].data[0]);
}

void CIspHWRegConfigWexa::SyncWholeSectionTableValueToRegSpace(uint32_t section) {
  VRM_ASSERT(section < sectionCount_);
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  for (uint32_t n = 0; n < layout.tableCount; ++n) {
    SyncTableValueToRegSpace(layout.tables[n]);
  }
}

// Table contents and versions stay as they are; the port words are refreshed.
void CIspHWRegConfigWexa::ResetTableCfg(uint32_t section) {
  SyncWholeSectionTableValueToRegSpace(section);
}

// Gives the port's address on a bank and the first data word's on a shadow, or 0 without data. A
// shadow's address holds until TableBufferPrivate or ShareTableFrom swaps the buffer.
uint64_t CIspHWRegConfigWexa::GetTableBaseAddress(uint32_t table) {
  const regmap::sIspMemTable& t = Descriptor(table);
  if (live_ != 0) {
    return BankAddress() + t.port;
  }
  return tables_[table].data == nullptr ? 0 : base::ToAddress(tables_[table].data);
}

uint32_t CIspHWRegConfigWexa::GetSectionIdFromOffset(uint32_t offset) {
  return regmap::SectionOfOffset(offset);
}

// Remembers the segment of the last offset, so neighbouring writes skip the search. An offset in
// no segment changes nothing.
void CIspHWRegConfigWexa::WriteWindowWiden(uint32_t offset) {
  const regmap::sIspSegment* segment = &regmap::kSegments[widenSegment_];
  if (offset < segment->start || offset > segment->last) {
    const uint32_t found = regmap::SegmentOfOffset(offset);
    if (found == regmap::kNone) {
      return;
    }
    widenSegment_ = found;
    segment = &regmap::kSegments[found];
  }
  sSectionRecord& record = sections_[segment->section];
  // The empty window is low 0xFFFFFFFF and high 0, so the first write sets both ends. Writes at
  // 0x140, 0x100 and 0x120 leave 0x100 to 0x140; the high end is the offset of the last register,
  // not the byte after it.
  record.dirtyLow = offset < record.dirtyLow ? offset : record.dirtyLow;
  record.dirtyHigh = offset > record.dirtyHigh ? offset : record.dirtyHigh;
}

}  // namespace irisk
