// The generation-12 statistics filter's collection: each kind's windows into the frame's buffer,
// and its message to its consumer.

#include <algorithm>
#include <cstring>

#include "arch/cache.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/stats/CFEStatAFTileGrid.h"
#include "irisk/stats/CFEStatWexa.h"

namespace irisk {
namespace {

// Turns one finished kind of statistics into a message for its consumer. Each process method first
// records that its kind has come, then asks Delivered whether this frame goes out. If it does, the
// selected windows are placed in fixed slots of the current frame's buffer, either from packed
// elements already in that buffer or from the block's registers, and the message is sent last.
// Work that must not depend on delivery, such as the AF grid rebuild and the colour histogram
// capture, runs before that test.
constexpr uint32_t kTraceCollectedAE = 309;
constexpr uint32_t kTraceCollectedAF = 310;
constexpr uint32_t kTraceCollectedAWB = 311;

// The decimation slots that thin each kind out.
constexpr uint32_t kSlotAE = 5;
constexpr uint32_t kSlotAF = 6;
constexpr uint32_t kSlotAWB = 7;

constexpr uint32_t kDmaColorHistogram = 0x4000000;

}  // namespace

// Without metadata or a decimation service the answer is true, so nothing is thinned out. For AE
// and AF the slot is asked first and the metadata can only add frames. AWB is the reverse:
// awbEnable of 0 withholds the frame whatever the slot says, and the slot is not even asked.
bool CFEStatWexa::Delivered(eKind kind, const sMetaData* metadata) const {
  const uint32_t slot = kind == kKindAE ? kSlotAE : kind == kKindAF ? kSlotAF : kSlotAWB;
  const auto ready = [&] {
    CPipelineDecimationService* decimation = CPipelineDecimationService::instance;
    if (decimation == nullptr || metadata == nullptr) {
      return true;
    }
    float rate = 0;
    int unused = 0;
    // The metadata holds the frame rate in 1/256 steps: 7680 gives 30.0.
    return decimation->IsSlotReadyToRun(slot, metadata->channel, metadata->frameCount, rate, unused,
                                        static_cast<float>(metadata->frameRate) / 256.0f);
  };
  if (metadata == nullptr) {
    return ready();
  }
  const sMetaStatsGen12Inputs& in = metadata->statsGen12;
  switch (kind) {
    case kKindAE:
      return ready() || in.deliverAll == 1 || (in.overrideFlag[0] != 0 && in.overrideFlag[1] != 0);
    case kKindAF:
      return ready() || in.focusRequest[0] != 0 || in.focusRequest[1] != 0 || in.afForced != 0;
    default:
      return in.awbEnable != 0 && (in.awbDecimationSkip != 0 || ready());
  }
}

void CFEStatWexa::WindowsFromBuffer(eKind kind) {
  uint8_t* stats = current_->statsAddress;
  if (stats == nullptr) {
    return;
  }
  const CFEStatsReader reader(stats, current_->statsRoom);
  if (!reader.Valid()) {
    return;
  }
  const auto copy = [&](sFEStatsPlace from, sFEStatsPlace to) {
    // Source and destination are both checked against the room of the buffer, so a bad place costs
    // one element and the others are still copied. The move below tolerates packed and slot areas
    // that overlap.
    if (from.bytes == 0 || reader.Area(from).size() != from.bytes ||
        reader.Area({to.offset, from.bytes}).size() != from.bytes) {
      return;  // an element that would pass the buffer is left out
    }
    std::memmove(stats + to.offset, stats + from.offset, from.bytes);
  };
  if (kind == kKindAF) {
    for (unsigned j = 0; j < kFEStatAfWindows; ++j) {
      if ((selectedAf_ >> j & 1) == 0) {
        continue;
      }
      const sFEStatsPlace slot = reader.AfSlotPlace(j);
      // An AF element is packed in parts that lie apart. Each part goes to its own offset within
      // the window's slot, which puts the element together again.
      for (unsigned p = 0; p < kAfElemParts; ++p) {
        const sFEStatsPlace from = reader.PackedAfPlace(j, static_cast<eAfElemPart>(p));
        copy(from, {slot.offset + kAfElemPartPlaces[p].offset, from.bytes});
      }
    }
    return;
  }
  // Both kinds share the eight windows: AE copies every window that either selects.
  const uint16_t selected =
      kind == kKindAE ? selectedAeAwb_[0] | selectedAeAwb_[1] : selectedAeAwb_[1];
  for (unsigned i = 0; i < kFEStatAeAwbWindows; ++i) {
    if ((selected >> i & 1) != 0) {
      copy(reader.PackedAeAwbPlace(i), reader.AeAwbSlotPlace(i));
    }
  }
}

// Unlike the buffer path, AE takes just its own selection here, without the AWB windows. The CPU
// writes these slots, so each one is cleaned from the data cache for readers that go to memory
// directly.
void CFEStatWexa::WindowsFromRegisters(eKind kind) {
  uint8_t* stats = current_->statsAddress;
  if (stats == nullptr || wexaDrv_ == nullptr) {
    return;
  }
  const CFEStatsReader reader(stats, current_->statsRoom);
  if (!reader.Valid()) {
    return;
  }
  if (kind == kKindAF) {
    for (unsigned j = 0; j < kFEStatAfWindows; ++j) {
      const sFEStatsPlace slot = reader.AfSlotPlace(j);
      if ((selectedAf_ >> j & 1) == 0 || reader.Area(slot).size() != slot.bytes) {
        continue;
      }
      _AF_Stat_Elem_Wexa element{};
      wexaDrv_->AFStatsGet(&element, static_cast<uint16_t>(j));
      std::memcpy(stats + slot.offset, &element, sizeof element);
      arch::CleanDataCache(stats + slot.offset, sizeof element);
    }
    return;
  }
  const uint16_t selected = selectedAeAwb_[kind == kKindAE ? 0 : 1];
  for (unsigned i = 0; i < kFEStatAeAwbWindows; ++i) {
    const sFEStatsPlace slot = reader.AeAwbSlotPlace(i);
    if ((selected >> i & 1) == 0 || reader.Area(slot).size() != slot.bytes) {
      continue;
    }
    _AEAWB_Stat_Elem element{};
    wexaDrv_->AWBAEStatsGet(&element, static_cast<uint16_t>(i));
    std::memcpy(stats + slot.offset, &element, sizeof element);
    arch::CleanDataCache(stats + slot.offset, sizeof element);
  }
}

void CFEStatWexa::AEStatsProcess() {
  // Counted before any test, so a frame that is withheld still shows as collected.
  collectedSet |= kCollectedAE;
  ++collectedCount_[0];
  const sMetaData* metadata = MetaDataOf(current_);
  if (Output(kOutputAE) == nullptr || !Delivered(kKindAE, metadata)) {
    return;
  }
  BufferPath() ? WindowsFromBuffer(kKindAE) : WindowsFromRegisters(kKindAE);
  Trace(kTraceCollectedAE);
  Post(kOutputAE, mainMessage_);
}

void CFEStatWexa::AFStatsProcess() {
  collectedSet |= kCollectedAF;
  ++collectedCount_[1];
  // Stands before the delivery test: a requested rebuild happens even on a frame whose AF message
  // is withheld or has no output.
  if (grid_ != nullptr && Channel() < 2 && grid_->RebuildRequested()) {
    grid_->AFStatsTileGridUpdate(video60_);
  }
  const sMetaData* metadata = MetaDataOf(current_);
  if (Output(kOutputAF) == nullptr || !Delivered(kKindAF, metadata)) {
    return;
  }
  BufferPath() ? WindowsFromBuffer(kKindAF) : WindowsFromRegisters(kKindAF);
  Trace(kTraceCollectedAF);
  Post(kOutputAF, mainMessage_);
}

void CFEStatWexa::ColorHistogramCapture() {
  // The upper half of the mask holds the DMA bits, so this asks whether the frame's AWB completion
  // waited for the histogram transfer. If not, the command stays pending for a later frame.
  if (!colorHistPending_ || (mask_[kKindAWB] >> 32 & kDmaColorHistogram) == 0 ||
      current_->statsAddress == nullptr) {
    return;
  }
  const CFEStatsReader reader(current_->statsAddress, current_->statsRoom);
  const std::span<const uint8_t> histogram = reader.MainPart(eFEStatsMainPart::kColorHistogram);
  if (histogram.size() != kColorHistogramBytes) {
    return;
  }
  std::memcpy(colorHistTarget_, histogram.data(), histogram.size());
  colorHistPending_ = false;
  // Acknowledged after the copy, because the sender may read its target from then on. The exchange
  // empties the stored command, so it cannot be answered twice.
  CmdAcknowledge(std::exchange(colorHistCommand_, {}), 0);
}

void CFEStatWexa::AWBStatsProcess() {
  collectedSet |= kCollectedAWB;
  ++collectedCount_[2];
  ColorHistogramCapture();
  sMetaData* metadata = MetaDataOf(current_);
  if (metadata != nullptr) {
    const int enable = metadata->statsGen12.awbEnable;
    // The change is remembered across frames. awbEnable_ starts at -1, so the first frame is no
    // change. With 1, 0, 1 the second frame sets the flag but is withheld, and the third carries
    // the restart.
    awbEnableChanged_ = awbEnableChanged_ || (awbEnable_ >= 0 && enable != awbEnable_);
    awbEnable_ = enable;
  }
  if (Output(kOutputAWB) == nullptr || !Delivered(kKindAWB, metadata)) {
    return;
  }
  BufferPath() ? WindowsFromBuffer(kKindAWB) : WindowsFromRegisters(kKindAWB);
  if (awbEnableChanged_ && metadata != nullptr && metadata->statsGen12.awbEnable != 0) {
    metadata->statsGen12.awbRestart = 1;
  }
  Trace(kTraceCollectedAWB);
  // Sending does not wait. If it fails the flag stays set, and the next enabled frame that goes
  // out asks for the restart again.
  if (Deliver(kOutputAWB, awbMessage_, vrm::kNoWait) == 0) {
    awbEnableChanged_ = false;
  }
}

}  // namespace irisk
