// The device commands of the filter: each reaches its device and answers through its record, a
// device that the module lacks answers failure, and the reads of the calibration memories stay
// inside the memory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/capture/gen6/tests/landing_lens.h"
#include "irisk/capture/gen6/tests/quil_fixture.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/records/capture_replies.h"

namespace irisk {
namespace {

/// A sensor with a warm die and 32 bytes of NVM.
class CWarmSensor final : public CImageSensorDummy {
 public:
  static constexpr uint32_t kNvmBytes = 32;
  // The sensor owns its NVM copy and frees it.
  CWarmSensor() : CImageSensorDummy("Warm", nullptr) {
    auto* nvm = new uint8_t[kNvmBytes];
    for (uint32_t i = 0; i < kNvmBytes; ++i) {
      nvm[i] = static_cast<uint8_t>(0xA0 + i);
    }
    nvmData = nvm;
    nvmSize = kNvmBytes;
    skipNvmReload = 1;
  }
  float SensorTemperatureReadGet() override { return celsius; }
  // Reads as far as it is asked, as a chip behind the bus would: the filter keeps the read inside
  // the NVM.
  uint32_t NVMDataGet(uint32_t offset, uint8_t* destination, uint32_t length, bool) override {
    for (uint32_t i = 0; i < length; ++i) {
      destination[i] =
          offset + i < kNvmBytes ? static_cast<const uint8_t*>(nvmData)[offset + i] : uint8_t{0xEE};
    }
    return length;
  }
  float celsius = 36.75f;
};

/// A calibration memory that copies whatever it is asked for, as a chip on the bus would.
class CFlatMemory final : public CNVStorage {
 public:
  CFlatMemory() : CNVStorage("Flat", nullptr, uint64_t{0}) {
    for (size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<uint8_t>(i);
    }
  }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  uint64_t IDGet() const override { return 0x51; }
  uint32_t SizeGet() const override { return sizeof bytes; }
  uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) override {
    std::memcpy(data, bytes + offset, length);
    return 1;
  }
  uint32_t Write(int32_t, const uint8_t*, uint32_t) override { return 0; }
  uint8_t bytes[64];
};

/// An LED strobe that notes what the commands asked of it.
class CTorchStrobe final : public CStrobeDriver {
 public:
  CTorchStrobe() : CStrobeDriver("Torch", nullptr, nullptr, nullptr, 0x63) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override { ++powerOffs; }
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  uint64_t IDGet() const override { return id; }
  uint32_t GetLEDType() override { return kind; }
  void LEDTorchControl(uint32_t level) override { torch.push_back(level); }
  uint32_t LEDTorchCurrentLimitSet(uint16_t which, uint16_t value) override {
    limit = {which, value};
    return 0;
  }
  int ChangeOTPPage(uint32_t page) override { return page == 3 ? 0 : 5; }
  uint32_t NVMDataGet(eProjectorComponent bank, uint32_t, uint8_t* data, uint32_t length) override {
    std::memset(data, static_cast<int>(bank) + 1, length);
    return length;
  }

  std::vector<uint32_t> torch;
  std::pair<uint16_t, uint16_t> limit = {};
  int powerOffs = 0;
  uint64_t id = 7;
  uint32_t kind = 0;  // 12: the time-of-flight laser
};

/// A bus that notes each transfer and answers a read with a pattern.
class CNotingBus final : public CSMBusControllerDummy {
 public:
  CNotingBus() : CSMBusControllerDummy("Noting", nullptr) {}
  uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t) override {
    Note(address, subAddr, subAddrLen, dataLen);
    for (uint64_t i = 0; i < dataLen; ++i) {
      data[i] = static_cast<uint8_t>(0x50 + i);
    }
    return 0;
  }
  uint32_t Write(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, const uint8_t* data,
                 uint64_t dataLen, uint32_t) override {
    Note(address, subAddr, subAddrLen, dataLen);
    written.assign(data, data + dataLen);
    return address == kDeadDevice ? 1 : 0;
  }
  using CSMBusControllerDummy::Write;
  void Note(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint64_t dataLen) {
    transfers.push_back({address, std::vector<uint8_t>(subAddr, subAddr + subAddrLen), dataLen});
  }
  static constexpr uint16_t kDeadDevice = 0x77;
  struct sTransfer {
    uint16_t address;
    std::vector<uint8_t> reg;
    uint64_t length;
  };
  std::vector<sTransfer> transfers;
  std::vector<uint8_t> written;
};

