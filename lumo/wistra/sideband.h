// The motion side of the baseband's sideband: a coarse motion state derived from the activity
// classifier, sent to the baseband as raw records that the UART service forwards, shown on the two
// radio coexistence lines and passed to "qvt" when it exists; the baseband's configuration packet
// and speed packets; and the host's overrides of all of it.
//
// The classifier's listener and the host's commands run on "wistra", the baseband's calls on its
// own loop; the state has no lock of its own.
#pragma once

#include <cstdint>

#include "lumo/kalp/KalpService.h"

namespace lumo::wistra {

class VorpelKalpService;

class Sideband {
 public:
  explicit Sideband(VorpelKalpService& service) : service_(service) {}

  /// The start record, then the current motion state. At the end of the service's bring-up.
  void start();
  /// The classifier's newest result: valid, and its class.
  void onActivityClass(bool valid, uint32_t activityClass);
  /// Host command 2.
  void overrideGpio(uint8_t enabled, uint8_t value);
  /// The baseband's configuration packet.
  KalpStatus configure(uint32_t argument, Bytes buffer, const StreamCompletion* completion);
  /// A speed packet from "baseband".
  void onSpeedPacket(Bytes packet);

  uint16_t config() const { return config_; }

 private:
  static constexpr uint16_t kWantsMotionState = 1u << 0;
  static constexpr uint16_t kWantsSecondValue = 1u << 1;
  static constexpr uint16_t kWantsDeviceMotion = 1u << 2;
  static constexpr uint16_t kMotionStateOverridden = 1u << 0;
  static constexpr uint16_t kSecondValueOverridden = 1u << 1;

  void sendMotionState(uint32_t state);
  void sendSecondValue(uint32_t value);
  void sendRecord(uint8_t kind, uint8_t value);
  void sendToBaseband(uint8_t kind, uint8_t value, uint8_t length);

  VorpelKalpService& service_;
  uint16_t config_ = 0;
  uint16_t overrides_ = 0;
  uint32_t currentState_ = 1;
  uint32_t overrideState_ = 1;
  uint32_t lastSentState_ = 1;
  uint32_t overrideSecondValue_ = 5;
  uint32_t lastSentSecondValue_ = 5;
};

}  // namespace lumo::wistra
