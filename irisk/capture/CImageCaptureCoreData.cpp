// The capture core's buffers: what arrives on its inputs, the metadata buffers' rotation, the host
// metadata buffers' layout, and the sends of every frame to its consumers.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/frame_metadata_defaults.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr int kStatsAckTicks = 10;
constexpr uint16_t kUnityGain = 256;           // 8.8
constexpr uint32_t kDopplerLogging = 1u << 2;  // of the debug flags
constexpr int kAfeAckTicks = 3;
constexpr uint64_t kLastMainChannel = 5;  // the camera without a lens controller

/// A per-frame field of a host-metadata section that every new buffer starts from.
struct sHostMetaReset {
  unsigned section;
  uint32_t offset;
  uint32_t size;
  uint32_t value;
};

constexpr sHostMetaReset kHostMetaResets[] = {
    {2, 3128, 4, 0xFFFFFFFF},
    {2, 10, 2, 0},
    {0, 750, 1, 255},
    {4, 146, 2, 0},
    {21, 2, 2, 0},
    {23, 0, 4, 0},
    {44, 448, 1, 0},
    {3, 2722, 2, 0},
    {3, 3388, 2, 0},
    {35, 4, 2, 0},
    {35, 2316 * 4, 4, 0},
    {35, 2317 * 4, 4, 0},
    {38, 4, 2, 0},
    {38, 6, 1, 0},
    {41, 4, 4, 0},
};
constexpr unsigned kFlagSections[] = {35, 36, 38, 39, 41};  // bit 16 of the first word cleared
constexpr unsigned kClearedSections[] = {40, 47};

void Drop(vrm::CBuffer*& buffer) {
  if (buffer != nullptr) {
    buffer->Release();
    buffer = nullptr;
  }
}

/// Replaces the buffer held in `slot`.
void Replace(vrm::CBuffer*& slot, vrm::CBuffer* buffer) {
  Drop(slot);
  slot = buffer;
}

}  // namespace

int CImageCaptureCore::BufferPool(uint64_t index, vrm::CBufferPool* pool) {
  if (index == kPoolMeta && pool != nullptr && pool->SizeGet(0) < kMetaDataBytes) {
    return -1;
  }
  return CICBase::BufferPool(index, pool);
}

