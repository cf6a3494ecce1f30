// The depth-histogram filter on its pipes, and its projector-compliance report with a ToF sensor,
// a laser and a power supply that record what they are asked.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/abi/tof_records.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/bases/tests/sensor_stub.h"
#include "irisk/depthhist/CDepthHistProc.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Runs the real filter against native buffer pools, with doubles for the sensor, laser and power
// supply whose fixed answers let each report field be traced to its source. The fixture binds the
// output pool but leaves the filter disabled and without devices, so a test enables it or hands it
// devices first. Frame tests judge by the output pipe and by how many input buffers are back in
// their pool. Report tests query through the proxy and compare fields, and the supply's log shows
// which rails were switched and in what order.
constexpr int kPriority = 40;
constexpr uint64_t kAlignments[] = {8};
constexpr uint64_t kHistogramBytes[] = {256};
constexpr uint64_t kInputBytes[] = {64};

class CTofSensorDouble final : public stubs::CSensorStub<CTOFSensor> {
 public:
  CTofSensorDouble() : CSensorStub("TofSensor", nullptr, nullptr, nullptr, 0x10, nullptr, false) {
    // The kind alone does not open the ToF outputs: the filter also wants the sensor streaming, so
    // a test that needs them sets that as well.
    kind = kSensorKindTimeOfFlight;
    temperature = 41;
  }
  using CImageSensor::kind;
  using CImageSensor::streaming;
  // The values make the conversions visible. 258.7 does not fit the report's 8-bit head-room
  // index: it becomes 258, then 258 - 256 = 2. Output 2 echoes its index, so 102 in the report
  // proves that the narrowed 2 was passed on.
  int MiscOutputParamGet(eTofOutputParam param, float* value, uint8_t index) override {
    *value = param == 0 ? 258.7f : param == 1 ? 1.5f : 100.0f + index;
    return 1;
  }
};

/// Writes its own fields of the report, and remembers the head-room index it was given.
class CLaserDouble final : public CStrobeDriver {
 public:
  CLaserDouble() : CStrobeDriver("Laser", nullptr, nullptr, nullptr, 0x20) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  // The filter fills the sensor's fields before it calls the laser, so the head-room index can
  // already be read here.
  int TofGetProjectorCompliance(sCIspTofProjectorCompliance* record) override {
    seenHeadRoom = record->headRoomIndex;
    record->laserIntensity = 0x5A;
    record->projectorMeasurement[10] = 3.25f;
    record->projectorRegister[5] = 0x77;
    record->projectorValue = 9.5f;
    return 0;
  }
  // An 8-bit index is never negative, so -1 means the laser was not asked.
  int seenHeadRoom = -1;
};

/// Logs each rail switch, in order.
class CSupplyDouble final : public CPowerSupply {
 public:
  CSupplyDouble() : CPowerSupply("Supply", nullptr, 0) {}
  bool CmdTurnOffDevicePower(uint32_t) override { return true; }
  uint32_t ConvertPowerRailBitfields(uint32_t, ePowerRail) override { return 0; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  bool MiscOutputSet(ePowerOutputSrc, float, int, uint32_t) override { return true; }
  // The bytes of each value differ, so a wrong shift or a swapped output shows: output 0 is split
  // low byte first into DD, CC, BB, while outputs 1 and 2 keep only 0x34 and 0x78.
  bool MiscOutputParamGet(ePowerOutputParam param, unsigned* out) override {
    *out = param == 0 ? 0xAABBCCDDu : param == 1 ? 0x1234u : 0x5678u;
    return true;
  }
  bool IsPowerOn(uint32_t channel, ePowerRail rail) override {
    log += "is" + std::to_string(channel) + ":" + std::to_string(rail) + " ";
    return allOn;
  }
  bool TurnOnPower(uint32_t channel, ePowerRail rail) override {
    log += "on" + std::to_string(channel) + ":" + std::to_string(rail) + " ";
    return true;
  }
  bool TurnOffPower(uint32_t channel, ePowerRail rail) override {
    log += "off" + std::to_string(channel) + ":" + std::to_string(rail) + " ";
    return true;
  }
  std::string log;
  // While false, the filter finds the channel not fully powered and switches rails around the
  // query.
  bool allOn = false;
};

class DepthHistogram : public ::testing::Test {
 protected:
  // Without a bound pool an enabled filter has nothing to hand back, and the frame tests would see
  // silence.
  void SetUp() override { ASSERT_EQ(dhp.BindBufferPool(0, &histograms), 0); }
  void TearDown() override {
    dhp.BindBufferPool(0, nullptr);
    // The pointer is global and the supply double lives in a test's body, so it must not carry
    // over into the next test.
    CPowerSupply::instance = nullptr;
  }

