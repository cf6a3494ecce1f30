// A replayed frame's host metadata: the stored record converted into the frame's own record (its
// pixel layout, exposure, gains, secondary exposure, flash and focus, read in the layout the frame
// was stored with), and the spans of the stored record that the frame's outgoing host metadata
// keeps. Every read goes through the stored record's section table, so that a short or older
// record yields what it holds and nothing past it.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using base::DivideOrZero;
using base::SaturatingCast;
using base::ShiftLeft;

namespace {

constexpr uint32_t kFromHostFlag = 1;
constexpr uint16_t kMainFlashByte = 42;        // of the input section
constexpr uint16_t kMainFlashExposure = 3064;  // of the exposure section
constexpr uint16_t kHostAuxByte = 35892;       // of the statistics section that a flash frame keeps
constexpr uint16_t kUnity = 256;
// From this layout on a stored gain is a 32-bit value and its limit is stored beside it.
constexpr uint16_t kGainFractionVersion = 2331;

/// A span of a section that a replayed frame's outgoing host metadata takes from the stored one.
struct sStoredSpan {
  unsigned section;
  uint16_t offset;
  uint16_t bytes;
};

constexpr sStoredSpan kStoredSpans[] = {
    {kHostMetaProjector, 0, 116},
    {kHostMetaDepth, 28, 4},
    {kHostMetaDepth, 32, 12},
    {kHostMetaDepth, 56, 16},
    {kHostMetaDepth, 72, 2},
    {kHostMetaRawProcessing, 292, 20},
    {kHostMetaSecondaryExposure, 28, 8},
    {kHostMetaInput, 504, 4},
    {kHostMetaInput, 516, 28},
    {kHostMetaInput, 592, 4},
    {kHostMetaInput, 608, 4},
    {kHostMetaInput, 636, 4},
    {kHostMetaInput, 664, 12},
    {kHostMetaInput, 684, 12},
    {kHostMetaInput, 749, 1},
    {kHostMetaInput, 756, 1},
    {kHostMetaExposure, 5224, 2},
};

/// Spans taken only when the first words of the two sections agree: records of one layout.
constexpr sStoredSpan kMatchedSpans[] = {
    {kHostMetaFaceDetection, 9008, 244}, {kHostMetaFaceDetection, 9252, 8},
    {kHostMetaFaceDetection, 9272, 8},   {kHostMetaFaceDetection, 9288, 12},
    {kHostMetaAttention, 764, 208},
};
}  // namespace