void CImageCaptureCore::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                        uint64_t, void* payload) {
  vrm::CBuffer* first = count > 0 ? buffers[0] : nullptr;
  switch (input % kInputsPerCore) {
    case kInputAE:
      // An exposure result: handed on with the buffer's descriptor word, then given back.
      if (first != nullptr && first->Payload() >= sizeof(sAEMetaData)) {
        // A bracket's parameter sets follow the record: a result too short to hold them is
        // taken as one frame's.
        constexpr int32_t kSequenceRegular = 258;
        auto* result = first->Data<sAEMetaData>();
        // Sequence types other than 0, 257 and 258 read their entries too.
        const int32_t type = result->sequenceType;
        const bool entries =
            result->bracketing != 0 ||
            (type != 0 && type != kSequenceRegular - 1 && type != kSequenceRegular);
        if (entries && first->Payload() < sizeof(sAEMetaDataExt)) {
          VRM_WARNING("%s: an exposure result without its parameter sets\n", Name());
          result->bracketing = 0;
          // A regular type keeps how its gains are taken.
          if (type != 0 && type != kSequenceRegular - 1 && type != kSequenceRegular) {
            result->sequenceType = kSequenceRegular;
          }
        }
        if (first->Payload() >= sizeof(sAEMetaDataExt)) {
          AeResultControl(vrm::CBufferPool::TagGet(first), first->Data<sAEMetaDataExt>());
        } else {
          AeControl(vrm::CBufferPool::TagGet(first), result, false);
        }
      }
      break;
    case kInputLsc:
      if (captureState_ != kCaptureStopped || streaming_) {
        if (first == nullptr) {
          break;  // the held buffer serves again
        }
        Replace(lsc_, first);
        lscNew_ = true;
        lscSentOnce_ = false;
        first = nullptr;
      }
      break;
    case kInputLtm:
      Replace(ltm_, first);
      first = nullptr;
      break;
    case kInputHeld:
      Replace(held_, first);
      first = nullptr;
      break;
    case kInputFocus:
      if (first != nullptr && first->Payload() >= sizeof focusRecord_) {
        std::memcpy(&focusRecord_, first->Data<uint8_t>(), sizeof focusRecord_);
      }
      break;
    case kInputAWB:
      if (first != nullptr && first->Payload() >= sizeof(sAWBMetaData)) {
        const auto* result = first->Data<sAWBMetaData>();
        // A frame whose white balance is locked keeps the gains it has, and its colour matrix.
        if (meta_ != nullptr && meta_->captureCore.wbLock == 0) {
          std::memcpy(meta_->wbGain, result->wbGain, sizeof meta_->wbGain);
          ColourMatrixTake(result->ccm, meta_->ae.ccm);
        }
        wbChanges_ |= first->Data<uint8_t>()[0];
        CImageSensor* sensor = Sensor();
        if (sensor != nullptr && captureMode_ != kStreamingRawInput5 &&
            captureMode_ != kStreamingRawInput6) {
          sensor->UpdateHdrWB(result->wbGain[0], result->wbGain[3]);
        }
      }
      if (count > 1 && buffers[1] != nullptr) {
        Replace(hrLtm_, buffers[1]);
        buffers[1] = nullptr;
      }
      break;
    case kInputRawProcess:
      if (Pool(kPoolMeta) != nullptr && metaCurrent_ != nullptr) {
        RawImageProcess(first, metaCurrent_, count > 1 ? buffers[1] : nullptr,
                        count > 2 ? buffers[2] : nullptr);
        MetaBufferGet();
      }
      break;
    case kInputDhp:
      if (captureState_ != kCaptureStopped || streaming_) {
        vrm::CLogger::Print("IC %s DHP buffer received: %p\n", Name(), payload);
      }
      break;
    default:
      break;
  }
  for (uint64_t i = 0; i < count; ++i) {
    vrm::CBuffer* buffer = i == 0 ? first : buffers[i];
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
}

void CImageCaptureCore::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  if (input % kInputsPerCore == kInputDepthSafety) {
    // The depth engine's report: its detail word, its count and the low half of its time code.
    uint32_t report[3] = {};
    if (length < sizeof report) {
      return;
    }
    std::memcpy(report, payload, sizeof report);
    const uint64_t now = IspTimeCodeGet();
    uint64_t time = (now & ~uint64_t{0xFFFFFFFF}) | report[2];
    if (time > now && time >= (uint64_t{1} << 32)) {
      time -= uint64_t{1} << 32;
    }
    PDESafetyUpdate(report[0], report[1], time);
    return;
  }
  if (input % kInputsPerCore != kInputAE || length < sizeof(uint32_t)) {
    return;
  }
  uint32_t words[2] = {};
  std::memcpy(words, payload, length < sizeof words ? length : sizeof words);
  switch (words[0] >> 28) {
    case 3:
      StreamPause(words[0]);
      break;
    case 1:
      if ((DebugFlags() & kDopplerLogging) != 0) {
        vrm::CLogger::Print(" %s CIC_INPUT_AE Doppler: %08x %08x\n", Name(), words[0], words[1]);
      }
      dopplerValue_ = words[0] & 0x0FFFFFFF;
      if (words[1] == 0 && meta_ != nullptr && meta_->captureCore.dopplerType != 0) {
        ProjectorDopplerSignal(dopplerValue_, 0, 0);
      }
      break;
    case 2:
      startAnalogGain_ = static_cast<uint16_t>(words[0]);
      startExposureMode_ = static_cast<uint8_t>(words[0] >> 16);
      startFrameRate_ = static_cast<uint16_t>(words[1] >> 16);
      startExposureLines_ = static_cast<int32_t>(words[1] & 0xFFFF);
      projectorStartType_ = startExposureMode_ != 0 ? startExposureMode_ : 8;
      break;
    default:
      break;
  }
}

