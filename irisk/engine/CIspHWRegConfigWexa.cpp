// Construction and destruction of register images, and the shared state that Init builds.

#include "irisk/engine/CIspHWRegConfigWexa.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/address.h"
#include "irisk/engine/CIspUUId.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/engine/board_queries.h"
#include "vrm/bsp/mmu.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CRoot.h"
#include "vrm/debug/CBundle.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// Two 64-byte areas, 64-byte aligned, for each live bank and shadow.
constexpr uint64_t kScratchBytes = 64;
constexpr uint32_t kLiveBanks = 2;

bool OverlapsAny(const CIspHWRegConfigWexa::sRun* runs, uint32_t count, uint64_t first,
                 uint64_t last) {
  // Bounds are addresses of registers, both inclusive, hence the 4 taken off. A run at 0x100 of
  // 0x10 bytes ends with register 0x10C: a range starting at 0x10C overlaps it, one starting at
  // 0x110 does not.
  for (uint32_t n = 0; n < count; ++n) {
    if (runs[n].address <= last && runs[n].address + runs[n].bytes - 4 >= first) {
      return true;
    }
  }
  return false;
}

uint64_t TableElementBytes(uint32_t table) { return regmap::TableBufferBytes(table); }

/// Each triple {offset, mask, value} replaces the masked bits of the shadow's register word.
void ApplyTunables(CIspHWRegConfigWexa& shadow, const uint32_t* triples, uint64_t words) {
  // The bound drops an incomplete triple at the end, and with 0 words the pointer is never read,
  // so a null table is allowed.
  for (uint64_t n = 0; n + 3 <= words; n += 3) {
    const uint32_t offset = triples[n];
    const uint32_t mask = triples[n + 1];
    VRM_ASSERT(offset < regmap::kRegisterSpaceBytes);
    uint32_t current;
    std::memcpy(&current, shadow.RegisterSpace() + offset, 4);
    // Bits outside the mask survive: a current word 0x1234 with mask 0xFF and value 0xABCD becomes
    // 0x12CD. The shadow must have its own register space, because RegisterSpace is null for a
    // live bank.
    shadow.WriteRegValue(offset, (current & ~mask) | (triples[n + 2] & mask));
  }
}

}  // namespace

// This generation ships no default tunables of its own: without a tunable manager, the default
// shadow is the live bank as it was at start-up.
const uint32_t* const CIspHWRegConfigWexa::mTunableTableDefault = nullptr;
const uint32_t CIspHWRegConfigWexa::mTunableTableDefaultSize = 0;

