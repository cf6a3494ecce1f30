// The sensor's two register forms, the firmware's images of the four banks, loading frames and
// offset frames into a bank, preloading, and the transmitter-bank cycle.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tof_bytes.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

using tof::Swap;
using Header = sCIspTofFrameSeqHeader;

// Passed as the flags of a full frame's global configuration, so that each flag-selected group
// counts as chosen; an offset frame passes its own flags instead.
constexpr uint32_t kAllFields = 0xFFFFFFFF;
constexpr uint8_t kUnsetByte = 0xFF;  // a byte pair starting or ending so leaves the bank's
// x is accepted from 0 to 139 and y from 1 to 180. The two limits are compared differently, x with
// >= and y with >, and y also rejects 0.
constexpr uint8_t kSpxLimit = 140;
constexpr uint8_t kSpyLimit = 180;
// Bank numbers run from 0 to 3, so 4 names none of them and fills the unused slots of a
// transmitter-bank cycle.
constexpr uint8_t kNoBank = 4;
constexpr uint8_t kTbcSlots = 4;
constexpr uint8_t kProjectorStateTorch = 4;

// The field holds the count less one, so 0 means one entry. Clamping before the addition keeps an
// oversized byte such as 255 from taking the callers' loops past the end of the modulation table.
uint32_t EntriesOf(uint8_t entriesMinusOne) {
  return std::min<uint32_t>(entriesMinusOne, kTofModulationEntries - 1) + 1;
}

// A template because the bank parts of both sensor forms carry these fields under the same names.
// The swap is done in place, so it must run exactly once on a host-order copy; a second run would
// undo it. The bank words are left out, since the ES1 form keeps them in its global part.
template <typename BankConfig>
void SwapBankFields(BankConfig* config) {
  config->frameTag = Swap(config->frameTag);
  for (uint32_t t = 0; t < kTofMaskTables; ++t) {
    for (uint32_t r = 0; r < kTofScanRows; ++r) {
      config->masks[t][r] = Swap(config->masks[t][r]);
    }
  }
  config->bankValue = Swap(config->bankValue);
  config->periodCount = Swap(config->periodCount);
  config->exposureCount = Swap(config->exposureCount);
  for (uint32_t i = 0; i < std::size(config->bankValues); ++i) {
    config->bankValues[i] = Swap(config->bankValues[i]);
  }
}

}  // namespace

// Writes host-order values and only the modulation entries in use; the rest of `out` keeps what it
// held, which is why the builders below clear their buffer first. The bank words and overrides are
// not set here either, because they come from the bank part, which only the whole-frame conversion
// has.
void CTofSequencer::TofConvertGlobalConfigToES1(const sCIspTofGlobalConfig* in,
                                                sCIspTofGlobalConfigES1* out) {
  out->entriesMinusOne = in->modulation.entriesMinusOne;
  const uint32_t entries = EntriesOf(in->modulation.entriesMinusOne);
  for (uint32_t i = 0; i < entries; ++i) {
    out->entries[i].multiplier = in->modulation.entries[i].multiplier;
    out->entries[i].count = in->modulation.entries[i].count;
  }
  out->intensity = in->intensity;
  std::memcpy(out->laser, in->laser, sizeof out->laser);
}

void CTofSequencer::TofConvertFrameConfigToES1(const sCIspTofFrameConfig* in,
                                               sCIspTofFrameConfigES1* out) {
  // The copy below is a plain byte copy, valid only while both forms are laid out alike up to the
  // overrides. A field added to one form before that point would stop the build here instead of
  // shifting everything after it.
  static_assert(offsetof(sCIspTofFrameConfigES1, global) ==
                offsetof(sCIspTofFrameConfig, bank) + offsetof(sCIspTofBankConfig, overrides));
  std::memcpy(out, in, offsetof(sCIspTofFrameConfigES1, global));
  TofConvertGlobalConfigToES1(&in->global, &out->global);
  // These sit in the bank part of the host form but in the global part of ES1, beyond the bytes
  // just copied, so they are moved one by one. They are still in host order and are swapped with
  // the ES1 global part.
  out->global.bankWords[0] = in->bank.bankWords[0];
  out->global.bankWords[1] = in->bank.bankWords[1];
  out->global.overrides[0] = in->bank.overrides[0];
  out->global.overrides[1] = in->bank.overrides[1];
}