void CImageCaptureCore::MetaDataDefaultFill(sMetaData* record) {
  std::memset(record, 0, sizeof *record);
  record->valid = 1;
  record->captureCore.frameCaptured = 1;
  // No flash sequence yet: an ordinary frame, until a flash sequence marks its own.
  record->flash.aePhase = kFlashPhaseNone;
  record->flash.awbPhase = kFlashPhaseNone;
  record->flash.strobePhase = kFlashPhaseNone;
  FrameGainsNeutralSet(record);
  // No lens-shading calibration scales the white-balance gains until a shading buffer brings one.
  constexpr uint32_t kUnityShadingGain = 8192;  // 13-bit fraction
  std::fill(std::begin(record->calValue), std::end(record->calValue), kUnityShadingGain);
  // No flash sequence yet: the exposure, white-balance and strobe phases say so.
  record->flash.aePhase = kFlashPhaseNone;
  record->flash.awbPhase = kFlashPhaseNone;
  record->flash.strobePhase = kFlashPhaseNone;
  // No stage has placed the lens for the focus engine: a position of 0 would tell it, every
  // frame, that the lens starts at 0 and so undo whatever a focus search had found.
  record->focus.initialLensPosition = -1;
  record->channel = static_cast<uint8_t>(channel_);
  record->captureCore.configurationIndex = configuration_;
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  // The start exposure is in exposure units of the sensor's main clock.
  const bool exposureKnown = startExposureLines_ >= 0;
  const uint32_t exposure = exposureKnown ? static_cast<uint32_t>(startExposureLines_) : 0;
  record->ae.exposureClocks = exposureKnown ? exposure : kNoValue;
  record->frameExposure = exposureKnown ? exposure : kNoValue;
  const uint32_t clock = sensor != nullptr ? sensor->MainClockGet() : 0;
  record->ae.pixelClock = clock;
  record->ae.exposureTimeUs =
      exposureKnown
          ? static_cast<uint32_t>(base::DivideOrZero(uint64_t{exposure} * 1000000, uint64_t{clock}))
          : kNoValue;
  record->ae.analogGain = startAnalogGain_;
  record->ae.sensorDigitalGain = kUnityGain;
  record->ae.ispGain = kUnityGain;
  // No gain beyond the sensor's and the ISP's is applied, and no binning scales the exposure: the
  // exposure engine takes the frame's total exposure from these.
  record->ae.extraGain = kUnityGain;
  record->ae.ratioA = kUnityGain;
  record->ae.ratioB = kUnityGain;
  constexpr uint32_t kLinesWithoutConfiguration = 1632;
  uint32_t lines = kLinesWithoutConfiguration;
  if (mode != nullptr) {
    const uint32_t fromExposure = base::DivideOrZero(exposure, uint32_t{mode->lineLength});
    const uint64_t longest = base::DivideOrZero(uint64_t{mode->pixelRate} * 256,
                                                uint64_t{mode->maxFrameRate} * mode->lineLength);
    lines = static_cast<uint32_t>(
        std::min<uint64_t>(std::max(fromExposure, mode->frameLength), longest));
  }
  record->ae.frameLengthLines = lines;
  record->sensorFrameLength = lines;
  WhiteBalanceStartFill(record);
  if (sensor != nullptr) {
    record->ae.hdrRatio = sensor->HdrRatioGet();
  }
}

uint64_t CImageCaptureCore::FrameRawFormat() const {
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  return uint64_t{mode != nullptr ? mode->pixelFormat & 0xFF : 0} << format_word::kPixelFormatShift;
}

void CImageCaptureCore::MetaDataFrameFill(sMetaData* record) {
  record->captureCore.captureType = captureMode_;
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  // The noise model and the tuning are looked up by the camera's sensor and its tuning.
  if (sensor != nullptr) {
    record->sensorId = static_cast<uint32_t>(sensor->IDGet());
  }
  if (tuning_ != nullptr) {
    record->tuningId = tuning_->IDGet();
  }
  // A frame of the sensor: its Bayer phase and how its raw lines lie, for every reader of the
  // raw buffer. Replayed and host frames bring their own. The start's record is filled while the
  // channel still holds the mode of its configuration, before the flow names the one it streams
  // in, so any mode that takes the sensor's frames writes it.
  const bool fromHost = captureMode_ == kStreamingRawInput5 || captureMode_ == kStreamingRawInput6;
  if (sensor != nullptr && !IsReplaying() && !fromHost) {
    constexpr uint64_t kFrameFormat = uint64_t{0xFF} << format_word::kBayerOrderShift |
                                      uint64_t{0xFF} << format_word::kPixelFormatShift |
                                      uint64_t{0xFF} << format_word::kFirstPixelShift |
                                      uint64_t{0xF} << format_word::kPackingShift |
                                      uint64_t{1} << format_word::kRawFormatFlagShift;
    const auto firstPixel = static_cast<uint8_t>(sensorInfo_.firstPixel);
    const int bayer = BayerFirstPixelConvert(static_cast<eFEFirstPixelType>(firstPixel));
    const uint64_t format = uint64_t{static_cast<uint8_t>(bayer)} << format_word::kBayerOrderShift |
                            uint64_t{firstPixel} << format_word::kFirstPixelShift |
                            (FrameRawFormat() & kFrameFormat);
    record->formatWord = (record->formatWord & ~kFrameFormat) | format;
  }
  if (mode == nullptr) {
    return;
  }
  // The configuration's black level at 16 bits, and the gain that makes up for it.
  constexpr uint32_t kBitsOfFormat[] = {8, 10, 12, 14};
  constexpr uint32_t kSixteenBitFormat = 15;
  const uint32_t bits = mode->pixelFormat < std::size(kBitsOfFormat)
                            ? kBitsOfFormat[mode->pixelFormat]
                        : mode->pixelFormat == kSixteenBitFormat ? 16
                                                                 : 0;
  if (bits == 0) {
    return;
  }
  const uint32_t range = 1u << bits;
  const uint32_t level = std::min<uint32_t>(mode->blackLevel, range);
  record->blackLevel16 = static_cast<uint16_t>(level << (16 - bits));
  record->pedestalGain = static_cast<uint16_t>(std::min<uint64_t>(
      base::DivideOrZero(uint64_t{range} * 256, uint64_t{range - level}), 0xFFFF));
}