class CCommandRig : public CQuilRig {
 public:
  CCommandRig() : CQuilRig(kChannel, kPriority) {}
  void StorageAttach(CNVStorage* memory) { nvStorage_ = memory; }
  using CImageCaptureQuil::CmdSensorDevice;
  using CImageCaptureQuil::dynamicBlcFrames_;
  using CImageCaptureQuil::torchOn_;
};

class QuilDeviceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = std::make_unique<CCommandRig>();
    filter_->ownCommands = true;
    filter_->Run();
    vrm::CNativeRig::LogTake();
  }
  void TearDown() override {
    // The filter owns the strobe that discovery found; this one is the test's.
    filter_->Attach(kDeviceStrobe, nullptr);
    filter_.reset();
  }

  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  // The devices outlive the filter, which looks at them as it ends.
  CWarmSensor sensor_;
  CFlatMemory memory_;
  CTorchStrobe strobe_;
  std::unique_ptr<CCommandRig> filter_;
};

TEST_F(QuilDeviceCommands, CommandsForDevicesTheModuleLacksFail) {
  // No focus device, strobe, projector, calibration memory, status LED or time-of-flight sequence:
  // none of these does its work, and none says that it did.
  CCommandRig& f = *filter_;
  uint32_t flag = 0;
  uint16_t currents[2] = {9, 9};
  uint8_t data[8] = {};
  uint32_t length = 0;
  sCICProjectorTemp temperature = {};
  sProjectorUsage usage = {};
  struct sCase {
    const char* name;
    std::function<int()> send;
    bool failed;  // else the reply says the failure
  };
  const sCase cases[] = {
      {"FocusStepSizeSet", [&] { return f.FocusStepSizeSet(kChannel, 4, true); }, true},
      {"FocusLimitsSet", [&] { return f.FocusLimitsSet(kChannel, 1, 9, true); }, true},
      {"FocusEnable", [&] { return f.FocusEnable(kChannel, true, 5, &flag, true); }, false},
      {"LEDTorchSet", [&] { return f.LEDTorchSet(kChannel, 3); }, true},
      {"LEDTurnOff", [&] { return f.LEDTurnOff(kChannel); }, true},
      {"LEDTorchCurrentsGet",
       [&] { return f.LEDTorchCurrentsGet(kChannel, &currents[0], &currents[1]); }, true},
      {"ProjectorForceOff", [&] { return f.ProjectorForceOff(kChannel); }, true},
      {"ProjectorTemperatureGet", [&] { return f.ProjectorTemperatureGet(kChannel, &temperature); },
       true},
      {"ProjectorUsageGet", [&] { return f.ProjectorUsageGet(kChannel, &usage); }, true},
      {"ProjectorChangeOTPPage", [&] { return f.ProjectorChangeOTPPage(kChannel, 3) - 1; }, false},
      {"DeviceNVMGet storage",
       [&] { return f.DeviceNVMGet(kChannel, eCICDevice{4}, data, sizeof data, &length); }, false},
      {"DeviceNVMGet colour section",
       [&] { return f.DeviceNVMGet(kChannel, eCICDevice{6}, data, sizeof data, &length); }, false},
      {"DeviceNVMGet device 2",
       [&] { return f.DeviceNVMGet(kChannel, eCICDevice{2}, data, sizeof data, &length); }, false},
      {"DeviceReset focus", [&] { return f.DeviceReset(kChannel, eCICDevice{1}); }, true},
      {"StatusLEDBrightnessManSet", [&] { return f.StatusLEDBrightnessManSet(40); }, true},
      {"TofFrameSequenceSet", [&] { return f.TofFrameSequenceSet(kChannel, nullptr); }, true},
  };
  length = 5;
  for (const sCase& c : cases) {
    EXPECT_EQ(c.send() != 0, c.failed) << c.name;
  }
  // The flag replies say failure, and the absent devices were named.
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(currents[0], 9);  // a failed query hands back nothing
  EXPECT_EQ(length, 0u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("IC: There is no nonvolatile storage device"), std::string::npos);
  EXPECT_NE(log.find("IC: There is no nonvolatile storage color calibration device"),
            std::string::npos);
  EXPECT_NE(log.find("IC: There is no device"), std::string::npos);
  EXPECT_NE(log.find("IC: Cannot get projector temperature. Exist?"), std::string::npos);
  EXPECT_NE(log.find("CIC_CMD_PROJECTOR_CHANGE_OTP_PAGE - There is no device"), std::string::npos);
}

