// General processing: the host has an image of its own processed by the pipeline, outside the
// live frames. It opens a session of a type, sends requests through input 1 of a channel, and
// closes the session; for each request the filter builds a whole frame metadata record from the
// request's description and settings and posts the image with it.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "base/layout.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/black_level.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// One stage of a request, as the controller fills it.
struct sGPStage {
  uint8_t state[20];
  uint16_t type;
  uint8_t reserved[10];
  uint64_t buffer;  // the firmware's handle of the stage's buffer
};
ASSERT_OFFSET(sGPStage, type, 20);
ASSERT_OFFSET(sGPStage, buffer, 32);
ASSERT_SIZE(sGPStage, 40);
static_assert(sizeof(sGPStage) == sizeof(sMetaHistoryStage));

/// The request record of buffer 3.
struct sGPRequest {
  static constexpr unsigned kStages = 6;
  uint16_t session;
  uint16_t reserved0;
  float frameRate;
  uint8_t reserved1[16];
  uint16_t width;
  uint16_t height;
  uint16_t sensorMode;
  uint16_t rawRequest;
  uint8_t reserved2[16];
  uint32_t stageCount;
  uint32_t reserved3;
  sGPStage stage[kStages];
};
ASSERT_OFFSET(sGPRequest, frameRate, 4);
ASSERT_OFFSET(sGPRequest, width, 24);
ASSERT_OFFSET(sGPRequest, sensorMode, 28);
ASSERT_OFFSET(sGPRequest, rawRequest, 30);
ASSERT_OFFSET(sGPRequest, stageCount, 48);
ASSERT_OFFSET(sGPRequest, stage, 56);

/// The raw-input section of the request description.
struct sGPRawInput {
  uint32_t sensorId;
  uint32_t noise[4];
  uint16_t firstPixel;
  uint16_t blackLevel;
  uint16_t bitDepth;
  uint16_t whiteLevel;
  uint16_t value[2];
  uint8_t rangeExpansion;
  uint8_t reserved0[3];
  uint16_t tuningIndex;
  uint16_t reserved1;
};
ASSERT_OFFSET(sGPRawInput, firstPixel, 20);
ASSERT_OFFSET(sGPRawInput, rangeExpansion, 32);
ASSERT_OFFSET(sGPRawInput, tuningIndex, 36);

/// The settings section of the request description.
struct sGPSettings {
  uint8_t aeMode;
  uint8_t awbMode;
  uint8_t toneCurveMode;
  uint8_t ltmMode;
  uint32_t frameId;
  uint16_t aeGain;
  uint16_t awbGain[3];
  uint16_t matrix[9];
  uint8_t reserved[530];
  uint8_t bracketStill;
  uint8_t bracketingMode;
};
ASSERT_OFFSET(sGPSettings, aeGain, 8);
ASSERT_OFFSET(sGPSettings, matrix, 16);
ASSERT_OFFSET(sGPSettings, reserved, 34);
ASSERT_OFFSET(sGPSettings, bracketStill, 564);

constexpr unsigned kRawInputWord = 2;
constexpr unsigned kSettingsWord = 3;
constexpr uint16_t kUnity = 256;
constexpr uint16_t kUnityQ12 = 4096;
constexpr uint16_t kUnityQ14 = 0x4000;
constexpr uint32_t kDefaultCct = 4000;
constexpr uint32_t kDefaultTarget = 200;
constexpr unsigned kCurvePoints = 257;

/// A section of the request description, or null when its offset puts it outside the buffer.
template <typename Section>
const Section* SectionOf(vrm::CBuffer* description, unsigned word) {
  if (description == nullptr || description->PlaneCount() == 0 ||
      description->Size() < 4 * (word + 1)) {
    return nullptr;
  }
  const auto* bytes = description->Data<uint8_t>();
  uint32_t offset = 0;
  std::memcpy(&offset, bytes + 4 * word, sizeof(offset));
  if (offset == 0 || !base::FitsWithin(offset, sizeof(Section), description->Size())) {
    return nullptr;
  }
  return reinterpret_cast<const Section*>(bytes + offset);
}

}  // namespace

