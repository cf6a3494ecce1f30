// The host-visible metadata of each frame: the section table and its layout, the header and the
// sections that the filter itself fills, the conversion of a host buffer into the frame record
// for raw reprocessing, and the upgrade and relayout of buffers written by older layouts.

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using base::DivideOrZero;
using base::SaturatingCast;
using base::ShiftLeft;
using base::ShiftRight;

namespace {

constexpr uint32_t kStatisticsBootArgument = 1;
constexpr uint16_t kUnity = 256;
constexpr uint32_t kFrameKindWholeSensor = 3;
constexpr uint16_t kInputTypeSensor = 5;
constexpr uint16_t kWhiteLevelWord = 2112;
constexpr uint32_t kScaledCalibrationWord = 4103;
constexpr uint32_t kSplitPdSectionWord = 1;

template <typename T>
void Put(const CHostMetaBuffer& host, unsigned section, size_t offset, T value) {
  static_cast<void>(host.Write(section, offset, &value, sizeof value));
}

template <typename T>
bool Get(const CHostMetaBuffer& host, unsigned section, size_t offset, T* value) {
  return host.Read(section, offset, value, sizeof *value) == eHostMetaAccess::kDone;
}

/// The raw bit depth of the sensor's pixel format, 8 to 16.
uint32_t BitDepth(uint32_t pixelFormat) {
  return std::clamp<uint32_t>(RawPixelCountGet(static_cast<eFEPixelFormat>(pixelFormat)), 8, 16);
}

}  // namespace

uint32_t CImageCaptureQuil::HostMetaTableLayOut(sHostMetaSection* table) {
  uint32_t offset = kHostMetaHeaderBytes;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    if (table[section].enabled != 0) {
      table[section].offset = offset;
      offset += (table[section].size + 3) & ~3u;
    } else {
      table[section].offset = 0;
    }
  }
  return offset;
}

void CImageCaptureQuil::HostMetadataSectionInit() {
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    hostSections_[section].size = kHostMetaSectionBytes[section];
    hostSections_[section].enabled = HostMetaSectionOnByDefault(section) ? 1 : 0;
  }
  hostSections_[kHostMetaStatistics].size = MaxStatSizeGet();
  uint32_t statistics = 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  hostSections_[kHostMetaStatistics].enabled =
      environment != nullptr && environment->BootArg(kStatisticsBootArgument, &statistics) == 0 &&
              statistics != 0
          ? 1
          : 0;
  hostSections_[kHostMetaProjector].enabled =
      ((projectorStrobeType_ == 1 || projectorStrobeType_ == 2) && strobe_ != nullptr) || rawReplay_
          ? 1
          : 0;
  // No power-supply driver exists in this system, so the power section stays off.
  hostSections_[kHostMetaPower].enabled = 0;
  hostMetaEnd_ = HostMetaTableLayOut(hostSections_);
}

