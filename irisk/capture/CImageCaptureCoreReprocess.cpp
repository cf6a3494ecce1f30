// Host metadata of frames that did not come from the sensor: a raw frame that the host hands in
// for processing, and the stored frames of a replay. Both come with the host metadata that a
// firmware wrote when they were captured, possibly an older one, so the buffer is first brought
// to this layout and version and then read into the frame record. Every read and write goes
// through the bounded section accessor: a stored file or a host buffer can list any offsets.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/records/host_metadata_upgrade.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using base::DivideOrZero;
using base::ShiftLeft;

namespace {

// The sections by what the conversion reads of them.
constexpr unsigned kInput = kHostMetaInput;
constexpr unsigned kWindow = kHostMetaGeometry;
constexpr unsigned kExposure = kHostMetaExposure;
constexpr unsigned kBracketing = 3;
constexpr unsigned kWhiteBalance = kHostMetaRawProcessing;
constexpr unsigned kCaptureState = kHostMetaProcessState;
constexpr unsigned kScratch = kHostMetaLocalHistogram;
constexpr unsigned kSensorData = kHostMetaProjector;
constexpr unsigned kStatisticsA = 35;
constexpr unsigned kStatisticsB = 40;
constexpr unsigned kLens = 44;
constexpr unsigned kSecondExposure = kHostMetaSecondaryExposure;
constexpr unsigned kStatisticsBootArgument = 1;
// The first version whose input section has the companding byte, and whose exposure section
// gives the ISP gain as a fraction.
constexpr uint16_t kCompandingVersion = 2330;
constexpr uint16_t kGainFractionVersion = 2332;
constexpr uint16_t kUnity = 256;
constexpr size_t kLensShadingFlagByte = 147608;  // in the held shading buffer's payload

/// The raw bit depth of a pixel format, 8 to 16.
uint32_t BitDepth(uint32_t pixelFormat) {
  return std::clamp<uint32_t>(RawPixelCountGet(static_cast<eFEPixelFormat>(pixelFormat)), 8, 16);
}

/// 256 x 2^bits / (2^bits - black): the gain that stretches the range above the pedestal back to
/// full scale; 0 when the pedestal fills the range.
uint32_t BlackLevelGain(uint32_t bits, uint32_t black) {
  const uint64_t range = uint64_t{1} << bits;
  return black >= range ? 0 : static_cast<uint32_t>(DivideOrZero(range * kUnity, range - black));
}

}  // namespace

int32_t CImageCaptureCore::ReplayDmaFormatOf(uint64_t formatWord) {
  static constexpr int8_t kFormats[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};
  const uint64_t index = (formatWord >> format_word::kPixelFormatShift) & 0xFF;
  return index < 16 ? kFormats[index] : -1;
}

uint8_t CImageCaptureCore::InputSourceGet(int kind) const {
  if (kind == 1 || kind == 3) {
    return 6;
  }
  if (kind >= 4 && kind <= 8) {
    return sifIndex_ != 0 ? 6 : 5;
  }
  return 255;
}

void CImageCaptureCore::RawImageProcessSizeSetup(uint32_t configuration,
                                                 const sCIspMetaDataShared* shared,
                                                 uint64_t length) {
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration) : nullptr;
  if (mode == nullptr) {
    return;
  }
  configuration_ = configuration;
  const CHostMetaReader in(shared, length);
  SetOutputSize(mode, in.Get<uint16_t>(kInput, 0x18), in.Get<uint16_t>(kInput, 0x1A));
}

int CImageCaptureCore::HostMetadataOffsetAdjust(sCIspMetaDataShared* shared, uint64_t length) {
  uint32_t end = 0;
  if (HostMetaRelayout(shared, length, hostSections_, hostSectionBytes_, &end) != 0) {
    VRM_ERROR("%s: host metadata of %llu bytes cannot take this layout\n", Name(),
              static_cast<unsigned long long>(length));
    return -1;
  }
  for (uint32_t& bytes : hostSectionBytes_) {
    bytes = (bytes + 3) & ~3u;
  }
  return 0;
}

void CImageCaptureCore::HostMetadataUpdate(sCIspMetaDataShared* shared, uint64_t length) {
  HostMetaUpgrade(shared, length);
}