void CImageCaptureCore::MetaBufferGet() {
  // The new record is filled from the current one before that one can go back to its pool.
  vrm::CBufferPool* pool = Pool(kPoolMeta);
  vrm::CBuffer* buffer = metaNext_;
  metaNext_ = nullptr;
  if (buffer == nullptr && pool != nullptr) {
    buffer = pool->Get(vrm::kNoWait);
  }
  sMetaData* record = buffer != nullptr ? buffer->Data<sMetaData>() : nullptr;
  if (record != nullptr) {
    buffer->PayloadSet(buffer->Size());
    if (meta_ != nullptr) {
      std::memcpy(record, meta_, sizeof *record);
    } else {
      MetaDataDefaultFill(record);
    }
    MetaDataFrameFill(record);
  }
  Drop(metaPrevious_);
  metaPrevious_ = metaCurrent_;
  if (raw_ == nullptr) {
    Drop(metaPrevious_);
  }
  metaCurrent_ = buffer;
  meta_ = record;
  if (pool == nullptr) {
    vrm::CLogger::Print("%s: Meta data buffer pool unavailable!\n", Name());
  } else if (buffer == nullptr) {
    vrm::CLogger::Print("%s: Meta data buffer unavailable!\n", Name());
  } else if (metaPrevious_ == nullptr) {
    buffer->Retain();
    metaPrevious_ = buffer;
  }
}

void CImageCaptureCore::MetaBufferRelease() {
  for (vrm::CBuffer** slot :
       {&metaCurrent_, &metaPrevious_, &metaNext_, &hostMeta_, &hostMeta2_, &aux6_, &aux7_, &lsc_,
        &lscSent_, &ltm_, &held_, &hrLtm_, &replayHostMeta_}) {
    Drop(*slot);
  }
  meta_ = nullptr;
  lscNew_ = false;
}