TEST_F(QuilDeviceCommands, CalibrationMemoryReadsStayInsideTheMemory) {
  filter_->Attach(kDeviceImageSensor, &sensor_);
  filter_->Attach(kDeviceStrobe, &strobe_);
  filter_->StorageAttach(&memory_);
  struct sCase {
    uint32_t device;
    uint32_t offset;
    uint32_t wanted;
    uint32_t read;
    uint8_t first;
  };
  // The calibration memory cuts a read at its end; an offset at or past the end of either memory
  // reads nothing. The strobe's banks 1 and 0 are devices 10 and 11.
  const sCase cases[] = {
      {4, 60, 16, 4, 60},   {4, 0, 8, 8, 0},  {4, 64, 8, 0, 0}, {0, 4, 4, 4, 0xA4},
      {0, 28, 16, 4, 0xBC}, {0, 32, 4, 0, 0}, {10, 0, 3, 3, 2}, {11, 0, 3, 3, 1},
  };
  for (const sCase& c : cases) {
    uint8_t data[16] = {};
    uint32_t length = c.offset;
    EXPECT_EQ(filter_->DeviceNVMGet(kChannel, eCICDevice{c.device}, data, c.wanted, &length), 0)
        << "device " << c.device << " at " << c.offset;
    EXPECT_EQ(length, c.read) << "device " << c.device << " at " << c.offset;
    EXPECT_EQ(data[0], c.first) << "device " << c.device << " at " << c.offset;
    for (uint32_t i = c.read; i < sizeof data; ++i) {
      EXPECT_EQ(data[i], 0) << "device " << c.device << " at " << c.offset << " byte " << i;
    }
  }
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("IC: Offset(32) is out of range, which is bigger than nvmDataSize(32)"),
            std::string::npos);
  EXPECT_NE(log.find("IC: Offset(64) is out of range, which is bigger than nvmDataSize(64)"),
            std::string::npos);
  // The report names the memory, and no section.
  sCICNVStorageInfo info = {};
  ASSERT_EQ(filter_->NVStorageInfoGet(kChannel, &info), 0);
  EXPECT_EQ(info.bytes[0], 0x51);
  EXPECT_EQ(info.bytes[2], 1);
  for (size_t i = 4; i < sizeof info.bytes; ++i) {
    EXPECT_EQ(info.bytes[i], 0) << "byte " << i;
  }
}

// The service commands that reach the channel's bus: what the record holds goes on the bus, and
// the flag reply tells a failed or refused transfer.
TEST_F(QuilDeviceCommands, BusServiceCommandsMoveOnlyWhatTheirRecordHolds) {
  using Record = sChannelCommand<quil::sBusAccessArgs>;
  auto send = [&](int32_t code, Record& record) { return filter_->CmdCall(code, &record); };
  Record read{kChannel, 1, 0, {0x36, 2, {0x30, 0x1A}, 9, 3, {}}};
  // Without a bus nothing moves.
  ASSERT_EQ(send(31, read), 0);
  EXPECT_EQ(read.args.failed, 1);

  CNotingBus bus;
  filter_->Attach(kDeviceI2CController, &bus);
  ASSERT_EQ(send(31, read), 0);
  EXPECT_EQ(read.args.failed, 0);
  EXPECT_EQ(read.args.data[0], 0x50);
  EXPECT_EQ(read.args.data[2], 0x52);
  EXPECT_EQ(read.args.data[3], 0) << "no more than asked";
  ASSERT_EQ(bus.transfers.size(), 1u);
  EXPECT_EQ(bus.transfers[0].address, 0x36);
  EXPECT_EQ(bus.transfers[0].reg, (std::vector<uint8_t>{0x30, 0x1A}));

  Record write{kChannel, 1, 0, {0x36, 1, {0x01}, 9, 2, {0xAA, 0xBB}}};
  ASSERT_EQ(send(32, write), 0);
  EXPECT_EQ(write.args.failed, 0);
  EXPECT_EQ(bus.written, (std::vector<uint8_t>{0xAA, 0xBB}));
  write.args.address = CNotingBus::kDeadDevice;
  ASSERT_EQ(send(32, write), 0);
  EXPECT_EQ(write.args.failed, 1) << "the device did not answer";

  // A length or register address larger than the record holds is refused before the bus.
  const size_t before = bus.transfers.size();
  Record longer = read;
  longer.args.length = quil::sBusAccessArgs::kBytes + 1;
  ASSERT_EQ(send(31, longer), 0);
  EXPECT_EQ(longer.args.failed, 1);
  Record wide = read;
  wide.args.registerBytes = 5;
  ASSERT_EQ(send(31, wide), 0);
  EXPECT_EQ(wide.args.failed, 1);
  EXPECT_EQ(bus.transfers.size(), before);
  filter_->Attach(kDeviceI2CController, nullptr);
}