// Covers the bank part only. A complete ES1 frame also needs the ES1 overload of
// TofGlobalConfigSetHwByteOrder, as BuildFrameHardware does.
void CTofSequencer::TofFrameConfigSetHwByteOrder(sCIspTofFrameConfigES1* config) {
  SwapBankFields(&config->bank);
}

void CTofSequencer::TofBankConfigSetHwByteOrder(sCIspTofBankConfig* config) {
  SwapBankFields(config);
  for (uint32_t i = 0; i < std::size(config->bankWords); ++i) {
    config->bankWords[i] = Swap(config->bankWords[i]);
  }
}

void CTofSequencer::TofGlobalConfigSetHwByteOrder(sCIspTofGlobalConfigES1* config) {
  const uint32_t entries = EntriesOf(config->entriesMinusOne);
  config->bankWords[0] = Swap(config->bankWords[0]);
  config->bankWords[1] = Swap(config->bankWords[1]);
  for (uint32_t i = 0; i < entries; ++i) {
    config->entries[i].count = Swap(config->entries[i].count);
  }
}

// Unlike the ES1 overload, this one has no bank words to swap: in this form they belong to the
// bank and TofBankConfigSetHwByteOrder handles them.
void CTofSequencer::TofGlobalConfigSetHwByteOrder(sCIspTofGlobalConfig* config) {
  const uint32_t entries = EntriesOf(config->modulation.entriesMinusOne);
  for (uint32_t i = 0; i < entries; ++i) {
    config->modulation.entries[i].count = Swap(config->modulation.entries[i].count);
  }
  config->reservedWord = Swap(config->reservedWord);
}

// Rebuilds the sensor's form from the host-form `config`, which stays untouched, so it has to run
// again after a change to `config`. One buffer, sized for the larger form, serves both;
// `bankForm_` decides how its bytes are read, here and again when the frame is loaded.
void CTofSequencer::BuildFrameHardware(sCIspTofFrameSeqFrame* frame) const {
  // The ES1 form is shorter and its conversion skips unused entries, so without this a reused
  // record would keep bytes of its earlier frame.
  std::memset(frame->hardware, 0, sizeof frame->hardware);
  if (bankForm_) {
    auto* image = reinterpret_cast<sCIspTofFrameConfig*>(frame->hardware);
    *image = frame->config;
    TofBankConfigSetHwByteOrder(&image->bank);
    TofGlobalConfigSetHwByteOrder(&image->global);
    return;
  }
  auto* image = reinterpret_cast<sCIspTofFrameConfigES1*>(frame->hardware);
  // Conversion comes first because it works on host-order values; both swaps then act on the
  // finished image.
  TofConvertFrameConfigToES1(&frame->config, image);
  TofFrameConfigSetHwByteOrder(image);
  TofGlobalConfigSetHwByteOrder(&image->global);
}

void CTofSequencer::BuildOffsetHardware(sCIspTofFrameSeqOffsetFrame* frame) const {
  std::memset(frame->hardwareGlobal, 0, sizeof frame->hardwareGlobal);
  if (bankForm_) {
    auto* global = reinterpret_cast<sCIspTofGlobalConfig*>(frame->hardwareGlobal);
    *global = frame->global;
    TofGlobalConfigSetHwByteOrder(global);
    return;
  }
  auto* global = reinterpret_cast<sCIspTofGlobalConfigES1*>(frame->hardwareGlobal);
  TofConvertGlobalConfigToES1(&frame->global, global);
  TofGlobalConfigSetHwByteOrder(global);
}

