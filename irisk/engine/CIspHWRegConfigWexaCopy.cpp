// Copies between register images: a shadow into a live bank (by PIO DMA, the step that programs
// the hardware for a frame), a live bank into a shadow (readback, and the save across suspend), and
// one shadow into another (by sharing table buffers). Versions let each copy skip what is equal.

#include <cstring>

#include "base/address.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/engine/board_queries.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// How long a copy waits, a tick at a time, for an engine that accepts no command; then it gives
/// up on that packet rather than wait for a completion that cannot come.
constexpr int kPioRetryTicks = 100;

// Both bounds are inclusive register offsets, so the window holds 0x3C / 4 + 1 = 16 registers.
constexpr uint32_t kCriticalPathFirst = 0x4000;
constexpr uint32_t kCriticalPathLast = 0x403C;
constexpr uint32_t kBesRecordsSection = 43;

const regmap::sIspSectionLayout& Layout(uint32_t section) {
  VRM_ASSERT(section < regmap::kSectionCount);
  return regmap::kSectionLayouts[section];
}

}  // namespace

// Base from which the addresses in a section's runs are turned into register offsets; 0 for a
// shadow without a register space.
uint64_t CIspHWRegConfigWexa::SpaceBase() const {
  return live_ != 0 ? BankAddress() : regSpace_ == nullptr ? 0 : base::ToAddress(regSpace_);
}

/// Hands a command to the engine through `submit` until it is accepted, a tick apart; false when
/// the engine keeps refusing.
template <typename Submission>
bool Accepted(const CIspHWRegConfigWexa& image, Submission submit) {
  // A return of 0 from submit means accepted. Ticks 0 to 100 make up to 101 attempts with 100
  // sleeps between them, so submit must be fit to be called repeatedly.
  for (int tick = 0;; ++tick) {
    if (submit() == 0) {
      return true;
    }
    if (tick == kPioRetryTicks) {
      VRM_ERROR_AT(image.DbgLevel(), "%s: the PIO engine accepted no command for %d ticks\n",
                   image.Name(), tick);
      return false;
    }
    vrm::os::TaskDelay(1);
  }
}

// Blocks until the transfer has completed. Readbacks have their own callback and semaphore, apart
// from those of writes.
bool CIspHWRegConfigWexa::Submit(bool readback, uint64_t packets, uint32_t words) {
  VRM_ASSERT(pPioDma != nullptr);
  if (!readback) {
    return RunPackets(packets, words, true);
  }
  if (!Accepted(*this, [&] {
        return pPioDma->ReadbackPIO(packets, words, CPIODMA::BusAddress(scratch_[1]), 4, this,
                                    &PIOCompleteNotify2, true, true);
      })) {
    return false;
  }
  // Reached just for an accepted command. The wait also lets RunGeneric reuse its one packet
  // header for the next transfer.
  readbackSemaphore_.Wait();
  return true;
}

bool CIspHWRegConfigWexa::RunPackets(uint64_t packets, uint32_t words, bool cleanCache) {
  VRM_ASSERT(pPioDma != nullptr);
  if (!Accepted(*this, [&] {
        return pPioDma->UpdatePIO(packets, words, this, &PIOCompleteNotify, cleanCache);
      })) {
    return false;
  }
  pioSemaphore_.Wait();
  return true;
}

// Moves one block between memory and registers. destinationAdvances is true for a run of registers
// and false for a table's data port, where each word goes through the same register and the port's
// index advances. registerOffset counts from kBank0, not from this image's bank.
bool CIspHWRegConfigWexa::RunGeneric(bool destinationAdvances, uint64_t memory,
                                     uint32_t registerOffset, uint32_t bytes, bool readback) {
  auto* header = reinterpret_cast<PIODMA_Generic_PacketHeader_u*>(scratch_[0]);
  CPIODMA::GeneratebackGenericPIO(header, true, destinationAdvances, false, true, memory,
                                  registerOffset, bytes, CPIODMA::kBase0);
  return Submit(readback, CPIODMA::BusAddress(header), 4);
}

