// The host-visible metadata of each frame: the section table and its layout, the header and the
// sections that the filter itself fills, the conversion of a host buffer into the frame record
// for raw reprocessing, and the upgrade and relayout of buffers written by older layouts.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/host_metadata_upgrade.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using base::DivideOrZero;
using base::SaturatingCast;
using base::ShiftRight;

namespace {

constexpr uint32_t kStatisticsBootArgument = 1;
// One in the 8.8 fixed point that the pedestal and ISP gains use, so the product of two such gains
// is divided by it once.
constexpr uint16_t kUnity = 256;
constexpr uint32_t kFrameKindWholeSensor = 3;
constexpr uint16_t kInputTypeSensor = 5;
constexpr uint16_t kWhiteLevelWord = 2112;
constexpr uint32_t kScaledCalibrationWord = 4103;
constexpr uint32_t kSplitPdSectionWord = 1;
constexpr uint32_t kPowerReadWord = 0x11000;
constexpr int kPowerTemperatures = 4;
// Times 10000 this is -10000000, which still fits the signed 32-bit field that HostPowerUpdate
// writes.
constexpr float kPowerUnread = -1000.0f;

/// The raw bit depth of the sensor's pixel format, 8 to 16.
uint32_t BitDepth(uint32_t pixelFormat) {
  // The lower and upper bounds keep 16 - depth, the black level shift in UpdateHostMetaData,
  // between 0 and 8. A format that yields less than 8 counts as 8.
  return std::clamp<uint32_t>(RawPixelCountGet(static_cast<eFEPixelFormat>(pixelFormat)), 8, 16);
}

}  // namespace

// Fills the record's four white balance gains from raw. The caller must have set
// meta->wbGainsNormalised beforehand, since that flag chooses between scaling and plain copying.
void CImageCaptureQuil::WbGainsNormalise(const uint16_t (&raw)[4], sMetaData* meta) {
  // With normalisation each gain is scaled by the smallest over the largest, and that ratio's
  // inverse (4.12) is kept beside them; without it the gains stay as they are.
  const auto [low, high] = std::minmax_element(std::begin(raw), std::end(raw));
  // For raw gains 512, 256, 256, 384 the ratio is 512 * 4096 / 256 = 8192, which is 2.0. The gains
  // then become 256, 128, 128, 192, so the largest lands on the former smallest. The largest
  // 16-bit gain times 4096 still fits 32 bits.
  const uint32_t ratio = DivideOrZero<uint32_t>(uint32_t{*high} * 4096, *low);
  for (int k = 0; k < 4; ++k) {
    meta->wbGain[k] = meta->wbGainsNormalised != 0
                          ? static_cast<uint16_t>(std::min<uint32_t>(
                                DivideOrZero<uint32_t>(raw[k] * 4096u, ratio), 0xFFFF))
                          : raw[k];
  }
  // The stored ratio is held to 16 bits, just under 16.0, while the gains above were divided by
  // the full ratio. Unscaled gains carry 4096, which is 1.0.
  meta->ae.wbGainMaxRatio = meta->wbGainsNormalised != 0
                                ? static_cast<uint16_t>(std::min<uint32_t>(ratio, 0xFFFF))
                                : uint16_t{4096};
}

// Places the enabled sections one after another behind the header, in index order, and returns the
// offset just past the last one. Offset 0 can stand for an absent section because the header
// occupies the start of the buffer.
uint32_t CImageCaptureQuil::HostMetaTableLayOut(sHostMetaSection* table) {
  uint32_t offset = kHostMetaHeaderBytes;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    if (table[section].enabled != 0) {
      table[section].offset = offset;
      // The step is rounded up to four bytes, but the table keeps the exact size. A section of 10
      // bytes moves the next one on by 12.
      offset += (table[section].size + 3) & ~3u;
    } else {
      table[section].offset = 0;
    }
  }
  return offset;
}