// Treats the structure as bytes and copies the spans whose flag is set, so both sides must be in
// the same form and byte order. With flags 0x6, for example, only 0x4 has a row and bytes 130 and
// 131 are copied. The xy shift, the byte pair and the transient flag have no row;
// TofFrameSeqUpdateFWBankConfig deals with them itself.
void CTofSequencer::TofCopyOffsetFrameFields(const sCIspTofGlobalConfig* src,
                                             sCIspTofGlobalConfig* dst, unsigned flags) {
  struct sSpan {
    uint32_t flag;
    uint32_t from;
    uint32_t bytes;
  };
  // The spans follow one another without gap or overlap from byte 0 to byte 150, so their order
  // does not matter. They are tied to the layout of sCIspTofGlobalConfig: moving a field there
  // means changing the offsets here.
  static constexpr sSpan kSpans[] = {
      {kOffsetModulation, 0, 65},
      {kOffsetDithering, 65, 65},
      {kOffsetIntensity, 130, 2},
      {kOffsetLaserPair, 132, 2},
      {kOffsetLaserThird, 134, 1},
      {0x80, 135, 1},
      {0x100, 136, 1},
      {0x200, 137, 1},
      {0x400, 138, 1},
      {0x800, 139, 1},
      {0x1000, 140, 1},
      {0x2000, 141, 1},
      {kOffsetGlobalTail, 142, 9},
  };
  const auto* from = reinterpret_cast<const uint8_t*>(src);
  auto* to = reinterpret_cast<uint8_t*>(dst);
  for (const sSpan& span : kSpans) {
    if ((flags & span.flag) != 0) {
      std::memcpy(to + span.from, from + span.from, span.bytes);
    }
  }
}

// Only stores the frame; TofFrameSeqConfigureHW loads it into the sensor later. There is one slot
// per bank, so a second preload of a bank before that replaces the first. Bank 2 sets bit 0x4 of
// the mask.
int CTofSequencer::TofPreloadFrame(const sCIspTofBankCommandParams* params,
                                   const sCIspTofFrameConfig* config, bool scaleCounts) {
  if (params == nullptr || config == nullptr || params->bank >= kTofBanks ||
      !FrameConfigInRange(*config) || preload_ == nullptr) {
    VRM_ERROR_AT(DebugLevel(), "ToF preload refused: out of range\n");
    return 1;
  }
  sCIspTofFrameSeqFrame& frame = preload_[params->bank];
  frame.header.params = *params;
  frame.config = *config;
  // Validation may correct `config`, so it has to come before the sensor form is made from it.
  ValidateFrameConfig(&frame, scaleCounts);
  BuildFrameHardware(&frame);
  preloadMask_ |= 1u << params->bank;
  return 0;
}

// Keeps the firmware's host-order picture of a bank in step with what is loaded into it. A full
// frame replaces the picture; an offset frame is applied to the bank's baseline. The bank number
// is used as an index unchecked, so callers must have checked it, as TofFrameSeqSetFrame does.
void CTofSequencer::TofFrameSeqUpdateFWBankConfig(const sCIspTofFrameSeqHeader* record,
                                                  bool toNext) {
  const uint8_t bank = record->params.bank;
  sCIspTofFrameConfig& image = toNext ? next_images_[bank] : current_images_[bank];
  if (record->kind == Header::kFrame) {
    image = reinterpret_cast<const sCIspTofFrameSeqFrame*>(record)->config;
  } else if (record->kind == Header::kOffsetFrame) {
    const auto* offset = reinterpret_cast<const sCIspTofFrameSeqOffsetFrame*>(record);
    // Starting from the baseline rather than the present image keeps transient shifts from adding
    // up: with a baseline x of 50, transient shifts of 5 and then 7 give 55 and then 57. Without
    // the transient flag the first result becomes the baseline, and the 7 then gives 62.
    image = baseline_[bank];
    const int dx = offset->shift.deltaX;
    const int dy = offset->shift.deltaY;
    if ((offset->flags & kOffsetXyShift) != 0 && (dx != 0 || dy != 0)) {
      for (uint32_t r = 0; r < kTofScanRows; ++r) {
        // The sum is cut to 8 bits, so moving below 0 wraps to a high value: 3 with a delta of -5
        // becomes 254, which the x limit then reports.
        const auto x = static_cast<uint8_t>(image.bank.spCfg.spx[r] + dx);
        const auto y = static_cast<uint8_t>(image.bank.spCfg.spy[r] + dy);
        image.bank.spCfg.spx[r] = x;
        image.bank.spCfg.spy[r] = y;
        // Out-of-range spots are the host's to avoid; the sensor takes what it is given.
        const bool xOut = x >= kSpxLimit;
        if (xOut) {
          VRM_ERROR_AT(DebugLevel(), "%s[%u].spCfg.spx[%u] = %u, deltaX = %d\n", spotImageName_,
                       unsigned{bank}, r, unsigned{x}, dx);
        }
        // By default a spot whose x is already reported gets no second message for y;
        // `spotEachAxis_` reports both. For x = 150 and y = 0 that is one message or two.
        if ((!xOut || spotEachAxis_) && (y == 0 || y > kSpyLimit)) {
          VRM_ERROR_AT(DebugLevel(), "%s[%u].spCfg.spy[%u] = %u, deltaY = %d\n", spotImageName_,
                       unsigned{bank}, r, unsigned{y}, dy);
        }
      }
    }
    if ((offset->flags & kOffsetBytePair) != 0 && offset->bytePair[0] != kUnsetByte &&
        offset->bytePair[1] != kUnsetByte) {
      image.bank.spCfg.bytePair[0] = offset->bytePair[0];
      image.bank.spCfg.bytePair[1] = offset->bytePair[1];
    }
    TofCopyOffsetFrameFields(&offset->global, &image.global, offset->flags);
    // Bit 0 marks the two counts as present. They are swapped because the timing block is kept in
    // the sensor's byte order, while the image is in host order.
    if ((offset->timing.flags & 1) != 0) {
      image.bank.exposureCount = Swap(offset->timing.exposureCount);
      image.bank.periodCount = Swap(offset->timing.periodCount);
    }
    if ((offset->flags & kOffsetTransient) == 0) {
      baseline_[bank] = image;
    }
  }
  // Done last for both kinds, since an offset frame's image was copied from the baseline along
  // with the baseline's tag. The tag holds the low 16 bits of the id, so 70000 is stored as 4464.
  image.bank.frameTag = static_cast<uint16_t>(record->frameId);
}