// Chooses the path by which side is live. Two live banks, or a light image on either side, copy
// nothing. `allTables` and `force` matter to a shadow destination; the path to a bank does not
// take them.
void CIspHWRegConfigWexa::CopySectionFrom(CIspHWRegConfig* source, uint32_t section, bool,
                                          bool allTables, bool force) {
  VRM_ASSERT(section < sectionCount_);
  if (section == kBesRecordsSection && !BesRecordsSupported()) {
    return;
  }
  CIspHWRegConfigWexa& from = Of(source);
  if (light_ || from.light_ || (live_ != 0 && from.live_ != 0)) {
    return;
  }
  if (live_ != 0) {
    CopyFromShadowToLive(from, section);
    return;
  }
  CopyPartsFrom(from, section, force);
  const regmap::sIspSectionLayout& layout = Layout(section);
  if (from.live_ != 0) {
    for (uint32_t n = 0; n < layout.tableCount; ++n) {
      CopyTableFrom(source, layout.tables[n], force, false);
    }
  } else {
    // Empties the dirty window: low above high is the state from which WriteWindowWiden starts
    // afresh.
    sections_[section].dirtyLow = 0xFFFFFFFF;
    sections_[section].dirtyHigh = 0;
    for (uint32_t n = 0; n < layout.tableCount; ++n) {
      const uint32_t table = layout.tables[n];
      if (allTables || regmap::kMemTables[table].writeExcluded == 0) {
        ShareTableFrom(from, table);
      }
    }
  }
  // Pipe selects are also held in pipeSelect_, outside the register space, so copying the
  // registers does not bring them along.
  CopyPipeSelectsFrom(from, section);
}

// The order matters: port words are synchronised first because the register runs may carry them,
// and tables follow the registers because those runs can write to the ports.
void CIspHWRegConfigWexa::CopyFromShadowToLive(CIspHWRegConfigWexa& source, uint32_t section) {
  source.SyncWholeSectionTableValueToRegSpace(section);
  const sSectionRecord& record = source.sections_[section];
  const uint64_t sourceBase = source.SpaceBase();
  for (uint32_t n = 0; n < record.copyCount; ++n) {
    const sRun& piece = record.copies[n];
    // Less than one whole register; aligned down below, it would make an empty transfer.
    if (piece.bytes < 4) {
      continue;
    }
    const void* memory = base::ToPointer(piece.address);
    // The engine reads memory, not the processor's cache, so pending writes must reach memory
    // first.
    vrm::WriteBackInvalidateDataCacheRange(memory, piece.bytes);
    // The same offset applies in the bank: a piece 0x4000 bytes into the source goes to
    // BankAddress() + 0x4000.
    const uint64_t offset = piece.address - sourceBase;
    RunGeneric(true, CPIODMA::BusAddress(memory),
               static_cast<uint32_t>(BankAddress() + offset - regmap::kBank0),
               base::AlignDown(piece.bytes, 4u), false);
  }
  const regmap::sIspSectionLayout& layout = Layout(section);
  for (uint32_t n = 0; n < layout.tableCount; ++n) {
    if (regmap::kMemTables[layout.tables[n]].writeExcluded == 0) {
      CopyTableFrom(&source, layout.tables[n], false, false);
    }
  }
}

// Copies the parts whose versions differ, or all with `force`, then takes over the source's
// version so that an unchanged part is skipped next time. Between two shadows both register spaces
// must exist.
void CIspHWRegConfigWexa::CopyPartsFrom(CIspHWRegConfigWexa& source, uint32_t section, bool force) {
  const regmap::sIspSectionLayout& layout = Layout(section);
  for (uint32_t p = 0; p < layout.partCount; ++p) {
    const uint32_t part = layout.parts[p];
    if (!force && source.parts_[part].version == parts_[part].version) {
      continue;
    }
    const regmap::sIspPart& ranges = regmap::kParts[part];
    for (uint32_t r = 0; r < ranges.rangeCount; ++r) {
      const regmap::sIspRange& range = ranges.ranges[r];
      if (source.live_ != 0) {
        for (uint32_t offset = range.start; offset <= range.last; offset += 4) {
          WordSet(offset, source.Word(offset));
        }
      } else {
        std::memcpy(regSpace_ + range.start, source.regSpace_ + range.start, range.bytes);
      }
    }
    parts_[part].version = source.parts_[part].version;
  }
}

// Shares the buffer instead of copying words. The raised reference count makes the next write by
// either image take a private buffer first.
void CIspHWRegConfigWexa::ShareTableFrom(CIspHWRegConfigWexa& source, uint32_t table) {
  sTableRecord& record = tables_[table];
  const sTableRecord& theirs = source.tables_[table];
  if (record.buffer == theirs.buffer || theirs.buffer == nullptr) {
    return;
  }
  theirs.buffer->Retain();
  if (record.buffer != nullptr) {
    record.buffer->Release();
  }
  // Takes the whole record: version, data pointer, and the port's index and copy select. The
  // port's register words lie outside it and are copied below.
  record = theirs;
  const uint32_t port = regmap::kMemTables[table].port;
  WordSet(port, source.Word(port));
  WordSet(port + 4, source.Word(port + 4));
}