// Builds the table that HostMetaHeaderInit and HostMetadataOffsetAdjust read, so it has to run
// before either. Sizes and enable flags must all be final before the layout call at the end,
// because the offsets follow from both.
void CImageCaptureQuil::HostMetadataSectionInit() {
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    hostSections_[section].size = kHostMetaSectionBytes[section];
    hostSections_[section].enabled = HostMetaSectionOnByDefault(section) ? 1 : 0;
  }
  // The statistics size replaces the fixed one from the table, and the section stays off unless
  // the boot argument can be read and is nonzero.
  hostSections_[kHostMetaStatistics].size = MaxStatSizeGet();
  uint32_t statistics = 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  hostSections_[kHostMetaStatistics].enabled =
      environment != nullptr && environment->BootArg(kStatisticsBootArgument, &statistics) == 0 &&
              statistics != 0
          ? 1
          : 0;
  // Raw replay lists the projector section even without a strobe driver; otherwise it takes both a
  // strobe type of 1 or 2 and a driver.
  hostSections_[kHostMetaProjector].enabled =
      ((projectorStrobeType_ == 1 || projectorStrobeType_ == 2) && strobe_ != nullptr) ||
              RawReplay()
          ? 1
          : 0;
  // The power section is listed whenever there is a power supply to ask; until it first answers,
  // its power readings stand at a value no supply reads.
  hostSections_[kHostMetaPower].enabled = CPowerSupply::instance != nullptr ? 1 : 0;
  if (hostSections_[kHostMetaPower].enabled != 0) {
    // The first four readings are temperatures and the ones after them are powers; HostPowerUpdate
    // relies on the same split.
    std::fill(std::begin(powerReadings_), std::begin(powerReadings_) + kPowerTemperatures, 0.0f);
    std::fill(std::begin(powerReadings_) + kPowerTemperatures, std::end(powerReadings_),
              kPowerUnread);
  }
  hostMetaEnd_ = HostMetaTableLayOut(hostSections_);
}

// Refreshes the power section from the supply and keeps the readings for the next frame. Without a
// supply, or when the read fails, the section is marked not valid and its remaining fields and the
// kept readings stay as they were.
void CImageCaptureQuil::HostPowerUpdate(const CHostMetaBuffer& host) {
  auto* power = host.SectionAs<sCIspMetaDataSharedPower>(kHostMetaPower);
  if (power == nullptr) {
    return;
  }
  CPowerSupply* supply = CPowerSupply::instance;
  sPowerSupplyMeasurements reading{.request = 0, .values = {}};
  // The request starts from the last kept readings, so an entry that the supply does not fill in
  // carries its former value over instead of turning into zero.
  std::copy(std::begin(powerReadings_), std::end(powerReadings_), reading.values);
  if (supply == nullptr || !supply->MeasurementsReadGet(&reading)) {
    power->valid = 0;
    return;
  }
  std::copy(std::begin(reading.values), std::end(reading.values), powerReadings_);
  const uint32_t word = kPowerReadWord;
  std::memcpy(power, &word, sizeof word);
  power->frameTime[0] = static_cast<uint32_t>(frameTime_);
  power->frameTime[1] = static_cast<uint32_t>(frameTime_ >> 32);
  // Toward zero, held to 32 bits.
  for (int k = 0; k < kPowerTemperatures; ++k) {
    // Temperatures are stored in 1/32 steps and powers in 1/10000 steps: 25.5 becomes 816 and 1.25
    // becomes 12500.
    power->temperature[k] = SaturatingCast<int32_t>(powerReadings_[k] * 32.0f);
    power->power[k] = SaturatingCast<int32_t>(powerReadings_[kPowerTemperatures + k] * 10000.0f);
  }
}

// Prepares a buffer before the frame is filled in: it writes the section offsets from the table
// that HostMetadataSectionInit laid out, then a few starting values. UpdateHostMetaData finds its
// sections through these offsets.
void CImageCaptureQuil::HostMetaHeaderInit(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->Size() < kHostMetaHeaderBytes) {
    return;
  }
  auto* header = buffer->Data<sCIspMetaDataShared>();
  const uint64_t length = buffer->Size();
  // Offsets left by an earlier use of the buffer are cleared first, so a section skipped below
  // reads as absent rather than pointing at old data.
  std::memset(header->sectionOffset, 0, sizeof header->sectionOffset);
  header->version = kHostMetaVersion;
  header->sectionCount = 0;
  // Without a sensor the header lists no sections at all.
  if (sensor_ != nullptr) {
    header->sectionCount = kHostMetaSections;
    for (unsigned section = 0; section < kHostMetaSections; ++section) {
      const sHostMetaSection& entry = hostSections_[section];
      // A section that this buffer cannot hold is absent from this frame.
      if (entry.offset != 0 && uint64_t{entry.offset} + entry.size <= length) {
        header->sectionOffset[section] = entry.offset;
      }
    }
  }
  // The view is made after the offsets are in place, since the writes below address sections by
  // index.
  const CHostMetaBuffer host(header, length);
  // All ones marks this field as not yet written; UpdateHostMetaData tests for that value when it
  // sets the flag at 5204.
  host.Put<uint32_t>(kHostMetaExposure, 3128, 0xFFFFFFFF);
  host.Put<uint16_t>(kHostMetaFocus, 2722, 0);
  host.Put<uint16_t>(kHostMetaColour, 146, 0);
  host.Put<uint16_t>(kHostMetaMotion, 2, 0);
  host.Put<uint32_t>(kHostMetaLensControl, 0, 0);
}