// Loads one record into its bank: first the firmware's image, then the sensor's registers in the
// form that `bankForm_` selects. Without a sensor only the image is updated and the result is 0. A
// missing record, a bank out of range or an unknown kind gives 1; other nonzero results are the
// sensor's own.
int CTofSequencer::TofFrameSeqSetFrame(const sCIspTofFrameSeqHeader* record, bool toNext) {
  if (record == nullptr || record->params.bank >= kTofBanks) {
    return 1;
  }
  if (record->kind != Header::kFrame && record->kind != Header::kOffsetFrame) {
    return 1;
  }
  TofFrameSeqUpdateFWBankConfig(record, toNext);
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr) {
    return 0;
  }
  const uint8_t bank = record->params.bank;
  sensor->TofEnableI2CCutoffDetection();
  // Each sensor call says whether it wrote anything; the bank changed when either did.
  bool changed = false;
  bool globalChanged = false;
  bool intensityTaken = false;
  uint16_t intensity = 0;
  if (record->kind == Header::kOffsetFrame) {
    auto* offset = const_cast<sCIspTofFrameSeqOffsetFrame*>(
        reinterpret_cast<const sCIspTofFrameSeqOffsetFrame*>(record));
    sCIspTofBankXyShiftParams shift = offset->shift;
    // A transient shift goes out as the difference from the last shift recorded for the bank:
    // after 5, a shift of 7 is sent as 2.
    if ((offset->flags & kOffsetTransient) != 0) {
      shift.deltaX = static_cast<int8_t>(shift.deltaX - bankShift_[bank].deltaX);
      shift.deltaY = static_cast<int8_t>(shift.deltaY - bankShift_[bank].deltaY);
    }
    if (sensor->TofBankXyShiftSet(&record->params, &changed, &shift, offset->bytePair,
                                  record->frameId, offset->flags, &offset->timing) == 0) {
      // Records the shift as requested, not the difference sent, so that the next difference is
      // taken from the full amount. It is kept only when the sensor call succeeded.
      bankShift_[bank] = offset->shift;
    }
    const int result =
        bankForm_ ? sensor->TofGlobalConfigSet(
                        reinterpret_cast<const sCIspTofGlobalConfig*>(offset->hardwareGlobal),
                        &globalChanged, offset->flags)
                  : sensor->TofGlobalConfigSet(
                        reinterpret_cast<const sCIspTofGlobalConfigES1*>(offset->hardwareGlobal),
                        &globalChanged, offset->flags);
    if (result != 0) {
      return result;
    }
    if ((offset->flags & kOffsetIntensity) != 0) {
      intensityTaken = true;
      intensity = offset->global.intensity;
    }
  } else {
    auto* frame =
        const_cast<sCIspTofFrameSeqFrame*>(reinterpret_cast<const sCIspTofFrameSeqFrame*>(record));
    int result = 0;
    if (bankForm_) {
      auto* image = reinterpret_cast<sCIspTofFrameConfig*>(frame->hardware);
      // The tag is written into the ready-made sensor form at each load, already swapped, which is
      // why the const record is cast to a writable one.
      image->bank.frameTag = Swap(static_cast<uint16_t>(record->frameId));
      result = sensor->TofBankConfigSet(&record->params, &changed, &image->bank);
      if (result == 0) {
        result = sensor->TofGlobalConfigSet(&image->global, &globalChanged, kAllFields);
      }
    } else {
      auto* image = reinterpret_cast<sCIspTofFrameConfigES1*>(frame->hardware);
      image->bank.frameTag = Swap(static_cast<uint16_t>(record->frameId));
      result = sensor->TofBankConfigSet(&record->params, &changed, &image->bank);
      if (result == 0) {
        result = sensor->TofGlobalConfigSet(&image->global, &globalChanged, kAllFields);
      }
    }
    if (result != 0) {
      return result;
    }
    // A full frame brings its own spot positions, so no earlier shift remains and the next
    // transient one is sent whole.
    bankShift_[bank] = {};
    intensityTaken = true;
    intensity = frame->config.global.intensity;
  }
  sensor->TofI2CCutoffDetectionVerify();
  if (useFrameIntensity_ && intensityTaken) {
    // Bit 31 marks an intensity not yet given to the laser: 0x0120 is kept as 0x80000120 until
    // ApplyIntensityFor takes it. There is one such value for all banks, so a later load replaces
    // it.
    pendingIntensity_ = intensity | kIntensityPending;
  }
  if (changed || globalChanged) {
    // Counts loads that changed the bank, once even when both parts changed. It is 16 bits wide
    // and wraps to 0 after 65535.
    ++writeCounts_[bank];
  }
  return 0;
}