/// A position-sensing lens that keeps its end-stop clamp mode where its base reports it.
class CClampingLens final : public CLandingLens {
 public:
  void setEndStopClampFlag(int mode) override { endStopClampMode = mode; }
};

// Service command 130 sets a position-sensing lens's end-stop clamp mode and 131, the query that
// follows its setter, reads it back; a lens without a position sensor takes neither.
TEST_F(QuilDeviceCommands, TheEndStopClampModeIsSetAndReadBack) {
  using Record = sChannelCommand<quil::service_cmd::EndStopClampGet::Arguments>;
  CClampingLens lens;
  filter_->Attach(kDeviceFocusActuator, &lens);
  Record set{kChannel, 1, 0, {2}};
  Record get{kChannel, 1, 0, {7}};
  EXPECT_NE(filter_->CmdCall(130, &set), 0) << "no position sensor";
  EXPECT_NE(filter_->CmdCall(131, &get), 0) << "no position sensor";
  lens.ApsFlagSet(1);
  ASSERT_EQ(filter_->CmdCall(130, &set), 0);
  ASSERT_EQ(filter_->CmdCall(131, &get), 0);
  EXPECT_EQ(get.args.value, 2u);
  set.args.value = 0;
  ASSERT_EQ(filter_->CmdCall(130, &set), 0);
  ASSERT_EQ(filter_->CmdCall(131, &get), 0);
  EXPECT_EQ(get.args.value, 0u);
  filter_->Attach(kDeviceFocusActuator, nullptr);
}

TEST_F(QuilDeviceCommands, SensorQueriesAndBlackLevelSettings) {
  sCICSensorTemp temperature = {};
  sCICSensorFrameCnt count = {};
  // Without a sensor the temperature stays at its preset and the count reads 0xFF.
  ASSERT_EQ(filter_->SensorTemperatureGet(kChannel, &temperature), 0);
  EXPECT_EQ(temperature.degrees, -1);
  ASSERT_EQ(filter_->SensorFrameCntGet(kChannel, &count), 0);
  EXPECT_EQ(count.count, 0xFF);
  filter_->Attach(kDeviceImageSensor, &sensor_);
  ASSERT_EQ(filter_->SensorTemperatureGet(kChannel, &temperature), 0);
  EXPECT_EQ(temperature.degrees, 36);
  EXPECT_EQ(static_cast<uint16_t>(temperature.fraction), 24576);
  sensor_.celsius = -2.5f;
  ASSERT_EQ(filter_->SensorTemperatureGet(kChannel, &temperature), 0);
  EXPECT_EQ(temperature.degrees, -2);
  EXPECT_EQ(temperature.fraction, -16384);
  // A reading that is no number, or out of all range, is no temperature.
  for (const float reading : {NAN, INFINITY}) {
    sensor_.celsius = reading;
    ASSERT_EQ(filter_->SensorTemperatureGet(kChannel, &temperature), 0);
    EXPECT_EQ(temperature.degrees, -1);
  }
  // The averaging count is held to 1..64.
  for (const auto& [asked, kept] : {std::pair<uint8_t, uint8_t>{0, 1}, {200, 64}, {12, 12}}) {
    ASSERT_EQ(filter_->DynamicBLCConfig(kChannel, true, asked), 0);
    EXPECT_EQ(filter_->dynamicBlcFrames_, kept) << "asked " << int{asked};
  }
  uint32_t errors = 7;
  ASSERT_EQ(filter_->ErrorCountGet(kChannel, eCICErrorSource{9}, &errors), 0);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("errorCount"), std::string::npos);
}