// Fills the header and the filter's own sections for the current frame. The buffer must already
// carry the offsets from HostMetaHeaderInit. Many fields written here are the ones
// HostMetaDataConvert reads back for raw reprocessing, so an offset or a scale has to change in
// both places.
void CImageCaptureQuil::UpdateHostMetaData(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->Size() < kHostMetaHeaderBytes) {
    return;
  }
  auto* header = buffer->Data<sCIspMetaDataShared>();
  const CHostMetaBuffer host(header, buffer->Size());
  header->version = kHostMetaVersion;
  header->chipId = static_cast<uint16_t>(ChipIDGet());
  header->frameTimeLow = static_cast<uint32_t>(frameTime_);
  header->frameTimeHigh = static_cast<uint32_t>(frameTime_ >> 32);
  header->frameCount = meta_ != nullptr ? meta_->frameCount : 0;
  // With no frame record the header still gets its version, chip, time and a frame count of 0, but
  // the sections are left untouched.
  if (meta_ == nullptr) {
    return;
  }
  const sMetaData& record = *meta_;
  const sAEMetaData& ae = record.ae;
  const sCImageSensorConfig* mode = SensorConfig();
  const uint32_t depth = BitDepth(mode != nullptr ? mode->pixelFormat : 0);
  const bool hdr = sensor_ != nullptr && sensor_->IsHDRConfiguration(configuration_) != 0;
  const bool wholeSensor = record.quil.fullResolution != 0;
  const uint16_t width = binned_ ? static_cast<uint16_t>(width_ / 2) : width_;
  const uint16_t height = binned_ ? static_cast<uint16_t>(height_ / 2) : height_;
  // Both gains are 8.8: a pedestal gain of 272 and an ISP gain of 512 give 272 * 512 / 256 = 544.
  const uint16_t totalDigital = static_cast<uint16_t>(
      DivideOrZero<uint32_t>(uint32_t{record.pedestalGain} * ae.ispGain, kUnity));
  // A frame of an armed replay is the stored one, whatever the sensor is doing meanwhile.
  const bool replayed = RawReplay();

  if (auto* input = host.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput)) {
    input->sensorId = mode != nullptr ? mode->sensorId : 0;
    input->focusId = focus_ != nullptr
                         ? static_cast<uint32_t>(devices_[kDeviceFocusActuator] != nullptr
                                                     ? devices_[kDeviceFocusActuator]->DeviceId()
                                                     : 0)
                         : 0;
    input->strobeId = strobe_ != nullptr && devices_[kDeviceStrobe] != nullptr
                          ? static_cast<uint32_t>(devices_[kDeviceStrobe]->DeviceId())
                          : 0;
    input->zero = 0;
    input->firstPixelType = static_cast<uint8_t>(formatWord_ >> format_word::kFirstPixelShift);
    input->frameTime = sensor_ != nullptr
                           ? SaturatingCast<uint32_t>(sensor_->LineTimeGet() * record.modeLines)
                           : 0;
    input->rawWidth = width;
    input->rawHeight = height;
    input->flashLevel = record.flash.level;
    input->mainFlashFrame = static_cast<uint8_t>(record.flash.mainFlashFrame);
    input->wholeSensor = wholeSensor ? 2 : 0;
    input->requestKind = static_cast<uint8_t>(record.requestKind);
    input->rawBitDepth = static_cast<uint8_t>(depth);
    input->sensorModeIndex = static_cast<uint8_t>(configuration_);
    input->frameRate = frameRate_;
    input->pixelFormat = static_cast<uint8_t>(formatWord_ >> format_word::kPixelFormatShift);
    input->packing = static_cast<uint16_t>((formatWord_ >> format_word::kPackingShift) & 0xF);
    input->preflashOn = record.flash.preflashOn;
    // The copy length is that of the destination field, not of the string, so each build array
    // must be at least as long as its field.
    std::memcpy(input->fwVersion, buildRelease, sizeof input->fwVersion);
    std::memcpy(input->fwLinkedTime, buildLinkTime, sizeof input->fwLinkedTime);
    std::memcpy(input->fwToolChain, buildToolChain, sizeof input->fwToolChain);
    std::memcpy(input->fwRepositories, buildRepository, sizeof input->fwRepositories);
    input->sensorConfigMode = configuration_;
    input->wbGainMaxRatio = record.ae.wbGainMaxRatio;
    // The record holds the black level on a 16-bit scale, and the host gets it at the sensor's
    // depth: 4096 at 10 bits becomes 4096 >> 6 = 64.
    input->blackLevel = ShiftRight(uint32_t{record.blackLevel16}, 16 - depth);
    input->hdrRatio = hdr ? ae.hdrRatio : kUnity;
    input->pedestalGain = record.pedestalGain;
    input->timestampFrequency = IspTimestampFrequency();
    if (wholeSensor) {
      input->frameKind = kFrameKindWholeSensor;
    } else {
      // Frame mode 4 shares kind 3 with whole-sensor frames; a mode other than 1, 2 or 4 reports
      // 0.
      input->frameKind = ae.frameMode == 1 ? 1 : ae.frameMode == 2 ? 2 : ae.frameMode == 4 ? 3 : 0;
    }
    input->inputType = kInputTypeSensor;
    // The window starts at the origin and spans the full frame, and the frame size is then
    // repeated as its last two values.
    const uint16_t window[6] = {0, 0, width, height, width, height};
    std::memcpy(input->window, window, sizeof window);
    input->channel = static_cast<uint16_t>(channel_);
    input->hdrMode = hdr ? 1 : 0;
    // A missing sensor takes precedence over an armed replay here.
    input->frameSource = sensor_ == nullptr ? 1 : replayed ? 2 : 0;
    input->rawFormatFlag =
        static_cast<uint8_t>((formatWord_ >> format_word::kRawFormatFlagShift) & 1);
    // A fixed-focus module's focal length, 16.16; a replayed frame's is not the sensor's.
    bool pinhole = false;
    const float focal = sensor_ != nullptr ? sensor_->GetFixedPinHoleFocalLength(pinhole) : 0.0f;
    // A focal length of 2.5 is stored as 163840. The flag on the next line depends on the sensor
    // call having run first, because that call reports through pinhole.
    input->pinholeFocalLength = SaturatingCast<int32_t>(focal * 65536.0f);
    input->pinholeValid = pinhole && !replayed ? 1 : 0;
    if (strobe_ != nullptr) {
      // Outside a main flash frame the strobe current fields keep whatever the buffer held.
      if (record.flash.mainFlashFrame != 0) {
        strobe_->StrobeCurrentGet(&input->strobeCurrent[0], &input->strobeCurrent[1]);
      }
      input->preflashCct = strobe_->PreFlashCCTEstimateGet();
      // The strobe's temperature sensor, read once a second of frames.
      const uint32_t every = std::max<uint32_t>(frameRate_ >> 8, 1);
      input->strobeTemperatureStatus =
          record.frameCount % every == 0 ? static_cast<uint8_t>(strobe_->StrobeNTCStatusGet()) : 0;
    }
    input->companding = static_cast<uint8_t>((formatWord_ >> format_word::kCompandingShift) & 0xF);
  }

  host.Put<uint16_t>(kHostMetaGeometry, 4, width);
  host.Put<uint16_t>(kHostMetaGeometry, 6, height);
  // Origin and size, in the order that HostMetaDataConvert checks against the frame size at offset
  // 4.
  const uint16_t crop[4] = {0, 0, width, height};
  static_cast<void>(host.Write(kHostMetaGeometry, 4130, crop, sizeof crop));
  host.Put<uint16_t>(kHostMetaGeometry, 4116, 0);
  host.Put<float>(kHostMetaGeometry, 4268, -1.0f);
  host.Put<float>(kHostMetaGeometry, 4272, -1.0f);

  host.Put<uint32_t>(kHostMetaExposure, 0, ae.exposureTimeUs);
  host.Put<uint16_t>(kHostMetaExposure, 4, ae.analogGain);
  host.Put<uint16_t>(kHostMetaExposure, 6, totalDigital);
  host.Put<uint16_t>(kHostMetaExposure, 8, ae.sensorDigitalGain);
  const uint8_t bracket[4] = {ae.bracketing, ae.bracketIndex, ae.bracketLast, ae.bracketAux};
  static_cast<void>(host.Write(kHostMetaExposure, 12, bracket, sizeof bracket));
  host.Put<uint32_t>(kHostMetaExposure, 1696, ae.aeValueB);
  host.Put<uint32_t>(kHostMetaExposure, 1700, ae.ratioA);
  host.Put<uint64_t>(kHostMetaExposure, 1708, ae.unsetMarker);
  // Outside bracketing the target reads as 1.0.
  host.Put<uint32_t>(kHostMetaExposure, 1728, ae.bracketing != 0 ? ae.aeTarget : kUnity);
  host.Put<uint8_t>(kHostMetaExposure, 1732, ae.aeMode);
  // These four fields repeat the exposure and gains of a replayed frame and are zero for a live
  // one.
  host.Put<uint32_t>(kHostMetaExposure, 1736, replayed ? ae.exposureTimeUs : 0);
  host.Put<uint16_t>(kHostMetaExposure, 1740, replayed ? ae.analogGain : 0);
  host.Put<uint16_t>(kHostMetaExposure, 1742, replayed ? totalDigital : 0);
  host.Put<uint16_t>(kHostMetaExposure, 1744, replayed ? ae.sensorDigitalGain : 0);
  uint32_t kept[2] = {};
  if (host.Get(kHostMetaExposure, 3128, &kept)) {
    // The flag is set when the first word no longer holds the all-ones mark from
    // HostMetaHeaderInit and the second word is nonzero.
    host.Put<uint32_t>(kHostMetaExposure, 5204, kept[0] != 0xFFFFFFFF && kept[1] != 0 ? 1 : 0);
  }
  // Signed 8.8, so 1.5 becomes 384 and a ratio of 128 or more is held at 32767.
  host.Put<int16_t>(kHostMetaExposure, 5224, SaturatingCast<int16_t>(ae.exposureRatio * 256.0f));
  // HostMetaDataConvert reads this 32-bit copy of the total gain and divides the pedestal gain
  // back out to recover the ISP gain.
  host.Put<uint32_t>(kHostMetaExposure, 5252, totalDigital);
  host.Put<uint32_t>(kHostMetaExposure, 5256, ae.gainLimitA);
  host.Put<uint32_t>(kHostMetaExposure, 5260, ae.gainLimitB);

  // The frame's colour calibration, unless its colour record fell back to the defaults.
  if (auto* colour = host.SectionAs<sCIspMetaDataSharedAWB>(kHostMetaColour);
      colour != nullptr && ae.wbDefaultsUsed == 0) {
    std::memcpy(colour->ccm, ae.ccm, sizeof colour->ccm);
    colour->calR = static_cast<uint16_t>(ae.ccmScaleA);
    colour->calB = static_cast<uint16_t>(ae.ccmScaleB);
  }

  host.Put<uint16_t>(kHostMetaFocus, 26, static_cast<uint16_t>(ae.focusPosition));
  host.Put<uint16_t>(kHostMetaFocus, 3390, static_cast<uint16_t>(ae.focusPosition));
  host.Put<uint16_t>(kHostMetaFocus, 424, ae.lensMoving);

  host.Put<uint16_t>(kHostMetaRawProcessing, 216, kUnity);
  host.Put<uint16_t>(kHostMetaRawProcessing, 218, kWhiteLevelWord);

  host.Put<uint16_t>(kHostMetaMotion, 0, 1);
  host.Put<uint16_t>(49, 0, 4);
  host.Put<uint16_t>(50, 0, 8);
  host.Put<uint16_t>(51, 0, 6);
  host.Put<uint32_t>(kHostMetaScaledCalibration, 0, kScaledCalibrationWord);
  HostPowerUpdate(host);
  if (uint8_t* slaves = host.Locate(kHostMetaSlaves, 0, kHostMetaSectionBytes[kHostMetaSlaves])) {
    std::memset(slaves, 0, kHostMetaSectionBytes[kHostMetaSlaves]);
  }
  const uint64_t timing[3] = {lastRisingVsync_, lastFallingVsync_, lastSifArm_};
  static_cast<void>(host.Write(kHostMetaTiming, 0, timing, sizeof timing));

  host.Put<uint16_t>(kHostMetaSecondaryExposure, 0, record.sifrInput);
  host.Put<uint16_t>(kHostMetaSecondaryExposure, 2, record.wbGainsNormalised);
  // Without a secondary exposure the rest of this section is not written, so a reader has to look
  // at the first field before using the others.
  if (record.sifrInput != 0) {
    const float start = sensor_ != nullptr ? sensor_->LineTimeGet() * ae.sifrFrameBudget : 0.0f;
    // The secondary exposure's start is the frame's timestamp plus the line time multiplied by its
    // frame budget.
    host.Put<uint64_t>(kHostMetaSecondaryExposure, 4,
                       record.timestamp + SaturatingCast<uint64_t>(start));
    host.Put<uint32_t>(kHostMetaSecondaryExposure, 12, ae.sifrExposureTimeUs);
    host.Put<uint16_t>(kHostMetaSecondaryExposure, 16, ae.sifrAnalogGain);
    const uint32_t sifrDigital =
        DivideOrZero<uint32_t>(uint32_t{record.pedestalGain} * ae.sifrIspGain, kUnity);
    host.Put<uint16_t>(kHostMetaSecondaryExposure, 18, static_cast<uint16_t>(sifrDigital));
    host.Put<uint32_t>(kHostMetaSecondaryExposure, 36, sifrDigital);
    host.Put<uint16_t>(kHostMetaSecondaryExposure, 20, ae.sifrDigitalGain);
    // Secondary exposure over primary in 1/1024 steps, each being clocks times analog gain. With
    // equal gains, 1000 clocks against 4000 give 256, a quarter. The products are 64-bit because
    // 32 bits would overflow, and a primary of zero reports the maximum, 0xFFFF.
    const uint64_t primary = uint64_t{ae.exposureClocks} * ae.analogGain;
    const uint64_t ratio =
        primary == 0
            ? 0xFFFF
            : std::min<uint64_t>(
                  uint64_t{ae.sifrExposureClocks} * ae.sifrAnalogGain * 1024 / primary, 0xFFFF);
    host.Put<uint16_t>(kHostMetaSecondaryExposure, 24, static_cast<uint16_t>(ratio));
    host.Put<uint16_t>(kHostMetaSecondaryExposure, 22, record.wbGainsNormalised != 0 ? 0 : 4096);
  }

  host.Put<uint32_t>(kHostMetaSplitPd, 8, kSplitPdSectionWord);
  // The active flag is written whether or not split PD is on, while the region and stride are
  // written just when it is, so they mean nothing under a zero flag.
  host.Put<uint8_t>(kHostMetaSplitPd, 38, splitPdActive_ ? 1 : 0);
  if (splitPdActive_) {
    static_cast<void>(
        host.Write(kHostMetaSplitPd, 20, record.splitPdRoi, sizeof record.splitPdRoi));
    host.Put<uint16_t>(kHostMetaSplitPd, 18, static_cast<uint16_t>(record.splitPdStride));
    if ((debugOptions_ & kDebugSplitPdMeta) != 0) {
      vrm::CLogger::Print(
          "%s SplitPD Host Meta[%d]: %s ROI {%d, %d, %d, %d}, RAW1%d stride %d, {%d %x}\n", Name(),
          static_cast<int>(record.frameCount), "on", static_cast<int>(record.splitPdRoi[0]),
          static_cast<int>(record.splitPdRoi[1]), static_cast<int>(record.splitPdRoi[2]),
          static_cast<int>(record.splitPdRoi[3]), static_cast<int>(depth),
          static_cast<int>(record.splitPdStride), 0, 0);
    }
  }
}

