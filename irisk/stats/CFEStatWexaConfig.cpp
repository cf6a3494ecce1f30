// The generation-12 statistics filter's per-frame configuration: black level and colour gains of
// the statistics path, the focus statistics chain from the sensor's tuning, the phase-detection
// processor, the silent set-up of a secondary frame, and the AF windows for the host.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/drivers/frontend/CPDPDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/stats/af_stats_program.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {
namespace {

// Programs the statistics path for one frame from its metadata, after the generation-neutral part
// has run. The order matters: black level and gains come first, then the focus chain from the
// sensor's tuning record, and the switch-off for a secondary frame last, so that it overrides what
// was just set. The focus methods share the driver, the lookup table and the statistics header,
// and they rely on MetaDataProcess having checked the driver and metadata. The phase-detection
// set-up and the host's AF windows are separate steps with their own checks.
constexpr int kPedestal = 7483;  // 7483.349: the pedestal of 33 in 289, in 16 bits
constexpr int kUnityGain = 0x4000;
constexpr int kPedestalGain = 0x4840;  // 289/256 in Q14
constexpr uint16_t kClipMax = 0xFFBF;
constexpr uint16_t kClipMaxOverride = 0xFA1E;
// The live windows take 16 bytes each. The kept copy is 16 x 16 = 256 bytes and begins 260 bytes
// after the live ones, at 3104.
constexpr uint32_t kAFSectionWindows = 2844;  // the AF windows in the host's focus section
constexpr uint32_t kAFSectionKept = 2844 + 260;

// The metadata must not be null. The result may be, when there is no tuning service, so callers
// test it before use.
CSensorTuningParam* TuningOf(const sMetaData* metadata) {
  const CTuningParamService* tuning = CTuningParamService::instance;
  return tuning != nullptr ? tuning->TuningParamsByID(metadata->sensorId) : nullptr;
}

}  // namespace

void CFEStatWexa::MetaDataProcess(sProcessingFrameDescr* descr) {
  CFEStatQuil::MetaDataProcess(descr);
  sMetaData* metadata = MetaDataOf(descr);
  if (metadata == nullptr || wexaDrv_ == nullptr) {
    return;
  }
  const sMetaStatsGen12Inputs& in = metadata->statsGen12;
  const uint16_t clip =
      in.modeOverride != 0 && in.overrideModeWord != 0 ? kClipMaxOverride : kClipMax;
  const uint16_t clips[4] = {clip, clip, clip, clip};
  wexaDrv_->BLCClipMaxSet(clips);
  // The first four rows take the pedestal off, the last two leave the signal alone. The first
  // row's gain fits its offset: 65535 - 7483 = 58052, and 58052 x 289/256 is about 65535, so the
  // offset followed by the gain reaches full scale again.
  const int offsets[6][3] = {{-kPedestal, -kPedestal, -kPedestal},
                             {-kPedestal, -kPedestal, -kPedestal},
                             {-kPedestal, -kPedestal, -kPedestal},
                             {-kPedestal, -kPedestal, -kPedestal},
                             {0, 0, 0},
                             {0, 0, 0}};
  const int gains[6][3] = {
      {kPedestalGain, kPedestalGain, kPedestalGain}, {kUnityGain, kUnityGain, kUnityGain},
      {kUnityGain, kUnityGain, kUnityGain},          {kUnityGain, kUnityGain, kUnityGain},
      {kUnityGain, kUnityGain, kUnityGain},          {kUnityGain, kUnityGain, kUnityGain}};
  wexaDrv_->AWBAEStatsDBOffsetSet(offsets);
  wexaDrv_->AWBAEStatsDBGainSet(gains);
  wexaDrv_->ColorHistogramConfig(eFEStatsColor{3});
  const int histogramOffset[3] = {-kPedestal, -kPedestal, -kPedestal};
  const int histogramGain[3] = {kUnityGain, kUnityGain, kUnityGain};
  wexaDrv_->ColorHistogramDBOffsetSet(histogramOffset);
  wexaDrv_->ColorHistogramDBGainSet(histogramGain);
  // With afConfigSkip set, this step leaves the focus chain as it stands. The Zarvo filters go on
  // top of the tuned set-up, so they must come second or the tuned values would replace them.
  if (in.afConfigSkip == 0) {
    if (in.useTunedAf != 0) {
      MetaDataProcessConfigAFStats(metadata);
      if (in.zarvo != 0) {
        MetaDataProcessConfigAFZarvoOverride(metadata);
      }
    } else {
      MetaDataProcessConfigDefaultAFStats(metadata);
    }
  }
  if (blc_ != nullptr) {
    for (uint32_t channel = 0; channel < kFEStatColourChannels; ++channel) {
      // The register takes the negated level as a 17-bit two's complement number. A level of 64
      // with a channel extra of 16 gives 80, written as 0x20000 - 80 = 0x1FFB0. The extra goes
      // into the first offset and not the second.
      const uint64_t first =
          uint64_t{blcBlackLevel_[channel][0]} + in.perChannelBlackLevel[channel];
      blc_->OffsetsSet(eColorChannel{channel}, static_cast<uint32_t>(0 - first) & 0x1FFFF,
                       (0 - blcBlackLevel_[channel][1]) & 0x1FFFF);
    }
  }
  // Has to stay last: the calls above have just set up blocks that this one switches off.
  if (metadata->sifrInput != 0) {
    MetaDataProcessConfigSIFRFrame(descr, metadata);
  }
}

