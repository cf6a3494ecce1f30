// The base of the voice-coil focus drivers on bus address 0x0C that move a unidirectional coil
// with a 10-bit code: a logical position p (0 to 255) becomes the code
// minHWPos + ((maxHWPos - minHWPos + 1) x p >> 8), so 255 lands one to three codes below maxHWPos.
// The ramps into and out of standby make one step a call and return non-zero when they are done;
// their delays are nanoseconds.
//
// No lock of their own: the lens controller's task is the only caller after the probe, and the
// bus controller serialises the transfers.

#pragma once

#include <cstdint>

#include "irisk/bases/CAutoFocusDevice.h"

namespace irisk {

/// The slew record of the chips that suppress ringing themselves: in one direction the whole
/// range at once, in the other none, with the lens controller's step delay (us) and largest step.
constexpr CAutoFocusSoftwareSlewRateConfigGet RingingFreeSlew(bool up, uint32_t stepDelay,
                                                              uint16_t maxStep) {
  return {.limit = static_cast<uint16_t>(up ? 0xFF : 0),
          .stepSize = 1,
          .stepDelay = stepDelay,
          .slrLimit = static_cast<uint16_t>(up ? 0 : 0xFF),
          .slrStepSize = 1,
          .slrStepDelay = 1000,
          .stepControl = 0,
          .rate = 1,
          .maxStep = maxStep,
          .buffer = 0};
}

/// What these drivers share: the code of a position, the probe, the bare-word send and the
/// standby that parks the coil.
class CAutoFocusVoiceCoil : public CAutoFocusDevice {
 public:
  static constexpr uint8_t kAddress = 0x0C;
  static constexpr uint16_t kMaxCode = 0x3FF;
  static constexpr uint16_t kPowerDown = 0x8000;
  static constexpr uint16_t kAnyActuator = 0xFFFF;  // the module does not name its actuator

  /// Leaving standby only marks the device active; entering it parks the coil unless it is at 0.
  /// The code is kept, for the ramp out of standby. 0.
  int Standby(bool enter) override;

 protected:
  /// `address` is the device id; the word and register writes go to 0x0C.
  CAutoFocusVoiceCoil(const char* name, vrm::CObject* parent, CSMBusController* bus,
                      uint8_t address = kAddress);

  /// The code of a logical position, the position held to 255 and the code to the chip's field.
  uint16_t CodeOf(uint16_t position) const;
  /// A bare word, queued and sent: the trigger's status.
  uint32_t WordSend(uint16_t word);
  /// A bare word written at once, not queued.
  void WordWrite(uint16_t word);
  /// The write that parks the coil at standby.
  virtual void Park() { WordSend(kPowerDown); }
  /// One landing step: below softLandingStep into standby at code 0, else softLandingStep codes
  /// lower through LandingWrite; non-zero once at 0. The delay is `stepNs`.
  int LandingStep(uint32_t* delay, uint32_t stepNs);
  /// The write of a landing step's code.
  virtual void LandingWrite(uint16_t) {}
  /// (minHWPos / softLandingStep) steps of `stepNs`; 0 without a step.
  uint32_t RampDelay(uint32_t stepNs) const;
  /// Whether a probe may take the device: the module names `ownCode` or no actuator (no bus
  /// traffic otherwise), and something answers a read of `bytes` at 0x0C (from `reg` when given).
  /// With `namedOnly` a module that names no actuator is not enough. A failed read is taken back
  /// out of the bus's error count: a module without this chip is no bus error.
  static bool Answers(CSMBusController* bus, const void* info, uint16_t ownCode, uint64_t bytes,
                      const uint8_t* reg = nullptr, bool namedOnly = false);
};

/// The drivers whose chip has one-byte registers and a register for the code: one landing step
/// of softLandingStep codes a call, ending in standby below a step, and the wake in one write.
class CAutoFocusRegisterCoil : public CAutoFocusVoiceCoil {
 public:
  static constexpr uint32_t kLandingStepNs = 800000;
  static constexpr uint32_t kWakeNs = 30000000;

  uint32_t SettlingTimeGet() override { return 30000; }  // us
  int InfinityToStandby(uint32_t* delay) override { return LandingStep(delay, kLandingStepNs); }
  uint32_t InfinityToStandbyDelayGet() override { return RampDelay(kLandingStepNs); }
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return RampDelay(kLandingStepNs); }

 protected:
  using CAutoFocusVoiceCoil::CAutoFocusVoiceCoil;
  void LandingWrite(uint16_t code) override { CodeWrite(code, false); }
  /// A register write, queued and sent: the trigger's status.
  uint32_t RegisterWrite(uint8_t reg, uint32_t value, uint64_t bytes);
  /// The code register; `waking` for the write that brings the lens out of standby.
  virtual uint32_t CodeWrite(uint16_t code, bool waking) = 0;
  /// The move: the code of the position, written; the trigger's status.
  int MoveTo(uint16_t position, bool mode);
  void Park() override { CodeWrite(0, false); }
};

}  // namespace irisk
