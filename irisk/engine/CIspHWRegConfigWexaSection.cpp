// Per-section services of a register image: reset to the defaults, part versions, pipe selects,
// result readback, power, the companion channels' context registers, and the classic packet lists
// that write a section or a table.

#include <cstring>

#include "base/address.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CPIODMA.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kContextAlternate = base::Bit(4);
constexpr uint32_t kAlternateSetOffset = 4;
constexpr uint32_t kSecondContextOffset = 8;
constexpr base::Field kStreamId{.shift = 8, .width = 8};

uint64_t BankBase(uint32_t bank) {
  return bank == 0 ? regmap::kBank0 : bank == 1 ? regmap::kBank1 : regmap::kFaceDetectionBank;
}

}  // namespace

void CIspHWRegConfigWexa::ResetSection(uint32_t section) {
  VRM_ASSERT(section < sectionCount_);
  auto* defaults = static_cast<CIspHWRegConfigWexa*>(pDefaultHWRegValue);
  if (live_ != 0 || light_ || defaults == nullptr || defaults == this || defaults->live_ != 0) {
    return;
  }
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const regmap::sIspSegment& segment = regmap::kSegments[layout.segments[n]];
    if (segment.dma == 0) {
      std::memcpy(regSpace_ + segment.start, defaults->regSpace_ + segment.start, segment.bytes);
    }
  }
  // Every copy of each table, with the header areas between them: all words x 4 bytes of each
  // copy, also for the tables whose dump size is shorter.
  for (uint32_t n = 0; n < layout.tableCount; ++n) {
    const uint32_t table = layout.tables[n];
    const regmap::sIspMemTable& t = regmap::kMemTables[table];
    if (tables_[table].buffer == nullptr || defaults->tables_[table].buffer == nullptr) {
      continue;
    }
    TableBufferPrivate(table, false);
    std::memcpy(tables_[table].data, defaults->tables_[table].data,
                t.totalWords * 4 + regmap::kTableCopyHeaderBytes * (t.copies - 1));
    tables_[table].version = NewVersion();
  }
  // The registers changed, so the parts take fresh versions as well.
  for (uint32_t p = 0; p < layout.partCount; ++p) {
    parts_[layout.parts[p]].version = NewVersion();
  }
}

void CIspHWRegConfigWexa::UpdatePartVer(uint32_t section) {
  VRM_ASSERT(section < partCount_);
  if (section == regmap::kSectionCount) {
    return;  // section 58 has no record, and so no window
  }
  sSectionRecord& record = sections_[section];
  if (record.dirtyHigh < record.dirtyLow) {
    return;
  }
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  for (uint32_t p = 0; p < layout.partCount; ++p) {
    const regmap::sIspPart& part = regmap::kParts[layout.parts[p]];
    for (uint32_t r = 0; r < part.rangeCount; ++r) {
      if (part.ranges[r].start <= record.dirtyHigh && part.ranges[r].last >= record.dirtyLow) {
        parts_[layout.parts[p]].version = NewVersion();
        break;
      }
    }
  }
  record.dirtyLow = 0xFFFFFFFF;
  record.dirtyHigh = 0;
}

void CIspHWRegConfigWexa::WritePipeSelToHW(uint32_t section, uint32_t bank) {
  VRM_ASSERT(bank < kRegisterBankCount && section < sectionCount_);
  CIspHWRegConfig* live = pHWBank[bank];
  VRM_ASSERT(live != nullptr);
  for (int32_t index :
       {regmap::kSectionPipes[section].first, regmap::kSectionPipes[section].second}) {
    if (index >= 0) {
      live->WriteRegValue(regmap::kPipeSelectRegisters[index], pipeSelect_[index]);
    }
  }
}

uint32_t& CIspHWRegConfigWexa::PipeSelect(uint32_t index) {
  VRM_ASSERT(index < regmap::kPipeSelectCount);
  return pipeSelect_[index];
}

void CIspHWRegConfigWexa::ReadResultFromHW(uint32_t section, uint32_t bank) {
  VRM_ASSERT(bank < kRegisterBankCount && section < sectionCount_);
  if (live_ != 0 || light_ || pHWBank[bank] == nullptr || !pHWBank[bank]->IsLive()) {
    return;
  }
  const uint64_t from = BankBase(pHWBank[bank]->Bank());
  const regmap::sIspSectionResults& results = regmap::kSectionResults[section];
  for (uint32_t g = 0; g < results.count; ++g) {
    const regmap::sIspResultGroup& group = regmap::kResultGroups[results.groups[g]];
    for (uint32_t e = 0; e < group.entryCount; ++e) {
      const regmap::sIspResultEntry& entry = group.entries[e];
      for (uint32_t offset = entry.start; offset <= entry.last; offset += 4) {
        WordSet(offset, base::port::Load<uint32_t>(from + offset));
      }
    }
  }
}

void CIspHWRegConfigWexa::PowerOffSection(uint32_t section) {
  VRM_ASSERT(section < sectionCount_);
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  // The section's version and its tables' in one take of the counter's lock.
  uint32_t version = NewVersions(1 + layout.tableCount);
  sections_[section].version = version++;
  for (uint32_t n = 0; n < layout.tableCount; ++n) {
    tables_[layout.tables[n]].version = version++;
  }
}