// The steps build on each other: image constructors need the copy lists, the unique-id counter and
// the pools, so both live banks and the default shadow come last.
void CIspHWRegConfigWexa::Init(uint32_t tableBuffers, uint32_t regBuffers) {
  BuildCopyLists();
  vrm::CObject* root = vrm::CRoot::instance;
  pPioDma = new CPIODMA("myPIODMA", root, pio::kFirstEngine);
  pPioDma2 = new CPIODMA("myPIODMA2", root, pio::kSecondEngine);
  pUUId = new CIspUUId("IspWexaUUId", root);

  const uint64_t alignment = kTableBufferAlignment;
  shareMemorySize = 0;
  // This pass only adds up sizes, so that one allocation can hold all pools. The pools below are
  // built with the same counts, sizes and alignment; a change to one pass must be made in the
  // other.
  for (uint32_t t = 0; t < regmap::kTableCount; ++t) {
    const uint64_t size = TableElementBytes(t);
    pMemoryTableSize[t] = static_cast<uint32_t>(
        vrm::CBufferPoolStatic::PoolSizeGet(tableBuffers, 1, &size, &alignment));
    shareMemorySize += pMemoryTableSize[t];
  }
  const uint64_t regSize = regmap::kRegisterSpaceBytes;
  memoryRegSize = static_cast<uint32_t>(
      vrm::CBufferPoolStatic::PoolSizeGet(regBuffers, 1, &regSize, &alignment));
  shareMemorySize += memoryRegSize;
  // The engine reads its packets from the memory that it can reach, which the heap need not be.
  const uint64_t scratchSize = 2 * kScratchBytes;
  // Every image that is not light takes one scratch buffer, the live banks included: 10 register
  // buffers make a pool of 12.
  const uint64_t scratchPoolSize =
      vrm::CBufferPoolStatic::PoolSizeGet(regBuffers + kLiveBanks, 1, &scratchSize, &alignment);
  shareMemorySize += scratchPoolSize;

  VRM_ASSERT(vrm::CSharedMemory::instance != nullptr);
  pSharedMemory = vrm::CSharedMemory::instance->Malloc(shareMemorySize, kSharedMemoryTag, nullptr,
                                                       nullptr, vrm::CSharedMemory::kCached,
                                                       "CIspHWRegConfigWexa", __LINE__);
  VRM_ASSERT(pSharedMemory != nullptr);
  // The pools work on the cached address, while pSharedMemory keeps the pointer that Malloc gave,
  // which Destroy hands back to Free.
  auto* at =
      base::ToPointer<uint8_t>(vrm::BSP_SHARED_CACHED_VIRTUAL_VP(base::ToAddress(pSharedMemory)));

  char name[vrm::CObject::kNameSize];
  for (uint32_t t = 0; t < regmap::kTableCount; ++t) {
    const uint64_t size = TableElementBytes(t);
    snprintf(name, sizeof(name), "%s_%03u", "IspWexaTablePool", t);
    ppMemroyTablePool[t] = at;
    ppTablePool[t] = new vrm::CBufferPoolStatic(name, root, at, pMemoryTableSize[t], tableBuffers,
                                                1, &size, &alignment);
    at += pMemoryTableSize[t];
  }
  pMemroyRegPool = at;
  pRegPool = new vrm::CBufferPoolStatic("IspWexaRegPool", root, at, memoryRegSize, regBuffers, 1,
                                        &regSize, &alignment);
  at += memoryRegSize;
  pScratchPool = new vrm::CBufferPoolStatic("IspWexaPioScratch", root, at, scratchPoolSize,
                                            regBuffers + kLiveBanks, 1, &scratchSize, &alignment);

  uint32_t dumpBytes = regmap::kRegisterSpaceBytes;
  for (const regmap::sIspMemTable& table : regmap::kMemTables) {
    // A table counts with the larger of its two sizes: dumpBytes 100 and 32 words in total reserve
    // 128 bytes.
    dumpBytes += table.dumpBytes > table.totalWords * 4 ? table.dumpBytes : table.totalWords * 4;
  }
  pDumpBundle = new vrm::CBundle(6, regmap::kTableCount + 1, dumpBytes, "Config", 6);
  staticInit = true;

  pHWBank[0] = new CIspHWRegConfigWexa("DefaultWexaHWBank0", root, 0, 1);
  pHWBank[1] = new CIspHWRegConfigWexa("DefaultWexaHWBank1", root, 1, 1);
  // The default shadow starts as a copy of live bank 0.
  pDefaultHWRegValue = pHWBank[0];
  pDefaultHWRegValue = new CIspHWRegConfigWexa("DefaultWexaHWRegValue", root, 0, 0);

  // The tunable manager's table, where there is one: a table of length 0 leaves the defaults as
  // they are.
  uint64_t words = 0;
  const uint32_t* table = DefaultModeTunables(&words);
  if (table == nullptr) {
    table = mTunableTableDefault;
    words = mTunableTableDefaultSize / 4;
  }
  ApplyTunables(Of(pDefaultHWRegValue), table, words);
}

void CIspHWRegConfigWexa::Destroy() {
  // Images go before the pools, since their destructors release buffers into them. Any other
  // shadow must be gone by now for the same reason.
  delete pDefaultHWRegValue;
  pDefaultHWRegValue = nullptr;
  delete pHWBank[0];
  delete pHWBank[1];
  pHWBank[0] = pHWBank[1] = nullptr;
  staticInit = false;
  delete pUUId;
  pUUId = nullptr;
  for (vrm::CBufferPoolStatic*& pool : ppTablePool) {
    delete pool;
    pool = nullptr;
  }
  delete pRegPool;
  pRegPool = nullptr;
  delete pScratchPool;
  pScratchPool = nullptr;
  if (pSharedMemory != nullptr) {
    // The first table pool starts the block, so this covers all of it. Dirty cache lines must
    // leave before the memory is freed, or they could be written back later over the data of its
    // next owner.
    vrm::WriteBackInvalidateDataCacheRange(ppMemroyTablePool[0], shareMemorySize);
    vrm::CSharedMemory::instance->Free(pSharedMemory, kSharedMemoryTag);
    pSharedMemory = nullptr;
  }
  for (uint8_t*& memory : ppMemroyTablePool) {
    memory = nullptr;
  }
  pMemroyRegPool = nullptr;
  delete pDumpBundle;
  pDumpBundle = nullptr;
  delete pPioDma;
  delete pPioDma2;
  pPioDma = pPioDma2 = nullptr;
}

CIspHWRegConfigWexa::CIspHWRegConfigWexa(const char* name, vrm::CObject* parent, uint32_t bank,
                                         uint32_t live)
    : CIspHWRegConfigWexa(name, parent, bank, live, false) {}

CIspHWRegConfigWexa::CIspHWRegConfigWexa(const char* name, vrm::CObject* parent, uint32_t bank,
                                         uint32_t live, bool light)
    : CIspHWRegConfig(name, parent, bank, live) {
  CommonInitialization(bank, light);
}