void CImageCaptureCore::HostInputFormatFill(const CHostMetaReader& in,
                                            const sCIspMetaDataShared& header, sMetaData* meta,
                                            uint8_t pixelFormat) {
  const auto firstPixel = in.Get<uint32_t>(kInput, 0x10);
  const int bayer = BayerFirstPixelConvert(static_cast<eFEFirstPixelType>(firstPixel));
  meta->formatWord =
      (static_cast<uint64_t>(bayer & 0xFF) << format_word::kBayerOrderShift) |
      (uint64_t{static_cast<uint8_t>(firstPixel)} << format_word::kFirstPixelShift) |
      (uint64_t{pixelFormat} << format_word::kPixelFormatShift) |
      (uint64_t{in.Get<uint16_t>(kInput, 0x46) & 0xFu} << format_word::kPackingShift) |
      (uint64_t{1} << format_word::kFromHostShift);
  meta->pixelFormat = pixelFormat;
  meta->channel = static_cast<uint8_t>(channel_);
  meta->requestKind = kRequestKindHostReprocess;
  meta->hostInput = 1;
  meta->timestamp = (uint64_t{header.frameTimeHigh} << 32) | header.frameTimeLow;
  meta->frameTime = in.Get<uint32_t>(kInput, 0x14);
  meta->ae.hdrRatio = in.Get<uint16_t>(kInput, 0x182);
  meta->ae.ratioB = in.Get<uint16_t>(kInput, 0x40);  // the inverse binning factor
  meta->flash.aePhase = 1;
  meta->flash.awbPhase = 1;
}

const sCImageSensorConfig* CImageCaptureCore::HostExposureFill(const CHostMetaReader& in,
                                                               sMetaData* meta) {
  sAEMetaData& ae = meta->ae;
  const auto index = in.Get<uint8_t>(kInput, 0x2E);
  ae.sensorModeIndex = index;
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(index) : nullptr;
  meta->modeLines = mode != nullptr ? mode->frameLength : 0;
  meta->modeValue = mode != nullptr ? mode->lineLength : 0;
  if (!in.Has(kExposure)) {
    return mode;
  }
  const uint32_t clock = mode != nullptr ? mode->pixelRate : 0;
  const auto exposureUs = in.Get<uint32_t>(kExposure, 0x00);
  ae.pixelClock = clock;
  ae.exposureTimeUs = exposureUs;
  ae.exposureClocks = static_cast<uint32_t>(uint64_t{clock} * exposureUs / 1000000);
  const uint32_t bits = BitDepth(mode != nullptr ? mode->pixelFormat : 0);
  meta->pedestalGain = static_cast<uint16_t>(
      std::min<uint32_t>(BlackLevelGain(bits, mode != nullptr ? mode->blackLevel : 0), 0xFFFF));
  meta->blackLevel16 = static_cast<uint16_t>(ShiftLeft(in.Get<uint32_t>(kInput, 0x178), 16 - bits));
  ae.analogGain = in.Get<uint16_t>(kExposure, 0x04);
  ae.sensorDigitalGain = in.Get<uint16_t>(kExposure, 0x08);
  ae.gainLimitA = in.Get<uint32_t>(kExposure, 0x1C);
  ae.gainLimitB = in.Get<uint32_t>(kExposure, 0x20);
  ae.ratioA = static_cast<uint16_t>(in.Get<uint32_t>(kExposure, 0x6A4));  // the HDR gain term
  const auto on = in.Get<uint8_t>(kExposure, 0x0C);
  ae.bracketing = on;
  ae.bracketIndex = in.Get<uint8_t>(kExposure, 0x0D);
  ae.bracketAux = in.Get<uint8_t>(kExposure, 0x0E);
  ae.bracketLast = in.Get<uint8_t>(kExposure, 0x0F);
  ae.bracketFirst = on != 0 && ae.bracketIndex == 0 ? 1 : 0;
  meta->ispGain = ae.ispGain;
  return mode;
}