void CFEStatWexa::MetaDataProcessConfigSIFRFrame(sProcessingFrameDescr* descr,
                                                 const sMetaData* metadata) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  // Every write below goes to the bank chosen here. The last call of the method selects by the
  // frame's own bankFlag again, so later code must not be moved above it by accident.
  d.RegisterBankSelect(descr->bankFlag == 1 ? kRegisterBank0 : kRegisterBank1);
  // The scale is in 1/65536 steps: a raw width of 4000 at 0x8000 gives 2000. The axis shift is
  // left out, in step with the decimation of 0, 0 set below.
  const auto width = static_cast<uint16_t>(
      uint64_t{metadata->statsGen12.rawWidth} * geometry_.horizontal.scale >> 16);
  const auto height = static_cast<uint16_t>(
      uint64_t{metadata->statsGen12.rawHeight} * geometry_.vertical.scale >> 16);
  d.Config(
      width, height,
      eFEFirstPixelType{
          static_cast<uint32_t>(metadata->formatWord >> format_word::kFirstPixelShift) & 0xFF});
  d.SlinEnable(false);
  if (auto* pdp = static_cast<CPDPDrvWexa*>(pdp_)) {
    pdp->PDPBypass(true);
  }
  d.DPREnable(false);
  d.DecimationConfig(0, 0);
  for (uint16_t i = 0; i < kFEStatThumbnailCount; ++i) {
    d.ThumbnailEnable(i, false);
  }
  if (blc_ != nullptr) {
    blc_->Enable(false);
  }
  if (lsc_ != nullptr) {
    lsc_->LSCTableSet(nullptr, 0x80);
    lsc_->Enable(false);
  }
  if (iblc_ != nullptr) {
    iblc_->Enable(false);
  }
  d.FPNSEnable(false);
  d.StatBESrcFrameSizeSet(width, height);
  for (uint16_t i = 0; i < kFEStatAeAwbWindows; ++i) {
    d.AWBAECongfig(i, false);
  }
  d.AFLutEnable(false);
  for (uint16_t i = 0; i < kFEStatAfWindows; ++i) {
    d.AFCongfig(i, false);
  }
  // The transfers are given null pointers and zero sizes as well as the blocks being disabled.
  d.FPNSDMATransfer(nullptr);
  d.ColorHistogramEnable(false);
  d.HistogramEnable(false);
  d.Histogram0BEnable(false);
  d.AFTileDMAOutputEnable(false);
  d.ThumbnailDMATransfer(nullptr, 0);
  d.LocalHistogramEnable(false);
  d.LocalHistogramDMATransfer(nullptr, 0);
  d.LumaRowSumEnable(false);
  d.LumaColSumEnable(false);
  d.TileMiscStatDMAOutputEnable(false);
  d.StatsDMATransfer(nullptr, nullptr, 0, 0, 0, 0);
  d.RegisterBankSelect(eRegisterBankSelection{descr->bankFlag});
}

