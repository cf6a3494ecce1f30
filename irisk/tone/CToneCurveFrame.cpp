// The tone-curve filter's frame: the curve part (host sections, frame tag, re-initialisation,
// histograms, the fixed-parameter modes and the curve that the controller expects) and the HDR
// exposure-ratio part.

#include <cstring>
#include <span>

#include "irisk/bases/controller_trace.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/tone/CAEHdrExposureRatio.h"
#include "irisk/tone/CToneCurve.h"
#include "irisk/tone/CToneCurveDrv.h"
#include "irisk/tone/tone_buffers.h"
#include "irisk/tone/tone_trace.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// The frame's capture kind: an ordinary frame sets the held lux, the pre-flash frames may only
// lower it, so that the frame that re-initialises after a flash sees the scene without it.
constexpr uint32_t kCaptureOrdinary = 1;
constexpr uint32_t kCapturePreflashA = 2;
constexpr uint32_t kCapturePreflashB = 4;
// The multi-pass mode (bits 12-15 of the frame's multi-pass word) of a frame that wants a message
// on output 0 even without a new curve.
constexpr uint32_t kPassModeEmptyMessage = 2;
// The fixed-parameter tone modes and their parameters when the host gave none.
constexpr uint32_t kToneModeFixedA = 5;
constexpr uint32_t kToneModeFixedB = 6;
constexpr int16_t kFixedParams[5] = {4, 80, 128, 260, 64};
constexpr uint16_t kHostCurveLayoutVersion = 26;
// The tone-curve section's status word, which the filter writes for the host.
constexpr size_t kToneStatusOffset = 12;
// The histogram section holds its record at byte 8.
constexpr size_t kHistogramRecordOffset = 8;

using tone::PayloadOf;

uint16_t FrameTag(const sMetaData& meta) {
  const uint8_t* f = meta.pdaf.tagFlags;
  return static_cast<uint16_t>((meta.frameCount & 0xFF) | (f[0] & 1u) << 8 | (f[1] & 7u) << 9 |
                               (f[2] & 1u) << 12 | (f[3] & 7u) << 13);
}

}  // namespace

struct CToneCurve::sFrame {
  const sRGBHistStats* stats;
  vrm::CBuffer* hostBuffer;
  const sMetaData* meta;
  sToneCurveFrameControl control;
  sCIspMetaDataSharedToneCurve* toneSection = nullptr;
  uint8_t* histogramSection = nullptr;  // the record at byte 8, its valid flag first
  uint16_t hostVersion = 0;
  bool force = false;
};

void CToneCurve::BufferProcessor(uint64_t /*input*/, uint64_t count, vrm::CBuffer** buffers,
                                 uint64_t length, void* payload) {
  const std::span<vrm::CBuffer*> list(buffers, std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers));
  sFrame frame{
      .stats = list.size() > 0 ? PayloadOf<const sRGBHistStats>(list[0]) : nullptr,
      .hostBuffer = list.size() > 1 ? list[1] : nullptr,
      .meta = list.size() > 2 ? PayloadOf<const sMetaData>(list[2]) : nullptr,
      .control = {},
  };
  // Without its control record and metadata the frame cannot be judged: it is only released.
  if (payload != nullptr && length == sizeof(sToneCurveFrameControl) && frame.meta != nullptr) {
    std::memcpy(&frame.control, payload, sizeof frame.control);
    const sMetaData& m = *frame.meta;
    if (m.flash.aePhase == kCapturePreflashA || m.flash.aePhase == kCapturePreflashB) {
      heldLux_ = std::min(heldLux_, m.ae.luxLevel);
    } else if (m.flash.aePhase == kCaptureOrdinary) {
      heldLux_ = m.ae.luxLevel;
    }
    bool processed = false;
    vrm::CBufferPool* pool = Pool(0);
    outputBuffer_ = Output(0) != nullptr && pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
    if (outputBuffer_ != nullptr && outputBuffer_->Size() < sizeof(sToneCurveMetaData)) {
      VRM_ERROR("%s: a curve buffer of %u bytes is too small", Name(), outputBuffer_->Size());
      outputBuffer_->Release();
      outputBuffer_ = nullptr;
    }
    if (outputBuffer_ != nullptr) {
      outputBuffer_->PayloadSet(kToneCurveEntries * sizeof(uint16_t));
      record_ = outputBuffer_->Data<sToneCurveMetaData>();
      processed = CurvePart(frame);
    }
    RatioPart(frame, processed);
    TraceEventMark(static_cast<uint32_t>(eToneTraceEvent::kToneCurveEnd));
    if (outputBuffer_ != nullptr) {
      outputBuffer_->Release();  // a consumer holds its own reference
      outputBuffer_ = nullptr;
    }
    record_ = nullptr;
  } else if (!uncontrolledReported_) {
    uncontrolledReported_ = true;
    VRM_WARNING("%s: frames without a control record (%llu bytes) or metadata are dropped", Name(),
                static_cast<unsigned long long>(length));
  }
  for (vrm::CBuffer* buffer : list) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
}