void CImageCaptureCore::HostWhiteBalanceFill(const CHostMetaReader& in, sMetaData* meta) {
  if (!in.Has(kWhiteBalance)) {
    return;
  }
  // Three sets of R, G, B gains; G serves both green channels.
  static constexpr size_t kSets[3] = {0x74, 0x58, 0x7A};
  for (int set = 0; set < 3; ++set) {
    const auto r = in.Get<uint16_t>(kWhiteBalance, kSets[set]);
    const auto g = in.Get<uint16_t>(kWhiteBalance, kSets[set] + 2);
    const auto b = in.Get<uint16_t>(kWhiteBalance, kSets[set] + 4);
    const uint16_t gains[4] = {r, g, g, b};
    std::memcpy(meta->ae.wbCalGain[set], gains, sizeof gains);
  }
  const uint16_t* gains = meta->ae.wbCalGain[0];
  // With lens shading the gains are normalised by their spread, so that the smallest is unity.
  uint32_t norm = 4096;
  if (lensShadingFlag_ != 0) {
    const uint16_t most = *std::max_element(gains, gains + 4);
    const uint16_t least = *std::min_element(gains, gains + 4);
    norm = static_cast<uint32_t>(DivideOrZero(uint64_t{most} * 4096, uint64_t{least}));
  }
  for (int c = 0; c < 4; ++c) {
    meta->wbGain[c] = static_cast<uint16_t>(
        std::min<uint64_t>(DivideOrZero(uint64_t{gains[c]} * 4096, norm), 0xFFFF));
  }
  meta->ae.wbGainMaxRatio = in.Get<uint16_t>(kWhiteBalance, 0xD8);
}

void CImageCaptureCore::HostWindowFill(const CHostMetaReader& in, sMetaData* meta) {
  const auto width = in.Get<uint16_t>(kWindow, 0x04);
  const auto height = in.Get<uint16_t>(kWindow, 0x06);
  uint16_t rect[4] = {in.Get<uint16_t>(kWindow, 0x1022), in.Get<uint16_t>(kWindow, 0x1024),
                      in.Get<uint16_t>(kWindow, 0x1026), in.Get<uint16_t>(kWindow, 0x1028)};
  // A window that does not fit the frame gives the whole frame.
  if (uint32_t{rect[0]} + rect[2] > width || uint32_t{rect[1]} + rect[3] > height) {
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = width;
    rect[3] = height;
  }
  std::memcpy(meta->ae.frameRect, rect, sizeof rect);
}

void CImageCaptureCore::HostFrameCount(const CHostMetaReader& in, sMetaData* meta) {
  ++hostFrameCount_;
  meta->frameCount = hostFrameCount_;
  const bool settled = in.Has(kCaptureState) && in.Get<uint8_t>(kCaptureState, 552) != 0;
  meta->startUp = hostFrameCount_ == 1 || !settled ? 1 : 0;
  if (uint8_t* scratch = in.Host().Locate(kScratch, 0, kHostMetaSectionBytes[kScratch])) {
    std::memset(scratch, 0, kHostMetaSectionBytes[kScratch]);
  }
  const uint16_t sensorData[2] = {in.Get<uint16_t>(kSensorData, 28),
                                  in.Get<uint16_t>(kSensorData, 30)};
  std::memcpy(meta->captureCore.sensorData, sensorData, sizeof sensorData);
  const auto value = in.Get<uint32_t>(kSensorData, 36);
  std::memcpy(meta->captureCore.sensorData + sizeof sensorData, &value, sizeof value);
}

bool CImageCaptureCore::HostSectionPlace(sCIspMetaDataShared* header, uint64_t length,
                                         unsigned section) const {
  if (section >= kHostMetaSections || header->sectionCount != kHostMetaSections ||
      header->sectionOffset[section] != 0 || !HostSectionPresent(section)) {
    return false;
  }
  // The section goes where this core's own layout has it, when that is free in the buffer.
  const uint64_t from = HostSectionOffset(section);
  const uint64_t to = from + HostSectionSize(section);
  if (from < kHostMetaHeaderBytes || to > length) {
    return false;
  }
  for (unsigned other = 0; other < kHostMetaSections; ++other) {
    const uint64_t start = header->sectionOffset[other];
    const uint64_t end = start + HostSectionSize(other);
    if (start != 0 && start < to && from < std::max(end, start + 1)) {
      return false;
    }
  }
  header->sectionOffset[section] = static_cast<uint32_t>(from);
  return true;
}

