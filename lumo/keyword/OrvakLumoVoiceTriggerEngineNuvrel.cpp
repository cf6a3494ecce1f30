// The engine's operations as the controller calls them; loading and detection are in their own
// files.

#include "lumo/keyword/OrvakLumoVoiceTriggerEngineNuvrel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/arithmetic.h"

namespace lumo {
namespace {

OrvakLumoVoiceTriggerEngineNuvrel gEngine;

constexpr char kSource[] = "OrvakLumoVoiceTriggerEngineNuvrel.cpp";

}  // namespace

#define ENGINE_FAIL(status, kind, expression) fail(status, kind, expression, __func__, __LINE__)

OrvakLumoVoiceTriggerEngine& OrvakLumoVoiceTriggerEngine::Get() { return gEngine; }

KalpStatus OrvakLumoVoiceTriggerEngineNuvrel::fail(KalpStatus status, eFailure kind,
                                                   const char* expression, const char* function,
                                                   int line) const {
  if (mLog != nullptr) {
    char text[192];
    std::snprintf(text, sizeof text,
                  kind == kCondition ? "cond \"%s\" failed, %s() line %d, status: 0x%x"
                                     : "ptr \"%s\" is null, cannot continue, %s(), line %d, "
                                       "status: 0x%x",
                  expression, function, line, static_cast<unsigned>(status));
    mLog(kSource, line, text);
  }
  return status;
}

KalpStatus OrvakLumoVoiceTriggerEngineNuvrel::Initialize(const void* buffer, uint32_t size) {
  if (buffer == nullptr) {
    return ENGINE_FAIL(KALP_ST_BAD_ARGUMENT, kNullPointer, "inBuffer");
  }
  if (size == 0) {
    return ENGINE_FAIL(KALP_ST_BAD_ARGUMENT, kCondition, "!(0 == inBufferSize)");
  }
  if (size > mConfigurationBufferSize) {
    return ENGINE_FAIL(KALP_ST_NO_RESOURCE, kCondition,
                       "!(inBufferSize > mConfigurationBufferSize)");
  }
  destroyHandle();
  if (buffer != mConfigurationBuffer) {
    std::memmove(mConfigurationBuffer, buffer, size);
  }
  std::memset(mConfigurationBuffer + size, 0, mConfigurationBufferSize - size);
  if (mLoading || size < sizeof(keyword::sBlobHeader)) {
    return ENGINE_FAIL(KALP_ST_NO_RESOURCE, kNullPointer, "mNDEHandle");
  }
  if (!checkHeader(size)) {
    mModelInvalid = true;
    return ENGINE_FAIL(KALP_ST_NO_RESOURCE, kNullPointer, "mNDEHandle");
  }
  mModelInvalid = false;
  if (!loadModel(size)) {
    destroyHandle();
    mLoading = false;
    return ENGINE_FAIL(KALP_ST_NO_RESOURCE, kNullPointer, "mNDEHandle");
  }
  return KALP_ST_OK;
}

void OrvakLumoVoiceTriggerEngineNuvrel::destroyHandle() {
  if (mNDEHandle != nullptr) {
    mNDEHandle->~sNdeHandle();
    mNDEHandle = nullptr;
  }
}

KalpStatus OrvakLumoVoiceTriggerEngineNuvrel::GetState(void* buffer, uint32_t* inoutSize) const {
  if (buffer == nullptr || inoutSize == nullptr || *inoutSize < sizeof mState) {
    return ENGINE_FAIL(KALP_ST_BAD_ARGUMENT, kCondition,
                       "!(sizeof(mState) > inoutStateBufferSize)");
  }
  std::memcpy(buffer, &mState, sizeof mState);
  *inoutSize = sizeof mState;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoVoiceTriggerEngineNuvrel::Reset() {
  if (mModelInvalid) {
    return KALP_ST_OK;
  }
  if (mNDEHandle == nullptr || !mNDEHandle->loaded) {
    return ENGINE_FAIL(KALP_ST_BAD_STATE, kCondition, "!(-1 == nde_reset(mNDEHandle))");
  }
  resetHandle(*mNDEHandle);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoVoiceTriggerEngineNuvrel::Process(const int16_t* samples, int32_t count,
                                                      uint64_t* timeStamp, uint64_t* sampleTime,
                                                      uint64_t* triggerLength, int32_t* eventKind,
                                                      uint32_t* score) {
  *eventKind = kTriggerNone;
  if (mModelInvalid) {
    return KALP_ST_OK;
  }
  if (mNDEHandle == nullptr || !mNDEHandle->loaded || count < 0 || samples == nullptr) {
    return ENGINE_FAIL(KALP_ST_BAD_STATE, kCondition,
                       "!(-1 == nde_process(mNDEHandle, inData, static_cast<int>(inNSamples), "
                       "&outTriggered, static_cast<void*>(&mState)))");
  }
  keyword::sNdeHandle& h = *mNDEHandle;
  uint32_t produced = 0;
  const uint32_t hop = h.frontEnd.hop();
  for (uint32_t done = 0; done < static_cast<uint32_t>(count);) {
    const uint32_t chunk = std::min(hop, static_cast<uint32_t>(count) - done);
    produced += feed(h, samples + done, chunk);
    done += chunk;
  }
  mState = {h.samples,
            h.frontEnd.hop() * (h.bestStart - h.bestDuration),
            h.frontEnd.hop() * h.bestStart,
            h.best,
            {}};
  const uint32_t triggers = produced != 0 ? decide(h, produced) : 0;
  *score = base::SaturatingCast<uint32_t>(mState.bestScore * -1000.0f);
  if (triggers != 0) {
    const uint32_t length = mState.samples - mState.keywordStart;
    *triggerLength = length;
    *sampleTime -= length;
    *timeStamp -= static_cast<uint64_t>(length) * 1000000 / 16000;
    *eventKind = kTriggerFinal;
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoVoiceTriggerEngineNuvrel::GetEvent(int32_t kind, uint64_t timeStamp,
                                                       uint64_t sampleCount, uint64_t triggerLength,
                                                       const void** event, uint32_t* size) {
  if (kind != kTriggerFinal) {
    return ENGINE_FAIL(KALP_ST_BAD_ARGUMENT, kCondition, "inEventType == kTriggerFinal");
  }
  mEvent = {};
  mEvent.timeStamp = timeStamp;
  mEvent.sampleCount = sampleCount;
  mEvent.triggerLength = triggerLength;
  uint32_t length = sizeof mEvent.state;
  GetState(mEvent.state, &length);
  mEvent.stateLength = length;
  *event = &mEvent;
  *size = sizeof mEvent;
  return KALP_ST_OK;
}

}  // namespace lumo