void CToneCurve::HostSectionsWrite(sFrame& frame) {
  if (frame.hostBuffer == nullptr || frame.hostBuffer->PlaneCount() == 0 ||
      frame.hostBuffer->Data() == nullptr) {
    return;
  }
  // The host's offsets are checked against the buffer before anything is written there.
  const CHostMetaBuffer host(frame.hostBuffer->Data(), frame.hostBuffer->Size());
  frame.hostVersion = frame.hostBuffer->Data<const sCIspMetaDataShared>()->version;
  frame.toneSection = host.SectionAs<sCIspMetaDataSharedToneCurve>(kHostMetaToneCurve);
  frame.histogramSection =
      host.Locate(kHostMetaGeometry, kHistogramRecordOffset, sizeof(sCIspHistMetaData));
  if (frame.toneSection != nullptr) {
    const uint32_t status = bUpdateSuspended || frame.control.hostStatusRequest != 0 ? 1u : 0u;
    std::memcpy(reinterpret_cast<uint8_t*>(frame.toneSection) + kToneStatusOffset, &status,
                sizeof status);
  }
}

void CToneCurve::FixedParamsApply(const sFrame& frame) {
  updatePending_ = false;
  if (!hostCurveParamsSet_) {
    if (frame.toneSection != nullptr && frame.hostVersion >= kHostCurveLayoutVersion) {
      const sCIspMetaDataSharedToneCurve& t = *frame.toneSection;
      engine_->SetCurveParam(
          static_cast<int16_t>(t.blackLevel), static_cast<int16_t>(t.whiteWeight),
          static_cast<int16_t>(t.linearityWhite), static_cast<int16_t>(t.maxAdjustment),
          static_cast<int16_t>(t.linearityBlack));
    } else {
      engine_->SetCurveParam(kFixedParams[0], kFixedParams[1], kFixedParams[2], kFixedParams[3],
                             kFixedParams[4]);
    }
  }
  engine_->SetManualControl(true);
}