int CImageCaptureCore::HostMetaDataConvert(vrm::CBuffer* hostMetadata, sMetaData* meta) {
  if (hostMetadata == nullptr || meta == nullptr) {
    return -1;
  }
  auto* header = hostMetadata->Data<sCIspMetaDataShared>();
  const uint64_t length = hostMetadata->Size();
  if (!HostMetaHeaderValid(header, length)) {
    return -1;
  }
  const CHostMetaReader in(header, length);
  const auto kind = in.Get<uint16_t>(kInput, 0x190);
  HostInputFormatFill(in, *header, meta, HostMetaPixelFormatOfInputKind(kind));
  lensShadingFlag_ = 0;
  if (lsc_ != nullptr && lsc_->Size() > kLensShadingFlagByte) {
    lensShadingFlag_ = lsc_->Data<uint8_t>()[kLensShadingFlagByte];
  }
  const sCImageSensorConfig* mode = HostExposureFill(in, meta);
  meta->ae.ispGain = static_cast<uint16_t>(
      std::min<uint64_t>(DivideOrZero(uint64_t{in.Get<uint32_t>(kExposure, 0x1484)} * kUnity,
                                      uint64_t{meta->pedestalGain}),
                         0xFFFF));
  meta->ispGain = meta->ae.ispGain;
  if (mode != nullptr) {
    RawImageProcessSizeSetup(meta->ae.sensorModeIndex, header, length);
  }
  if (in.Has(kBracketing)) {
    meta->ae.bracketParameter1 = in.Get<uint32_t>(kBracketing, 0x00);
    static_cast<void>(in.Host().Read(kBracketing, 28, meta->ae.aeBlock, 128));
  }
  HostWhiteBalanceFill(in, meta);
  uint32_t statistics = 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  if (environment != nullptr && environment->BootArg(kStatisticsBootArgument, &statistics) == 0 &&
      statistics != 0) {
    HostSectionPlace(header, length, kHostMetaStatistics);
  }
  HostFrameCount(in, meta);
  HostWindowFill(in, meta);
  return 0;
}

void CImageCaptureCore::ReplayExposureFill(const CHostMetaReader& in, uint16_t version,
                                           sMetaData* meta) {
  sAEMetaData& ae = meta->ae;
  frameRate_ = static_cast<uint16_t>(in.Get<uint32_t>(kInput, 0x30));
  const sCImageSensorConfig* mode = HostExposureFill(in, meta);
  // The frame length: the mode's, unless one frame at the stored rate needs more lines.
  const double lineUs = mode != nullptr && mode->pixelRate != 0
                            ? static_cast<double>(mode->lineLength) * 1e6 / mode->pixelRate
                            : 0.0;
  const double lines = lineUs > 0.0 && frameRate_ != 0 ? 256000000.0 / frameRate_ / lineUs : 0.0;
  const uint32_t atRate = base::SaturatingCast<uint32_t>(std::ceil(lines));
  const uint32_t configured = mode != nullptr ? mode->frameLength : 0;
  ae.frameLengthLines = configured > atRate ? configured : atRate;
  uint64_t isp = 0;
  if (version >= kGainFractionVersion) {
    const auto denominator = in.Get<uint32_t>(kExposure, 0x1488);
    isp = DivideOrZero(
        DivideOrZero(uint64_t{in.Get<uint32_t>(kExposure, 0x1484)} * 65536, uint64_t{denominator}),
        uint64_t{meta->pedestalGain});
    ae.gainResidualNumerator = denominator;
  } else {
    isp = DivideOrZero(uint64_t{in.Get<uint16_t>(kExposure, 0x06)} * kUnity,
                       uint64_t{meta->pedestalGain});
    ae.gainResidualNumerator = kUnity;
  }
  ae.ispGain = static_cast<uint16_t>(std::min<uint64_t>(isp, 0xFFFF));
  meta->ispGain = ae.ispGain;
  ae.bracketParameter1 = in.Get<uint32_t>(kExposure, 0x6C0);
  ae.bracketMode = in.Get<uint8_t>(kExposure, 0x6C4);
  ae.captureEv = in.Get<uint16_t>(kExposure, 0x6B4);
  meta->projectorModeWord = in.Get<uint32_t>(kExposure, 0xC3C);
  static_cast<void>(in.Host().Read(kExposure, 0x7F4, ae.aeBlock, sizeof ae.aeBlock));
  const bool aeState =
      in.Get<uint8_t>(kInput, 0x2A) != 0 && in.Get<uint32_t>(kExposure, 0xBF8) != 0;
  ae.aeSwitchA = aeState ? 1 : 0;
  ae.strobeOn = in.Get<uint8_t>(kExposure, 0x146A);
  ae.exposureRatio =
      static_cast<float>(std::max<uint16_t>(in.Get<uint16_t>(kExposure, 0x1468), kUnity)) / kUnity;
}

