// A camera without a real sensor. `CImageSensorDummy` is the placeholder driver that the capture
// filters make before discovery: it has no bus, accepts every command and does nothing with it,
// and describes three fixed modes. Being made with the simulate flag, it carries a
// `CImageSensorDummyCore`, which stands in for a streaming sensor's frame interrupts: a task on a
// one-shot kernel timer that signals the capture filter's three frame semaphores at the rate of
// its current mode. Neither touches the sensor interface, its DMA or any bus.
//
// One simulated frame: frame start, then 3 ms before the next frame start the two frame ends.
// The first frame start comes 5 ms after StreamingStart. The simulator reads its own current
// mode, which nothing but a direct ConfigSet on it changes, so it runs at mode 0's 2 frames per
// second.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// What both classes share: the fixed fields, the three modes and the operations that do nothing.
class CImageSensorPlaceholder : public CImageSensor {
 public:
  static constexpr uint32_t kConfigurations = 3;
  static constexpr uint16_t kAddress = 0xBEEF;

  uint64_t IDGet() const override { return kAddress; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  int InitSettingsSet(uint32_t) override { return 0; }
  int ModuleInfoGet() override { return 0; }
  /// Takes the mode's line length, frame length and clock; a mode it does not have is refused.
  int ConfigSet(uint32_t configuration) override;
  const sCImageSensorConfig* ConfigGet(uint32_t configuration) override;
  int FrameRateSet(uint16_t) override { return 0; }
  int AnalogGainUpdate(uBTColorEntry16) override { return 0; }
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  int ExposureUpdate(uint32_t) override { return 0; }
  int ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
  int TotalVSizeSet(uint32_t) override { return 0; }
  int SensorAnalogGainQuery(uint16_t&) override { return 0; }
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 0; }
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int InfoGet(sCImageSensorInfo* info) override;

 protected:
  CImageSensorPlaceholder(const char* name, vrm::CObject* parent, bool simulate,
                          const sCImageSensorConfig* modes);

 private:
  const sCImageSensorConfig* modes_;
};

class CImageSensorDummy : public CImageSensorPlaceholder {
 public:
  static constexpr const char* kName = "DummySensor";

  CImageSensorDummy(const char* name, vrm::CObject* parent);

  int StreamingStart() override;
  /// A start at given frame length, exposure and gain (and a synchronised slave's start, with its
  /// extra word) starts the same way: the placeholder's timing is its mode's.
  int StreamingStart(uint32_t, uint32_t, uint32_t) override { return StreamingStart(); }
  int StreamingStart(uint32_t, uint32_t, uint32_t, uint32_t) override { return StreamingStart(); }
  /// Leaves the streaming flag as it is.
  int StreamingStop() override { return 0; }

  /// The simulator that streams this sensor's frames.
  CImageSensor* SimulatedCore() const { return simulatedCore; }
};

class CImageSensorDummyCore : public CImageSensorPlaceholder {
 public:
  static constexpr int kPriority = 120;
  static constexpr uint64_t kStackSize = 1024;
  static constexpr int kFirstFrameDelay = 5;  // ms
  static constexpr int kFrameEndLead = 3;     // ms from the frame ends to the next frame start
  static constexpr int kStopSettle = 30;      // ticks that a stop waits before it closes a frame

  CImageSensorDummyCore(const char* name, vrm::CObject* parent);
  ~CImageSensorDummyCore() override;

  /// Frame start, then the two frame ends. A semaphore of 0 is not signalled.
  void AttachSema(uint64_t frameStart, uint64_t frameEnd1, uint64_t frameEnd2) override;
  int StreamingStart() override;
  /// Stops the frames; a frame that was open is closed with both frame ends, after a short wait.
  int StreamingStop() override;

  bool IsStreaming() const { return streaming != 0; }
  int32_t Step() const { return step_; }
  /// The ISP time code at which the last signalled frame started: when its timer step was due, or
  /// when the step ran if that was sooner. This task runs behind every other, so the signal may
  /// reach the capture task well after the frame's start.
  uint64_t FrameStartTime() const { return frameStartTime_; }
  /// The rate at which it streams, frames per second x 256: its current mode's; 0 for none.
  uint16_t FrameRate();

 private:
  void Loop();
  void StepRun();
  /// Milliseconds from this frame start to the frame ends of the current mode.
  int OpenSpan();
  /// Starts the timer for the step due `span` ms after the one that is due now, shortened by
  /// the whole milliseconds that this step comes late; with `anchor` (the first frame start), a
  /// late step is taken as on time. The time code at which the step running now was due.
  uint64_t NextStepTime(int span, bool anchor);
  static void Signal(uint64_t semaphore);

  vrm::Timer timer_ = 0;
  vrm::Semaphore timerSemaphore_ = 0;
  uint64_t frameStart_ = 0;
  uint64_t frameEnd1_ = 0;
  uint64_t frameEnd2_ = 0;
  vrm::Task task_ = 0;
  int32_t step_ = 0;  // even between frames, odd while one is open
  uint64_t due_ = 0;  // the ISP time code at which the step that the timer stands for is due
  uint64_t frameStartTime_ = 0;
};

}  // namespace irisk
