// What the voice-trigger controller asks of a keyword detector. One engine is built into the
// image; Get() reaches it. Calls come under the controller's lock; none blocks.
#pragma once

#include <cstdint>

#include "lumo/abi/status.h"

namespace lumo {

class OrvakLumoVoiceTriggerEngine {
 public:
  enum eEventKind : int32_t {
    kTriggerTimeout = -1,
    kTriggerNone = 0,
    kTriggerEarly = 1,
    kTriggerFinal = 2,
    kTriggerFinalV2 = 3,
  };

  /// Where failures are described; the service points it at its log.
  using LogFunction = void (*)(const char* file, int line, const char* text);

  static OrvakLumoVoiceTriggerEngine& Get();

  virtual KalpStatus Initialize(const void* buffer, uint32_t size) = 0;
  virtual uint32_t GetStateSize() const = 0;
  virtual KalpStatus GetState(void* buffer, uint32_t* inoutSize) const = 0;
  virtual KalpStatus Reset() = 0;
  /// Consumes `count` samples. On a detection, moves the time stamp (µs) and the sample time back
  /// to the keyword's start and gives its length in samples.
  virtual KalpStatus Process(const int16_t* samples, int32_t count, uint64_t* timeStamp,
                             uint64_t* sampleTime, uint64_t* triggerLength, int32_t* eventKind,
                             uint32_t* score) = 0;
  virtual KalpStatus GetEvent(int32_t kind, uint64_t timeStamp, uint64_t sampleCount,
                              uint64_t triggerLength, const void** event, uint32_t* size) = 0;
  virtual KalpStatus SetAudioFormat(const void* format) = 0;
  virtual uint32_t GetEngineValue() const = 0;
  virtual uint32_t GetAutoShutOff() const = 0;
  virtual ~OrvakLumoVoiceTriggerEngine() = default;

  /// The buffer that models are copied into; set by the controller before the first model.
  void SetConfigurationBuffer(uint8_t* buffer, uint32_t size) {
    mConfigurationBuffer = buffer;
    mConfigurationBufferSize = size;
  }
  void SetLog(LogFunction log) { mLog = log; }

 protected:
  uint8_t* mConfigurationBuffer = nullptr;
  uint32_t mConfigurationBufferSize = 0;
  LogFunction mLog = nullptr;
};

}  // namespace lumo