void CImageCaptureCore::MiscBufferRequest() {
  if (vrm::CBufferPool* pool = Pool(kPoolHostMeta)) {
    Replace(hostMeta_, pool->Get(vrm::kNoWait));
    if (hostMeta_ == nullptr) {
      VRM_WARNING("%s: Host metadata unavailable.", Name());
    }
  }
  if (hostMeta_ != nullptr) {
    hostMeta_->PayloadSet(hostMeta_->Size());
    auto* header = hostMeta_->Data<sCIspMetaDataShared>();
    // Only the sections that fit the host's buffer are listed; the rest are absent this frame.
    const uint32_t end = HostMetaLayOut(Sensor() != nullptr ? hostSections_ : 0, hostSectionBytes_,
                                        hostMeta_->Size(), header);
    HostLayoutCheck(*header, end);
    if (Sensor() == nullptr) {
      header->sectionCount = 0;
    }
    header->version = kHostMetaVersion;
    header->frameCount = request_.frameNumber;
    const CHostMetaBuffer host(header, hostMeta_->Size());
    for (const sHostMetaReset& reset : kHostMetaResets) {
      static_cast<void>(host.Write(reset.section, reset.offset, &reset.value, reset.size));
    }
    for (unsigned section : kFlagSections) {
      uint32_t word = 0;
      if (host.Read(section, 0, &word, sizeof word) == eHostMetaAccess::kDone) {
        word &= ~(uint32_t{1} << 16);
        static_cast<void>(host.Write(section, 0, &word, sizeof word));
      }
    }
    for (unsigned section : kClearedSections) {
      if (uint8_t* start = host.Locate(section, 0, kHostMetaSectionBytes[section])) {
        std::memset(start, 0, kHostMetaSectionBytes[section]);
      }
    }
    const uint32_t sixteen = 16;
    static_cast<void>(host.Write(40, 8, &sixteen, sizeof sixteen));
    if (HostSectionPresent(kHostMetaProjector)) {
      ProjectorMetaUpdate(true);
    }
  }
  vrm::CBufferPool* second = Pool(kPoolHostMeta2);
  if (second != nullptr && hostMeta_ != nullptr &&
      (meta_ == nullptr || meta_->captureCore.statsSkip != 1)) {
    Replace(hostMeta2_, second->Get(vrm::kNoWait));
    if (hostMeta2_ != nullptr) {
      hostMeta2_->PayloadSet(hostMeta2_->Size());
      auto* header = hostMeta2_->Data<sCIspMetaDataShared>();
      HostMetaLayOut(hostSections_, hostSectionBytes_, hostMeta2_->Size(), header);
      header->version = kHostMetaVersion;
      header->frameCount = request_.frameNumber;
      const CHostMetaBuffer host(header, hostMeta2_->Size());
      const uint32_t zero = 0;
      static_cast<void>(host.Write(21, 2, &zero, 2));
      static_cast<void>(host.Write(3, 3388, &zero, 2));
    }
  }
  if (vrm::CBufferPool* pool = Pool(kPoolAux6)) {
    Replace(aux6_, pool->Get(vrm::kNoWait));
  }
  if (vrm::CBufferPool* pool = Pool(kPoolAux7)) {
    Replace(aux7_, pool->Get(vrm::kNoWait));
  }
  for (vrm::CBuffer* aux : {aux6_, aux7_}) {
    if (aux != nullptr) {
      aux->PayloadSet(aux->Size());
    }
  }
}

void CImageCaptureCore::HostLayoutCheck(const sCIspMetaDataShared& header, uint32_t end) {
  if (hostLayoutWarned_) {
    return;
  }
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    if (HostSectionPresent(section) && hostSectionBytes_[section] != 0 &&
        header.sectionOffset[section] == 0) {
      VRM_WARNING("%s: host metadata buffer of %u bytes holds sections up to byte %u only", Name(),
                  static_cast<unsigned>(hostMeta_->Size()), end);
      hostLayoutWarned_ = true;
      return;
    }
  }
}

void CImageCaptureCore::BuffersRelease() {
  for (vrm::CBuffer** slot : {&raw_, &hostMeta_, &hostMeta2_, &aux6_, &aux7_}) {
    Drop(*slot);
  }
}

int CImageCaptureCore::Post(uint64_t output, std::initializer_list<vrm::CBuffer*> buffers,
                            int timeout) {
  // The pipe gives each buffer of the message a reference of its own.
  const vrm::vrmMsg message =
      vrm::vrmMsg::Buffers({buffers.begin(), buffers.size()}, &request_, sizeof request_);
  return Deliver(output, message, timeout);
}

bool CImageCaptureCore::AckWait(int ticks, const char* what) {
  if (vrm::os::SemaphoreWait(Signal(kSignalAckReady), ticks)) {
    return true;
  }
  vrm::CLogger::Print("%s %s vuvSemaWait timeout! %llu\n", Name(), what,
                      static_cast<unsigned long long>(IspTimeCodeGet()));
  return false;
}

void CImageCaptureCore::CaptureDataSend2Stat(vrm::CBuffer* metadata, vrm::CBuffer* first) {
  const bool statsSkipped = meta_ != nullptr && meta_->captureCore.statsSkip == 1;
  if (statsSkipped || base::RemainderOrSelf(rvsyncCount_, int32_t{statsDecimation_}) != 0) {
    return;
  }
  static_cast<void>(metadata);
  for (const auto& [output, aux] :
       {std::pair{kOutputStats1, aux6_}, std::pair{kOutputStats2, aux7_}}) {
    if (Output(output) == nullptr) {
      continue;
    }
    // The ack semaphore must not hold a late signal from an earlier frame.
    vrm::os::SemaphoreClear(Signal(kSignalAckReady));
    const bool posted =
        Post(output, {first, metaCurrent_, hostMeta_, hrLtm_, lsc_, nullptr, aux, nullptr},
             vrm::kNoWait) == 0;
    if (!posted || !AckWait(kStatsAckTicks, "CaptureDataSend2Stat")) {
      Post(output, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
           vrm::kNoWait);
    }
  }
}

