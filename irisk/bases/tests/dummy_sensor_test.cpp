// The placeholder sensor and its frame simulator: the frame signals in virtual time, the stop's
// closing pair, the modes as stored bytes and the information record.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "rtxc/rtxc.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Runs the placeholder sensor on the kernel's clock and compares the frame signals it sends with
// exact tick times. A recorder task waits on three semaphores attached to the sensor and lists
// each signal with its time; a test starts the frames, lets time pass with TaskDelay, and takes
// the list. Times count from the value Start returns. The last tests leave the signals aside and
// check stored modes, derived timing and the information record byte by byte.
enum eSignal { kStart, kEnd1, kEnd2 };

/// Notes which of the three semaphores came, and when (kernel ticks).
class CRecorder {
 public:
  CRecorder() {
    for (vrm::Semaphore& semaphore : semaphores_) {
      semaphore = vrm::CSemaphorePool::instance->Acquire();
      vrm::os::SemaphoreInit(semaphore);
    }
    // The task starts after the semaphores are acquired and initialised, because Loop copies their
    // handles once on entry.
    task_ = vrm::CTaskPool::instance->Spawn(
        "Recorder", 100, 4096, [](void* self) { static_cast<CRecorder*>(self)->Loop(); }, this);
  }
  ~CRecorder() {
    // The task ends before its semaphores go back to the pool, so that it no longer waits on
    // handles another owner may get.
    vrm::CTaskPool::instance->Terminate(task_);
    for (vrm::Semaphore semaphore : semaphores_) {
      vrm::CSemaphorePool::instance->Return(semaphore);
    }
  }

  void Attach(CImageSensor& sensor) const {
    sensor.AttachSema(semaphores_[kStart], semaphores_[kEnd1], semaphores_[kEnd2]);
  }
  // Taking empties the list, so each comparison covers just the signals since the previous Take.
  std::vector<std::pair<eSignal, uint64_t>> Take() { return std::exchange(seen_, {}); }

 private:
  void Loop() {
    // The trailing 0 ends the list for the wait, which gets no count.
    const vrm::Semaphore list[] = {semaphores_[0], semaphores_[1], semaphores_[2], 0};
    while (vrm::CTaskPool::instance->runUntil()) {
      const vrm::Semaphore fired = vrm::os::SemaphoreWaitAny(list);
      for (int i = 0; i < 3; ++i) {
        if (fired == semaphores_[i]) {
          // The index becomes the signal, so the order of eSignal must match the order in which
          // Attach passes the semaphores.
          seen_.emplace_back(static_cast<eSignal>(i), KS_inqtime());
        }
      }
    }
  }

  vrm::Semaphore semaphores_[3] = {};
  vrm::Task task_ = 0;
  std::vector<std::pair<eSignal, uint64_t>> seen_;
};

using Seen = std::vector<std::pair<eSignal, uint64_t>>;

class DummySensor : public ::testing::Test {
 protected:
  // The body runs after the member initialisers, so the sensor exists by the time the semaphores
  // are attached.
  DummySensor() { recorder_.Attach(*sensor_); }
  ~DummySensor() override { delete sensor_; }

  // The cast is unchecked: it relies on the simulated core being a CImageSensorDummyCore.
  CImageSensorDummyCore& Core() const {
    return *static_cast<CImageSensorDummyCore*>(sensor_->SimulatedCore());
  }
  /// Starts the frames; the time of the start.
  uint64_t Start() const {
    sensor_->StreamingStart();
    sensor_->StreamingStartSimulate();
    // The time is read after both start calls have returned; the first frame start is expected 5
    // ticks later.
    return KS_inqtime();
  }

  // Declaration order matters: the rig is built before the recorder and the sensor that use the
  // kernel, and is destroyed after them.
  vrm::CNativeRig rig_;
  CRecorder recorder_;
  CImageSensorDummy* sensor_ =
      new CImageSensorDummy(CImageSensorDummy::kName, vrm::CRoot::Instance());
};

