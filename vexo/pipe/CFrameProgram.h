// The base of the objects that write one run of one frame into the registers. It holds the DMA
// channels that the LRME and the pipe have in common.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "vexo/bases/CVEXOFilterBase.h"
#include "vexo/codec/sCommonParams.h"
#include "vexo/registers/dma.h"
#include "vexo/utils/hardware.h"
#include "vrm/log/report.h"

namespace vexo {

/// Bus attributes from the host's configuration command.
struct sConfigAttributes {
  uint32_t configAttributeA;  // of the low-resolution pictures
  uint32_t configAttributeB;  // of full-size luma
};

struct sProgramInputs {
  sCommonParams& EncCommParams;
  const VEXO_PICMGMT_PARAMS* pPicParams;
  const CVEXOFilterBase& trace;
  sConfigAttributes attributes;
};

/// How logs and assertions name the planes of one reference list.
struct sPlaneNames {
  const char* Y_MSB;
  const char* Y_LSB;
  const char* UV_MSB;
  const char* UV_LSB;
  const char* Low_Res_Y;
};

/// An entry of a reference list, and the slot of the motion search that it goes to.
struct sSlotReference {
  eList list;
  uint32_t entry;
  uint32_t slot;

  /// The same reference in the second of two twin slots.
  sSlotReference Twin() const { return {list, entry, 1}; }

  /// What the blocks' reference registers take.
  uint32_t Word() const {
    return reg::reference_word::kInUse | reg::reference_word::kIndex(entry) |
           reg::reference_word::kList(list);
  }
};

/// Calls `visit` for each reference of two lists of so many entries, with slots in list order.
void ForEachReference(int32_t list0, int32_t list1, auto visit) {
  uint32_t slot = 0;
  for (const eList list : {kList0, kList1}) {
    for (int32_t entry = 0; entry < (list == kList0 ? list0 : list1); ++entry) {
      VRM_ASSERT(slot < reg::kReferenceSlots);
      visit(sSlotReference{list, static_cast<uint32_t>(entry), slot++});
    }
  }
}

/// The same for the active references of a slice of either codec.
void ForEachReference(const auto& slice, auto visit) {
  ForEachReference(slice.num_ref_idx_l0_active_minus1 + 1, slice.num_ref_idx_l1_active_minus1 + 1,
                   visit);
}

/// The size of each of the LRME's result buffers.
uint32_t LowResResultBytes(const sCommonParams& params);

class CFrameProgram : protected sProgramInputs {
 public:
  explicit CFrameProgram(const sProgramInputs& inputs) : sProgramInputs(inputs) {}

  /// Enters a reference in the stream's slot table, and marks the slot's channels as running.
  void ClaimSlot(const sSlotReference& reference) const;

  /// Whether one reference is searched through the first two slots.
  bool UsesTwinSlots() const {
    return EncCommParams.search_range == kSearchTwinSlotsA ||
           EncCommParams.search_range == kSearchTwinSlotsB;
  }

  /// The pair of trace lines with a reference's addresses.
  void PrintReference(const sSlotReference& reference) const;

  /// The low-resolution picture of a reference; the control word is the caller's.
  void LowResReference(const sSlotReference& reference) const;
  void LowResReferenceControl(uint32_t slot) const;
  void LowResReferenceWindows() const;

  /// Where the LRME writes the scaled copy of this frame.
  void ScaledSource() const;
  void ScaledSourceControl(bool run) const;
  void ScaledSourceWindows() const;

  void ResultWriteWindows() const;
  void ResultWriteControls(uint32_t control) const;
  void ClearResultWriteCounters(uint32_t context) const;

 protected:
  static constexpr uint32_t kAlignment = 64;

  const char* Tag() const { return EncCommParams.IsHevc() ? "HEVC" : "AVC"; }
  /// HEVC traces show an address as the hardware gets it, H.264 traces the host's whole address.
  int PrintedDigits() const { return EncCommParams.IsHevc() ? 8 : 16; }
  uint64_t Printed(uint64_t address) const {
    return EncCommParams.IsHevc() ? base::Low32(address) : address;
  }
  const sReferenceList& Planes(eList list) const { return pPicParams->sRef.lists[list]; }
  static const sPlaneNames& Names(eList list);

  uint32_t LowResStride() const;
  uint32_t SourceFormat() const;
  bool IsSourceCompressed() const { return pPicParams->sRcUpdate.srcAltLayout != 0; }

  /// The address, stride and origin of the source luma.
  void SourceLuma(const reg::dma::SourceChannel& channel) const;
  /// The origin of a plane that has `1 << shift` luma samples for each of its own.
  uint32_t Origin(const sSourcePlane& plane, uint32_t shiftX, uint32_t shiftY) const;
  /// A compressed plane's data lie at its offset from `dataBase`.
  void CompressedSource(const reg::dma::SourceChannel& channel, const sSourcePlane& plane,
                        uint64_t dataBase, uint32_t compression) const;
  /// How the plane says that it is compressed.
  uint32_t TileBits(const sSourcePlane& plane) const;
  /// The LRME's own reader of the source luma, without its format and control words.
  void LrmeSource(uint64_t dataBase) const;

  /// Writes the size of a result buffer, and its address if it has one.
  void ResultBuffer(const reg::dma::BufferChannel& channel, uint64_t address,
                    const char* name) const;

  void Windows(const auto& channel, uint32_t first, uint32_t second) const {
    encoder.Write(channel.firstWindow, first);
    encoder.Write(channel.secondWindow, second);
  }
  void ClearCounters(const reg::dma::BufferChannel& channel, uint32_t context) const;
  void LrmeSourceWindows() const;

  const base::RegisterBlock encoder = Encoder();
};

}  // namespace vexo
