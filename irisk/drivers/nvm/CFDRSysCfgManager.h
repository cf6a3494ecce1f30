// The factory-data files that the host delivers, kept for the firmware's life. Each file indexes
// several camera modules and carries a sectioned calibration image for each; the manager answers
// only where a module's image lies in a file, and a sensor hands that image to its calibration
// parser. The manager neither copies nor parses the files, which the host keeps alive and
// unchanged.
//
// Invariants: at most kMaxBlocks blocks, each at least one file header long, only added; a module
// found in a block has its image inside that block. No lock: blocks are added in the host
// command's context and read by the sensors afterwards, never at once.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class CFDRSysCfgManager : public vrm::CObject {
 public:
  static constexpr uint32_t kMaxBlocks = 10;

  /// What a block record holds.
  enum eBlockType : uint32_t {
    eBlockFactoryData = 0,
    /// One module's image, keyed by the record itself.
    eBlockSysCfg = 1,
    eBlockNone = 0x07FFFFFF,
  };

  /// The one manager, made by the host's data-file handler on the first factory-data file.
  static inline CFDRSysCfgManager* ms_fdrSysCfgManager = nullptr;

  explicit CFDRSysCfgManager(const char* name);

  /// Keeps the `size` bytes at `data`: 0 when kept (or when the boot arguments turn factory data
  /// off), -1 when refused.
  int AddFdrDataBlock(const void* data, uint32_t size);
  /// The image of the module that `sensorId` (unless 0xFFFF), or else `cameraProject` with
  /// `projectVersion`, names in block `block`, and the bytes of the block from there on (`size`
  /// may be null). 0 when found, -1 otherwise.
  int GetCalData(uint32_t block, uint16_t sensorId, uint16_t cameraProject, uint8_t projectVersion,
                 const uint8_t** data, uint32_t* size = nullptr) const;
  uint32_t BlockCount() const { return count_; }

  /// Every block's bytes (with `headOnly` only its header's) and decoded header.
  void DumpAllBlocks(bool headOnly) const;
  void BlockHeaderDump(uint32_t block) const;
  /// Bytes as a C initialiser, 16 to a line; with a label, inside "label[length] = {" and "};".
  void CStyleByteMapDump(const uint8_t* data, int length, const char* label) const;

  void Info() const override;
  /// (0, 0, 0, 0) help, (0, 0, 0, 1) every block, (0, 0, 1, n) block n. Answers 0.
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;

 private:
  struct sBlockRecord {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    eBlockType type = eBlockNone;
    // The key of a system-configuration record; zero for factory data.
    uint16_t sensorId = 0;
    uint16_t cameraProject = 0;
    uint8_t projectVersion = 0;
  };

  /// A module found in a block: its key and its image.
  struct sMatch {
    uint16_t sensorId;
    uint16_t cameraProject;
    uint8_t projectVersion;
    uint32_t offset;  // of the image in the block
  };

  void HelpPrint() const;
  void DumpBlock(uint32_t block, bool headOnly) const;
  /// 0 with `match` filled, -1 after reporting why not, 1 when nothing matched.
  int FactoryDataMatch(const sBlockRecord& record, uint16_t sensorId, uint16_t cameraProject,
                       uint8_t projectVersion, sMatch* match) const;

  sBlockRecord blocks_[kMaxBlocks];
  uint32_t count_ = 0;
};

}  // namespace irisk