int CTimeMachine::SessionStart(eGeneralProcessingType type, uint16_t* session) {
  for (uint16_t i = 0; i < kSessions; ++i) {
    if (sessions_[i].active == 0) {
      sessions_[i] = {type, 1};
      *session = i;
      return 0;
    }
  }
  VRM_ERROR("%s: Maximum general process sessions reached!\n", Name());
  *session = kNoSession;
  return -1;
}

int CTimeMachine::SessionStop(uint16_t session, uint16_t* active) {
  int status = 0;
  if (session < kSessions) {
    sessions_[session].active = 0;
  } else {
    VRM_ERROR("%s: Invalid session ID!\n", Name());
    status = -1;
  }
  *active = static_cast<uint16_t>(std::count_if(sessions_, sessions_ + kSessions,
                                                [](const sSession& s) { return s.active != 0; }));
  return status;
}

void CTimeMachine::GeneralProcessing(ChTimeMachineDescr& d, vrm::CBuffer** buffers,
                                     uint64_t count) {
  vrm::CBuffer* b[4] = {};
  std::copy_n(buffers, std::min<uint64_t>(count, 4), b);
  if (b[3] == nullptr || b[3]->PlaneCount() == 0 || b[3]->Size() < sizeof(sGPRequest)) {
    VRM_ERROR("%s: general-process request without its record\n", Name());
    return;
  }
  const auto* request = b[3]->Data<sGPRequest>();
  if (request->session >= kSessions) {
    VRM_ERROR("%s: Invalid session ID!\n", Name());
    return;
  }
  const sSession& session = sessions_[request->session];
  if (session.active == 0) {
    VRM_ERROR("%s: Session not started!\n", Name());
    return;
  }
  for (ChTimeMachineDescr& other : descr_) {
    if (other.cacheQueue->Count() == 0) {
      CacheSetting(other, 0);
    }
  }
  vrm::CBufferPool* pool = Pool(d.metaPool);
  vrm::CBuffer* metaBuffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  sMetaData* meta = MetaOf(metaBuffer);
  if (meta == nullptr) {
    VRM_ERROR("%s: Meta data buffer unavailable!\n", Name());
    ReleaseRef(&metaBuffer);
    return;
  }
  GenerateMetaData(d, b[1], b[3], meta, session.type);
  // The metadata names the description: that reference travels with it to the consumer. A strip
  // job's consumer, the warp agent, also lets go of the stage buffers that the metadata names
  // after the picture's last job, so those travel with a reference of their own too.
  const bool strip =
      session.type == kGeneralProcessStrip || session.type == kGeneralProcessStripPair;
  auto namedStages = [meta, strip](void (vrm::CBuffer::*step)()) {
    for (const sMetaHistoryStage& stage : meta->history.stage) {
      if (auto* buffer = reinterpret_cast<vrm::CBuffer*>(stage.bufferRef); strip && buffer) {
        (buffer->*step)();
      }
    }
  };
  if (b[1] != nullptr) {
    b[1]->Retain();
  }
  namedStages(&vrm::CBuffer::Retain);

  sFramePayload payload{};
  const auto* settings = SectionOf<sGPSettings>(b[1], kSettingsWord);
  payload.frameNumber = settings != nullptr ? settings->frameId : 0;
  payload.width = request->width;
  payload.height = request->height;
  payload.bankSelect = NextBankSelector(d);
  payload.origin = kFrameOriginGeneralProcess;
  auto stageBuffer = [meta](unsigned slot) {
    return reinterpret_cast<vrm::CBuffer*>(meta->history.stage[slot].bufferRef);
  };
  auto bound = [this, &d](uint64_t output) {
    return CIOObject::Output(OutputIndexGet(d.channel, 0, output)) != nullptr;
  };
  bool posted = false;
  switch (session.type) {
    case kGeneralProcessFrame: {
      vrm::CBuffer* const list[kFrameSlots] = {b[0], metaBuffer, b[2]};
      posted =
          bound(CTIMEMACHINE_OUTPUT_FRAME) && PostOut(d.channel, CTIMEMACHINE_OUTPUT_FRAME, list,
                                                      kFrameSlots, &payload, sizeof(payload)) == 0;
      break;
    }
    case kGeneralProcessStripPair: {
      vrm::CBuffer* const list[] = {b[0], stageBuffer(2), stageBuffer(3), b[1], metaBuffer, b[2]};
      posted = bound(CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS) &&
               PostOut(d.channel, CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS, list, 6, &payload,
                       sizeof(payload)) == 0;
      break;
    }
    case kGeneralProcessStrip: {
      vrm::CBuffer* const list[] = {b[0], stageBuffer(2), b[1], metaBuffer, b[2]};
      posted = bound(CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS) &&
               PostOut(d.channel, CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS, list, 5, &payload,
                       sizeof(payload), vrm::kForever) == 0;
      break;
    }
    default:
      break;
  }
  // The description's reference travels with the metadata to its consumer; with no consumer it
  // goes back here, or the host would never have its buffer again.
  if (!posted && b[1] != nullptr) {
    b[1]->Release();
  }
  if (!posted) {
    namedStages(&vrm::CBuffer::Release);
  }
  ReleaseRef(&metaBuffer);
}