void CIspHWRegConfigWexa::PowerOnSection(uint32_t section) {
  vrm::CLogger::Print("Section %d is Powered On now\n", section);
}

void CIspHWRegConfigWexa::cmpnDmaCntxtReset(eCmpnDMAIdx index, eRegisterBank bank) {
  VRM_ASSERT(index < kCmpnDMAIdxCount);
  if (index >= kCmpnContextEntries) {
    return;
  }
  const uint64_t base = BankBase(bank);
  const regmap::sIspCompanionDma& entry = regmap::kCompanionDmas[index];
  const uint32_t alternate =
      (base::port::Load<uint32_t>(base + entry.control) & kContextAlternate) != 0
          ? kAlternateSetOffset
          : 0;
  auto clear = [&](const regmap::sIspCompanionDma& row) {
    base::port::Store<uint32_t>(base + row.context + alternate, 0);
    base::port::Store<uint32_t>(base + row.context + alternate + kSecondContextOffset, 0);
  };
  clear(entry);
  if (entry.partner >= 0) {
    clear(regmap::kCompanionDmas[entry.partner]);
  }
}

void CIspHWRegConfigWexa::cmpnDmaDsidReset(eCmpnDMAIdx index, eRegisterBank bank,
                                           uint32_t streamId) {
  VRM_ASSERT(index < kCmpnDMAIdxCount);
  const uint64_t at = BankBase(bank) + regmap::kCompanionDmas[index].registerSet;
  const uint32_t word = base::port::Load<uint32_t>(at);
  if (kStreamId.Get(word) == streamId) {
    base::port::Store<uint32_t>(at, kStreamId.Set(word, 0));
  }
}

void CIspHWRegConfigWexa::WriteRegisterFromPIOPackets(uint32_t* packets, uint32_t words, uint32_t,
                                                      uint32_t) {
  if (live_ == 0 || words == 0) {
    return;
  }
  Submit(false, CPIODMA::BusAddress(packets), words);
}

uint32_t CIspHWRegConfigWexa::GenTablePIOCfg(uint32_t table, uint32_t& packets, void* buffer,
                                             uint32_t) {
  VRM_ASSERT(table < tableCount_);
  packets = 0;
  const regmap::sIspMemTable& t = regmap::kMemTables[table];
  if (tables_[table].buffer == nullptr) {
    return 0;
  }
  auto* out = static_cast<uint32_t*>(buffer);
  uint32_t written = 0;
  PIODMA_PacketHeader_u header{};
  for (uint32_t copy = 1; copy <= t.copies; ++copy) {
    CPIODMA::GeneratebackPIO(1, t.port, false, false, header, CPIODMA::kBase0);
    out[written++] = header.word;
    out[written++] = PortControl(table, copy);
    ++packets;
    const uint32_t* data = TableCopy(table, copy);
    for (uint32_t done = 0; done < t.wordsPerCopy;) {
      const uint32_t n =
          t.wordsPerCopy - done < kPioMaxPacketWords ? t.wordsPerCopy - done : kPioMaxPacketWords;
      CPIODMA::GeneratebackPIO(n, t.port + 4, false, false, header, CPIODMA::kBase0);
      out[written++] = header.word;
      std::memcpy(out + written, data + done, n * 4);
      written += n;
      done += n;
      ++packets;
    }
  }
  return written * 4;
}

uint32_t CIspHWRegConfigWexa::GenSectionPIOCfg(uint32_t section, uint32_t& packets, void* buffer,
                                               uint32_t room) {
  VRM_ASSERT(section < sectionCount_);
  packets = 0;
  auto* out = static_cast<uint32_t*>(buffer);
  uint32_t written = 0;
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  PIODMA_PacketHeader_u header{};
  for (uint32_t p = 0; p < layout.partCount; ++p) {
    const regmap::sIspPart& part = regmap::kParts[layout.parts[p]];
    for (uint32_t r = 0; r < part.rangeCount; ++r) {
      const regmap::sIspRange& range = part.ranges[r];
      const uint32_t words = range.bytes / 4;
      for (uint32_t done = 0; done < words;) {
        const uint32_t n = words - done < kPioMaxPacketWords ? words - done : kPioMaxPacketWords;
        CPIODMA::GeneratebackPIO(n, range.start + done * 4, true, false, header, CPIODMA::kBase0);
        out[written++] = header.word;
        for (uint32_t k = 0; k < n; ++k) {
          out[written++] = Word(range.start + (done + k) * 4);
        }
        done += n;
        ++packets;
      }
    }
  }
  uint32_t bytes = written * 4;
  for (uint32_t n = 0; n < layout.tableCount; ++n) {
    uint32_t tablePackets = 0;
    const uint32_t added = GenTablePIOCfg(layout.tables[n], tablePackets,
                                          static_cast<uint8_t*>(buffer) + bytes, room - bytes);
    packets += tablePackets;
    bytes += base::AlignDown(added, 4u);
  }
  return bytes;
}

}  // namespace irisk