void CFEStatWexa::AFBandsClear() { af_stats::BandsClear(*header_); }

// The header's bands are cleared and the input selected before the tuning record is looked up. A
// sensor without a record therefore does not keep the bands of an earlier frame, but gets no
// further programming.
void CFEStatWexa::MetaDataProcessConfigDefaultAFStats(const sMetaData* metadata) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  AFBandsClear();
  d.AFInSelSet(1);
  CSensorTuningParam* tuning = TuningOf(metadata);
  const sAfStatsConfig* record = tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
  if (record == nullptr) {
    return;
  }
  af_stats::ProgramDefault(d, *record, afLut_);
}

void CFEStatWexa::MetaDataProcessConfigAFZarvoOverride(const sMetaData*) {
  af_stats::ProgramZarvoOverride(*wexaDrv_);
}

// Works from the metadata alone, so it runs even for a sensor that has no AF record. The
// deviations are computed for all noise levels first and then written to the filter together.
void CFEStatWexa::AFNoiseFilterSetup(const sMetaData* metadata) {
  uint16_t table[af_stats::kNoiseLevels];
  af_stats::NoiseDeviation(*metadata, table);
  af_stats::ProgramNoiseFilter(*wexaDrv_, table);
}

void CFEStatWexa::MetaDataProcessConfigAFStats(const sMetaData* metadata) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  AFNoiseFilterSetup(metadata);
  AFBandsClear();
  d.AFInSelSet(1);
  CSensorTuningParam* tuning = TuningOf(metadata);
  const sAfStatsConfig* record = tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
  if (record == nullptr) {
    return;
  }
  const sMetaFocusInputs& focus = metadata->focus;
  uint32_t cap = 0;
  tuning->MaxGainCap(static_cast<int>(metadata->modeValue), &cap);
  // The product drops 16 bits, so three gains of 256 give 256, and 512, 256, 256 give 512. It is
  // limited in 64 bits before it is narrowed. The limit is the larger of the two caps: with caps
  // of 400 and 300, 512 becomes 400. As cap starts at 0, the metadata's cap rules if the tuning
  // leaves it untouched.
  const uint64_t product = uint64_t{focus.aeGain0} * focus.aeGain1 * focus.aeGain2 >> 16;
  const auto gain =
      static_cast<uint32_t>(std::min<uint64_t>(product, std::max<uint32_t>(cap, focus.gainCap)));
  // Both conditions are needed: the mode word must be exactly 1 and the limit must not be
  // disabled.
  const bool tunedClips =
      metadata->statsGen12.afClipModeWord == 1 && metadata->statsGen12.afClipLimitDisable == 0;
  af_stats::ProgramTuned(d, *record, tunedClips, afLut_);
  AFCoefficientsSetup(*record, gain);
}

void CFEStatWexa::AFCoefficientsSetup(const sAfStatsConfig& record, uint32_t gain) {
  af_stats::ProgramBands(*wexaDrv_, record, gain, *header_);
}