int CImageCaptureQuil::ReplayHostMetaDataConvert(uint8_t* stored, uint64_t size, sMetaData* meta) {
  auto* header = reinterpret_cast<sCIspMetaDataShared*>(stored);
  if (size < sizeof(sCIspMetaDataShared) || !HostMetaHeaderValid(header, size)) {
    return -1;
  }
  // The layout the frame was stored with decides how its gains read, before any upgrade.
  const uint16_t version = header->version;
  if (version != kHostMetaVersion) {
    if (DbgLevel() >= 20) {
      vrm::CLogger::Print("Metadata version not matching, input(%d), current(%d).",
                          static_cast<int>(version), static_cast<int>(kHostMetaVersion));
    }
    // A frame stored by an older layout is moved to this one and upgraded, as a host buffer is.
    if (HostMetadataOffsetAdjust(header, size) != 0) {
      return -1;
    }
    HostMetadataUpdate(header, size);
  }
  const CHostMetaBuffer host(stored, size);
  sAEMetaData& ae = meta->ae;
  meta->valid = 1;
  meta->hostInput = 1;
  meta->captureCore.replay = 1;
  meta->captureCore.replayFrameIndex = static_cast<uint32_t>(replay_.frameIndex);

  // The stored frame's pixel layout; the record's other format bits stay the filter's.
  uint32_t firstPixel = 0;
  if (host.Get(kHostMetaInput, 16, &firstPixel)) {
    const uint8_t type = static_cast<uint8_t>(firstPixel);
    const int bayer = BayerFirstPixelConvert(static_cast<eFEFirstPixelType>(type));
    constexpr uint64_t kByte = 0xFF;
    meta->formatWord = (meta->formatWord & ~(kByte << format_word::kFirstPixelShift) &
                        ~(kByte << format_word::kBayerOrderShift)) |
                       uint64_t{type} << format_word::kFirstPixelShift |
                       static_cast<uint64_t>(bayer & 0xFF) << format_word::kBayerOrderShift;
  }
  uint8_t pixelFormat = 0;
  if (host.Get(kHostMetaInput, 68, &pixelFormat)) {
    meta->formatWord = (meta->formatWord & ~(uint64_t{0xFF} << format_word::kPixelFormatShift)) |
                       uint64_t{pixelFormat} << format_word::kPixelFormatShift;
    meta->pixelFormat = pixelFormat;
  }
  meta->formatWord = (meta->formatWord & ~(uint64_t{0xFF} << format_word::kFromHostShift)) |
                     uint64_t{kFromHostFlag} << format_word::kFromHostShift;
  // The replay input reads the frame in the stored packing and companding, on either path.
  ReplayPixelFormatTake(stored, size, false);
  meta->flash.aePhase = meta->flash.awbPhase = meta->flash.strobePhase = 1;

  ReplayExposureConvert(host, version, meta);

  // A bracket frame takes its per-bracket values while the list lasts.
  const uint8_t bracket = ae.bracketIndex;
  if (ae.bracketing != 0 && bracket <= replay_.bracketCount && bracket < 12) {
    meta->bracketByte[0] = replay_.bracketValue[bracket];
    meta->bracketByte[1] = replay_.bracketPair[bracket][0];
    if (bracket == replay_.bracketCount) {
      replay_.bracketCount = 0;
    }
  }

  // The secondary exposure, in the pixel clocks and pedestal of this stream's mode.
  uint16_t skip = 0;
  if (host.Get(kHostMetaSecondaryExposure, 0, &skip)) {
    host.Get(kHostMetaSecondaryExposure, 12, &ae.sifrExposureTimeUs);
    host.Get(kHostMetaSecondaryExposure, 16, &ae.sifrAnalogGain);
    host.Get(kHostMetaSecondaryExposure, 20, &ae.sifrDigitalGain);
    uint64_t digital = 0;
    if (version > kGainFractionVersion) {
      uint32_t wide = 0;
      host.Get(kHostMetaSecondaryExposure, 36, &wide);
      digital = wide;
    } else {
      uint16_t narrow = 0;
      host.Get(kHostMetaSecondaryExposure, 18, &narrow);
      digital = narrow;
    }
    ae.sifrIspGain = static_cast<uint16_t>(
        std::min<uint64_t>(DivideOrZero<uint64_t>(digital * kUnity, meta->pedestalGain), 0xFFFF));
    ae.sifrExposureClocks =
        static_cast<uint32_t>(uint64_t{ae.sifrExposureTimeUs} * ae.pixelClock / 1000000);
    meta->sifrInput = skip != 0 ? 1 : 0;
    ae.sifrActive = skip;
    if (sensor_ != nullptr) {
      sensor_->SifrSkipRatioSet(skip);
    }
  }

  // The frame description: flash, the whole-sensor path and the exposure loop's switches.
  uint8_t mainFlash = 0;
  const bool flashFrame = host.Get(kHostMetaInput, kMainFlashByte, &mainFlash) && mainFlash != 0;
  if (flashFrame) {
    meta->flash.mainFlashFrame = 1;
    meta->flash.awbPhase = meta->flash.strobePhase = 6;
  }
  host.Get(kHostMetaInput, 40, &meta->flash.level);
  host.Get(kHostMetaInput, 72, &meta->flash.preflashOn);
  uint8_t path = 0;
  if (host.Get(kHostMetaInput, 43, &path) && path == 2) {
    meta->quil.fullResolution = 1;
  }
  uint8_t aeSwitch = 0;
  if (channel_ == 4 && host.Get(kHostMetaInput, 339, &aeSwitch)) {
    meta->aeValid = meta->aeValid2 = aeSwitch != 0 ? 1 : 0;
  }

  // Focus, the white level and, for a main-flash frame, the value kept in the statistics section.
  int16_t position = 0;
  if (host.Get(kHostMetaFocus, 26, &position)) {
    ae.focusPosition = position;
  }
  host.Get(kHostMetaRawProcessing, 216, &meta->captureCore.whiteLevelGain);
  uint16_t auxiliary = 0;
  meta->hostAuxValue =
      flashFrame && host.Get(kHostMetaLtmStatistics, kHostAuxByte, &auxiliary) ? auxiliary : 0;
  return 0;
}

