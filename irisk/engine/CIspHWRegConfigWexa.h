// The register image of the generation-12 ISP: a live bank, a shadow, or a light object (see
// CIspHWRegConfig). A shadow's register space is a 0x98000-byte buffer of the register pool, and
// each memory table has a buffer of its own from its table pool, shared between shadows after a
// copy and split again on the first write (copy on write). Sections, parts and tables carry
// versions, unique ids that change with every change, so that copies skip what is equal.
//
// Init builds what all images share, once, when the engine is created: the pools in one block of
// shared memory, both PIO engines, the unique-id counter, both live banks and the default shadow.
// Copies into a live bank go through the first PIO engine and block until it is done; an image's
// PIO semaphores are its own, so two tasks may copy into two images at once.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/engine/CIspHWRegConfig.h"
#include "irisk/engine/CSignalSemaphore.h"
#include "irisk/engine/engine_ids.h"
#include "irisk/regmap/isp_map.h"

namespace vrm {
class CBuffer;
class CBufferPoolStatic;
}  // namespace vrm

namespace irisk {

class CIspUUId;
class CPIODMA;

class CIspHWRegConfigWexa : public CIspHWRegConfig {
 public:
  struct sRun {
    uint64_t address;  // in the image's register space
    uint32_t bytes;
  };
  struct sSectionRecord {
    uint32_t section;
    uint32_t version;
    uint32_t dirtyLow;  // the window is empty while dirtyHigh < dirtyLow
    uint32_t dirtyHigh;
    uint32_t runCount;
    sRun runs[regmap::kMaxRunsPerSection];
    uint32_t copyCount;  // the runs less the excluded ranges
    sRun copies[regmap::kMaxRunsPerSection];
  };
  struct sTableRecord {
    uint32_t table;
    uint32_t* data;  // copy 1's first word
    vrm::CBuffer* buffer;
    uint32_t wordIndex;
    uint32_t autoIncrement;
    uint32_t copySelect;  // 0 all copies, else the copy (1-based)
    uint32_t version;
  };
  struct sPartRecord {
    uint32_t part;
    uint32_t version;
  };

  /// The fields of a memory table's control register.
  static constexpr base::Field kPortIndex{.shift = 0, .width = 16};
  static constexpr base::Field kPortAutoIncrement{.shift = 16};
  static constexpr base::Field kPortCopySelect{.shift = 24, .width = 8};
  static constexpr uint32_t kTableBufferAlignment = 64;
  /// The control word that opens copy `copy` of a table from index 0 (one-copy tables: 0x10000).
  static constexpr uint32_t PortControl(uint32_t table, uint32_t copy) {
    return regmap::kMemTables[table].copies == 1 ? kPortAutoIncrement(1)
                                                 : kPortCopySelect(copy) | kPortAutoIncrement(1);
  }
  /// Every register image is one of these.
  static CIspHWRegConfigWexa& Of(CIspHWRegConfig* image) {
    return *static_cast<CIspHWRegConfigWexa*>(image);
  }
  /// The shadows' block of shared memory is tagged "CONF".
  static constexpr uint32_t kSharedMemoryTag = 0x434F4E46;

  static inline vrm::CBufferPoolStatic* ppTablePool[regmap::kTableCount] = {};
  static inline vrm::CBufferPoolStatic* pRegPool = nullptr;
  static inline uint8_t* ppMemroyTablePool[regmap::kTableCount] = {};
  static inline uint8_t* pMemroyRegPool = nullptr;
  /// The PIO scratch areas of the live banks and the shadows, in memory that the engine reads.
  static inline vrm::CBufferPoolStatic* pScratchPool = nullptr;
  static inline uint32_t pMemoryTableSize[regmap::kTableCount] = {};
  static inline uint32_t memoryRegSize = 0;
  static inline uint64_t shareMemorySize = 0;
  static inline void* pSharedMemory = nullptr;
  static inline bool staticInit = false;
  static inline CIspUUId* pUUId = nullptr;
  static inline CPIODMA* pPioDma = nullptr;
  static inline CPIODMA* pPioDma2 = nullptr;
  static inline vrm::CBundle* pDumpBundle = nullptr;
  /// {offset, mask, value} triples that the default shadow takes when the tunable manager has no
  /// table; the size is in bytes.
  static const uint32_t* const mTunableTableDefault;
  static const uint32_t mTunableTableDefaultSize;

  /// `tableBuffers` buffers for every table and `regBuffers` register spaces: one each per shadow.
  static void Init(uint32_t tableBuffers, uint32_t regBuffers);
  static void Destroy();

