// The keyword detector: a model blob gives a cepstral front end, an optional sliding-mean
// normaliser, a frame splicer, a small network and a left-to-right keyword model decoded against
// a filler state. A detection is the best length-normalised keyword score crossing a threshold.
//
// A model is checked whole when it loads: every section, layer, index and buffer must fit, or the
// load is refused with KALP_ST_NO_RESOURCE and no model remains. Nothing is allocated after that.
#pragma once

#include <cstdint>

#include "lumo/keyword/OrvakLumoVoiceTriggerEngine.h"
#include "lumo/keyword/nde_handle.h"

namespace lumo {

class OrvakLumoVoiceTriggerEngineNuvrel final : public OrvakLumoVoiceTriggerEngine {
 public:
  using sState = keyword::sKeywordState;
  using sEvent = keyword::sKeywordEvent;
  static constexpr uint32_t kStateSize = sizeof(sState);

  KalpStatus Initialize(const void* buffer, uint32_t size) override;
  uint32_t GetStateSize() const override { return kStateSize; }
  KalpStatus GetState(void* buffer, uint32_t* inoutSize) const override;
  KalpStatus Reset() override;
  KalpStatus Process(const int16_t* samples, int32_t count, uint64_t* timeStamp,
                     uint64_t* sampleTime, uint64_t* triggerLength, int32_t* eventKind,
                     uint32_t* score) override;
  KalpStatus GetEvent(int32_t kind, uint64_t timeStamp, uint64_t sampleCount,
                      uint64_t triggerLength, const void** event, uint32_t* size) override;
  KalpStatus SetAudioFormat(const void*) override { return KALP_ST_UNSUPPORTED; }
  uint32_t GetEngineValue() const override { return 0; }
  uint32_t GetAutoShutOff() const override { return 0; }
  ~OrvakLumoVoiceTriggerEngineNuvrel() override { destroyHandle(); }

  bool hasModel() const { return mNDEHandle != nullptr; }

 private:
  // Loading, each step refusing the model with false.
  bool checkHeader(uint32_t size) const;
  bool loadModel(uint32_t size);
  bool loadNormaliser(keyword::sNdeHandle& h);
  bool loadDecoder(keyword::sNdeHandle& h);
  bool loadSplicer(keyword::sNdeHandle& h);
  void destroyHandle();

  // Running.
  void resetHandle(keyword::sNdeHandle& h);
  void resetDecoder(keyword::sNdeHandle& h);
  /// Gives one chunk of at most a hop to the front end; the feature frames that it made.
  uint32_t feed(keyword::sNdeHandle& h, const int16_t* samples, uint32_t count);
  void handleFrame(keyword::sNdeHandle& h, const float* features);
  const float* normalise(keyword::sNdeHandle& h, const float* features);
  void recomputeNormaliserSum(keyword::sNdeHandle& h);
  void decoderStep(keyword::sNdeHandle& h);
  void updateBest(keyword::sNdeHandle& h);
  uint32_t decide(keyword::sNdeHandle& h, uint32_t frames);

  enum eFailure { kCondition, kNullPointer };
  KalpStatus fail(KalpStatus status, eFailure kind, const char* expression, const char* function,
                  int line) const;

  keyword::sNdeHandle* mNDEHandle = nullptr;
  alignas(16) uint8_t mHandleStorage[sizeof(keyword::sNdeHandle)];
  bool mLoading = false;
  bool mModelInvalid = false;
  sState mState{};
  sEvent mEvent{};
};

}  // namespace lumo