void CImageCaptureCore::ReplayBracketFill(sMetaData* meta) {
  sAEMetaData& ae = meta->ae;
  // The host's per-frame properties of a bracket, by the stored frame's index in it; the tables
  // hold twelve frames.
  const uint8_t index = ae.bracketIndex;
  if (ae.bracketing == 0 || index > ubCount_ || index >= kUBCaptureFrames) {
    return;
  }
  ae.bracketSifrMode = ubFrameProperties_[index];
  meta->bracketByte[0] = ubReflow_[index].reflow;
  meta->bracketByte[1] = ubReflow_[index].awb;
  if (ubCount_ == index) {
    ubCount_ = 0;
  }
}

void CImageCaptureCore::ReplaySecondExposureFill(const CHostMetaReader& in, uint16_t version,
                                                 sMetaData* meta) {
  sAEMetaData& ae = meta->ae;
  uint32_t ratio = 0;
  if (in.Has(kSecondExposure)) {
    ae.sifrAnalogGain = in.Get<uint16_t>(kSecondExposure, 0x10);
    ae.sifrDigitalGain = in.Get<uint16_t>(kSecondExposure, 0x14);
    const uint64_t isp = version >= kGainFractionVersion ? in.Get<uint32_t>(kSecondExposure, 0x24)
                                                         : in.Get<uint16_t>(kSecondExposure, 0x12);
    ae.sifrIspGain = static_cast<uint16_t>(
        std::min<uint64_t>(DivideOrZero(isp * kUnity, uint64_t{meta->pedestalGain}), 0xFFFF));
    ae.sifrExposureTimeUs = in.Get<uint32_t>(kSecondExposure, 0x0C);
    ae.sifrExposureClocks =
        static_cast<uint32_t>(uint64_t{ae.sifrExposureTimeUs} * ae.pixelClock / 1000000);
    ae.sifrFrameBudget = in.Get<uint16_t>(kSecondExposure, 0x16);
    ratio = in.Get<uint16_t>(kSecondExposure, 0x00);
  }
  ae.sifrActive = ratio;
  if (CImageSensor* sensor = Sensor()) {
    sensor->SifrSkipRatioSet(ratio);
  }
  const bool forcedOff =
      (controlWord_ & (1u << 31)) != 0 && (controlWord_ & ((1u << 30) | 1u)) == 0;
  if (forcedOff) {
    meta->sifrEnabled = 0;
  }
}

void CImageCaptureCore::ReplayHostMetaDataConvert(sCIspMetaDataShared* shared, uint64_t length,
                                                  sMetaData* meta) {
  if (meta == nullptr || !HostMetaHeaderValid(shared, length)) {
    return;
  }
  const uint16_t version = shared->version;
  if (version != kHostMetaVersion) {
    VRM_WARNING("Metadata version not matching, input(%d), current(%d).", static_cast<int>(version),
                static_cast<int>(kHostMetaVersion));
  }
  const CHostMetaReader in(shared, length);
  HostInputFormatFill(in, *shared, meta, in.Get<uint8_t>(kInput, 0x44));
  meta->captureCore.replay = 1;
  replayOption_ = 1;
  replay.format.packing = in.Get<uint16_t>(kInput, 0x46);
  replay.format.flag = in.Get<uint8_t>(kInput, 0x294);
  replay.format.companding = version >= kCompandingVersion ? in.Get<uint8_t>(kInput, 0x2F5) : 0;
  replay.format.format = in.Get<uint8_t>(kInput, 0x44);
  ReplayExposureFill(in, version, meta);
  ReplayBracketFill(meta);
  ReplaySecondExposureFill(in, version, meta);
  if (zoom_.yccZoom != 0) {
    // The stored frame's second-readout rectangle; its height is the readout's line offset.
    const uint16_t rect[4] = {in.Get<uint16_t>(kInput, 0x1FC), in.Get<uint16_t>(kInput, 0x1FE),
                              in.Get<uint16_t>(kInput, 0x200), in.Get<uint16_t>(kInput, 0x202)};
    std::memcpy(meta->crop, rect, sizeof rect);
  }
  HostWhiteBalanceFill(in, meta);
  HostFrameCount(in, meta);
  HostWindowFill(in, meta);
}

