// The motion-capture filter of the always-on processor's link, as the controller and the camera
// filters call it: a filter with its own task, one input and some outputs, whose command wrappers
// post to that task and wait, and whose request operations (an I2C relay, the motion data rate,
// the depth projector's Doppler service) block their caller until the answer comes. The base
// answers every request with 0; the link itself overrides them.
#pragma once

#include <cstdint>

#include "vrm/io/CFilter.h"

namespace irisk {

/// The three endpoints, each a pair of rings that the host assigns.
enum eLumoEndpoint : uint32_t {
  CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA = 0,
  CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL = 1,
  CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA = 2,
  kLumoEndpoints = 3,
};

/// The Doppler service's subscriptions.
enum eDrusaCmd : uint32_t {
  kDrusaSubscribeReport = 0,
  kDrusaUnsubscribeReport = 1,
  kDrusaSubscribeDetectionMode = 2,
  kDrusaUnsubscribeDetectionMode = 3,
};

/// A one-way signal to the Doppler service.
struct __attribute__((packed)) sCMotionCaptureLUMODrusaMsg {
  uint64_t reserved;  // 0
  uint8_t signal;
  uint8_t signalType;
  uint32_t value;
};

/// The commands of the filter's task.
enum eMotionCaptureCmd : int32_t {
  kMotionCaptureStart = 0,
  kMotionCaptureStop = 1,
  kMotionCapturePropertyWrite = 2,
  kMotionCapturePropertyRead = 3,
  kMotionCaptureAccelerateSet = 4,
  kMotionCaptureRingBufferSet = 5,
  kMotionCaptureRingBufferReset = 6,
  kMotionCaptureRateSet = 7,
  kMotionCaptureRateGet = 8,
  kMotionCapturePostPause = 9,
};

/// The arguments of the property commands: the code and the value, which a read fills.
struct sMotionCaptureProperty {
  uint32_t code;
  uint32_t value;
};

/// The accelerate command's: x, y and z in 16.16 fixed point.
struct sMotionCaptureAccelerate {
  uint64_t timeStamp;
  int32_t x;
  int32_t y;
  int32_t z;
};

/// The host's endpoint set-up, as the ring-set command carries it.
struct sLumoRingBufferSet {
  uint64_t readerAddress;
  uint32_t readerLength;
  uint64_t writerAddress;
  uint32_t writerLength;
  uint64_t doorbellAddress;
  uint32_t doorbellValue;
  uint32_t endPointId;
};

class CMotionCaptureBase : public vrm::CFilter {
 public:
  /// The one link, from its construction to its destruction; null otherwise.
  static inline CMotionCaptureBase* pInstance = nullptr;

  // Counted by the lens drivers' stabilisers each time motion stopped coming for 30 ms: in all,
  // when no link existed then, and when the link existed but had not started its capture.
  static inline uint32_t noMotionData = 0;
  static inline uint32_t noInstanceDuringChecking = 0;
  static inline uint32_t noMcStarted = 0;

  /// One input, `outputs` outputs and one buffer pool.
  CMotionCaptureBase(const char* name, vrm::CObject* parent, int priority, uint32_t outputs);
  ~CMotionCaptureBase() override;

  /// The interrupt line on which the always-on processor signals new ring messages.
  static uint32_t GetLumoIspInt();

  // Command wrappers: each posts to the task and waits for it; the result is the posting's.
  int StartCapture();
  int StopCapture();
  int PropertyWrite(uint32_t code, uint32_t value);
  int PropertyRead(uint32_t code, uint32_t* value);
  /// x, y and z are 16.16 fixed point.
  int AccelerateSet(uint64_t timeStamp, int32_t x, int32_t y, int32_t z);
  int LUMORingBufferSet(uint64_t readerAddress, uint32_t readerLength, uint64_t writerAddress,
                        uint32_t writerLength, uint64_t doorbellAddress, uint32_t doorbellValue,
                        uint32_t endPointId);
  int LUMORingBufferReset();
  int motionDataRateSet(const uint32_t* rate);
  int motionDataRateGet(uint32_t* rate);
  int MotionDataPostPause();
  int MotionDataPostUnpause();

  // Requests to the always-on processor. They block the caller until the answer or a time-out;
  // never from the filter's own task or an interrupt handler.

  /// Reads `length` bytes from `reg` of I2C `device`; 0 and the bytes in `buffer`, or negative.
  virtual int SendI2CReadMsgToLUMO(uint32_t bus, uint8_t selector, uint8_t device, uint16_t reg,
                                   uint8_t length, uint8_t* buffer);
  /// Writes `length` bytes (at most 128) from `buffer` to `reg` of `device`; negative on failure.
  virtual int SendI2CWriteMsgToLUMO(uint32_t bus, uint8_t selector, uint8_t device, uint16_t reg,
                                    uint8_t length, uint8_t* buffer);
  void SubscribeDopplerReport() { SendDrusaCmdToLUMO(kDrusaSubscribeReport); }
  void UnsubscribeDopplerReport() { SendDrusaCmdToLUMO(kDrusaUnsubscribeReport); }
  void SubscribeDetectionMode() { SendDrusaCmdToLUMO(kDrusaSubscribeDetectionMode); }
  void UnsubscribeDetectionMode() { SendDrusaCmdToLUMO(kDrusaUnsubscribeDetectionMode); }
  /// A Drusa command (eDrusaCmd); the answer's status, or -1 when the link is down or silent.
  /// The infrared exposure sends 2 as a projector-lit flow starts and 3 as it ends.
  virtual int SendDrusaCmdToLUMO(uint32_t command);
  virtual int SendDrusaMsgToLUMO(const sCMotionCaptureLUMODrusaMsg* message);
  /// Tells the Doppler path of the always-on processor that the projector's signal changed: the
  /// low bytes of the state and the type, and the value. Its result is the send's, negative when
  /// the message could not go.
  virtual int SendDrusaSignalToDoppler(uint32_t state, uint32_t type, uint32_t value);
  virtual int SetMotionDataRate(const uint32_t* rate);
  virtual int GetMotionDataRate(uint32_t* rate);

  /// How many starts of the capture are outstanding; samples flow only while it is not 0.
  uint32_t startReceiving = 0;
};

}  // namespace irisk