void CImageCaptureQuil::HostMetaHeaderInit(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->Size() < kHostMetaHeaderBytes) {
    return;
  }
  auto* header = buffer->Data<sCIspMetaDataShared>();
  const uint64_t length = buffer->Size();
  std::memset(header->sectionOffset, 0, sizeof header->sectionOffset);
  header->version = kHostMetaVersion;
  header->sectionCount = 0;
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
  const CHostMetaBuffer host(header, length);
  Put<uint32_t>(host, kHostMetaExposure, 3128, 0xFFFFFFFF);
  Put<uint16_t>(host, kHostMetaFocus, 2722, 0);
  Put<uint16_t>(host, kHostMetaColour, 146, 0);
  Put<uint16_t>(host, kHostMetaMotion, 2, 0);
  Put<uint32_t>(host, kHostMetaLensControl, 0, 0);
}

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
  const uint16_t totalDigital = static_cast<uint16_t>(
      DivideOrZero<uint32_t>(uint32_t{record.pedestalGain} * ae.ispGain, kUnity));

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
    std::memcpy(input->fwVersion, buildRelease, sizeof input->fwVersion);
    std::memcpy(input->fwLinkedTime, buildLinkTime, sizeof input->fwLinkedTime);
    std::memcpy(input->fwToolChain, buildToolChain, sizeof input->fwToolChain);
    std::memcpy(input->fwRepositories, buildRepository, sizeof input->fwRepositories);
    input->sensorConfigMode = configuration_;
    input->wbGainMaxRatio = record.ae.wbGainMaxRatio;
    input->blackLevel = ShiftRight(uint32_t{record.blackLevel16}, 16 - depth);
    input->hdrRatio = hdr ? ae.hdrRatio : kUnity;
    input->pedestalGain = record.pedestalGain;
    input->timestampFrequency = IspTimestampFrequency();
    if (wholeSensor) {
      input->frameKind = kFrameKindWholeSensor;
    } else {
      input->frameKind = ae.frameMode == 1 ? 1 : ae.frameMode == 2 ? 2 : ae.frameMode == 4 ? 3 : 0;
    }
    input->inputType = kInputTypeSensor;
    const uint16_t window[6] = {0, 0, width, height, width, height};
    std::memcpy(input->window, window, sizeof window);
    input->channel = static_cast<uint16_t>(channel_);
    input->hdrMode = hdr ? 1 : 0;
    input->frameSource = sensor_ == nullptr ? 1 : rawReplay_ ? 2 : 0;
    input->rawFormatFlag =
        static_cast<uint8_t>((formatWord_ >> format_word::kRawFormatFlagShift) & 1);
    input->pinholeValid = 0;
    input->companding = static_cast<uint8_t>((formatWord_ >> format_word::kCompandingShift) & 0xF);
  }

  Put<uint16_t>(host, kHostMetaGeometry, 4, width);
  Put<uint16_t>(host, kHostMetaGeometry, 6, height);
  const uint16_t crop[4] = {0, 0, width, height};
  static_cast<void>(host.Write(kHostMetaGeometry, 4130, crop, sizeof crop));
  Put<uint16_t>(host, kHostMetaGeometry, 4116, 0);
  Put<float>(host, kHostMetaGeometry, 4268, -1.0f);
  Put<float>(host, kHostMetaGeometry, 4272, -1.0f);

  Put<uint32_t>(host, kHostMetaExposure, 0, ae.exposureTimeUs);
  Put<uint16_t>(host, kHostMetaExposure, 4, ae.analogGain);
  Put<uint16_t>(host, kHostMetaExposure, 6, totalDigital);
  Put<uint16_t>(host, kHostMetaExposure, 8, ae.sensorDigitalGain);
  const uint8_t bracket[4] = {ae.bracketing, ae.bracketIndex, ae.bracketLast, ae.bracketAux};
  static_cast<void>(host.Write(kHostMetaExposure, 12, bracket, sizeof bracket));
  Put<uint32_t>(host, kHostMetaExposure, 1696, ae.aeValueB);
  Put<uint32_t>(host, kHostMetaExposure, 1700, ae.ratioA);
  Put<uint64_t>(host, kHostMetaExposure, 1708, ae.unsetMarker);
  Put<uint32_t>(host, kHostMetaExposure, 1728, ae.bracketing != 0 ? ae.aeTarget : kUnity);
  Put<uint8_t>(host, kHostMetaExposure, 1732, ae.aeMode);
  Put<uint32_t>(host, kHostMetaExposure, 1736, rawReplay_ ? ae.exposureTimeUs : 0);
  Put<uint16_t>(host, kHostMetaExposure, 1740, rawReplay_ ? ae.analogGain : 0);
  Put<uint16_t>(host, kHostMetaExposure, 1742, rawReplay_ ? totalDigital : 0);
  Put<uint16_t>(host, kHostMetaExposure, 1744, rawReplay_ ? ae.sensorDigitalGain : 0);
  uint32_t kept[2] = {};
  if (Get(host, kHostMetaExposure, 3128, &kept)) {
    Put<uint32_t>(host, kHostMetaExposure, 5204, kept[0] != 0xFFFFFFFF && kept[1] != 0 ? 1 : 0);
  }
  Put<int16_t>(host, kHostMetaExposure, 5224, SaturatingCast<int16_t>(ae.exposureRatio * 256.0f));
  Put<uint32_t>(host, kHostMetaExposure, 5252, totalDigital);
  Put<uint32_t>(host, kHostMetaExposure, 5256, ae.gainLimitA);
  Put<uint32_t>(host, kHostMetaExposure, 5260, ae.gainLimitB);

  Put<uint16_t>(host, kHostMetaFocus, 26, static_cast<uint16_t>(ae.focusPosition));
  Put<uint16_t>(host, kHostMetaFocus, 3390, static_cast<uint16_t>(ae.focusPosition));
  Put<uint16_t>(host, kHostMetaFocus, 424, ae.lensMoving);

  Put<uint16_t>(host, kHostMetaRawProcessing, 216, kUnity);
  Put<uint16_t>(host, kHostMetaRawProcessing, 218, kWhiteLevelWord);

  Put<uint16_t>(host, kHostMetaMotion, 0, 1);
  Put<uint16_t>(host, 49, 0, 4);
  Put<uint16_t>(host, 50, 0, 8);
  Put<uint16_t>(host, 51, 0, 6);
  Put<uint32_t>(host, kHostMetaScaledCalibration, 0, kScaledCalibrationWord);
  if (uint8_t* slaves = host.Locate(kHostMetaSlaves, 0, kHostMetaSectionBytes[kHostMetaSlaves])) {
    std::memset(slaves, 0, kHostMetaSectionBytes[kHostMetaSlaves]);
  }
  const uint64_t timing[3] = {lastRisingVsync_, lastFallingVsync_, lastSifArm_};
  static_cast<void>(host.Write(kHostMetaTiming, 0, timing, sizeof timing));

  Put<uint16_t>(host, kHostMetaSecondaryExposure, 0, record.sifrInput);
  Put<uint16_t>(host, kHostMetaSecondaryExposure, 2, record.wbGainsNormalised);
  if (record.sifrInput != 0) {
    const float start = sensor_ != nullptr ? sensor_->LineTimeGet() * ae.sifrFrameBudget : 0.0f;
    Put<uint64_t>(host, kHostMetaSecondaryExposure, 4,
                  record.timestamp + SaturatingCast<uint64_t>(start));
    Put<uint32_t>(host, kHostMetaSecondaryExposure, 12, ae.sifrExposureTimeUs);
    Put<uint16_t>(host, kHostMetaSecondaryExposure, 16, ae.sifrAnalogGain);
    const uint32_t sifrDigital =
        DivideOrZero<uint32_t>(uint32_t{record.pedestalGain} * ae.sifrIspGain, kUnity);
    Put<uint16_t>(host, kHostMetaSecondaryExposure, 18, static_cast<uint16_t>(sifrDigital));
    Put<uint32_t>(host, kHostMetaSecondaryExposure, 36, sifrDigital);
    Put<uint16_t>(host, kHostMetaSecondaryExposure, 20, ae.sifrDigitalGain);
    const uint64_t primary = uint64_t{ae.exposureClocks} * ae.analogGain;
    const uint64_t ratio =
        primary == 0
            ? 0xFFFF
            : std::min<uint64_t>(
                  uint64_t{ae.sifrExposureClocks} * ae.sifrAnalogGain * 1024 / primary, 0xFFFF);
    Put<uint16_t>(host, kHostMetaSecondaryExposure, 24, static_cast<uint16_t>(ratio));
    Put<uint16_t>(host, kHostMetaSecondaryExposure, 22, record.wbGainsNormalised != 0 ? 0 : 4096);
  }

  Put<uint32_t>(host, kHostMetaSplitPd, 8, kSplitPdSectionWord);
  Put<uint8_t>(host, kHostMetaSplitPd, 38, splitPdActive_ ? 1 : 0);
  if (splitPdActive_) {
    static_cast<void>(
        host.Write(kHostMetaSplitPd, 20, record.splitPdRoi, sizeof record.splitPdRoi));
    Put<uint16_t>(host, kHostMetaSplitPd, 18, static_cast<uint16_t>(record.splitPdStride));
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

void CImageCaptureQuil::HostMetaFrameDone(vrm::CBuffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  const CHostMetaBuffer host(buffer->Data<void>(), buffer->Size());
  if (auto* input = host.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput)) {
    input->strobeState = strobe_ != nullptr ? static_cast<uint8_t>(strobeFaultState_) : 0xFF;
    input->errorFlags = frameErrorFlags_;
  }
}