// Brings the sensor in line with the preloaded frames and the built sequence while holding the
// sequence lock. The order matters: the timer stops first, clock and counts are settled, preloaded
// frames go in before the sequence's own, and the first intensity and the cycle follow once the
// banks are filled. The streaming state is read once at the start and decides which steps are left
// out.
int CTofSequencer::TofFrameSeqConfigureHW() {
  vrm::CScopedLock lock(*sequenceLock_);
  CTOFSensor* sensor = links.sensor;
  CStrobeDriver* projector = links.projector;
  const bool streaming = sensor != nullptr && sensor->IsStreamingGet();
  StopFsyncTimer();
  if (!streaming && projector != nullptr) {
    uint8_t state = 0;
    // Read before the reset, so that it tells what the projector was doing until now.
    projector->ProjectorState(false, &state);
    projector->Reset();
    if (state == kProjectorStateTorch) {
      projector->LEDTorchControl(0);
    }
  }
  if (agileState_ != 0 || agileOn_) {
    // A new PLL still waiting for a cycle's start would be lost with the pending update, while
    // the counts are made for it: it goes to the sensor now.
    if (agileState_ == 1 && sensor != nullptr) {
      sensor->TofPllVtMpySet(agile_.pllMultiplier, streaming);
    }
    RecomputeDurations();
    agileState_ = 0;
  }
  if (sensor != nullptr) {
    // Read back after any pending multiplier was written above, so the copy kept here is what the
    // sensor reports.
    pll_ = sensor->TofPllVtMpyGet();
  }
  bool copied = false;
  int source = -1;
  // The first preloaded bank is loaded directly and becomes the source; later ones are first
  // copied from it inside the sensor and then loaded over the copy. With mask 0b1010, bank 1 is
  // loaded, bank 3 is copied from bank 1 and then loaded. A streaming sensor gets no copies.
  for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
    if ((preloadMask_ >> bank & 1) == 0) {
      continue;
    }
    if (source >= 0 && !streaming && sensor != nullptr) {
      if (const int result =
              sensor->TofBankConfigCopy(static_cast<uint8_t>(source), static_cast<uint8_t>(bank));
          result != 0) {
        VRM_ERROR_AT(DebugLevel(), "TofBankConfigCopy failed\n");
        return result;
      }
      copied = true;
    }
    if (const int result = TofFrameSeqSetFrame(&preload_[bank].header, false); result != 0) {
      VRM_ERROR_AT(DebugLevel(), "TofFrameSeqSetFrame failed\n");
      return result;
    }
    std::memset(static_cast<void*>(&preload_[bank]), 0, sizeof preload_[bank]);
    // Clearing the slot also clears its kind, and TofPreloadFrame does not set it; without this
    // TofFrameSeqSetFrame would refuse the next frame preloaded here.
    preload_[bank].header.kind = Header::kFrame;
    source = source < 0 ? static_cast<int>(bank) : source;
  }
  preloadMask_ = 0;
  source = -1;
  // Copies are made in at most one of the two passes: if the preloads used them, the sequence's
  // banks are loaded without.
  const bool copyPhase = !copied && !streaming && sensor != nullptr;
  for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
    const Header* record = bankFrames_[bank];
    if (record == nullptr) {
      continue;
    }
    if (copyPhase && source >= 0) {
      if (const int result =
              sensor->TofBankConfigCopy(static_cast<uint8_t>(source), static_cast<uint8_t>(bank));
          result != 0) {
        VRM_ERROR_AT(DebugLevel(), "TofBankConfigCopy failed\n");
        return result;
      }
    }
    const int result = TofFrameSeqSetFrame(record, false);
    if (record->kind == Header::kFrame) {
      if (result != 0) {
        VRM_ERROR_AT(DebugLevel(), "TofFrameSeqSetFrame failed\n");
        return result;
      }
      // Only a full frame can be the source; a bank loaded from an offset frame is passed over.
      if (copyPhase && source < 0) {
        source = static_cast<int>(bank);
      }
    }
  }
  // Every bank now holds what it will hold when its frame comes.
  std::memcpy(next_images_, current_images_, sizeof(sCIspTofFrameConfig) * kTofBanks);
  if (const int result = FirstFrameSet(); result != 0) {
    return result;
  }
  if (sensor == nullptr) {
    return 0;
  }
  sensor->TofForceI2CCutoff();
  if (!streaming) {
    TofInitCtrlLoop();
  }
  if (fsyncMode_ != 0) {
    // A mode of 0 stays as it is and leaves the sensor's sync alone. Otherwise the rate decides:
    // 30720 (120 fps) gives 2, and any other, such as 15360 (60 fps), gives 1.
    fsyncMode_ = tofFrameRate == kRate120 ? 2 : 1;
    countScale_ = 1.0f;
    sensor->SetSyncMode(kTofSyncInternal);
  }
  // Only a sensor that was already streaming on entry needs this, as its timer was stopped above.
  if (streaming) {
    StreamResume();
  }
  return 0;
}

