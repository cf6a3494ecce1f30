// The inputs beside the frames: the tone-mapping, white-balance and tone-curve results that later
// frames and passes wait for, face detection, the vision parameters and the kept buffers.
#include <algorithm>
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_meta.h"
#include "irisk/records/tone_curve.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace algo_meta;

namespace {

void ReleaseAll(uint64_t count, vrm::CBuffer** buffers) {
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

template <typename T>
const T* Record(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->PlaneCount() == 0 || buffer->Size() < sizeof(T)) {
    return nullptr;
  }
  return buffer->Data<const T>();
}

}  // namespace

void CAlgoControl::CompletionCheck(sAlgoControlChDescr& d, eCAlgoControlChState state) {
  if (state == CALGOCONTROL_CHSTATE_IDLE && d.dataExp == d.dataAct) {
    ChannelEvent(d.channel, d.heldStillEntry != nullptr ? CALGOCONTROL_CHEV_NEXT_PASS
                                                        : CALGOCONTROL_CHEV_FRAME);
  }
}

void CAlgoControl::SideInput(uint64_t channel, uint64_t type, eCAlgoControlChState state,
                             uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                             void* payload) {
  sAlgoControlChDescr& d = descriptors_[channel];
  vrm::CBuffer* first = count != 0 ? buffers[0] : nullptr;
  switch (type) {
    case CALGOCONTROL_INPUT_LTM:
      if (LtmInput(d, state, count, buffers)) {
        return;  // buffer 0 is kept as the latest result
      }
      break;
    case CALGOCONTROL_INPUT_AWB:
      AwbInput(d, count, buffers);
      break;
    case CALGOCONTROL_INPUT_STAT_HOLD:
      if (first != nullptr) {
        HeldRelease(&d.statHoldBuf);
        d.statHoldBuf = first;
        buffers[0] = nullptr;
      }
      break;
    case CALGOCONTROL_INPUT_FE_AUX:
      if (first != nullptr && state != CALGOCONTROL_CHSTATE_STOPPED) {
        HeldRelease(&d.feAuxBuf);
        d.feAuxBuf = first;
        buffers[0] = nullptr;
      }
      break;
    case CALGOCONTROL_INPUT_TONECURVE:
      ToneCurveInput(d, state, count, buffers, length, payload);
      break;
    case CALGOCONTROL_INPUT_FD:
      if (first != nullptr) {
        FaceInput(d, first, length, payload);
      }
      break;
    case CALGOCONTROL_INPUT_FD_CONFIG:
      if (first != nullptr && first->PlaneCount() != 0 && first->Size() >= kFDConfigBytes) {
        std::memcpy(d.fdConfig, first->Data(), kFDConfigBytes);
        d.fdConfigValid = 1;
      }
      break;
    case CALGOCONTROL_INPUT_VISION:
      if (first != nullptr && first->PlaneCount() != 0 &&
          first->Size() >= sizeof(uint32_t) + sizeof(d.visionPair) + sizeof(d.visionTable)) {
        const auto* bytes = first->Data<const uint8_t>();
        std::memcpy(&d.visionWord, bytes, sizeof(d.visionWord));
        std::memcpy(d.visionPair, bytes + 4, sizeof(d.visionPair));
        std::memcpy(d.visionTable, bytes + 4 + sizeof(d.visionPair), sizeof(d.visionTable));
      }
      break;
    case CALGOCONTROL_INPUT_RELEASE:
      if (sMetaData* m = MetaOf(first)) {
        m->algo.releasedFrame = 1;
      }
      if (d.inQ->Count() != 0) {
        TaskSignal();
      }
      break;
    default:
      break;
  }
  ReleaseAll(count, buffers);
}

bool CAlgoControl::LtmInput(sAlgoControlChDescr& d, eCAlgoControlChState state, uint64_t count,
                            vrm::CBuffer** buffers) {
  vrm::CBuffer* result = count != 0 ? buffers[0] : nullptr;
  const sLTMMetaDataBuffer* ltm = Record<sLTMMetaDataBuffer>(result);
  if (ltm == nullptr) {
    return false;
  }
  if ((d.dataExp & mp_data::kLtm) != 0 && LtmForMultiPass(*ltm)) {
    const uint32_t expected = d.mpFrame;
    const uint32_t frame = ltm->frameNumber;
    bool accept = frame == expected;
    if (expected + 20 < frame) {
      VRM_ERROR("expected LTM data for frame=%d (%d) is missed!!", expected, frame);
      accept = true;
    }
    if (accept) {
      d.dataAct |= mp_data::kLtm;
      if (LtmHasRgbCurve(*ltm) && d.bUseLtmRgbGTC != 0) {
        d.toneCurveUpdated = 1;
        d.toneCurveFrame = frame;
        HeldRelease(&d.toneCurveBuf);
      }
      MultiPassUpdateData(d, CALGOCONTROL_INPUT_LTM, buffers);
      CompletionCheck(d, state);
      return false;
    }
  }
  // An ordinary update: the latest result becomes the older one.
  HeldRelease(&d.ltmOlder);
  d.ltmOlder = d.ltmLatest;
  HeldRelease(&d.ltmEngineBuf);
  d.ltmUpdated = 1;
  d.ltmLatest = result;
  buffers[0] = nullptr;
  if (LtmHasRgbCurve(*ltm)) {
    d.toneCurveUpdated = 1;
    d.toneCurveFrame = ltm->frameNumber;
    HeldRelease(&d.toneCurveBuf);
  }
  // The caller releases the other buffers of the message; buffer 0 is now held.
  for (uint64_t i = 1; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
      buffers[i] = nullptr;
    }
  }
  return true;
}