void CTimeMachine::GenerateMetaData(const ChTimeMachineDescr& d, vrm::CBuffer* description,
                                    vrm::CBuffer* requestBuffer, sMetaData* meta,
                                    eGeneralProcessingType sessionType) {
  const auto* request = requestBuffer->Data<sGPRequest>();
  std::memset(meta, 0, sizeof(*meta));
  sMetaHistoryInfo& h = meta->history;
  meta->channel = static_cast<uint8_t>(d.channel);
  meta->timestamp = IspTimeCodeGet();
  meta->exposure.imageWidth = request->width;
  meta->exposure.imageHeight = request->height;
  h.frameRate = request->frameRate;
  h.sensorModeCode = request->sensorMode >= 4 && request->sensorMode <= 8 ? 7 : 33;

  const auto* raw = SectionOf<sGPRawInput>(description, kRawInputWord);
  // A bit depth outside 1-16 would shift by a negative count: such a section is taken as none.
  if (raw != nullptr && (raw->bitDepth == 0 || raw->bitDepth > 16)) {
    VRM_ERROR("%s: raw bit depth %u outside 1-16, taken as no raw input\n", Name(), raw->bitDepth);
    raw = nullptr;
  }
  uint32_t compensation = kUnity;  // the black compensation gain, Q8
  if (raw != nullptr) {
    const uint32_t full = 1u << raw->bitDepth;
    const uint32_t black16 =
        std::min<uint32_t>(uint32_t{raw->blackLevel} << (16 - raw->bitDepth), 0xFFFF);
    compensation = full <= raw->blackLevel
                       ? 0
                       : base::SaturatingCast<uint16_t>(static_cast<double>(full) * 256.0 /
                                                        (full - raw->blackLevel));
    meta->blackLevel16 = static_cast<uint16_t>(black16);
    meta->pedestalGain = static_cast<uint16_t>(compensation);
    const uint16_t white = static_cast<uint16_t>(
        std::min<uint64_t>(base::DivideOrZero(uint64_t{0xDEFF00}, 0xFFFFu - black16), 0xFFFF));
    h.whiteCompensation = white;
    meta->captureCore.whiteLevelGain = white;
    const uint32_t code = raw->firstPixel >= 4 ? 1 : raw->firstPixel;
    const auto bayer =
        static_cast<uint64_t>(BayerFirstPixelConvert(static_cast<eFEFirstPixelType>(code)));
    meta->formatWord = (bayer & 0xFF) << format_word::kBayerOrderShift |
                       uint64_t{raw->firstPixel & 0xFFu} << format_word::kFirstPixelShift;
    h.rawWhiteLevel = raw->whiteLevel;
    std::copy_n(raw->value, 2, h.rawValue);
    if (raw->rangeExpansion != 0) {
      // A white level at or below the black level gives the curve unity gain.
      const float gain = raw->whiteLevel > raw->blackLevel
                             ? static_cast<float>(full) / (raw->whiteLevel - raw->blackLevel)
                             : 1.0f;
      h.rangeExpansion = 1;
      // The capture core's curve, whose points never pass 65535.
      unsigned int curve[kCurvePoints];
      GenerateRangeExpansionCurve(curve, kCurvePoints, black16, gain);
      std::transform(curve, curve + kCurvePoints, meta->stats.linearisation[0],
                     [](unsigned int point) { return static_cast<uint16_t>(point); });
      h.rangeGain = base::SaturatingCast<uint16_t>(gain * 256.0f);
    } else {
      h.rangeGain = kUnity;
      std::fill_n(h.blackOffset, 4, static_cast<uint16_t>(black16));
      h.blackOffsetValid = 1;
    }
    meta->sensorId = raw->sensorId;
    meta->tuningId = raw->tuningIndex;
    // The sensor's tuning says whether this tuning of it wants static defect correction.
    const CTuningParamService* service = CTuningParamService::instance;
    if (CSensorTuningParam* tuning =
            service != nullptr ? service->TuningParamsByID(raw->sensorId) : nullptr) {
      h.tuningByte =
          static_cast<uint8_t>(tuning->IsStaticDPCRequireForGeneralProcessing(raw->tuningIndex));
    }
    uint32_t noise[4];
    std::copy_n(raw->noise, 4, noise);
    NoiseModelRegister(meta->channel, raw->sensorId, noise);
  } else {
    meta->pedestalGain = kUnity;
    meta->ae.analogGain = kUnity;
    meta->ae.sensorDigitalGain = kUnity;
    h.whiteCompensation = kUnity;
  }

  // White balance: the default, or the host's gains and matrix.
  sMetaMatchedWhitePoint& wb = meta->matchedWhitePoint;
  uint16_t gains[3] = {kUnityQ12, kUnityQ12, kUnityQ12};
  uint16_t matrix[9] = {kUnityQ12, 0, 0, 0, kUnityQ12, 0, 0, 0, kUnityQ12};
  const auto* settings = SectionOf<sGPSettings>(description, kSettingsWord);
  meta->ae.ispGain = kUnity;
  if (settings != nullptr) {
    if (settings->aeMode == 0) {
      meta->ae.ispGain = static_cast<uint16_t>(std::min<uint64_t>(
          base::DivideOrZero(uint64_t{settings->aeGain} * 256, uint64_t{compensation}), 0xFFFF));
    } else if (settings->aeMode == 2) {
      meta->ae.ispGain = settings->aeGain;
    } else if (settings->aeMode == 1) {
      VRM_ERROR("%s: AE stat regeneration not supported.\n", Name());
    }
    if (settings->aeMode == 0 || settings->aeMode == 2) {
      meta->ae.aeLimitLow = kDefaultTarget;
      meta->ae.aeLimitHigh = kDefaultTarget;
    }
    if (settings->awbMode == 2) {
      std::copy_n(settings->awbGain, 3, gains);
      std::copy_n(settings->matrix, 9, matrix);
    } else if (settings->awbMode == 1) {
      VRM_ERROR("%s: AWB stat regeneration not supported.\n", Name());
    }
    if (settings->toneCurveMode == 1) {
      VRM_ERROR("%s: ToneCurve stat regeneration not supported.\n", Name());
    }
    if (settings->ltmMode == 1) {
      VRM_ERROR("%s: LTM stat regeneration not supported.\n", Name());
    } else if (settings->ltmMode == 2) {
      VRM_ERROR("%s: Manual LTM setting not supported.\n", Name());
    }
    h.bracketStill = settings->bracketStill;
    h.bracketingMode = settings->bracketingMode;
    meta->frameCount = settings->frameId;
  } else {
    meta->ae.exposureRatio = 1.0f;
  }
  wb.cct = kDefaultCct;
  wb.calibrationGain[0] = kUnityQ14;
  wb.calibrationGain[1] = kUnityQ14;
  std::copy_n(matrix, 9, wb.ccm);
  std::copy_n(gains, 3, wb.gain);

  // The gains as the pipeline applies them: R and B corrected by the calibration gains (Q14),
  // and their spread normalised away.
  auto corrected = [](uint32_t gain, uint32_t calibration) -> uint16_t {
    const uint64_t product = uint64_t{gain} * calibration;
    return product >= (uint64_t{1} << 30) ? 0xFFFF : static_cast<uint16_t>(product >> 14);
  };
  const uint16_t r = corrected(gains[0], wb.calibrationGain[0]);
  const uint16_t g = gains[1];
  const uint16_t bl = corrected(gains[2], wb.calibrationGain[1]);
  wb.calibratedGain[0] = r;
  wb.calibratedGain[1] = g;
  wb.calibratedGain[2] = bl;
  const uint16_t pre[4] = {r, g, g, bl};
  std::copy_n(pre, 4, meta->wbGain);
  const uint32_t largest = std::max({r, g, bl});
  const uint32_t smallest = std::min({r, g, bl});
  const uint32_t spread = base::DivideOrZero(4096 * largest, smallest);
  wb.ratio = static_cast<uint16_t>(std::min<uint32_t>(spread, 0xFFFF));
  // With no spread the gains are taken as they are.
  for (unsigned i = 0; i < 3; ++i) {
    wb.normalisedGain[i] =
        spread == 0
            ? wb.calibratedGain[i]
            : static_cast<uint16_t>(std::min<uint32_t>(
                  base::DivideOrZero(uint32_t{wb.calibratedGain[i]} * 4096, spread), 0xFFFF));
  }
  meta->wbGainR = wb.calibrationGain[0];
  meta->wbGainB = wb.calibrationGain[1];
  h.largestCalibrationGain = std::max(wb.calibrationGain[0], wb.calibrationGain[1]);

  h.statsMode = 3;
  h.statsCount = 14;
  h.frameMode = 1;
  h.frameModeNext[0] = 3;
  h.frameModeNext[1] = request->rawRequest != 0;
  meta->postGain = kUnity;
  meta->overlayGain = kUnity;
  meta->calValue[0] = 8192;
  meta->calValue[1] = 8192;
  h.frameFlag = 1;  // a general-processing frame
  meta->valid = 1;

  // The stage table: each stage by its type, a strip session's in order.
  unsigned next = 2;  // the shared slots 2 and 3
  const uint32_t limit = sessionType == kGeneralProcessStripPair ? sGPRequest::kStages : 5;
  const uint32_t stages = std::min(request->stageCount, limit);
  for (uint32_t i = 0; i < stages; ++i) {
    const sGPStage& stage = request->stage[i];
    int slot = -1;
    if (sessionType == kGeneralProcessStripPair) {
      slot = next <= 3 ? static_cast<int>(next++) : -1;
    } else if (stage.type == 3) {
      slot = 0;
    } else if (stage.type == 13) {
      slot = 1;
    } else if (stage.type == 16) {
      slot = 4;
    } else if (stage.type == 0 || stage.type == 1 || stage.type == 18 || stage.type == 25) {
      slot = next <= 3 ? static_cast<int>(next++) : -1;
    }
    if (slot >= 0) {
      std::memcpy(&h.stage[slot], &stage, sizeof(stage));
    }
  }
  h.requestDescription = reinterpret_cast<uint64_t>(description);
}

}  // namespace irisk