// The payload must be null or point to an sFrameExtraInfo, since it is cast without a check. Null
// counts as any capture mode other than 2.
void CFEStatWexa::InputProcessPDP(sMetaData* metadata, void* payload) {
  auto* pdp = static_cast<CPDPDrvWexa*>(pdp_);
  if (pdp == nullptr || metadata == nullptr) {
    return;
  }
  const sMetaStatsGen12Inputs& in = metadata->statsGen12;
  const auto black = static_cast<int16_t>(in.pdpBlackLevelDisable != 0 ? 0 : in.pdpBlackLevel);
  const auto* extra = static_cast<const sFrameExtraInfo*>(payload);
  if (metadata->pdpParams != 0) {
    int dx = 0, dy = 0;
    if (extra == nullptr || extra->captureMode != 2) {
      // The shift from the sensor crop, with its offset, to the AE frame. A frame starting at 100
      // with a crop at 64 and an offset of 16 gives dx = 20. In capture mode 2 both shifts stay 0.
      dx = int{metadata->ae.frameRect[0]} - (metadata->pdaf.sensorCrop[0] + in.cropOffset[0]);
      dy = int{metadata->ae.frameRect[1]} - (metadata->pdaf.sensorCrop[1] + in.cropOffset[1]);
    }
    pdp->PDPSetParams(*reinterpret_cast<const PDAF::ISP::PDP*>(metadata->pdpParams), dx, dy);
    pdp->PDPSetBlackLevel(black);
    // The bypass is lifted after the parameters and black level are in, so the block does not join
    // the path with the previous frame's settings.
    pdp->PDPBypass(false);
    return;
  }
  // A sensor description alone needs the phase-detection library's record of the frame, which
  // is not built: the block is left out of the path.
  pdp->PDPBypass(true);
}

void CFEStatWexa::UpdateHostMetaAFWindow(sProcessingFrameDescr* descr) {
  vrm::CBuffer* buffer = BufferOf(descr, kBufferHostMetaData);
  sCIspMetaDataShared* host = HostMetaDataOf(descr);
  const sMetaData* metadata = MetaDataOf(descr);
  if (host == nullptr || metadata == nullptr || host->sectionOffset[kHostMetaFocus] == 0) {
    return;
  }
  // Scale and decimation shift combined into one factor per axis, in 1/65536 steps. Dividing by it
  // undoes the conversion: scale 0x10000 with shift 1 gives 0x8000, and a window at 500 becomes
  // 500 x 65536 / 0x8000 = 1000. A factor of zero yields 0 instead of a division fault.
  const uint64_t sx = base::ShiftRight(geometry_.horizontal.scale, geometry_.horizontal.shift);
  const uint64_t sy = base::ShiftRight(geometry_.vertical.scale, geometry_.vertical.shift);
  const auto back = [](uint64_t value, uint64_t scale) {
    return static_cast<uint32_t>(base::DivideOrZero(value << 16, scale));
  };
  uint32_t windows[kFEStatAfWindows][4];
  for (unsigned k = 0; k < kFEStatAfWindows; ++k) {
    windows[k][0] = back(static_cast<uint32_t>(header_->afWindowX[k]), sx);
    windows[k][1] = back(static_cast<uint32_t>(header_->afWindowY[k]), sy);
    // Width is packed in the upper 16 bits of the size word and height in the lower 16.
    windows[k][2] = back(header_->afWindowSize[k] >> 16, sx);
    windows[k][3] = back(header_->afWindowSize[k] & 0xFFFF, sy);
  }
  if (metadata->statsGen12.afConfigSkip != 0) {
    // Copies the whole local array, so kFEStatAfWindows must not exceed the 16 rows of
    // hostAfWindows_. While the set-up is not skipped, the earlier copy is kept and sent again
    // below.
    std::memcpy(hostAfWindows_, windows, sizeof windows);
  }
  const CHostMetaBuffer record(host, buffer->Size());
  static_cast<void>(record.Write(kHostMetaFocus, kAFSectionWindows, windows, sizeof windows));
  static_cast<void>(
      record.Write(kHostMetaFocus, kAFSectionKept, hostAfWindows_, sizeof hostAfWindows_));
}

}  // namespace irisk