// Adds what is known when the frame completes, the strobe state and the error flags, to a buffer
// whose offsets are already set. A buffer with no input section is left unchanged.
void CImageCaptureQuil::HostMetaFrameDone(vrm::CBuffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  const CHostMetaBuffer host(buffer->Data<void>(), buffer->Size());
  if (auto* input = host.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput)) {
    // 0xFF tells the host that there is no strobe, as opposed to a strobe in state 0.
    input->strobeState = strobe_ != nullptr ? static_cast<uint8_t>(strobeFaultState_) : 0xFF;
    input->errorFlags = frameErrorFlags_;
  }
}

bool CImageCaptureQuil::HostMetaHeaderValid(const sCIspMetaDataShared* header, uint64_t length) {
  // The namespace qualifier is needed: an unqualified call would find this member first and
  // recurse without end.
  return irisk::HostMetaHeaderValid(header, length);
}

void CImageCaptureQuil::HostMetadataUpdate(sCIspMetaDataShared* header, uint64_t length) {
  HostMetaUpgrade(header, length);
}

// Moves the sections of a host buffer, in place, to the set and sizes that this filter's table
// asks for. It returns -1 when the relayout is refused, and the caller must then give up on the
// buffer.
int CImageCaptureQuil::HostMetadataOffsetAdjust(sCIspMetaDataShared* header, uint64_t length) {
  uint64_t present = 0;
  uint32_t bytes[kHostMetaSections] = {};
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    bytes[section] = hostSections_[section].size;
    if (hostSections_[section].enabled != 0) {
      // One bit per section, so sections 0 and 3 give a mask of 9. The 64-bit one is needed for
      // indices above 31, and the mask has room for at most 64 sections.
      present |= uint64_t{1} << section;
    }
  }
  if (HostMetaRelayout(header, length, present, bytes) != 0) {
    vrm::CLogger::Print("%s: host metadata of %llu bytes cannot take this layout\n", Name(),
                        static_cast<unsigned long long>(length));
    return -1;
  }
  return 0;
}