namespace {

/// A span of a section that a replayed frame takes from its stored metadata.
struct sStoredSpan {
  unsigned section;
  uint16_t offset;
  uint16_t bytes;
  bool sameTag;  // only when both sections begin with the same u16
};

constexpr sStoredSpan kStoredSpans[] = {
    {kSensorData, 0, 116, false},      {kLens, 0x1C, 4, false},
    {kLens, 0x20, 12, false},          {kLens, 0x38, 16, false},
    {kLens, 0x48, 2, false},           {kStatisticsA, 0x2424, 8, true},
    {kStatisticsA, 0x2438, 8, true},   {kStatisticsA, 0x2448, 12, true},
    {kStatisticsA, 0x2330, 244, true}, {kStatisticsB, 0x2FC, 208, true},
    {kWhiteBalance, 0x124, 6, false},  {kWhiteBalance, 0x12A, 2, false},
    {kWhiteBalance, 0x12C, 12, false}, {kSecondExposure, 0x1C, 8, false},
    {kInput, 0x1F8, 4, false},         {kInput, 0x204, 28, false},
    {kInput, 0x250, 4, false},         {kInput, 0x260, 4, false},
    {kInput, 0x27C, 4, false},         {kInput, 0x298, 12, false},
    {kInput, 0x2AC, 12, false},        {kInput, 0x2ED, 1, false},
    {kInput, 0x2F4, 1, false},         {kExposure, 0x1468, 2, false},
};

}  // namespace

void CImageCaptureCore::ReplayHostMetaDataConvert(const sCIspMetaDataShared* stored,
                                                  uint64_t storedLength, sCIspMetaDataShared* frame,
                                                  uint64_t frameLength) {
  if (!HostMetaHeaderValid(stored, storedLength) || !HostMetaHeaderValid(frame, frameLength)) {
    return;
  }
  const CHostMetaReader from(stored, storedLength);
  const CHostMetaReader to(frame, frameLength);
  uint8_t bytes[256];
  for (const sStoredSpan& span : kStoredSpans) {
    if (span.sameTag && from.Get<uint16_t>(span.section, 0) != to.Get<uint16_t>(span.section, 0)) {
      continue;
    }
    if (from.Host().Read(span.section, span.offset, bytes, span.bytes) == eHostMetaAccess::kDone) {
      static_cast<void>(to.Host().Write(span.section, span.offset, bytes, span.bytes));
    }
  }
  // The exposure state word travels only when the stored frame's input says it is valid.
  if (from.Has(kInput)) {
    const uint32_t state =
        from.Get<uint8_t>(kInput, 0x2A) != 0 ? from.Get<uint32_t>(kExposure, 0xBF8) : 0;
    static_cast<void>(to.Host().Write(kExposure, 0xBF8, &state, sizeof state));
  }
}

void CImageCaptureCore::RawImageProcessIOSetup(vrm::CBuffer* raw, sMetaData* meta,
                                               const sCIspMetaDataShared* shared, uint64_t length) {
  constexpr uint8_t kFirstMemorySource = 5;
  constexpr uint8_t kSecondMemorySource = 6;
  auto* input = static_cast<CDMADrv*>(devices_[kDeviceSifDmaInput]);
  const int32_t format = ReplayDmaFormatOf(meta->formatWord);
  if ((rawInputSource_ == kFirstMemorySource || rawInputSource_ == kSecondMemorySource) &&
      input != nullptr && raw != nullptr && format >= 0) {
    const CHostMetaReader in(shared, length);
    const auto width = in.Get<uint16_t>(kInput, 0x18);
    const auto height = in.Get<uint16_t>(kInput, 0x1A);
    // The sizes are the host's: the DMA reads only a frame that the raw buffer holds whole.
    const uint64_t bits = CDMADrv::GetBitsPerPixel(static_cast<eDMAPixelFormat>(format));
    const uint64_t line = (uint64_t{width} * bits + 7) / 8;
    if (line <= raw->Stride() && uint64_t{raw->Stride()} * height <= raw->Size()) {
      input->Config(width, height, static_cast<eDMAPixelFormat>(format),
                    static_cast<eFEPixelPackType>((meta->formatWord >> 32) & 0xF),
                    eDMACompandExpandType{});
      input->DMAConfig(raw->Data(), static_cast<uint16_t>(raw->Stride()), 0, 0);
      input->Enable(true);
    } else {
      VRM_ERROR("%s: raw frame %u x %u does not fit its buffer (%u, %llu)\n", Name(),
                static_cast<unsigned>(width), static_cast<unsigned>(height),
                static_cast<unsigned>(raw->Stride()), static_cast<unsigned long long>(raw->Size()));
    }
  }
  meta->inputSource = rawInputSource_;
}