void CIspHWRegConfigWexa::CopyPipeSelectsFrom(const CIspHWRegConfigWexa& source, uint32_t section) {
  for (int32_t index :
       {regmap::kSectionPipes[section].first, regmap::kSectionPipes[section].second}) {
    // A negative index marks a pipe that the section does not have.
    if (index >= 0) {
      pipeSelect_[index] = source.pipeSelect_[index];
    }
  }
}

// A shadow always reads a table back from a bank; in the other directions equal versions skip the
// copy unless `force` is set.
void CIspHWRegConfigWexa::CopyTableFrom(CIspHWRegConfig* source, uint32_t table, bool force, bool) {
  VRM_ASSERT(table < tableCount_);
  CIspHWRegConfigWexa& from = Of(source);
  if (light_ || from.light_ || (live_ != 0 && from.live_ != 0)) {
    return;
  }
  if (live_ == 0 && from.live_ != 0) {
    ReadTableFromLive(from, table);
  } else if (force || from.tables_[table].version != tables_[table].version) {
    if (live_ == 0) {
      ShareTableFrom(from, table);
      // ShareTableFrom returns early when both images already hold the same buffer, so the version
      // is set here as well.
      tables_[table].version = from.tables_[table].version;
    } else {
      WriteTableToLive(from, table);
    }
  }
  SyncTableValueToRegSpace(table);
}

void CIspHWRegConfigWexa::ReadTableFromLive(CIspHWRegConfigWexa& source, uint32_t table) {
  // The old words need not be kept, as the loop fills every copy. Images that still share the old
  // buffer are unaffected.
  TableBufferPrivate(table, false);
  tables_[table].version = NewVersion();
  const regmap::sIspMemTable& t = regmap::kMemTables[table];
  const uint64_t port = source.BankAddress() + t.port;
  for (uint32_t copy = 1; copy <= t.copies; ++copy) {
    base::port::Store<uint32_t>(port, PortControl(table, copy));
    uint32_t* data = TableCopy(table, copy);
    // A dirty cache line written back during the transfer would overwrite what the engine stored.
    // The invalidation after it drops lines that the processor fetched meanwhile.
    vrm::WriteBackInvalidateDataCacheRange(data, t.wordsPerCopy * 4);
    RunGeneric(false, CPIODMA::BusAddress(data), static_cast<uint32_t>(port + 4 - regmap::kBank0),
               t.wordsPerCopy * 4, true);
    vrm::InvalidateDataCacheRange(data, t.wordsPerCopy * 4);
  }
}

void CIspHWRegConfigWexa::WriteTableToLive(CIspHWRegConfigWexa& source, uint32_t table) {
  if (source.tables_[table].buffer == nullptr) {
    return;
  }
  const regmap::sIspMemTable& t = regmap::kMemTables[table];
  const uint64_t port = BankAddress() + t.port;
  bool sent = true;
  for (uint32_t copy = 1; copy <= t.copies; ++copy) {
    base::port::Store<uint32_t>(port, PortControl(table, copy));
    const uint32_t* data = source.TableCopy(table, copy);
    vrm::WriteBackInvalidateDataCacheRange(data, t.wordsPerCopy * 4);
    // RunGeneric stands left of &&, so later copies are still sent after a refusal. If the second
    // of three is refused, the third goes out and `sent` ends false.
    sent =
        RunGeneric(false, CPIODMA::BusAddress(data),
                   static_cast<uint32_t>(port + 4 - regmap::kBank0), t.wordsPerCopy * 4, false) &&
        sent;
  }
  // A copy that the engine refused leaves the bank's table as it was, so the bank keeps its own
  // version and the next copy sends the table again.
  if (sent) {
    tables_[table].version = source.tables_[table].version;
  }
}

// Writes the window register by register, without the PIO engine, if a run of the source's section
// covers it completely.
void CIspHWRegConfigWexa::HWCriticalPathCopy(CIspHWRegConfig* source, uint32_t section, bool) {
  VRM_ASSERT(section < sectionCount_);
  CIspHWRegConfigWexa& from = Of(source);
  const sSectionRecord& record = from.sections_[section];
  const uint64_t base = from.SpaceBase();
  for (uint32_t n = 0; n < record.runCount; ++n) {
    const uint64_t first = record.runs[n].address - base;
    // Offset of the run's last register, hence the 4. A run of 0x200 bytes at 0x3F00 ends at
    // 0x40FC and covers the window; one that starts at 0x4010 does not and is skipped.
    const uint64_t last = first + record.runs[n].bytes - 4;
    if (first > kCriticalPathFirst || last < kCriticalPathLast) {
      continue;
    }
    for (uint32_t offset = kCriticalPathFirst; offset <= kCriticalPathLast; offset += 4) {
      WordSet(offset, from.Word(offset));
    }
  }
}

}  // namespace irisk