bool CImageCaptureQuil::HostMetaHeaderValid(const sCIspMetaDataShared* header, uint64_t length) {
  if (header == nullptr || length < kHostMetaHeaderBytes ||
      header->sectionCount > kHostMetaSections) {
    return false;
  }
  for (unsigned section = 0; section < header->sectionCount; ++section) {
    const uint32_t offset = header->sectionOffset[section];
    if (offset != 0 && (offset < kHostMetaHeaderBytes || offset > length)) {
      return false;
    }
  }
  return true;
}

void CImageCaptureQuil::HostMetadataUpdate(sCIspMetaDataShared* header, uint64_t length) {
  if (!HostMetaHeaderValid(header, length)) {
    return;
  }
  const CHostMetaBuffer host(header, length);
  const uint32_t v = header->version;
  constexpr unsigned S0 = kHostMetaInput;
  constexpr unsigned S1 = kHostMetaGeometry;
  constexpr unsigned S2 = kHostMetaExposure;
  constexpr unsigned S7 = kHostMetaRawProcessing;
  constexpr unsigned S9 = kHostMetaNoise;
  constexpr unsigned S19 = kHostMetaLtmStatistics;
  uint16_t u = 0;
  uint16_t w = 0;
  uint16_t h = 0;
  if (v <= 256) {
    Put<uint16_t>(host, S0, 400, kInputTypeSensor);
  }
  if (v < 30) {
    Put<uint32_t>(host, S2, 1700, kUnity);
    Put<uint32_t>(host, S7, 140, kUnity);
    if (v <= 23) {
      for (size_t k = 0; k < 3; ++k) {
        if (Get(host, S7, 88 + 2 * k, &u)) {
          Put<uint16_t>(host, S7, 134 + 2 * k, u);
        }
      }
    }
  }
  if (v <= 30) {
    Put<uint32_t>(host, S7, 144, 0);
  }
  if (v <= 258 && Get(host, S0, 24, &w) && Get(host, S0, 26, &h)) {
    const uint16_t window[6] = {0, 0, w, h, w, h};
    static_cast<void>(host.Write(S0, 404, window, sizeof window));
  }
  if (v <= 259) {
    Put<uint32_t>(host, S7, 148, kUnity);
  }
  if (v <= 263) {
    if (Get(host, S2, 4, &u)) {
      Put<uint16_t>(host, S7, 152, u);
    }
    if (Get(host, S2, 8, &u)) {
      Put<uint16_t>(host, S7, 154, u);
    }
  }
  if (v <= 290) {
    Put<uint16_t>(host, S7, 80, 0);
    if (v <= 282) {
      Put<uint16_t>(host, S9, 160, kUnity);
    }
  }
  if (v <= 294 && Get(host, S1, 4, &w) && Get(host, S1, 6, &h)) {
    const uint16_t crop[4] = {0, 0, w, h};
    static_cast<void>(host.Write(S1, 4130, crop, sizeof crop));
  }
  if (v <= 513) {
    Put<uint16_t>(host, S1, 4138, 257);
  }
  if (v <= 773) {
    uint32_t limits[2] = {};
    if (Get(host, S2, 28, &limits)) {
      static_cast<void>(host.Write(S9, 176, limits, sizeof limits));
    }
  }
  uint32_t black = 0;
  uint8_t depth = 0;
  if (v <= 782 && Get(host, S0, 376, &black) && Get(host, S0, 45, &depth)) {
    const uint64_t shifted = ShiftLeft(uint64_t{black}, 16u - std::min<uint8_t>(depth, 16));
    const uint64_t divisor = shifted >= 0xFFFF ? 0 : 0xFFFF - shifted;
    Put<uint16_t>(host, S7, 216, static_cast<uint16_t>(DivideOrZero<uint64_t>(0xDEFF00, divisor)));
  }
  if (v <= 805 && Get(host, S19, 2, &w) && Get(host, S19, 4, &h)) {
    const uint16_t record[4] = {0, static_cast<uint16_t>(w + 3), static_cast<uint16_t>(h + 3),
                                static_cast<uint16_t>((uint32_t{w} * 66 + 261) & ~63u)};
    static_cast<void>(host.Write(S19, 35334, record, sizeof record));
  }
  uint32_t sensorId = 0;
  if (Get(host, S0, 0, &sensorId) && (sensorId == 583 || sensorId == 567)) {
    Put<uint8_t>(host, S7, 160, 0);
  }
  char release[32] = {};
  const bool namedRelease =
      Get(host, S0, 96, &release) && (std::strncmp(release, "TambISP-14.64.00", 32) == 0 ||
                                      std::strncmp(release, "TambISP-14.63.03", 32) == 0);
  if (v <= 1046 || (v == 1047 && namedRelease)) {
    uint8_t whole = 0;
    if (Get(host, S0, 43, &whole) && whole != 0) {
      uint16_t size[2] = {};
      if (Get(host, S0, 512, &size)) {
        const uint16_t window[6] = {0, 0, size[0], size[1], size[0], size[1]};
        static_cast<void>(host.Write(S0, 404, window, sizeof window));
        static_cast<void>(host.Write(S0, 496, size, sizeof size));
        static_cast<void>(host.Write(S0, 56, size, sizeof size));
        Put<uint32_t>(host, S0, 492, 0);
        Put<uint32_t>(host, S0, 52, 0);
      }
    } else {
      uint16_t reduce[2] = {};
      uint16_t origin[2] = {};
      if (Get(host, S0, 508, &reduce) && Get(host, S0, 404, &origin)) {
        origin[0] = static_cast<uint16_t>(origin[0] - reduce[0]);
        origin[1] = static_cast<uint16_t>(origin[1] - reduce[1]);
        static_cast<void>(host.Write(S0, 404, origin, sizeof origin));
      }
    }
  }
  if (v <= 2076) {
    const uint32_t zeros[4] = {};
    static_cast<void>(host.Write(S7, 312, zeros, sizeof zeros));
  }
}