void CImageCaptureCore::RawInputGeometryTake(const CHostMetaReader& in) {
  rawInputSource_ = static_cast<uint8_t>(RawInputSourceGet(in.Get<uint16_t>(kInput, 0x190)));
  // Sources 5, 6 and 9 read the output size of the stored window, the others the raw size.
  const bool window = rawInputSource_ == 5 || rawInputSource_ == 6 || rawInputSource_ == 9;
  rawInput_.frames = 1;
  rawInput_.width = in.Get<uint16_t>(kInput, window ? 0x19C : 0x18);
  rawInput_.height = in.Get<uint16_t>(kInput, window ? 0x19E : 0x1A);
  rawInput_.stride = in.Get<uint16_t>(kInput, 0x5E);
  rawInput_.format = in.Get<uint8_t>(kInput, 0x44);
}

int CImageCaptureCore::RawImageProcess(vrm::CBuffer* raw, vrm::CBuffer* metadata,
                                       vrm::CBuffer* hostMetadata, vrm::CBuffer* extra) {
  if (metadata == nullptr || hostMetadata == nullptr) {
    return -1;
  }
  hostMetadata->Retain();
  if (hostMeta_ != nullptr) {
    hostMeta_->Release();
  }
  hostMeta_ = hostMetadata;
  AEUpdateTrigger(false);
  auto* shared = hostMetadata->Data<sCIspMetaDataShared>();
  const uint64_t length = hostMetadata->Size();
  if (!HostMetaHeaderValid(shared, length)) {
    return -1;
  }
  if (shared->version != kHostMetaVersion) {
    VRM_ERROR("Metadata version not matching, input(%d), current(%d).",
              static_cast<int>(shared->version), static_cast<int>(kHostMetaVersion));
    // A buffer that cannot take this layout is not processed: its sections would be written past
    // its end.
    if (HostMetadataOffsetAdjust(shared, length) != 0) {
      return -1;
    }
  }
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    HostSectionPlace(shared, length, section);
  }
  HostMetadataUpdate(shared, length);
  auto* meta = metadata->Data<sMetaData>();
  if (HostMetaDataConvert(hostMetadata, meta) != 0) {
    return -1;
  }
  const CHostMetaReader in(shared, length);
  if (rawInputSource_ == 255) {
    RawInputGeometryTake(in);
  }
  meta->captureCore.captureType = kStreamingRawInput5;
  RawImageProcessIOSetup(raw, meta, shared, length);
  if (CImageSensor* sensor = Sensor()) {
    sensor->ConfigUpdate(configuration_);
    sensor->UpdateHdrRatio(lastHdrRatio_);
    sensor->ImageDataRegionGet(configuration_, &dataRegion_);
  }
  ProcessAtSOF();
  if (ltm_ != nullptr && Output(kOutputLtm) != nullptr) {
    vrm::CBuffer* list[] = {ltm_};
    Deliver(kOutputLtm, vrm::vrmMsg::Buffers(list), vrm::kNoWait);
    ltm_->Release();
    ltm_ = nullptr;
  }
  UpdateZoomParamOf(meta);
  Post(kOutputMain,
       {raw, metadata, hostMetadata, hrLtm_, lsc_, extra, nullptr, nullptr, nullptr, nullptr},
       vrm::kNoWait);
  UpdateHostMetaData(hostMetadata);
  return 0;
}

}  // namespace irisk