bool CToneCurve::CurvePart(sFrame& frame) {
  const sMetaData& m = *frame.meta;
  const sToneCurveFrameControl& c = frame.control;
  HostSectionsWrite(frame);
  TraceEventMark(static_cast<uint32_t>(eToneTraceEvent::kToneCurveBegin));
  record_->frameTag = FrameTag(m);

  if (c.reinitialise == 1 || (c.reinitialise == 0 && previousReinitialise_)) {
    engine_->Initialize(0);
  }
  if (m.pdaf.reinitialise != 0) {
    engine_->Initialize(1);
  }
  previousReinitialise_ = c.reinitialise != 0;

  engine_->BuildHistogram(frame.stats, static_cast<eHistSelSrc>(c.histogramSource), c.hold != 0);
  if (firstFrame_) {
    sequence_ = c.sequence;
    firstFrame_ = false;
  }
  if (c.toneMode == kToneModeFixedA || c.toneMode == kToneModeFixedB) {
    FixedParamsApply(frame);
    frame.force = true;
  } else {
    frame.force = c.forceUpdateA != 0 || c.forceUpdateB != 0;
  }

  bool processed = false;
  bool posted = false;
  if (c.sequence == sequence_ && (updatePending_ || frame.force) && c.hold == 0) {
    const uint16_t lux = m.pdaf.reinitialise != 0 ? heldLux_ : c.lux;
    if (engine_->Process(lux, c.gain) != 0) {
      processed = true;
      engine_->GetMetaData(record_);
      if (!bUpdateSuspended) {
        lastMessage_ = {.sequence = static_cast<uint16_t>(sequence_ + 1),
                        .reserved0 = 0,
                        .one = 1,
                        .kind = 0x101,
                        .frameNumber = m.frameCount};
        outputBuffer_->WriteBack();
        vrm::CBuffer* out[] = {outputBuffer_};
        // The number advances only with a curve that went out: one lost would leave the
        // controller waiting for it, and this filter for the controller.
        if (Deliver(0, vrm::vrmMsg::Buffers(out, &lastMessage_, sizeof lastMessage_),
                    vrm::kNoWait) == 0) {
          sequence_ = lastMessage_.sequence;
          posted = true;
          if (frame.force) {
            updatePending_ = false;
          }
        } else {
          VRM_WARNING("%s: the curve of frame %u is lost: the output is full", Name(),
                      m.frameCount);
        }
      }
    }
  }
  if (!posted && ((m.gen12.multiPass >> 12) & 0xF) == kPassModeEmptyMessage) {
    EmptyCurvePost(m.frameCount);
  }

  record_->hostCurveValid = 0;
  reinterpret_cast<uint8_t*>(&record_->histogram)[0] = 0;
  if (!bUpdateSuspended) {
    engine_->GetHostMetaData(&record_->host);
    record_->hostCurveValid = 1;
  }
  if (histogramOutput_ && frame.stats != nullptr) {
    auto* target = frame.histogramSection != nullptr
                       ? reinterpret_cast<sCIspHistMetaData*>(frame.histogramSection)
                       : &record_->histogram;
    engine_->MakeRGBYHistogram(frame.stats, target);
  } else if (frame.histogramSection != nullptr) {
    frame.histogramSection[0] = 0;
  }
  return processed;
}

void CToneCurve::EmptyCurvePost(uint32_t frameNumber) {
  lastMessage_.frameNumber = frameNumber;  // the other fields stay those of the last message
  vrm::CBuffer* none[] = {nullptr};
  if (Deliver(0, vrm::vrmMsg::Buffers(none, &lastMessage_, sizeof lastMessage_), vrm::kNoWait) !=
      0) {
    VRM_WARNING("%s: the empty message of frame %u is lost", Name(), frameNumber);
  }
}

void CToneCurve::RatioPart(sFrame& frame, bool processed) {
  const sMetaData& m = *frame.meta;
  // Without a record of its own for the frame, the search waits for the next one: the record of
  // a curve already handed on is not the search's to write.
  if ((m.pdaf.hdrRatioFlag == 0 && ratio_->SearchMode() != CAEHdrExposureRatio::kSearchBias) ||
      Output(1) == nullptr || record_ == nullptr ||
      frame.control.hdrFrameTag != m.pdaf.hdrFrameCounter) {
    return;
  }
  if (!processed) {
    engine_->GetMetaData(record_);
  }
  ratio_->BuildEndHist(frame.stats, record_);
  sAEHDRExposureOutputMeta result{};
  ratio_->Process(&m, &result);
  if (result.changed == 1 && result.hold == 0) {
    vrm::CBuffer* none[] = {nullptr};
    if (Deliver(1, vrm::vrmMsg::Buffers(none, &result, sizeof result), vrm::kNoWait) != 0) {
      VRM_WARNING("%s: the HDR result of frame %u is lost", Name(), m.frameCount);
    }
  }
}

}  // namespace irisk