  CIspHWRegConfigWexa(const char* name, vrm::CObject* parent, uint32_t bank, uint32_t live);
  CIspHWRegConfigWexa(const char* name, vrm::CObject* parent, uint32_t bank, uint32_t live,
                      bool light);
  ~CIspHWRegConfigWexa() override;

  void Info() const override;

  void SyncTableValueToRegSpace(uint32_t table) override;
  void SyncWholeSectionTableValueToRegSpace(uint32_t section) override;
  uint64_t GetTableBaseAddress(uint32_t table) override;
  uint32_t GetSectionIdFromOffset(uint32_t offset) override;
  void CopySectionFrom(CIspHWRegConfig* source, uint32_t section, bool lastTableFlag,
                       bool allTables, bool force) override;
  void CopyTableFrom(CIspHWRegConfig* source, uint32_t table, bool force, bool ignored) override;
  void AccessTable(uint32_t table, uint32_t* buffer, uint32_t count, uint32_t ignored,
                   uint32_t copy, uint32_t write) override;
  void AccessTable(uint32_t table, uint16_t* buffer, uint32_t count, uint32_t ignored,
                   uint32_t copy, uint32_t write) override;
  void AccessTable(uint32_t table, uint8_t* buffer, uint32_t count, uint32_t ignored, uint32_t copy,
                   uint32_t write) override;
  void WriteRegValue(uint32_t offset, uint32_t value) override;
  void ReadRegValue(uint32_t offset, uint32_t& value) override;
  bool IsMemConfigReg(uint32_t offset) override;
  void UpdatePartVer(uint32_t section) override;
  void LoadRegisterSettings(const uint32_t* pairs, uint32_t bytes) override;
  void ResetSection(uint32_t section) override;
  void ResetTableCfg(uint32_t section) override;
  void WritePipeSelToHW(uint32_t section, uint32_t bank) override;
  void DumpSectionRegister(uint32_t section) override;
  void DumpTableRegister(uint32_t table) override;
  bool CmpTableFrom(CIspHWRegConfig* other, uint32_t table) override;
  bool CmpSegmentFrom(CIspHWRegConfig* other, uint32_t segment) override;
  bool CmpSectionFrom(CIspHWRegConfig* other, uint32_t section, bool includeDma) override;
  void DumpConfig(vrm::CBundle* bundle) override;
  void CheckTableInfo() override;
  void WriteRegisterFromPIOPackets(uint32_t* packets, uint32_t words, uint32_t, uint32_t) override;
  void PowerOffSection(uint32_t section) override;
  void PowerOnSection(uint32_t section) override;

  /// The classic packet lists that write a section (its part ranges, then its tables) or one
  /// table into a bank. Return the bytes written; `packets` counts the headers.
  virtual uint32_t GenTablePIOCfg(uint32_t table, uint32_t& packets, void* buffer, uint32_t room);
  virtual uint32_t GenSectionPIOCfg(uint32_t section, uint32_t& packets, void* buffer,
                                    uint32_t room);

  /// Copies the 16 critical-path registers 0x4000-0x403C, written last of a job's programming.
  void HWCriticalPathCopy(CIspHWRegConfig* source, uint32_t section, bool ignored);
  /// Reads the section's result groups from live bank `bank` into this shadow.
  void ReadResultFromHW(uint32_t section, uint32_t bank);
  /// Clears the context registers of a companion channel (entries 0-6) and of its partner.
  void cmpnDmaCntxtReset(eCmpnDMAIdx index, eRegisterBank bank);
  /// Clears the channel's stream id when it is `streamId`.
  void cmpnDmaDsidReset(eCmpnDMAIdx index, eRegisterBank bank, uint32_t streamId);

  /// The block drivers widen the write window of the written register's section on every write;
  /// UpdatePartVer reads and clears it.
  void WriteWindowWiden(uint32_t offset);
  /// `count` consecutive words from `offset`, each written and its window widened as
  /// WriteRegValue and WriteWindowWiden would; a run of plain words of one segment is stored
  /// whole, with one widening at each end.
  void WriteRegValues(uint32_t offset, const uint32_t* values, uint32_t count);

  /// Completion callbacks of the PIO engine: interrupt context; they only signal.
  static void PIOCompleteNotify(void* self);
  static void PIOCompleteNotify2(void* self);