void CImageCaptureCore::CaptureDataSend2AFEProc(vrm::CBuffer* metadata) {
  if (Output(kOutputAfe) == nullptr) {
    return;
  }
  vrm::os::SemaphoreClear(Signal(kSignalAckReady));
  if (Post(kOutputAfe, {metadata}, vrm::kNoWait) == 0) {
    AckWait(kAfeAckTicks, "CaptureDataSend2AFEProc");
  }
}

void CImageCaptureCore::CaptureDataSend2LC(vrm::CBuffer* metadata) {
  const bool hasLens = devices_[kDeviceFocusActuator] != nullptr || ois_ != nullptr;
  if (channel_ == kLastMainChannel || !hasLens || !streaming_ || IsReplaying() ||
      Output(kOutputLens) == nullptr) {
    return;
  }
  const sMetaData* record = metadata != nullptr ? metadata->Data<sMetaData>() : nullptr;
  vrm::CBuffer* captured =
      record != nullptr && record->captureCore.frameCaptured != 0 && missedArm_ == 0 ? metadata
                                                                                     : nullptr;
  if (Post(kOutputLens,
           {nullptr, captured, hostMeta_, metaCurrent_, metaNext_, hostMeta2_, nullptr},
           vrm::kNoWait) != 0) {
    VRM_WARNING("%s: LensController falls behind\n", Name());
  }
}

void CImageCaptureCore::CaptureDataSend(vrm::CBuffer* metadata) {
  // A time-of-flight camera's frames go whole to its sink: the raw block and the host metadata.
  if (CImageSensor* sensor = Sensor();
      sensor != nullptr && sensor->IsTofKind() && Output(kOutputTof) != nullptr) {
    if (Post(kOutputTof, {raw_, hostMeta_}, vrm::kNoWait) != 0) {
      VRM_WARNING("%s: sink falls behind\n", Name());
    }
    return;
  }
  const sMetaData* record = metadata != nullptr ? metadata->Data<sMetaData>() : nullptr;
  if (record == nullptr || record->captureCore.frameCaptured == 0 || missedArm_ != 0) {
    return;
  }
  if (ltm_ != nullptr && Output(kOutputLtm) != nullptr) {
    vrm::CBuffer* list[] = {ltm_};
    Deliver(kOutputLtm, vrm::vrmMsg::Buffers(list), vrm::kNoWait);
    Drop(ltm_);
  }
  if (lscNew_ && lsc_ != nullptr) {
    lsc_->Retain();
    Replace(lscSent_, lsc_);
    if (Output(kOutputLsc) != nullptr) {
      Post(kOutputLsc, {metadata, lsc_}, vrm::kNoWait);
    }
  }
  if (Output(kOutputMain) != nullptr) {
    if (hostMeta_ != nullptr) {
      constexpr uint32_t kFrameFlagByte = 339;
      const CHostMetaBuffer host(hostMeta_->Data<uint8_t>(), hostMeta_->Size());
      const uint8_t flag = record->frameFlagB;
      static_cast<void>(host.Write(kHostMetaInput, kFrameFlagByte, &flag, sizeof flag));
    }
    vrm::CBuffer* shading = lscNew_ || lscSent_ == nullptr ? lsc_ : lscSent_;
    vrm::CBuffer* shadingMode7 = captureMode_ == kStreamingSifDma ? lsc_ : nullptr;
    // Place 5 is the frame's capture image: with no raw companion, the raw frame itself, so that
    // the frame history can keep the frame.
    if (Post(kOutputMain,
             {raw_, metadata, hostMeta_, hostMeta2_, shading, raw_, aux6_, aux7_, nullptr,
              shadingMode7},
             vrm::kNoWait) != 0) {
      ++notCaptured_;
      VRM_WARNING("%s: Processing not able to catch up, dropping frame #%d\n", Name(),
                  static_cast<int>(record->frameCount));
    }
  }
  lscNew_ = false;
}

}  // namespace irisk