// A sensor command is read only when its record holds the arguments whole.
TEST_F(QuilDeviceCommands, ASensorCommandShortOfItsArgumentsFailsAndTouchesNothing) {
  constexpr uint64_t kNotASensorCommand = ic_cmd::ProjectorForceOff::code;
  filter_->Attach(kDeviceImageSensor, &sensor_);
  sCICSensorFrameCnt count = {0x42};
  tChannelRecord<ic_cmd::SensorFrameCntGet> record{};
  record.args.value = &count;
  auto send = [&](uint64_t length) {
    int status = 0;
    EXPECT_TRUE(
        filter_->CmdSensorDevice(ic_cmd::SensorFrameCntGet::code, length, &record, &status));
    return status;
  };
  EXPECT_EQ(send(quil::kArgsOffset + sizeof record.args - 1), -1);
  EXPECT_EQ(count.count, 0x42);
  EXPECT_EQ(send(quil::kArgsOffset + sizeof record.args), 0);
  EXPECT_NE(count.count, 0x42);
  // A record that is not there at all fails alike; a command without arguments reads none.
  int status = 0;
  EXPECT_TRUE(
      filter_->CmdSensorDevice(ic_cmd::SensorFrameCntGet::code, sizeof record, nullptr, &status));
  EXPECT_EQ(status, -1);
  status = 0;
  EXPECT_TRUE(filter_->CmdSensorDevice(ic_cmd::SensorPowerOnCmd::code, 0, nullptr, &status));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(filter_->CmdSensorDevice(kNotASensorCommand, 0, nullptr, &status));
}

TEST_F(QuilDeviceCommands, TorchAndStrobeCommandsReachAnLedStrobe) {
  CTorchStrobe& strobe = strobe_;
  filter_->Attach(kDeviceStrobe, &strobe);
  ASSERT_EQ(filter_->LEDTorchSet(kChannel, 3), 0);
  EXPECT_TRUE(filter_->torchOn_);
  ASSERT_EQ(filter_->LEDTorchCurrentSet(kChannel, 1, 250), 0);
  EXPECT_EQ(strobe.limit, (std::pair<uint16_t, uint16_t>{1, 250}));
  ASSERT_EQ(filter_->LEDTurnOff(kChannel), 0);
  EXPECT_FALSE(filter_->torchOn_);
  EXPECT_EQ(strobe.torch, std::vector<uint32_t>{3});
  EXPECT_EQ(strobe.powerOffs, 1);
  // The test page's result is the reply; a projector-only command fails on an LED strobe.
  EXPECT_EQ(filter_->ProjectorChangeOTPPage(kChannel, 3), 0);
  EXPECT_EQ(filter_->ProjectorChangeOTPPage(kChannel, 4), 5);
  EXPECT_NE(filter_->ProjectorForceOff(kChannel), 0);
  // Device 85 is reached only while a guarded strobe allows it.
  bool allowed = false;
  ASSERT_EQ(filter_->DevAccessAllowed(kChannel, 85, &allowed), 0);
  EXPECT_TRUE(allowed);
  strobe.id = 182;
  strobe.LockDown();
  ASSERT_EQ(filter_->DevAccessAllowed(kChannel, 85, &allowed), 0);
  EXPECT_FALSE(allowed);
  ASSERT_EQ(filter_->DevAccessAllowed(kChannel, 84, &allowed), 0);
  EXPECT_TRUE(allowed);
}

// The host's force-off reaches a time-of-flight laser too: it is locked down, so that nothing
// lights it until the host allows it again.
TEST_F(QuilDeviceCommands, ForceOffLocksATimeOfFlightLaserDown) {
  CTorchStrobe& laser = strobe_;
  laser.kind = 12;
  filter_->Attach(kDeviceStrobe, &laser);
  laser.AllowOn();
  EXPECT_EQ(filter_->ProjectorForceOff(kChannel), 0);
  EXPECT_EQ(laser.OnPermissionGet(), CStrobeDriver::kLockedDown);
}

}  // namespace
}  // namespace irisk