void CAlgoControl::AwbInput(sAlgoControlChDescr& d, uint64_t count, vrm::CBuffer** buffers) {
  const sAWBMetaData* awb = Record<sAWBMetaData>(count != 0 ? buffers[0] : nullptr);
  if (awb == nullptr) {
    return;
  }
  std::memcpy(&d.awbCopy, awb, sizeof(d.awbCopy));
  const uint32_t frame = awb->frameNumber;
  // Tag matching is allowed for frames whose tag was usable (a tag other than -1).
  if ((d.dataExp & mp_data::kAwb) != 0 &&
      (frame == d.mpFrame || (d.mpTag != UINT32_MAX && (awb->syncWord & 0xFFFFFF) == d.mpTag))) {
    d.dataAct |= mp_data::kAwb;
    MultiPassUpdateData(d, CALGOCONTROL_INPUT_AWB, buffers);
    ChannelEvent(d.channel, d.heldStillEntry != nullptr ? CALGOCONTROL_CHEV_NEXT_PASS
                                                        : CALGOCONTROL_CHEV_FRAME);
  }
  if (AwbIsSecondary(*awb) && masterChannel_ < channelCount_) {
    sAlgoControlChDescr& master = descriptors_[masterChannel_];
    std::memcpy(&master.awbCopy, awb, sizeof(master.awbCopy));
    const uint32_t masterFrame = AwbMasterFrame(*awb);
    if ((master.dataExp & mp_data::kAwb) != 0 &&
        (masterFrame == master.mpFrame ||
         (master.mpTag != UINT32_MAX && (awb->syncWord & 0xFFFFFF) == master.mpTag))) {
      master.dataAct |= mp_data::kAwb;
      MultiPassUpdateData(master, CALGOCONTROL_INPUT_AWB, buffers);
      // The master's own state decides: a slave that is busy must not lose the master's pass.
      CompletionCheck(master, ChannelStateGet(master.channel));
    }
  }
}

void CAlgoControl::ToneCurveInput(sAlgoControlChDescr& d, eCAlgoControlChState state,
                                  uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                                  void* payload) {
  vrm::CBuffer* curve = count != 0 ? buffers[0] : nullptr;
  sToneCurveOutputMessage words = {};
  if (payload != nullptr) {
    std::memcpy(&words, payload, std::min<uint64_t>(length, sizeof(words)));
  }
  if (curve != nullptr) {
    if (d.toneCurveFreeze != 0) {
      d.toneCurveFirst = words.sequence;
    } else {
      HeldRelease(&d.toneCurveBuf);
      d.toneCurveBuf = curve;
      buffers[0] = nullptr;
      d.toneCurveUpdated = 1;
      d.toneCurveFirst = words.sequence;
      d.toneCurveWord[0] = words.one;
      d.toneCurveWord[1] = words.kind;
      d.toneCurveWord[2] = words.frameNumber;
    }
  }
  if ((d.dataExp & mp_data::kToneCurve) != 0 && words.frameNumber == d.mpFrame) {
    d.dataAct |= mp_data::kToneCurve;
    if (curve == nullptr) {
      VRM_ERROR("ch=%ld,No ToneCurve updated for frame=%d", static_cast<long>(d.channel),
                d.mpFrame);
    }
    CompletionCheck(d, state);
  }
}

void CAlgoControl::FaceInput(sAlgoControlChDescr& d, vrm::CBuffer* result, uint64_t length,
                             void* payload) {
  sAlgoControlFDPayload message = {};
  std::memcpy(&message, payload, std::min<uint64_t>(length, sizeof(message)));
  if (result->PlaneCount() != 0 && result->Size() >= kFDHeaderWords * sizeof(uint32_t)) {
    d.faceCount = result->Data<const uint32_t>()[6];
  }
  FaceDeliver(d.channel, result, message);
  if (d.groupMember == 0 || d.previewMaster == 0) {
    return;
  }
  for (uint64_t i = 0; i < channelCount_; ++i) {
    const sAlgoControlChDescr& slave = descriptors_[i];
    vrm::CBufferPool* pool = Pool(PoolIndexGet(i, 0, CALGOCONTROL_POOL_FD));
    if (i == d.channel || slave.groupMember == 0 || slave.previewMaster != 0 || i == 3 ||
        pool == nullptr) {
      continue;
    }
    vrm::CBuffer* slaveBuffer = pool->Get(vrm::kNoWait);
    sAlgoControlFDPayload slavePayload = {};
    GenerateSlaveFDResult(d.channel, i, result, slaveBuffer, &message, &slavePayload);
    if (slaveBuffer != nullptr) {
      if (slave.slaveCameraMode == 0) {
        FaceDeliver(i, slaveBuffer, slavePayload);
      }
      slaveBuffer->Release();
    }
  }
}

void CAlgoControl::FaceDeliver(uint64_t channel, vrm::CBuffer* buffer,
                               const sAlgoControlFDPayload& payload) {
  vrm::CBuffer* list[1] = {buffer};
  // The pipe takes a reference of its own; the sender keeps and releases its one.
  CIOObject::Deliver(OutputPinIndexGet(channel, CALGOCONTROL_OUTPUT_FD_SINK),
                     vrm::vrmMsg::Buffers(list, &payload, sizeof(payload)), vrm::kNoWait);
}

}  // namespace irisk
