// What the IR projector's control and its scripts share: the words of the per-frame control
// table and of the mode table, the options, limits and states, and the lock over the tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace quil_projector {

constexpr uint32_t kFlagKeepEntry = 1u << 31;
constexpr uint32_t kFlagKeepTiming = 1u << 30;
constexpr uint32_t kFlagAssignSlot = 1u << 29;
constexpr uint32_t kTimingMask = 0x00FFFFFF;
constexpr uint32_t kKindFrame = 0x10000000;
constexpr uint32_t kKindSkip = (1u << 15) | (1u << 14);
constexpr uint32_t kKindLoopClose = 1u << 13;
constexpr uint32_t kKindLoop = 0xA000;
constexpr uint32_t kEntryValid = 1u << 4;
constexpr uint32_t kEntryLit = 1u << 1;
constexpr uint32_t kDefaultCurrent = 0xCAFE;
constexpr uint32_t kMaximumCurrent = 0xCA1B;
constexpr uint32_t kHalfFloodWidth = 0xCA1C;
constexpr uint32_t kKeep = 0xFFFFFFFF;
constexpr uint32_t kModeOff = 8;
constexpr uint32_t kModeFlood = 3;
constexpr int32_t kClosing = -1;
constexpr uint32_t kLevelLimit = 255;
constexpr uint32_t kColdLevelLimit = 204;
constexpr float kColdTemperature = -4.0f;
constexpr float kUnreadTemperature = -273.0f;
constexpr uint32_t kKvGood = 21;
// The module chip whose status the projector driver reports: its capacitance chip.
constexpr eProjectorComponent kKvComponent{1};
constexpr int kEnablePolls = 100;
constexpr int kEnableResend = 16;
constexpr uint8_t kStateReady = 3;
constexpr uint8_t kStateIdle = 4;
constexpr uint8_t kStateActive = 5;
constexpr uint32_t kResetFlags = 0x400;
constexpr uint32_t kResponseLeadReset = 2020;
constexpr uint32_t kOptionStartPrints = 1u << 0;
constexpr uint32_t kOptionTablePrints = 1u << 1;
constexpr uint32_t kOptionRecoveryValue = 1u << 8;
constexpr uint32_t kOptionSetRecovery = 1u << 9;
constexpr uint32_t kPollErrors = 1u << 0;
constexpr uint32_t kScriptLoopStart = 240;
constexpr uint32_t kScriptLoopEnd = 241;
constexpr uint32_t kScriptForever = 0xFFFFFE;
constexpr int kScriptValues = 20;
constexpr char kTestScriptMark[] = "#!framelength";
constexpr uint16_t kSectionMagic = 0x100A;
constexpr uint32_t kFloodCompatibility = 4096;
constexpr uint32_t kTemperatureScale = 32;  // 5 fractional bits
constexpr uint32_t kNotifyTemperature1 = 8;
constexpr uint32_t kNotifyTemperature2 = 9;
constexpr uint32_t kNotifyNewBit = 1u << 31;

}  // namespace quil_projector

/// Holds the projector's tables for one scope.
class CImageCaptureQuil::CProjectorLock {
 public:
  explicit CProjectorLock(vrm::Resource lock) : lock_(lock) {
    if (lock_ != 0) {
      vrm::os::ResourceLock(lock_);
    }
  }
  ~CProjectorLock() {
    if (lock_ != 0) {
      vrm::os::ResourceUnlock(lock_);
    }
  }
  CProjectorLock(const CProjectorLock&) = delete;
  CProjectorLock& operator=(const CProjectorLock&) = delete;

 private:
  vrm::Resource lock_;
};

}  // namespace irisk