TEST_F(DummySensor, FramesComeEveryHalfSecondWithTheirEndsThreeMillisecondsBeforeTheNext) {
  ASSERT_NE(sensor_->SimulatedCore(), nullptr);
  EXPECT_STREQ(sensor_->SimulatedCore()->Name(), "fakeSensorCore");
  const uint64_t t0 = Start();
  // With a period of 500 ticks, 1010 reaches just past the third start: starts at 5, 505 and 1005,
  // ends at 502 and 1002.
  vrm::os::TaskDelay(1010);
  EXPECT_EQ(recorder_.Take(), (Seen{{kStart, t0 + 5},
                                    {kEnd1, t0 + 502},
                                    {kEnd2, t0 + 502},
                                    {kStart, t0 + 505},
                                    {kEnd1, t0 + 1002},
                                    {kEnd2, t0 + 1002},
                                    {kStart, t0 + 1005}}));
  sensor_->StreamingStopSimulate();
}

TEST_F(DummySensor, AStopInsideAFrameClosesItOnceAndAStopBetweenFramesSendsNothing) {
  uint64_t t0 = Start();
  vrm::os::TaskDelay(700);
  // Drops the signals of frame 1 and the start of frame 2, so that the later list holds only what
  // the stop sent.
  recorder_.Take();
  sensor_->StreamingStopSimulate();  // frame 2 is open
  const uint64_t stopped = KS_inqtime();
  // The stop itself takes kStopSettle ticks, and the closing pair carries the time at its end, not
  // the time of the call.
  EXPECT_EQ(stopped, t0 + 700 + CImageSensorDummyCore::kStopSettle);
  // Four periods pass, so a frame timer that kept running would show up in the list.
  vrm::os::TaskDelay(2000);
  EXPECT_EQ(recorder_.Take(), (Seen{{kEnd1, stopped}, {kEnd2, stopped}}));
  EXPECT_FALSE(Core().IsStreaming());

  // A restart begins with a frame start 5 ms later.
  t0 = Start();
  vrm::os::TaskDelay(503);  // between the frame ends and the next frame start
  EXPECT_EQ(recorder_.Take(), (Seen{{kStart, t0 + 5}, {kEnd1, t0 + 502}, {kEnd2, t0 + 502}}));
  sensor_->StreamingStopSimulate();
  vrm::os::TaskDelay(1000);
  EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(DummySensor, TheFastModeGivesAThirtyThreeMillisecondPeriod) {
  ASSERT_EQ(sensor_->SimulatedCore()->ConfigSet(2), 0);
  const uint64_t t0 = Start();
  // Starts fall at 5, 38 and 71 and ends at 35 and 68, again 3 ticks before the next start; the
  // end at 101 lies beyond the wait.
  vrm::os::TaskDelay(80);
  EXPECT_EQ(recorder_.Take(), (Seen{{kStart, t0 + 5},
                                    {kEnd1, t0 + 35},
                                    {kEnd2, t0 + 35},
                                    {kStart, t0 + 38},
                                    {kEnd1, t0 + 68},
                                    {kEnd2, t0 + 68},
                                    {kStart, t0 + 71}}));
  sensor_->StreamingStopSimulate();
}

TEST_F(DummySensor, WithoutSemaphoresItStreamsAndSignalsNothing) {
  // This sensor gets no AttachSema call, and the fixture's own sensor is never started here.
  CImageSensorDummy lone("Lone", vrm::CRoot::Instance());
  lone.StreamingStartSimulate();
  vrm::os::TaskDelay(1100);
  lone.StreamingStopSimulate();
  EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(DummySensor, DestroyingAStreamingSensorLeavesNoLateSignal) {
  Start();
  vrm::os::TaskDelay(100);
  recorder_.Take();
  // The exchange leaves null behind, so the fixture's destructor deletes nothing a second time.
  // Frame 1 is open at tick 100, yet destruction sends no closing pair, unlike a simulated stop.
  delete std::exchange(sensor_, nullptr);
  vrm::os::TaskDelay(1500);
  EXPECT_TRUE(recorder_.Take().empty());
}

// Writes two digits a byte, high half first, in memory order; on a little-endian machine a 16-bit
// 0x1234 reads "3412".
std::string Hex(const void* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = static_cast<const uint8_t*>(bytes)[i];
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

TEST_F(DummySensor, TheModesAreStoredAsGivenAndAFourthIsRefused) {
  const char* kMode1 =
      "503600000005c0030101000100020001581200008019000000e2e9000000000010000200000000000000000012"
      "00000001000000";
  const char* kMode2 =
      "efbe0000c00fd00b00000001f81d00014011000004140000b7897628010000004000150003000000200000002805"
      "000001000000";
  // The sensor and its simulated core differ in mode 0 only; the strings for modes 1 and 2 serve
  // both.
  const std::vector<std::pair<CImageSensor*, const char*>> kMode0 = {
      {sensor_,
       "50360000a002000201010001000200012c090000c00c000000f174000000000010000200000000000000000012"
       "00000001000000"},
      {sensor_->SimulatedCore(),
       "503600008002e00101010001000200012c090000c00c000000f174000000000010000200000000000000000012"
       "00000001000000"}};
  for (const auto& [sensor, mode0] : kMode0) {
    SCOPED_TRACE(sensor->Name());
    EXPECT_EQ(Hex(sensor->ConfigGet(0), 52), mode0);
    EXPECT_EQ(Hex(sensor->ConfigGet(1), 52), kMode1);
    EXPECT_EQ(Hex(sensor->ConfigGet(2), 52), kMode2);
    EXPECT_EQ(sensor->ConfigGet(3), nullptr);
    EXPECT_NE(sensor->ConfigSet(3), 0);
    // The refused ConfigSet(3) left mode 0 in force. On the second pass this also shows that
    // ConfigSet(1) on the sensor did not move its core.
    EXPECT_EQ(sensor->CurrentConfigGet(), 0);
    EXPECT_EQ(sensor->MainClockGet(), 7663872u);
    EXPECT_EQ(sensor->TotalHSizeGet(), 640u);
    EXPECT_EQ(sensor->TotalVSizeGet(), 480u);
    // Line time is in microseconds: 640 clocks at 7663872 Hz take about 83.5.
    EXPECT_FLOAT_EQ(sensor->LineTimeGet(), 640e6f / 7663872.0f);

    EXPECT_EQ(sensor->ConfigSet(1), 0);
    EXPECT_EQ(sensor->CurrentConfigGet(), 1);
    EXPECT_EQ(sensor->TotalHSizeGet(), 4696u);
    EXPECT_EQ(sensor->TotalVSizeGet(), 6528u);
    EXPECT_EQ(sensor->MainClockGet(), 15327744u);
    EXPECT_FLOAT_EQ(sensor->LineTimeGet(), 4696e6f / 15327744.0f);
  }
}

TEST_F(DummySensor, ItsInformationNamesNoActuatorAndItAnswersToBeef) {
  EXPECT_EQ(sensor_->IDGet(), 0xBEEFu);
  EXPECT_EQ(sensor_->Reset(), 0);
  EXPECT_EQ(sensor_->ExposureUpdate(1000), 0);
  sCImageSensorInfo info;
  // The fill pattern is not zero, so a field that InfoGet left unwritten would fail the zero
  // checks below.
  std::memset(&info, 0xA5, sizeof info);
  ASSERT_EQ(sensor_->InfoGet(&info), 0);
  uint8_t bytes[sizeof info];
  std::memcpy(bytes, &info, sizeof info);
  // Fields are read by byte offset, which pins the record's layout as well as its values; memcpy
  // needs no alignment.
  auto word = [&](size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes + at, 4);
    return value;
  };
  auto half = [&](size_t at) {
    uint16_t value;
    std::memcpy(&value, bytes + at, 2);
    return value;
  };
  EXPECT_EQ(word(0), 0xBEEFu);
  EXPECT_EQ(word(4), 400000u);
  EXPECT_EQ(word(8), 0u);
  EXPECT_EQ(word(12), 2u);
  EXPECT_EQ(half(16), 2048u);
  EXPECT_EQ(half(18), 0u);
  EXPECT_EQ(word(20), 0u);
  // The module information fills bytes 24 to 187, so the next field starts at 24 + 164 = 188.
  EXPECT_EQ(std::memcmp(bytes + 24, &sensor_->ModuleInfo(), 164), 0);
  EXPECT_EQ(half(188), 0xFFFFu);
  EXPECT_EQ(half(190), 0u);
  EXPECT_EQ(word(192), 0u);
}

}  // namespace
}  // namespace irisk