// Goes by the sync mode the sensor reports, not by `fsyncMode_`; in a mode other than these two it
// does nothing.
void CTofSequencer::StreamResume() {
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr) {
    return;
  }
  if (sensor->SyncModeGet() == kTofSyncInternal) {
    TofStartInternalFSyncTimer();
  } else if (sensor->SyncModeGet() == kTofSyncExternal) {
    sensor->TofPauseStreaming(false);
  }
}

// Runs after the banks are loaded, because loading may leave the frame intensity that is applied
// here. With no sequence built the laser is not touched, but the cycle is still sent.
int CTofSequencer::FirstFrameSet() {
  if (sequenceCount_ > 0 && sequences_[0].head != nullptr) {
    ApplyIntensityFor(sequences_[0].head->params.bank);
  }
  const int result = TofFrameSeqSetHwTbcConfig(0, true);
  if (result != 0) {
    VRM_ERROR_AT(DebugLevel(), "TofFrameSeqSetHwTbcConfig failed\n");
  }
  return result;
}

// A waiting frame intensity comes first and is used once: clearing bit 31 makes the next call fall
// through to the bank's own setting. kNoIntensity has bit 31 set too, hence the separate test for
// it. A bank switched off through SetTofBankOverride gets intensity 0.
void CTofSequencer::ApplyIntensityFor(uint8_t bank) {
  CStrobeDriver* projector = links.projector;
  if (projector == nullptr) {
    return;
  }
  if (useFrameIntensity_ && pendingIntensity_ != kNoIntensity &&
      (pendingIntensity_ & kIntensityPending) != 0) {
    projector->TofSetLaserIntensity(static_cast<uint16_t>(pendingIntensity_));
    pendingIntensity_ &= ~kIntensityPending;
  } else if (projectorEnable_[bank] != 0) {
    projector->TofSetBankLaserIntensity(bank);
  } else {
    projector->TofSetLaserIntensity(0);
  }
}

