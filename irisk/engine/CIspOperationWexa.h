// An engine operation: a small, self-contained job for one processing block outside the camera
// pipeline. It is a light register image (no register space, no table memory) that keeps its whole
// register programming as a few generic PIO packets in memory that its owner supplies: the packet
// headers first, then the register image that they copy, and in the last 256 bytes the area that
// results are read back into.
//
// The engine server writes an operation's registers with WriteRegisterFromPIO, in the bank that it
// granted, on the server's task; the execution loop writes its pipe selections, starts its source,
// and reads its results back with ReadAllResultFromHW. The packets must not change between the
// submission and the completion. The register-image operations of a shadow do nothing here.

#pragma once

#include <cstdint>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/pio_packets.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {

class CISPLogicalDMAManagerWexa;

class CIspOperationWexa : public CIspHWRegConfigWexa {
 public:
  static constexpr uint32_t kNoSource = 0xFF;
  /// The kinds that name themselves; the CV pipe leaves the kind 0.
  static constexpr uint32_t kKindVisionPipes = 6;
  static constexpr uint32_t kKindResolutionKey = 9;
  static constexpr uint32_t kKindNcc = 11;
  static constexpr uint32_t kResultBytes = 256;
  static constexpr uint32_t kGenericHeaderBytes = sizeof(PIODMA_Generic_PacketHeader_u);

  /// One buffer handed to the DMA set-up.
  struct _sBufferInfo {
    uint32_t stride;  // bytes per line
    uint64_t address;
    uint32_t format;  // the caller's pixel-format code
    uint32_t width;   // pixels
    uint32_t height;  // lines
    uint8_t valid;    // 1 when the slot describes a buffer
    void Info() const {}
  };

  /// `pioMemory` of `pioBytes` bytes is the owner's and outlives the operation.
  CIspOperationWexa(const char* name, vrm::CObject* parent, uint8_t* pioMemory, uint32_t pioBytes);
  ~CIspOperationWexa() override;

  // A shadow's register-image operations have nothing to act on here.
  uint64_t GetTableBaseAddress(uint32_t) override { return 0; }
  void CopySectionFrom(CIspHWRegConfig*, uint32_t, bool, bool, bool) override {}
  void CopyTableFrom(CIspHWRegConfig*, uint32_t, bool, bool) override {}
  void AccessTable(uint32_t, uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void AccessTable(uint32_t, uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void AccessTable(uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void WriteRegValue(uint32_t, uint32_t) override {}
  void ReadRegValue(uint32_t, uint32_t&) override {}
  void UpdatePartVer(uint32_t) override {}
  void LoadRegisterSettings(const uint32_t*, uint32_t) override {}
  void ResetSection(uint32_t) override {}
  void ResetTableCfg(uint32_t) override {}
  void DumpSectionRegister(uint32_t) override {}
  void DumpTableRegister(uint32_t) override {}
  bool CmpTableFrom(CIspHWRegConfig*, uint32_t) override { return false; }
  bool CmpSegmentFrom(CIspHWRegConfig*, uint32_t) override { return false; }
  bool CmpSectionFrom(CIspHWRegConfig*, uint32_t, bool) override { return false; }
  void DumpConfig(vrm::CBundle*) override {}
  void ReadAllResultFromHW(uint32_t, void*) override {}

  /// Unused by the engine; each kind answers.
  virtual void PrepareHook() = 0;
  virtual void PrepareDMANew(CISPLogicalDMAManagerWexa* manager, _sBufferInfo** buffers,
                             uint32_t count, bool flag) = 0;
  virtual uint32_t PrepareDMANewSupport() = 0;

  /// Writes the registers into bank 0 or 1 and waits for the PIO engine. On the server's task.
  void WriteRegisterFromPIO(uint32_t bank);
  void WriteRegisterFromGenericPIO(uint32_t bank);
  void WriteRegisterFromClassicPIO(uint32_t bank);

  uint32_t DataSource() const { return dataSource_; }
  uint32_t SectionCount() const { return sectionCount_; }
  const uint32_t* Sections() const { return sections_; }
  uint32_t Kind() const { return kind_; }
  uint32_t PacketCount() const { return packetCount_; }
  uint32_t LastBank() const { return lastBank_; }
  uint32_t RunCount(uint32_t bank) const;
  PIODMA_Generic_PacketHeader_u* Header(uint32_t n) const;
  uint8_t* PioMemory() const { return pioMemory_; }
  uint8_t* ResultArea() const { return resultArea_; }

 protected:
  /// Writes the image's and the result area's sizes where asked, and returns their sum.
  static uint32_t PioMemorySize(uint32_t image, uint32_t* imageBytes, uint32_t* resultBytes);

  /// How a DMA that reads its buffer as one line gives its length.
  enum class eLine { kAsIs, kLengthIsProduct, kLengthIsQuarterStride };

  /// The register image starts after room for `headers` packet headers.
  void ImageSet(uint32_t headers);
  uint32_t* Image() const { return image_; }
  uint32_t& ImageWord(uint32_t byteOffset) const;
  /// Header n copies `bytes` of the image from `imageOffset` to register `offset`; a run to a
  /// table's data port keeps the destination in place.
  void PacketSet(uint32_t n, uint32_t imageOffset, uint32_t offset, uint32_t bytes, bool toPort);
  void SourceSet(uint32_t source, uint32_t section);
  /// Pipe-select register `entry` takes `value` as the job starts.
  void PipeSelectSet(uint32_t entry, uint32_t value) { PipeSelect(entry) = value; }

  /// Disables every DMA of the data source and of each section, before a kind programs its own;
  /// false when the heap could not hold one of them.
  bool DmasDisable(CISPLogicalDMAManagerWexa& manager) const;
  /// Programs DMA `id` for `buffer`, or disables it for none; false when the heap could not hold
  /// the DMA.
  [[nodiscard]] static bool DmaProgram(CISPLogicalDMAManagerWexa& manager, uint32_t id,
                                       const _sBufferInfo* buffer, uint32_t format, uint32_t pack,
                                       uint64_t address, int32_t x);
  /// The same for a buffer in the callers' format numbering (0 to 7), from the 64-byte boundary
  /// below its start. False, with the DMA left disabled, for a format that the DMA cannot take,
  /// a start that is not a whole pixel past that boundary, or a single line wider than the DMA;
  /// false too when the heap could not hold the DMA.
  bool DmaProgramIndexed(CISPLogicalDMAManagerWexa& manager, uint32_t id,
                         const _sBufferInfo* buffer, eLine line) const;

  uint32_t dataSource_ = kNoSource;
  uint32_t sectionCount_ = 0;
  uint32_t sections_[regmap::kSectionCount] = {};
  uint8_t* pioMemory_;
  uint32_t pioBytes_;
  uint32_t* image_ = nullptr;
  uint32_t classicLength_ = 0;  // words of classic packets; no kind here uses them
  uint8_t* resultArea_;
  uint32_t kind_ = 0;
  uint8_t genericPio_ = 0;
  uint32_t packetCount_ = 0;
  uint32_t lastBank_ = 0;
  uint32_t runCount_[kRegisterBankCount] = {};
};

}  // namespace irisk