CIspHWRegConfigWexa::~CIspHWRegConfigWexa() {
  // Only a shadow with its own storage took table buffers and a register space. The scratch buffer
  // is tested separately below, because live banks have one as well.
  if (live_ == 0 && !light_) {
    for (uint32_t t = 0; t < tableCount_; ++t) {
      if (tables_[t].buffer != nullptr) {
        tables_[t].buffer->Release();
      }
    }
    if (shadowBuffer_ != nullptr) {
      shadowBuffer_->Release();
    }
  }
  delete[] sections_;
  delete[] tables_;
  delete[] parts_;
  if (scratchBuffer_ != nullptr) {
    scratchBuffer_->Release();
  }
}

uint64_t CIspHWRegConfigWexa::BankAddress() const {
  // Any bank number other than 0 and 1 selects the face-detection bank.
  return bank_ == 0 ? regmap::kBank0 : bank_ == 1 ? regmap::kBank1 : regmap::kFaceDetectionBank;
}

uint32_t CIspHWRegConfigWexa::NewVersion() const {
  VRM_ASSERT(pUUId != nullptr);
  return pUUId->Get();
}

uint32_t CIspHWRegConfigWexa::NewVersions(uint32_t count) const {
  VRM_ASSERT(pUUId != nullptr);
  return pUUId->Take(count);
}

void CIspHWRegConfigWexa::CommonInitialization(uint32_t bank, bool light) {
  light_ = light;
  if (!light) {
    // The wait has no time limit: once as many images exist as the pool has buffers, a further
    // constructor blocks here until one is destroyed.
    scratchBuffer_ = pScratchPool->Get(vrm::kForever);
    scratch_[0] = scratchBuffer_->Data<uint32_t>();
    // The second area starts 64 / 4 = 16 words after the first.
    scratch_[1] = scratch_[0] + kScratchBytes / 4;
  }

  if (live_ != 0) {
    regSpace_ = nullptr;  // reached through BankAddress
    (void)bank;
  } else if (!light) {
    shadowBuffer_ = pRegPool->Get(vrm::kForever);
    shadowBuffer_->PayloadSet(shadowBuffer_->Size());
    regSpace_ = shadowBuffer_->Data<uint8_t>();
  }

  sections_ = new sSectionRecord[sectionCount_]{};
  for (uint32_t s = 0; s < sectionCount_; ++s) {
    sSectionRecord& record = sections_[s];
    record.section = s;
    record.version = NewVersion();
    // Low above high marks an empty window, so a new section has no pending changes.
    record.dirtyLow = 0xFFFFFFFF;
    record.dirtyHigh = 0;
    // The run lists hold absolute addresses, so regSpace_ must be set before this call.
    BuildRunLists(record);
  }

  tables_ = new sTableRecord[tableCount_]{};
  for (uint32_t t = 0; t < tableCount_; ++t) {
    sTableRecord& record = tables_[t];
    record.table = t;
    record.version = NewVersion();
    if (live_ == 0 && !light) {
      record.buffer = ppTablePool[t]->Get(vrm::kForever);
      // The buffer begins with a header, and the data pointer skips it to reach the first word of
      // copy 1.
      record.data = reinterpret_cast<uint32_t*>(record.buffer->Data<uint8_t>() +
                                                regmap::kTableCopyHeaderBytes);
    }
  }

  parts_ = new sPartRecord[partCount_]{};
  for (uint32_t p = 0; p < partCount_; ++p) {
    parts_[p] = {p, NewVersion()};
  }

  // A light object keeps its records and versions but has no registers to fill or to read pipe
  // selects from.
  if (light) {
    return;
  }
  if (live_ == 0 && pDefaultHWRegValue != nullptr) {
    for (uint32_t s = 0; s < sectionCount_; ++s) {
      // During construction this virtual call runs the version of this class, even when the object
      // being built is of a derived class.
      CopySectionFrom(pDefaultHWRegValue, s, true, true, true);
    }
  }
  // The selects are read from the register space, so a shadow must have received its contents
  // first.
  LoadPipeSelects();
}

void CIspHWRegConfigWexa::BuildRunLists(sSectionRecord& record) {
  // A light object gets base 0, so its lists hold plain register offsets.
  const uint64_t space = live_ != 0 ? BankAddress() : light_ ? 0 : base::ToAddress(regSpace_);
  record.runCount = RunsOf(record.section, space, record.runs);
  const sCopyList& list = copyLists_[record.section];
  record.copyCount = list.count;
  for (uint32_t n = 0; n < list.count; ++n) {
    record.copies[n] = {space + list.pieces[n].address, list.pieces[n].bytes};
  }
}