int CImageCaptureQuil::HostMetadataOffsetAdjust(sCIspMetaDataShared* header, uint64_t length) {
  if (!HostMetaHeaderValid(header, length)) {
    return -1;
  }
  const unsigned listed = header->sectionCount;
  // The new layout: every section that the table enables or the buffer lists.
  sHostMetaSection layout[kHostMetaSections];
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    layout[section] = hostSections_[section];
    if (section < listed && header->sectionOffset[section] != 0) {
      layout[section].enabled = 1;
    }
  }
  if (HostMetaTableLayOut(layout) > length) {
    vrm::CLogger::Print("%s: host metadata of %llu bytes cannot hold this layout\n", Name(),
                        static_cast<unsigned long long>(length));
    return -1;
  }
  // Each listed section's old extent runs to the next listed offset above it.
  uint32_t extent[kHostMetaSections] = {};
  for (unsigned section = 0; section < listed; ++section) {
    const uint32_t offset = header->sectionOffset[section];
    if (offset == 0) {
      continue;
    }
    uint64_t end = length;
    for (unsigned other = 0; other < listed; ++other) {
      const uint32_t next = header->sectionOffset[other];
      if (next > offset && next < end) {
        end = next;
      }
    }
    extent[section] = static_cast<uint32_t>(end - offset);
  }
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[length]);
  if (scratch == nullptr) {
    return -1;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(header);
  std::memcpy(scratch.get(), bytes, length);
  const auto* old = reinterpret_cast<const sCIspMetaDataShared*>(scratch.get());
  for (unsigned section = 0; section < listed; ++section) {
    const uint32_t from = old->sectionOffset[section];
    const uint32_t to = layout[section].offset;
    if (from != 0 && from != to && to != 0) {
      const uint32_t size = std::min(extent[section], layout[section].size);
      std::memcpy(bytes + to, scratch.get() + from, size);
    }
  }
  header->sectionCount = kHostMetaSections;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    header->sectionOffset[section] = layout[section].offset;
  }
  return 0;
}

