// The link to the always-on processor, which owns the motion sensors: over three pairs of rings
// that the host assigns (motion, control, Drusa) it receives attitude samples, turns each into a
// motion record for the motion service and the filter's outputs, and carries this side's
// requests: the I2C relay, the motion data rate and the depth projector's Doppler service.
//
// The filter's task reads every ring and runs the commands; the requests run in their callers'
// tasks and wait on an answer semaphore that the task signals. Everything on the rings comes from
// another processor: lengths are checked against what the message holds, samples with values
// that are no number are counted and dropped, and only the answer to the request now waiting
// wakes it.
#pragma once

#include <cstdint>

#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/motion/lumo_motion_sample.h"
#include "irisk/services/motion_records.h"
#include "platform/mediabus/CIOPRingBuffer.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CIOPRingBuffer;
}  // namespace vrm

namespace irisk {

struct sLumoMessage;
struct sLumoI2CRequest;

class CMotionCaptureLUMO : public CMotionCaptureBase {
 public:
  static inline CMotionCaptureLUMO* instance = nullptr;

  /// `initWriteRings`: this side formats the writer rings' headers.
  CMotionCaptureLUMO(const char* name, vrm::CObject* parent, int priority, uint32_t outputs,
                     bool initWriteRings);
  ~CMotionCaptureLUMO() override;

  void Info() const override;

  int SendI2CReadMsgToLUMO(uint32_t selector, uint8_t option, uint8_t deviceAddress,
                           uint16_t registerAddress, uint8_t count, uint8_t* data) override;
  int SendI2CWriteMsgToLUMO(uint32_t selector, uint8_t option, uint8_t deviceAddress,
                            uint16_t registerAddress, uint8_t count, uint8_t* data) override;
  int SendDrusaCmdToLUMO(uint32_t command) override;
  int SendDrusaMsgToLUMO(const sCMotionCaptureLUMODrusaMsg* message) override;
  int SendDrusaSignalToDoppler(uint32_t signal, uint32_t signalType, uint32_t value) override;
  int SetMotionDataRate(const uint32_t* rate) override;
  int GetMotionDataRate(uint32_t* rate) override;

  // Statistics, as Info prints them.
  float maxInterval = 0.0f;  // µs between consecutive in-sequence samples
  float minInterval = 1048576.0f;
  uint32_t frameSkipped = 0;
  uint32_t detectContinousFrame = 0;
  uint32_t receivedFrames = 0;
  vrm::CHeapArray<uint32_t> failedSendReport;
  uint32_t packetErrStat = 0;
  uint32_t receivedReport = 0;
  uint64_t lastTime = 0;
  uint32_t logFlag = 0;
  uint32_t mcOutPackType = 2;
  bool loopBackTest = false;
  uint64_t lastTsOfInputMotion = 0;
  bool initedWriteRinbBuffer;

 protected:
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  /// A request waiting for its answer: the sequence it went with, and what came back.
  struct sPending {
    bool waiting;
    uint16_t sequence;
    uint32_t status;
  };

  // Rings.
  /// False, with the rings as they were, for a set-up that is refused.
  bool EndpointSetup(const sLumoRingBufferSet& setup);
  void RingReset();
  void ProcessMotionData();
  void ProcessControlData();
  void ProcessDrusaData();
  /// Reads the next message of `ring` into the receive buffer; false when the ring is empty.
  bool ReadNext(vrm::CIOPRingBuffer* ring, size_t* length, uint16_t* format);
  // The motion rings' counters at the start and at the end of a pass, for the dump of a drop.
  void SnapshotRings(vrm::ringbufferInfo (&snapshot)[2]);
  void SnapshotPrint(const vrm::ringbufferInfo (&snapshot)[2]) const;
  void DropDump() const;
  /// The next well-framed message of the control or Drusa ring; framing errors are counted.
  bool ReadAnswerRing(uint32_t endpoint, size_t* length, sLumoMessage* message);
  void Loopback(uint32_t endpoint, size_t length);
  void MotionSample(const sLumoMessage& message, uint32_t format, uint64_t now);
  void RateAnswer(const sLumoMessage& message, size_t length, bool get);
  void DrusaAnswer(uint16_t type, size_t length);
  void DopplerState(size_t length);
  void PocketLog(uint64_t started);
  void SampleLog(const sMotionDataMeta& record, const uint8_t* body, size_t held);
  /// The sample's time on both clocks when the host has paired them.
  void ClockRelationLog(const sMotionDataMeta& record) const;
  void procOutput(const sMotionDataMeta& record);
  void NoMotionTimeout();
  void CmdPropertyWrite(uint32_t code, uint32_t value);
  void CmdPropertyRead(uint32_t code, uint32_t* value);