void CImageCaptureQuil::ReplayExposureConvert(const CHostMetaBuffer& host, uint16_t version,
                                              sMetaData* meta) {
  sAEMetaData& ae = meta->ae;
  // The stored frame's rate paces the replay, which runs in this stream's sensor mode.
  uint32_t rate = 0;
  if (host.Get(kHostMetaInput, 48, &rate) && rate != 0) {
    frameRate_ = static_cast<uint16_t>(std::min<uint32_t>(rate, 0xFFFF));
  }
  const sCImageSensorConfig* mode = SensorConfig();
  const uint32_t bits = ModePedestal(mode, &meta->blackLevel16, &meta->pedestalGain);
  ae.pixelClock = mode != nullptr ? mode->pixelRate : 0;
  uint32_t black = 0;
  if (bits != 0 && host.Get(kHostMetaInput, 376, &black)) {
    meta->blackLevel16 =
        static_cast<uint16_t>(std::min<uint64_t>(ShiftLeft(uint64_t{black}, 16 - bits), 0xFFFF));
  }
  if (mode != nullptr) {
    // At least the mode's frame length, and as many lines as one frame at the stored rate takes.
    const double lineUs = sensor_ != nullptr ? sensor_->LineTimeGet() : 0.0;
    const double lines = lineUs > 0.0 && frameRate_ != 0 ? 256000000.0 / frameRate_ / lineUs : 0.0;
    ae.frameLengthLines = std::max(mode->frameLength, SaturatingCast<uint32_t>(std::ceil(lines)));
  }
  if (!host.Get(kHostMetaExposure, 0, &ae.exposureTimeUs)) {
    return;
  }
  ae.exposureClocks = static_cast<uint32_t>(uint64_t{ae.pixelClock} * ae.exposureTimeUs / 1000000);
  host.Get(kHostMetaExposure, 4, &ae.analogGain);
  host.Get(kHostMetaExposure, 8, &ae.sensorDigitalGain);
  uint64_t isp = 0;
  if (version > kGainFractionVersion) {
    // The total digital gain over its limit, so that a limit of 1.0 leaves it as it is.
    uint32_t total = 0;
    uint32_t limit = 0;
    host.Get(kHostMetaExposure, 5252, &total);
    host.Get(kHostMetaExposure, 5256, &limit);
    isp = DivideOrZero<uint64_t>(uint64_t{total} * 65536, limit);
    ae.gainLimitA = limit;
  } else {
    uint16_t total = 0;
    host.Get(kHostMetaExposure, 6, &total);
    isp = uint64_t{total} * kUnity;
    ae.gainLimitA = kUnity;
  }
  ae.ispGain = static_cast<uint16_t>(
      std::min<uint64_t>(DivideOrZero<uint64_t>(isp, meta->pedestalGain), 0xFFFF));
  HostMetaBracketConvert(host, &ae);
  host.Get(kHostMetaExposure, 1732, &ae.aeMode);
  static_cast<void>(host.Read(kHostMetaExposure, 2036, ae.aeBlock, sizeof ae.aeBlock));
  uint16_t ratio = 0;
  if (host.Get(kHostMetaExposure, 5224, &ratio)) {
    ae.exposureRatio = static_cast<float>(std::max<uint16_t>(ratio, kUnity)) / kUnity;
  }
  uint32_t value = 0;
  if (host.Get(kHostMetaExposure, 1700, &value)) {
    ae.ratioA = static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF));
  }
  host.Get(kHostMetaExposure, 1728, &ae.aeTarget);
}
const uint8_t* CImageCaptureQuil::ReplayStoredMeta(uint64_t* size) const {
  if (replay_.inputOption == kReplayHostBuffers) {
    vrm::CBuffer* buffer = replay_.hostMetaBuffer;
    *size = buffer != nullptr ? buffer->Size() : 0;
    return buffer != nullptr ? buffer->Data<uint8_t>() : nullptr;
  }
  *size = replay_.hostMetaSize;
  return replay_.hostMetaMem;
}

void CImageCaptureQuil::ReplayHostMetaDataConvert(const uint8_t* stored, uint64_t storedSize,
                                                  vrm::CBuffer* outgoing) {
  if (stored == nullptr || outgoing == nullptr) {
    return;
  }
  const CHostMetaBuffer from(const_cast<uint8_t*>(stored), storedSize);
  const CHostMetaBuffer to(outgoing->Data<uint8_t>(), outgoing->Size());
  // A span is taken only where both records hold it whole.
  auto take = [&](const sStoredSpan& span) {
    const uint8_t* source = from.Locate(span.section, span.offset, span.bytes);
    uint8_t* target = to.Locate(span.section, span.offset, span.bytes);
    if (source != nullptr && target != nullptr) {
      std::memcpy(target, source, span.bytes);
    }
  };
  for (const sStoredSpan& span : kStoredSpans) {
    take(span);
  }
  for (const sStoredSpan& span : kMatchedSpans) {
    uint16_t storedWord = 0;
    uint16_t outgoingWord = 0;
    if (from.Get(span.section, 0, &storedWord) && to.Get(span.section, 0, &outgoingWord) &&
        storedWord == outgoingWord) {
      take(span);
    }
  }
  // The main flash's exposure value belongs to its own frame only.
  uint8_t mainFlash = 0;
  uint32_t flashExposure = 0;
  if (from.Get(kHostMetaInput, kMainFlashByte, &mainFlash) && mainFlash != 0) {
    from.Get(kHostMetaExposure, kMainFlashExposure, &flashExposure);
  }
  to.Put(kHostMetaExposure, kMainFlashExposure, flashExposure);
}
}  // namespace irisk
