// The logical DMA channels of one engine client: made on first use, disabled and converted into
// the manager's register action a section at a time, and sized for the buffers they need. The
// face-detection block's channels, which are written directly and not through an action, hang off
// the same manager.
//
// No lock: see CISPLogicalDMA.h. Not for interrupt handlers.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/engine_ids.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CISPRegActionWexa;

/// A channel of the face-detection block, written with CPU stores; its kind is an FD channel type
/// 0 to 9, and it uses the base's buffer address, stride and pixel format.
class CISPLogicalFDDMAWexa : public CISPLogicalDMA {
 public:
  static constexpr uint32_t kTypeCount = 10;

  CISPLogicalFDDMAWexa(const char* name, vrm::CObject* parent, uint8_t type);

  void HostMetaDataDMAConfigInfoSet(unsigned long, sCIspMetaDataShared*) override {}
  /// Writes the channel's registers for register bank `bank`; a type without registers writes
  /// nothing.
  void WriteToHW(unsigned int bank);
  uint8_t Type() const { return type_; }

 private:
  uint8_t type_;
};

class CISPLogicalDMAManagerWexa : public vrm::CObject {
 public:
  static constexpr unsigned int kActionCapacity = 19776;
  static constexpr unsigned int kActionValue = 0x100000;
  /// The patch channel's settings live in shared memory of one table's packet size.
  static constexpr uint32_t kPatchTable = 140;
  static constexpr uint32_t kPatchMemoryTag = 0x50444D41;  // "PDMA"
  static constexpr uint32_t kFDDmaCount = 7;

  CISPLogicalDMAManagerWexa(const char* name, vrm::CObject* parent);
  ~CISPLogicalDMAManagerWexa() override;

  /// The channel, made on first use; its compression enable becomes `compEn` on every call. Null
  /// when the heap has no room to make it: the set-up that asked then fails.
  CISPLogicalDMAWexa* GetDma(_eISPHWWexaDMAId id, unsigned char compEn);
  /// Each returns false when a channel that it must disable could not be made, which leaves that
  /// channel's registers as the bank has them.
  bool DisableAllDMABySection(unsigned int section);
  bool DisableAllDMAByDestination(eDataDestination destination);
  bool DisableAllDMABySource(eDataSource source);
  /// Clears the enable flag of every channel that the manager has made, as its owner lets it go.
  void EnableFlagsClear();
  /// Deletes every channel object, which the next GetDma makes afresh from the defaults.
  void DeleteAllDma();
  /// Converts the section's channels into the action, in the section's order. A channel that was
  /// never made is left as the bank has it.
  void Convert2HWActionForSection(unsigned int section);
  /// The bytes (height x stride) that the section's enabled channels need.
  unsigned int GetWholeDMASizeBySection(unsigned int section);
  void DumpAction(vrm::CBundle* bundle, unsigned int directory);
  void DumpDMABySection(unsigned int section, vrm::CBundle* bundle, unsigned int directory);

  CISPRegActionWexa* Action() const { return action_; }
  /// The channel if it has been made, else null.
  CISPLogicalDMAWexa* Created(_eISPHWWexaDMAId id) const;
  /// Null where the face-detection block has not given the manager a channel.
  CISPLogicalFDDMAWexa* FDDmaGet(uint32_t index) const;
  /// The manager owns `dma` from here on.
  void FDDmaSet(uint32_t index, CISPLogicalFDDMAWexa* dma);
  void* PatchDmaSettingSharedMemory() const { return pPatchDmaSettingSharedMemory; }
  uint32_t PatchDmaSettingSharedMemorySize() const { return patchMemorySize_; }

  void Info() const override;

 private:
  CISPLogicalDMAWexa* Existing(uint32_t id) const { return dmas_[id]; }
  bool Disable(uint32_t id);

  CISPLogicalDMAWexa* dmas_[kDmaIdCount] = {};
  CISPRegActionWexa* action_ = nullptr;
  CISPLogicalFDDMAWexa* fdDmas_[kFDDmaCount] = {};
  void* pPatchDmaSettingSharedMemory = nullptr;
  uint32_t patchMemorySize_ = 0;
};

}  // namespace irisk