int CImageCaptureQuil::HostMetaDataConvert(vrm::CBuffer* hostBuffer, sMetaData* meta) {
  if (hostBuffer == nullptr || meta == nullptr) {
    return -1;
  }
  auto* header = hostBuffer->Data<sCIspMetaDataShared>();
  const uint64_t length = hostBuffer->Size();
  if (!HostMetaHeaderValid(header, length)) {
    return -1;
  }
  if (header->version != kHostMetaVersion) {
    vrm::CLogger::Print("Metadata version not matching, input(%d), current(%d).\n",
                        static_cast<int>(header->version), static_cast<int>(kHostMetaVersion));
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
    static constexpr uint8_t kFormatOfInputType[8] = {7, 11, 8, 12, 15, 3, 2, 1};
    const uint8_t firstPixel = static_cast<uint8_t>(input->firstPixelType);
    const uint64_t format = input->inputType < 8 ? kFormatOfInputType[input->inputType] : 0;
    const int bayer = BayerFirstPixelConvert(static_cast<eFEFirstPixelType>(firstPixel));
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
    const sCImageSensorConfig* mode =
        sensor_ != nullptr ? sensor_->ConfigGet(input->sensorModeIndex) : nullptr;
    meta->modeLines = mode != nullptr ? mode->frameLength : 0;
    meta->modeValue = mode != nullptr ? mode->lineLength : 0;
    RawImageProcessSizeSetup(input->sensorModeIndex);
    meta->flash.aePhase = 1;
    meta->flash.awbPhase = 1;
    hostFrameSize_ = uint32_t{input->rawWidth} | (uint32_t{input->rawHeight} << 16);

    // Exposure, from the mode's pixel clock and black level.
    uint32_t exposureUs = 0;
    if (Get(host, kHostMetaExposure, 0, &exposureUs)) {
      const uint32_t clock = mode != nullptr ? mode->pixelRate : 0;
      ae.pixelClock = clock;
      ae.exposureClocks = static_cast<uint32_t>(uint64_t{clock} * exposureUs / 1000000);
      ae.exposureTimeUs = exposureUs;
      const uint32_t depth = BitDepth(mode != nullptr ? mode->pixelFormat : 0);
      meta->blackLevel16 = static_cast<uint16_t>(
          ShiftLeft(uint32_t{mode != nullptr ? mode->blackLevel : 0u}, 16 - depth));
      meta->pedestalGain = kUnity;
    }
  }
  uint16_t gain = 0;
  if (Get(host, kHostMetaExposure, 4, &gain)) {
    ae.analogGain = gain;
  }
  if (Get(host, kHostMetaExposure, 8, &gain)) {
    ae.sensorDigitalGain = gain;
  }
  uint32_t total = 0;
  if (Get(host, kHostMetaExposure, 5252, &total)) {
    ae.ispGain = static_cast<uint16_t>(std::min<uint64_t>(
        DivideOrZero<uint64_t>(uint64_t{total} * kUnity, meta->pedestalGain), 0xFFFF));
  }
  uint8_t bracket[4] = {};
  if (Get(host, kHostMetaExposure, 12, &bracket)) {
    ae.bracketing = bracket[0];
    ae.bracketIndex = bracket[1];
    ae.bracketLast = bracket[2];
    ae.bracketAux = bracket[3];
    ae.bracketFirst = bracket[1] == 0 && bracket[0] != 0 ? 1 : 0;
  }
  uint32_t limits[2] = {};
  if (Get(host, kHostMetaExposure, 28, &limits)) {
    ae.gainLimitA = limits[0];
    ae.gainLimitB = limits[1];
  }
  uint32_t values[2] = {};
  if (Get(host, kHostMetaExposure, 1696, &values)) {
    ae.aeValueB = values[0];
    ae.ratioA = static_cast<uint16_t>(values[1]);
  }
  int16_t position = 0;
  if (Get(host, kHostMetaFocus, 26, &position)) {
    ae.focusPosition = position;
  }
  int16_t ccm[9] = {};
  if (Get(host, kHostMetaRawProcessing, 94, &ccm)) {
    std::memcpy(ae.ccm, ccm, sizeof ccm);
  }
  uint16_t set[3] = {};
  static constexpr size_t kSets[3] = {88, 116, 122};
  for (int k = 0; k < 3; ++k) {
    if (Get(host, kHostMetaRawProcessing, kSets[k], &set)) {
      const uint16_t gains[4] = {set[0], set[1], set[1], set[2]};
      std::memcpy(ae.wbCalGain[k], gains, sizeof gains);
    }
  }

  const uint32_t previous = frameCounter_;
  frameCounter_ = previous + 1;
  meta->frameCount = frameCounter_;
  uint8_t settled = 1;
  const bool read = Get(host, kHostMetaProcessState, 552, &settled);
  meta->startUp = frameCounter_ == 0 || (read && settled == 0) ? 1 : 0;

  uint16_t size[2] = {};
  uint16_t crop[4] = {};
  if (Get(host, kHostMetaGeometry, 4, &size) && Get(host, kHostMetaGeometry, 4130, &crop)) {
    const bool fits =
        uint32_t{crop[0]} + crop[2] <= size[0] && uint32_t{crop[1]} + crop[3] <= size[1];
    const uint32_t fitted[4] = {fits ? crop[0] : 0u, fits ? crop[1] : 0u, fits ? crop[2] : size[0],
                                fits ? crop[3] : size[1]};
    std::memcpy(ae.hostCrop, fitted, sizeof fitted);
  }
  if (uint8_t* histogram =
          host.Locate(kHostMetaLocalHistogram, 0, kHostMetaSectionBytes[kHostMetaLocalHistogram])) {
    std::memset(histogram, 0, kHostMetaSectionBytes[kHostMetaLocalHistogram]);
  }
  return 0;
}

}  // namespace irisk