// Steps only the caller's position and repeat count, so callers can look ahead without moving the
// sequencer. With run 0 holding A and B played twice and run 1 holding C played once, the order is
// A, B, A, B, C and then A again. Null comes back for no record, an empty table or a run without a
// head.
const sCIspTofFrameSeqHeader* CTofSequencer::Advance(const sCIspTofFrameSeqHeader* record,
                                                     uint32_t* position, uint32_t* repeat) const {
  if (record == nullptr || sequenceCount_ == 0) {
    return nullptr;
  }
  if (record->next != nullptr) {
    return record->next;
  }
  // The comparison below is made in signed 64 bits so that a count of 0 becomes -1, which no
  // repeat number is under; in unsigned arithmetic it would wrap and the run would hardly ever
  // end.
  const sSequenceEntry& run = sequences_[*position % sequenceCount_];
  // A run plays `repeat` times; a count of 0 plays it once, or without end where that is the
  // owner's rule.
  if (static_cast<int64_t>(*repeat) < static_cast<int64_t>(run.range.repeat) - 1 ||
      (endlessAtZero_ && run.range.repeat == 0)) {
    ++*repeat;
    return run.head;
  }
  *repeat = 0;
  *position = (*position + 1) % sequenceCount_;
  return sequences_[*position].head;
}

// Tells the sensor the banks of the coming frames, found by walking the pattern from the previous
// or current frame after `skip` steps. With a cycle number of 3 and a pattern alternating banks 0
// and 1, the slots are 0, 1, 0 and 4, the last meaning no bank. If the walk finds no record, the
// remaining slots stay at 4.
int CTofSequencer::TofFrameSeqSetHwTbcConfig(unsigned skip, bool fromPrevious) {
  uint32_t position = fromPrevious ? previousPosition_ : position_;
  uint32_t repeat = fromPrevious ? previousRepeat_ : repeat_;
  const Header* record = fromPrevious ? previous_ : current_;
  for (unsigned i = 0; i < skip && record != nullptr; ++i) {
    record = Advance(record, &position, &repeat);
  }
  sCIspTofTransmitterBankContext context = {{kNoBank, kNoBank, kNoBank, kNoBank}, tbcNumber_};
  // The context has four slots, so a larger cycle number must not drive the loop past them.
  const uint8_t frames = std::min(tbcNumber_, kTbcSlots);
  for (uint8_t i = 0; i < frames && record != nullptr; ++i) {
    context.bank[i] = record->params.bank;
    record = Advance(record, &position, &repeat);
  }
  if (links.sensor == nullptr) {
    return 0;
  }
  return links.sensor->TofTbcSeqSet(&context);
}

// Kind 0 takes one bit per bank: mask 0x5 enables banks 0 and 2 and disables 1 and 3. Nothing is
// sent to the projector here; ApplyIntensityFor reads the setting when it next runs. Other kinds
// change nothing and also return 0.
int CTofSequencer::SetTofBankOverride(unsigned kind, unsigned mask) {
  vrm::CLogger::Print("%s:%d param1=%d param2=%d\n", "SetTofBankOverride", __LINE__,
                      static_cast<int>(kind), static_cast<int>(mask));
  if (kind == 0) {
    for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
      projectorEnable_[bank] = static_cast<uint8_t>(mask >> bank & 1);
    }
  }
  return 0;
}

}  // namespace irisk