  const sSectionRecord& SectionRecord(uint32_t section) const;
  const sTableRecord& TableRecord(uint32_t table) const;
  const sPartRecord& PartRecord(uint32_t part) const;
  bool IsLight() const { return light_; }
  /// Null for a live bank and a light object.
  uint8_t* RegisterSpace() const { return live_ != 0 ? nullptr : regSpace_; }
  /// Where a shadow of its own space keeps a plain word, or null where WriteRegValue and
  /// ReadRegValue have more to do than store or load it there: in a live bank, in a light object
  /// (whose accesses do nothing), for a table port or a pipe select. A plain word lies inside the
  /// space.
  uint8_t* PlainShadowWord(uint32_t offset) const {
    if (live_ != 0 || light_ || regSpace_ == nullptr || !regmap::IsPlainWord(offset)) {
      return nullptr;
    }
    return regSpace_ + offset;
  }

 protected:
  /// Runs a packet list on the first engine for this image and waits for it; an engine that keeps
  /// refusing is given up on (false) instead of waited for.
  bool RunPackets(uint64_t packets, uint32_t words, bool cleanCache);
  /// The value that WritePipeSelToHW writes into pipe-select register `index`.
  uint32_t& PipeSelect(uint32_t index);

 private:
  void CommonInitialization(uint32_t bank, bool light);
  void BuildRunLists(sSectionRecord& record);
  void LoadPipeSelects();
  /// Every section's runs less the excluded ranges, as offsets in the register space. The cut
  /// depends on the section alone, so Init makes it once, and each image only adds its own base.
  static void BuildCopyLists();
  /// The section's run list in a register space that starts at `space`; gives the count.
  static uint32_t RunsOf(uint32_t section, uint64_t space, sRun* runs);
  struct sCopyList {
    uint32_t count;
    sRun pieces[regmap::kMaxRunsPerSection];
  };
  static inline sCopyList copyLists_[regmap::kSectionCount] = {};

  uint32_t NewVersion() const;
  /// The first of `count` consecutive new versions.
  uint32_t NewVersions(uint32_t count) const;
  /// The table whose control register (or, with `data`, whose data register) is at `offset`.
  uint32_t TableOfPort(uint32_t offset, bool data) const;
  int PipeSelectIndex(uint32_t offset) const;
  uint32_t Word(uint32_t offset) const;
  void WordSet(uint32_t offset, uint32_t value);
  /// Makes the table's buffer this image's own before a write; `keep` copies the old contents.
  void TableBufferPrivate(uint32_t table, bool keep);
  uint32_t* TableCopy(uint32_t table, uint32_t copy) const;
  void TableDataWrite(uint32_t table, uint32_t value);
  uint32_t TableDataRead(uint32_t table);
  template <typename T>
  void AccessTableOf(uint32_t table, T* buffer, uint32_t count, uint32_t copy, uint32_t write);

  void CopyFromShadowToLive(CIspHWRegConfigWexa& source, uint32_t section);
  void CopyPartsFrom(CIspHWRegConfigWexa& source, uint32_t section, bool force);
  void ShareTableFrom(CIspHWRegConfigWexa& source, uint32_t table);
  void CopyPipeSelectsFrom(const CIspHWRegConfigWexa& source, uint32_t section);
  void ReadTableFromLive(CIspHWRegConfigWexa& source, uint32_t table);
  void WriteTableToLive(CIspHWRegConfigWexa& source, uint32_t table);
  /// One generic packet in the first scratch area, run on the first engine and waited for.
  bool RunGeneric(bool destinationAdvances, uint64_t memory, uint32_t registerOffset,
                  uint32_t bytes, bool readback);
  /// Hands a packet list to the first engine and waits for it; an engine that keeps refusing is
  /// given up on (false) instead of waited for.
  bool Submit(bool readback, uint64_t packets, uint32_t words);
  uint64_t BankAddress() const;
  /// Where the register space starts: the bank, or the shadow's buffer.
  uint64_t SpaceBase() const;

  uint8_t* regSpace_ = nullptr;
  uint32_t regSpaceSize_ = regmap::kRegisterSpaceBytes;  // PlainShadowWord relies on it
  sSectionRecord* sections_ = nullptr;
  sTableRecord* tables_ = nullptr;
  sPartRecord* parts_ = nullptr;
  uint32_t sectionCount_ = regmap::kSectionCount;
  uint32_t partCount_ = regmap::kPartCount;
  uint32_t tableCount_ = regmap::kTableCount;
  CSignalSemaphore pioSemaphore_;
  CSignalSemaphore readbackSemaphore_;
  bool light_ = false;
  vrm::CBuffer* shadowBuffer_ = nullptr;
  uint32_t pipeSelect_[regmap::kPipeSelectCount] = {};
  vrm::CBuffer* scratchBuffer_ = nullptr;
  uint32_t* scratch_[2] = {};
  /// The segment of the last widened register: a driver writes its block's registers one after
  /// the other, so the next write most often falls in the same segment.
  uint32_t widenSegment_ = 0;
};

}  // namespace irisk
