// Test doubles of the depth projector's road: a projector that fires only while enabled, out of
// standby and out of protection, noting every mode that it was given; an IR sensor that notes the
// exposures it was asked for; the table and pattern of two modes that the filters' tests run; and
// the host's end of "IO_T2H", where the error reports arrive.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CHostEnd.h"

namespace irisk::testing {

class CProjectorModel final : public CStrobeDriver {
 public:
  explicit CProjectorModel(CSMBusController* bus)
      : CStrobeDriver("Projector", nullptr, nullptr, bus, 0x60) {}
  int Reset() override { return 0; }
  int Standby(bool enter) override {
    standby = enter;
    if (enter) {
      enabled = false;
    }
    return 0;
  }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  uint32_t GetLEDType() override { return 4; }
  uint8_t IsPowerOn() override { return powered; }
  uint32_t GetPrimaryPulseWidth(ProjectorMode* mode) override { return mode->groups[0].delay; }
  int GetProjectorSpec(ProjectorSpec* spec) override {
    *spec = this->spec;
    return 0;
  }
  int ProjectorModeControl(const ProjectorMode* mode) override {
    currents.push_back(mode->groups[0].current);
    projectorConfig_.pulseWidth = mode->groups[0].delay;
    projectorConfig_.current[0] = mode->groups[0].current;
    return 0;
  }
  int ProjectorModeControl(eStrobeType type, uint32_t value, uint32_t limit, uint32_t us,
                           ProjectorMode*) override {
    strobes.push_back({static_cast<uint32_t>(type), value, limit, us});
    if (type == 8) {
      projectorConfig_.current[0] = 0;
    }
    return 0;
  }
  void LEDTorchControl(uint32_t state) override {
    torchSteps.push_back(state);
    if (state <= 1) {
      enabled = true;
      standby = false;
    }
  }
  int ProjectorState(bool, uint8_t* state) override {
    if (state != nullptr) {
      *state = powerUpState;
    }
    return 0;
  }
  uint32_t ErrorLatchCountGet() const override { return latches; }
  void ResetLatch1Reg() override { ++latchResets; }
  uint32_t GetProjectorStatus(eProjectorComponent, bool) override { return 21; }
  int ProjectorIsFiring(uint32_t, bool* flood, uint32_t* limit) override {
    *flood = false;
    if (limit != nullptr) {
      *limit = 3;
    }
    return Lit() ? 1 : 0;
  }
  int EnterProtectionMode(bool on, uint32_t) override {
    protection = on;
    return 0;
  }
  bool ProtectionModeGet() const override { return protection; }
  uint32_t InterruptCheck(CStrobeDriver*) override { return std::exchange(fault, 0u); }
  int GetProjectorErrors(ProjectorError* record) override {
    *record = errors;
    return 0;
  }
  int IsPDECompatible(ProjectorMode* mode, eStrobeType* type, uint16_t* a, uint16_t* b) override {
    CStrobeDriver::IsPDECompatible(mode, type, a, b);
    if (a != nullptr) {
      *a = pattern[0];
    }
    if (b != nullptr) {
      *b = pattern[1];
    }
    return 0;
  }
  int ProjectorTemperatureReadGet(sProjectorTemperature* reading) override {
    const uint8_t request = reading->request;
    *reading = temperature;
    reading->request = request;
    return 0;
  }
  bool Lit() const {
    return enabled && !standby && !protection && projectorConfig_.current[0] != 0;
  }

  void Resume() override { ++resumes; }
  int SpecialFn(uint32_t type, uint32_t kind, uint32_t a, uint32_t b) override {
    specialFns.push_back({type, kind, a, b});
    return 0;
  }
  std::vector<std::array<uint32_t, 4>> specialFns;  // the driver's special functions, in order
  std::vector<uint32_t> currents;                   // group 1's current of each mode programmed
  std::vector<std::array<uint32_t, 4>> strobes;  // type, value, limit and µs of each strobe mode
  std::vector<uint32_t> torchSteps;              // every device-control step, in order
  int resumes = 0;
  bool enabled = false;
  bool standby = true;
  bool protection = false;
  uint32_t fault = 0;
  ProjectorError errors = {};
  uint16_t pattern[2] = {};  // the depth engine's pattern id and its second code
  sProjectorTemperature temperature = {};
  ProjectorSpec spec = {};
  uint8_t powered = 0;       // the projector's own power report
  uint8_t powerUpState = 3;  // 3: ready
  uint32_t latches = 0;      // errors held in its latch
  int latchResets = 0;
};

class CExposureSensor final : public CImageSensorDummy {
 public:
  CExposureSensor() : CImageSensorDummy("IRSensor", nullptr) {}
  int ExposureTimeUpdate(uint32_t microseconds) override {
    exposures.push_back(microseconds);
    return 0;
  }
  /// The read-out time that a test gives the sensor; below 0, the placeholder's own.
  float ReadOutTimeGet() override {
    return readOutUs >= 0.0f ? readOutUs : CImageSensorDummy::ReadOutTimeGet();
  }
  std::vector<uint32_t> exposures;
  float readOutUs = -1.0f;
};

/// A projector frame's mode for a capture filter's table: group 1's current and on-time.
inline ProjectorMode FrameMode(uint32_t current, uint32_t onTime) {
  ProjectorMode mode = {};
  mode.control = 0x10000000;
  mode.groups[0].current = current;
  mode.groups[0].delay = onTime;
  return mode;
}

/// Gives a capture filter modes 2 (100 mA, 1000 µs) and 5 (400 mA, 2000 µs) and the pattern mode
/// 2 x 3, mode 5 x 1, and arms it.
template <typename Filter>
void TwoModePattern(Filter& filter) {
  const ProjectorMode two = FrameMode(100, 1000);
  const ProjectorMode five = FrameMode(400, 2000);
  filter.ProjectorLUTUpdate(&two, 2, 0);
  filter.ProjectorLUTUpdate(&five, 5, 0);
  const uint16_t indices[] = {2, 5, 64};
  const uint16_t repeats[] = {3, 1, 0};
  filter.ProjectorPatternSet(indices, repeats, 3);
  ASSERT_EQ(filter.ProjectorSeqCreate(true), 0);
}

/// The host's end of the back channel and the client that reports to it. Needs a rig with
/// channels made before it.
struct CErrorChannel {
  CErrorChannel() { rpc.EnableSet(1); }
  /// The next error report, answered.
  sCIspErrorNotification Notification() {
    const auto slot = t2h.Receive();
    EXPECT_TRUE(slot.has_value());
    if (!slot.has_value()) {
      return {};
    }
    const auto message = *static_cast<sCIspErrorNotification*>(slot->address);
    t2h.Send(slot->address, slot->word1, slot->word2);
    return message;
  }

  vrm::CHostEnd t2h{"IO_T2H"};
  CRPCClient rpc{"RPCDaemon",
                 nullptr,
                 40,
                 vrm::CEnvironment::instance->ChannelManagerGet("IO_T2H"),
                 static_cast<uint64_t>(vrm::CEnvironment::instance->ChannelIndexGet("IO_T2H")),
                 20};
};

}  // namespace irisk::testing