// Segments 4, 5 and 9 give two runs, one for 4 and 5 and one for 9. The layout must list segments
// in ascending order for neighbours to merge.
uint32_t CIspHWRegConfigWexa::RunsOf(uint32_t section, uint64_t space, sRun* runs) {
  const regmap::sIspSectionLayout& layout = regmap::kSectionLayouts[section];
  // Consecutive segment numbers make one run; a gap in the numbering starts another.
  uint32_t count = 0;
  for (uint32_t n = 0; n < layout.segmentCount; ++n) {
    const regmap::sIspSegment& segment = regmap::kSegments[layout.segments[n]];
    if (n > 0 && layout.segments[n] == layout.segments[n - 1] + 1) {
      sRun& run = runs[count - 1];
      // The run is stretched to the end of this segment, not increased by its size, so any gap
      // between the two is included. A run from 0x100 whose new last register is 0x13C becomes
      // 0x40 bytes long.
      run.bytes = static_cast<uint32_t>(space + segment.last + 4 - run.address);
      continue;
    }
    VRM_ASSERT(count < regmap::kMaxRunsPerSection);
    runs[count++] = {space + segment.start, segment.bytes};
  }
  return count;
}

// Each excluded range is cut out of what the ranges before it left. Excluding 0x110 to 0x11C from
// a run of 0x40 bytes at 0x100 leaves 0x10 bytes at 0x100 and 0x20 bytes at 0x120.
void CIspHWRegConfigWexa::BuildCopyLists() {
  for (uint32_t s = 0; s < regmap::kSectionCount; ++s) {
    // Cut from the runs of an image whose register space starts at 0.
    sCopyList& list = copyLists_[s];
    sRun* pieces = list.pieces;
    uint32_t count = RunsOf(s, 0, pieces);
    for (const regmap::sIspRange& excluded : regmap::kExcludedRanges) {
      const uint64_t first = excluded.start;
      const uint64_t last = excluded.last;
      if (!OverlapsAny(pieces, count, first, last)) {
        continue;
      }
      // The result needs an array of its own: one run can become two, and writing in place would
      // overwrite runs not yet visited.
      sRun cut[regmap::kMaxRunsPerSection];
      uint32_t kept = 0;
      for (uint32_t n = 0; n < count; ++n) {
        const sRun& run = pieces[n];
        const uint64_t runLast = run.address + run.bytes - 4;
        if (runLast < first || run.address > last) {
          VRM_ASSERT(kept < regmap::kMaxRunsPerSection);
          cut[kept++] = run;
          continue;
        }
        // Both this test and the next can hold, which splits the run. When neither does, the range
        // covers the whole run and it is dropped.
        if (run.address < first) {
          VRM_ASSERT(kept < regmap::kMaxRunsPerSection);
          cut[kept++] = {run.address, static_cast<uint32_t>(first - run.address)};
        }
        if (runLast > last) {
          VRM_ASSERT(kept < regmap::kMaxRunsPerSection);
          cut[kept++] = {last + 4, static_cast<uint32_t>(runLast - last)};
        }
      }
      // The whole array is copied, but only the first `kept` entries have meaning, and count
      // limits readers to them.
      std::memcpy(pieces, cut, sizeof(cut));
      count = kept;
    }
    list.count = count;
  }
}

void CIspHWRegConfigWexa::LoadPipeSelects() {
  for (uint32_t s = 0; s < sectionCount_; ++s) {
    for (int32_t index : {regmap::kSectionPipes[s].first, regmap::kSectionPipes[s].second}) {
      // A negative index means that the section has no pipe select in that place.
      if (index >= 0) {
        pipeSelect_[index] = Word(regmap::kPipeSelectRegisters[index]);
      }
    }
  }
}

const CIspHWRegConfigWexa::sSectionRecord& CIspHWRegConfigWexa::SectionRecord(
    uint32_t section) const {
  VRM_ASSERT(section < sectionCount_);
  return sections_[section];
}

const CIspHWRegConfigWexa::sTableRecord& CIspHWRegConfigWexa::TableRecord(uint32_t table) const {
  VRM_ASSERT(table < tableCount_);
  return tables_[table];
}

const CIspHWRegConfigWexa::sPartRecord& CIspHWRegConfigWexa::PartRecord(uint32_t part) const {
  VRM_ASSERT(part < partCount_);
  return parts_[part];
}

void CIspHWRegConfigWexa::Info() const { CIspHWRegConfig::Info(); }

void CIspHWRegConfigWexa::PIOCompleteNotify(void* self) {
  // The engine passes back only an untyped pointer, which must be the image that waits. Writes and
  // readbacks signal separate semaphores, so the end of one cannot wake a task that waits for the
  // other.
  static_cast<CIspHWRegConfigWexa*>(self)->pioSemaphore_.Signal();
}

void CIspHWRegConfigWexa::PIOCompleteNotify2(void* self) {
  static_cast<CIspHWRegConfigWexa*>(self)->readbackSemaphore_.Signal();
}

}  // namespace irisk