  // Requests.
  /// An I2C request with its number taken and its answer awaited.
  sLumoI2CRequest I2CRequest(uint32_t selector, uint8_t option, uint8_t device, uint16_t reg,
                             uint8_t count, bool write);
  int WriteRequest(uint32_t endpoint, vrm::Resource writerLock, const void* message, size_t length);
  /// Waits for the pending answer; -1 when it did not come in `ticks`.
  int AnswerWait(vrm::CPooledSemaphore& semaphore, vrm::Resource lock, sPending& pending,
                 int ticks);
  /// Writes a request and waits for its answer: 0 when it came, the ring's failure when the
  /// request could not be written, -1 with `timedOut` when the answer did not come in `ticks`.
  int Exchange(uint32_t endpoint, vrm::Resource writerLock, const void* message, size_t length,
               vrm::CPooledSemaphore& semaphore, vrm::Resource lock, sPending& pending, int ticks,
               bool* timedOut);
  /// A set (with `value`) or get of the motion data rate, answered into `answer`.
  int RateRequest(bool get, uint32_t value, uint32_t* answer);
  /// The writer's and the reader's information under their texts (the reader's the writer's when
  /// it has none of its own).
  void WriterDump(uint32_t endpoint, const char* text, const char* readerText = nullptr) const;
  /// Reports, as an error, a relay request that took 2001 µs or more since `started`.
  void SlowReport(bool write, uint64_t started) const;

  // Each endpoint's reader ring (the always-on processor writes it) and its writer ring.
  vrm::CIOPRingBuffer* pLumoRingBuffer[kLumoEndpoints] = {};
  vrm::CIOPRingBuffer* pLumoRingBufferWriterLoop[kLumoEndpoints] = {};
  vrm::Semaphore endpointSignals_[kLumoEndpoints];
  vrm::Semaphore timerSignal_;
  vrm::Timer noMotionTimer_ = 0;
  bool endpointsReady = false;
  bool paused_ = false;
  CLumoSampleDecoder decoder_;
  int32_t lastMessageType_ = -1;
  int32_t lastMessageLength_ = -1;
  uint16_t lastSequence_ = 0;
  double currentAttitude_[4] = {};
  double previousAttitude_[4] = {};
  float accelerationSet_[3] = {};
  uint8_t receiveBuffer_[256] = {};
  vrm::ringbufferInfo passStart_[2] = {};
  vrm::ringbufferInfo passEnd_[2] = {};

  // The Drusa ring's continuity tracker.
  bool drusaTrackerArmed_ = false;
  uint16_t drusaLastSequence_ = 0;

  uint16_t drusaCommandSequence_ = 0;
  uint16_t drusaSignalSequence_ = 0;
  uint16_t i2cSequence_ = 0;
  uint16_t rateSequence_ = 0;
  uint32_t lastDrusaStatus = 0;
  uint32_t i2cStatus = 0;
  uint32_t rateAnswer = 0;
  uint8_t i2cData[256] = {};
  uint32_t i2cDataLength = 0;
  bool reportSubscribed = false;
  bool detectionModeSubscribed = false;
  sDopplerState latestDopplerState{};
  sPending i2cReadPending_{};
  sPending i2cWritePending_{};
  sPending drusaPending_{};
  sPending setRatePending_{};
  sPending getRatePending_{};

  vrm::CPooledSemaphore i2cReadAnswer_;
  vrm::CPooledSemaphore i2cWriteAnswer_;
  vrm::CPooledSemaphore drusaAnswer_;
  vrm::CPooledSemaphore setRateAnswer_;
  vrm::CPooledSemaphore getRateAnswer_;
  vrm::CPooledResource drusaMessageLock_;
  vrm::CPooledResource drusaCommandLock_;
  vrm::CPooledResource drusaWriterLock_;
  vrm::CPooledResource i2cReadLock_;
  vrm::CPooledResource i2cWriteLock_;
  vrm::CPooledResource controlWriterLock_;
  vrm::CPooledResource setRateLock_;
  vrm::CPooledResource getRateLock_;
  vrm::CPooledResource motionWriterLock_;
};

}  // namespace irisk
