// The motion-capture filter of the always-on processor's link, as the camera filters call it.
// The image holds no such filter yet: whoever keeps a pointer to one keeps it null and tests it.
#pragma once

#include <cstdint>

namespace irisk {

class CMotionCaptureBase {
 public:
  /// The one link, once it is made; null until then.
  static inline CMotionCaptureBase* instance = nullptr;

  virtual ~CMotionCaptureBase() = default;

  // Counted by the lens drivers' stabilisers each time motion stopped coming for 30 ms: in all,
  // when no link existed then, and when the link existed but had not started its capture.
  static inline uint32_t noMotionData = 0;
  static inline uint32_t noInstanceDuringChecking = 0;
  static inline uint32_t noMcStarted = 0;

  /// How many starts of the capture are outstanding; samples flow only while it is not 0.
  uint32_t startReceiving = 0;
  /// Asks the always-on processor to read `length` bytes from `reg` of I2C `device` on its bus
  /// `bus` and waits up to 5 ticks for them; negative when the transfer or the wait failed.
  /// Blocks; not from an interrupt handler.
  virtual int SendI2CReadMsgToLUMO(uint32_t bus, uint8_t selector, uint8_t device, uint16_t reg,
                                   uint8_t length, uint8_t* buffer) = 0;
  /// Asks it to write `length` bytes from `buffer` to `reg` of `device`; negative on failure.
  virtual int SendI2CWriteMsgToLUMO(uint32_t bus, uint8_t selector, uint8_t device, uint16_t reg,
                                    uint8_t length, uint8_t* buffer) = 0;
  /// Sends the Drusa command on the link and waits up to 5 ms for its answer; -1 when the link is
  /// down. The infrared exposure sends 2 as a projector-lit flow starts and 3 as it ends.
  virtual int SendDrusaCmdToLUMO(uint32_t command) = 0;
  /// Tells the Doppler path of the always-on processor that the projector's signal changed: the
  /// low bytes of the state and the type, and the value. Its result is the send's, negative when
  /// the message could not go.
  virtual int SendDrusaSignalToDoppler(uint32_t state, uint32_t type, uint32_t value) = 0;
};

}  // namespace irisk