// Restores the bracketing fields from the four bytes that UpdateHostMetaData packs at offset 12.
// If they cannot be read, the record keeps its values.
void CImageCaptureQuil::HostMetaBracketConvert(const CHostMetaBuffer& host, sAEMetaData* ae) {
  uint8_t bracket[4] = {};
  if (host.Get(kHostMetaExposure, 12, &bracket)) {
    ae->bracketing = bracket[0];
    ae->bracketIndex = bracket[1];
    ae->bracketLast = bracket[2];
    ae->bracketAux = bracket[3];
    // The first frame of a bracket is not stored but derived: index 0 counts as first just while
    // bracketing is on, so bytes 1, 0, 2, 0 give 1 and four zeros give 0.
    ae->bracketFirst = bracket[1] == 0 && bracket[0] != 0 ? 1 : 0;
  }
}

int CImageCaptureQuil::HostMetaDataConvert(vrm::CBuffer* hostBuffer, sMetaData* meta) {
  if (hostBuffer == nullptr) {
    return -1;
  }
  return HostMetaDataConvert(hostBuffer->Data<sCIspMetaDataShared>(), hostBuffer->Size(), meta);
}

// Turns a host buffer into the frame record for raw reprocessing. The buffer itself may change: an
// older one is relaid and upgraded in place, and the local histogram is cleared. It returns -1
// before touching the record; after that, a missing section merely leaves its fields as the caller
// set them.
int CImageCaptureQuil::HostMetaDataConvert(sCIspMetaDataShared* header, uint64_t length,
                                           sMetaData* meta) {
  if (header == nullptr || meta == nullptr || !HostMetaHeaderValid(header, length)) {
    return -1;
  }
  if (header->version != kHostMetaVersion) {
    VRM_ERROR_AT(DbgLevel(), "Metadata version not matching, input(%d), current(%d).",
                 static_cast<int>(header->version), static_cast<int>(kHostMetaVersion));
    // A differing version is logged but not refused. The sections are moved first and their
    // contents upgraded second, and the view below is built on the result of both.
    if (HostMetadataOffsetAdjust(header, length) != 0) {
      return -1;
    }
    HostMetadataUpdate(header, length);
  }
  const CHostMetaBuffer host(header, length);
  sAEMetaData& ae = meta->ae;
  meta->channel = static_cast<uint8_t>(channel_);
  meta->requestKind = 14;
  meta->hostInput = 1;

  if (const auto* input = host.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput)) {
    const uint8_t firstPixel = static_cast<uint8_t>(input->firstPixelType);
    const uint64_t format = HostMetaPixelFormatOfInputKind(input->inputType);
    const int bayer = BayerFirstPixelConvert(static_cast<eFEFirstPixelType>(firstPixel));
    // The Bayer order is masked to eight bits before widening, so that a negative result cannot
    // spread ones over the higher fields of the word.
    meta->formatWord = (uint64_t{firstPixel} << format_word::kFirstPixelShift) |
                       (static_cast<uint64_t>(bayer & 0xFF) << format_word::kBayerOrderShift) |
                       (format << format_word::kPixelFormatShift) |
                       (uint64_t{input->packing & 0xFu} << format_word::kPackingShift) |
                       (uint64_t{1} << format_word::kFromHostShift);
    meta->pixelFormat = static_cast<uint32_t>(format);
    ae.hdrRatio = input->hdrRatio;
    meta->timestamp = (uint64_t{header->frameTimeHigh} << 32) | header->frameTimeLow;
    meta->frameTime = input->frameTime;
    ae.sensorModeIndex = input->sensorModeIndex;
    // The mode is looked up by the index stored with the frame, not by the configuration now
    // running. If there is none, the line counts and the pixel clock become 0.
    const sCImageSensorConfig* mode =
        sensor_ != nullptr ? sensor_->ConfigGet(input->sensorModeIndex) : nullptr;
    meta->modeLines = mode != nullptr ? mode->frameLength : 0;
    meta->modeValue = mode != nullptr ? mode->lineLength : 0;
    RawImageProcessSizeSetup(input->sensorModeIndex, header, length);
    meta->flash.aePhase = 1;
    meta->flash.awbPhase = 1;
    // Width goes in the low half and height in the high half: 4032 by 3024 is 0x0BD00FC0.
    hostFrameSize_ = uint32_t{input->rawWidth} | (uint32_t{input->rawHeight} << 16);

    // Exposure, from the mode's pixel clock and black level.
    uint32_t exposureUs = 0;
    if (host.Get(kHostMetaExposure, 0, &exposureUs)) {
      const uint32_t clock = mode != nullptr ? mode->pixelRate : 0;
      ae.pixelClock = clock;
      // The product needs 64 bits: 480000000 pixels per second over 10000 microseconds is
      // 4800000000000 before the division and 4800000 clocks after it.
      ae.exposureClocks = static_cast<uint32_t>(uint64_t{clock} * exposureUs / 1000000);
      ae.exposureTimeUs = exposureUs;
      // This has to come before the ISP gain is worked out below, which divides by the pedestal
      // gain.
      ModePedestal(mode, &meta->blackLevel16, &meta->pedestalGain);
    }
  }
  uint16_t gain = 0;
  if (host.Get(kHostMetaExposure, 4, &gain)) {
    ae.analogGain = gain;
  }
  if (host.Get(kHostMetaExposure, 8, &gain)) {
    ae.sensorDigitalGain = gain;
  }
  uint32_t total = 0;
  if (host.Get(kHostMetaExposure, 5252, &total)) {
    // Undoes the product in UpdateHostMetaData: a total of 544 with a pedestal gain of 272 gives
    // 544 * 256 / 272 = 512.
    ae.ispGain = static_cast<uint16_t>(std::min<uint64_t>(
        DivideOrZero<uint64_t>(uint64_t{total} * kUnity, meta->pedestalGain), 0xFFFF));
  }
  HostMetaBracketConvert(host, &ae);
  uint32_t limits[2] = {};
  if (host.Get(kHostMetaExposure, 28, &limits)) {
    ae.gainLimitA = limits[0];
    ae.gainLimitB = limits[1];
  }
  uint32_t values[2] = {};
  if (host.Get(kHostMetaExposure, 1696, &values)) {
    ae.aeValueB = values[0];
    ae.ratioA = static_cast<uint16_t>(values[1]);
  }
  int16_t position = 0;
  if (host.Get(kHostMetaFocus, 26, &position)) {
    ae.focusPosition = position;
  }
  int16_t ccm[9] = {};
  if (host.Get(kHostMetaRawProcessing, 94, &ccm)) {
    std::memcpy(ae.ccm, ccm, sizeof ccm);
  }
  int16_t scale[2] = {};
  if (host.Get(kHostMetaRawProcessing, 112, &scale)) {
    ae.ccmScaleA = scale[0];
    ae.ccmScaleB = scale[1];
  }
  uint16_t set[3] = {};
  // Byte offsets of three gain sets, each made of three values.
  static constexpr size_t kSets[3] = {88, 116, 122};
  for (int k = 0; k < 3; ++k) {
    if (host.Get(kHostMetaRawProcessing, kSets[k], &set)) {
      // The middle value serves both inner positions, so 500, 256, 400 becomes 500, 256, 256, 400.
      const uint16_t gains[4] = {set[0], set[1], set[1], set[2]};
      std::memcpy(ae.wbCalGain[k], gains, sizeof gains);
      // The second set also becomes the frame's working gains. Whether they are scaled depends on
      // the wbGainsNormalised flag already in the record, which this conversion does not set.
      if (k == 1) {
        WbGainsNormalise(gains, meta);
      }
    }
  }

  const uint32_t previous = frameCounter_;
  // The counter is raised before use, and after the early returns, so a rejected buffer does not
  // use up a number. Frame 0 arises when the counter stood at 0xFFFFFFFF.
  frameCounter_ = previous + 1;
  meta->frameCount = frameCounter_;
  // The default of 1 means that a buffer without this field is not taken for a start-up frame.
  uint8_t settled = 1;
  const bool read = host.Get(kHostMetaProcessState, 552, &settled);
  meta->startUp = frameCounter_ == 0 || (read && settled == 0) ? 1 : 0;

  uint16_t size[2] = {};
  uint16_t crop[4] = {};
  if (host.Get(kHostMetaGeometry, 4, &size) && host.Get(kHostMetaGeometry, 4130, &crop)) {
    // A crop reaching past the frame is dropped whole rather than trimmed. In a 4000 by 3000
    // frame, a crop at 100 that is 3950 wide ends at 4050, so the full frame is used.
    const bool fits =
        uint32_t{crop[0]} + crop[2] <= size[0] && uint32_t{crop[1]} + crop[3] <= size[1];
    const uint32_t fitted[4] = {fits ? crop[0] : 0u, fits ? crop[1] : 0u, fits ? crop[2] : size[0],
                                fits ? crop[3] : size[1]};
    std::memcpy(ae.hostCrop, fitted, sizeof fitted);
  }
  // Old histogram contents are wiped from the host's buffer so that they do not pass for results
  // of the reprocessing.
  if (uint8_t* histogram =
          host.Locate(kHostMetaLocalHistogram, 0, kHostMetaSectionBytes[kHostMetaLocalHistogram])) {
    std::memset(histogram, 0, kHostMetaSectionBytes[kHostMetaLocalHistogram]);
  }
  return 0;
}

}  // namespace irisk