  // Posts one input set of three buffers, then drops the test's own references. The filter
  // releases the message's, so the pool is full again only when both sides have let go. A failed
  // ASSERT leaves this helper only, not the calling test.
  void Frame() {
    vrm::CBuffer* list[3] = {};
    for (vrm::CBuffer*& b : list) {
      b = inputs.Get(vrm::kNoWait);
      ASSERT_NE(b, nullptr);
    }
    ASSERT_EQ(harness.Post(0, vrm::vrmMsg::Buffers(list)), 0);
    for (vrm::CBuffer* b : list) {
      b->Release();
    }
  }
  // Does not wait, so it tells only whether a message is there now; one that it finds is taken off
  // the pipe.
  bool Quiet() {
    vrm::vrmMsg message;
    return harness.Out(0).Pend(&message, vrm::kNoWait) != 0;
  }
  sCIspTofProjectorCompliance Report(unsigned long channel = 5) {
    sCIspTofProjectorCompliance r;
    // Filled with a non-zero pattern, so a zero in the result proves the filter cleared the
    // record.
    std::memset(&r, 0xEE, sizeof r);
    EXPECT_EQ(dhp.TofProjectorComplianceGet(channel, &r), 0);
    return r;
  }

  // Members are destroyed in reverse order: the harness goes before the filter, the filter before
  // the pools it uses, and the rig last.
  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic histograms{"DHPPool", nullptr, 2, 1, kHistogramBytes, kAlignments};
  vrm::CBufferPoolStatic inputs{"ICDHP", nullptr, 6, 1, kInputBytes, kAlignments};
  CDepthHistProc dhp{"DepthHist05", nullptr, kPriority};
  vrm::CFilterHarness harness{dhp, 1, 1};
};

TEST_F(DepthHistogram, OnceEnabledEveryFrameReturnsOnePoolBuffer) {
  Frame();
  EXPECT_TRUE(Quiet());
  EXPECT_EQ(inputs.BufferInPoolGet(), 6u);
  ASSERT_EQ(dhp.EnableSet(true, true), 0);
  // Three frames against a pool of two: if a buffer were not released on either side, the third
  // frame would find the pool empty.
  for (int frame = 0; frame < 3; ++frame) {
    Frame();
    const vrm::vrmMsg out = harness.Take(0);
    ASSERT_EQ(out.BufferList().size(), 1u);
    vrm::CBuffer* b = out.BufferList()[0];
    EXPECT_EQ(b->Pool(), &histograms);
    EXPECT_EQ(b->Payload(), kHistogramBytes[0]);
    b->Release();
    EXPECT_EQ(inputs.BufferInPoolGet(), 6u);
  }
  // An empty pool: the frame gives nothing back, and its inputs still go.
  vrm::CBuffer* held[] = {histograms.Get(vrm::kNoWait), histograms.Get(vrm::kNoWait)};
  Frame();
  EXPECT_TRUE(Quiet());
  EXPECT_EQ(inputs.BufferInPoolGet(), 6u);
  // Refills the pool, so the silence after the disable cannot come from a lack of buffers.
  for (vrm::CBuffer* b : held) {
    b->Release();
  }
  ASSERT_EQ(dhp.EnableSet(false, true), 0);
  Frame();
  EXPECT_TRUE(Quiet());
}

TEST_F(DepthHistogram, WithoutASensorTheReportSaysNoHeadRoomAndSwitchesNoRail) {
  const sCIspTofProjectorCompliance r = Report();
  EXPECT_EQ(r.headRoomIndex, 4);
  EXPECT_EQ(r.tofOutput1, 0.0f);
  EXPECT_EQ(r.tofOutput2, 0.0f);
  EXPECT_EQ(r.sensorTemperature, 0.0f);
  EXPECT_EQ(r.laserIntensity, 0);
  EXPECT_EQ(r.powerOutput0[0], 0);
  EXPECT_EQ(r.reserved1, 0);  // cleared before it is filled
}

TEST_F(DepthHistogram, ASensorThatIsNotStreamingGivesNoToFOutputs) {
  CTofSensorDouble sensor;
  CLaserDouble laser;
  ASSERT_EQ(dhp.SetupDeviceByChannel(5, &sensor, &laser), 0);
  const sCIspTofProjectorCompliance r = Report();
  EXPECT_EQ(r.headRoomIndex, 4);
  EXPECT_EQ(laser.seenHeadRoom, 4);
  EXPECT_EQ(r.tofOutput1, 0.0f);
  // The temperature needs only a sensor, not a streaming one.
  EXPECT_EQ(r.sensorTemperature, 41.0f);
  EXPECT_EQ(r.laserIntensity, 0x5A);
  EXPECT_EQ(r.projectorRegister[5], 0x77);
  EXPECT_EQ(r.projectorValue, 9.5f);
}

TEST_F(DepthHistogram, AStreamingSensorAndThePowerSupplyFillTheirFields) {
  CTofSensorDouble sensor;
  sensor.streaming = 1;
  CLaserDouble laser;
  CSupplyDouble supply;
  CPowerSupply::instance = &supply;
  ASSERT_EQ(dhp.SetupDeviceByChannel(5, &sensor, &laser), 0);
  const sCIspTofProjectorCompliance r = Report();
  EXPECT_EQ(r.headRoomIndex, 2);  // 258.7 toward zero, cut to 8 bits
  EXPECT_EQ(laser.seenHeadRoom, 2);
  EXPECT_EQ(r.tofOutput1, 1.5f);
  EXPECT_EQ(r.tofOutput2, 102.0f);  // output 2 for the head-room index
  EXPECT_EQ(r.powerOutput0[0], 0xDD);
  EXPECT_EQ(r.powerOutput0[1], 0xCC);
  EXPECT_EQ(r.powerOutput0[2], 0xBB);
  EXPECT_EQ(r.powerOutput2, 0x78);
  EXPECT_EQ(r.powerOutput1, 0x34);
  EXPECT_EQ(r.reserved1, 0);
  // Rail 6 off: rails 0 and 3 on for the query only, in that order.
  EXPECT_EQ(supply.log, "is5:6 on5:0 on5:3 off5:0 off5:3 ");
  supply.log.clear();
  // With rail 6 reported on, the filter asks once and switches nothing, so a channel that was
  // already powered is not turned off by the query.
  supply.allOn = true;
  Report();
  EXPECT_EQ(supply.log, "is5:6 ");
}

TEST_F(DepthHistogram, AnImageSensorOfAnotherKindIsNotAskedForToFOutputs) {
  CTofSensorDouble sensor;
  sensor.streaming = 1;
  // The object is still a CTOFSensor in C++; the filter goes by the kind, which guards its
  // downcast.
  sensor.kind = kSensorKindDefault;
  ASSERT_EQ(dhp.SetupDeviceByChannel(5, &sensor, nullptr), 0);
  const sCIspTofProjectorCompliance r = Report();
  EXPECT_EQ(r.headRoomIndex, 4);
  EXPECT_EQ(r.tofOutput2, 0.0f);
  EXPECT_EQ(r.sensorTemperature, 41.0f);
}

TEST_F(DepthHistogram, CommandsOfTheBaseAreTakenAndTheFrequencyIsRefused) {
  uint32_t value = 1234;
  EXPECT_EQ(dhp.PropertyWrite(7, 8, vrm::kForever), 0);
  EXPECT_EQ(dhp.PropertyRead(7, &value), 0);
  EXPECT_EQ(value, 0u);  // what the proxy sent: the filter leaves it
  EXPECT_EQ(dhp.Reset(true), 0);
  EXPECT_EQ(dhp.UpdateSuspend(true), 0);
  EXPECT_EQ(dhp.UpdateResume(true), 0);
  EXPECT_EQ(dhp.ProcessFreqSet(2, true), -1);
  // Code 11 is one past the last command, so the executor refuses it before it looks at the table.
  EXPECT_EQ(dhp.CmdSend(11, uint8_t{1}, vrm::kForever), -1);
}

TEST_F(DepthHistogram, AnEnableWithoutRunNowWaitsForTheTrigger) {
  ASSERT_EQ(dhp.EnableSet(true, false), 0);
  EXPECT_FALSE(dhp.Enabled());
  ASSERT_EQ(harness.Post(0, vrm::vrmMsg::Trigger()), 0);
  EXPECT_TRUE(dhp.Enabled());
  // The executor reads the run-now mark from the first byte of the record, so it has to lead. The
  // answer overwrites value in place, and starting at 0 keeps the expected 1 from passing by
  // accident.
  struct {
    uint8_t applyNow;
    uint8_t value;
  } get{1, 0};
  ASSERT_EQ(dhp.CmdCall(depth_hist_cmd::EnableGet::code, &get), 0);
  EXPECT_EQ(get.value, 1);
}

TEST_F(DepthHistogram, TheHostSetsTheTasksPriority) {
  // The new priority differs from the one the task was created with, so a command that did nothing
  // would fail the check.
  sFilterCommand<sValueArgs<uint32_t>> set{.applyNow = 1, .args = {kPriority + 7}};
  ASSERT_EQ(dhp.CmdCall(depth_hist_cmd::TaskPrioritySet::code, &set), 0);
  EXPECT_EQ(KS_inqpriority(dhp.TaskGet()), kPriority + 7);
}

}  // namespace
}  // namespace irisk
