// The I2C commands of the base layer: the bytes that they hand the bus's controller, a read's
// answer in the reply, and the refusals that leave the bus alone.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/controller/tests/base_commands_fixture.h"

namespace irisk::testing {
namespace {

constexpr uint16_t kChip = 0x36;
constexpr uint32_t kCameraBus = 2;  // a camera's channel: writes need its capture filter's leave
constexpr uint32_t kSpareBus = 8;   // no camera's
constexpr uint32_t kNoDevice = 1;   // the controller's result for an unanswered address

/// A bus that keeps each transfer's bytes as the wire would carry them, and answers reads.
class CRecordingBus : public CSMBusControllerDummy {
 public:
  CRecordingBus() : CSMBusControllerDummy("TestSmb", nullptr) {}

  struct sTransfer {
    uint16_t address;
    std::vector<uint8_t> bytes;  // sub-address, then for a write the data
    uint64_t readLength;
  };
  std::vector<sTransfer> transfers;
  std::vector<uint8_t> answer;
  uint32_t result = 0;

  uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t) override {
    transfers.push_back({address, {subAddr, subAddr + subAddrLen}, dataLen});
    if (!answer.empty()) {
      std::memcpy(data, answer.data(), std::min<uint64_t>(dataLen, answer.size()));
    }
    return result;
  }
  uint32_t Write(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, const uint8_t* data,
                 uint64_t dataLen, uint32_t) override {
    sTransfer transfer{address, {subAddr, subAddr + subAddrLen}, 0};
    transfer.bytes.insert(transfer.bytes.end(), data, data + dataLen);
    transfers.push_back(transfer);
    return result;
  }
};

class BaseI2C : public BaseCommands {
 protected:
  BaseI2C() {
    controller.buses[kCameraBus] = &bus;
    controller.buses[kSpareBus] = &bus;
    CaptureAttach(kCameraBus);
  }

  static sMessage I2C(uint32_t id, uint32_t word, uint16_t address, uint32_t subAddress,
                      uint32_t subLength, uint32_t data, uint32_t dataLength) {
    sMessage message(id, word);
    message.Put<uint16_t>(0x0C, address);
    message.Put<uint32_t>(0x10, subAddress);
    message.Put<uint32_t>(0x14, subLength);
    message.Put<uint32_t>(0x18, data);
    message.Put<uint32_t>(0x1C, dataLength);
    return message;
  }

  CRecordingBus bus;
};

TEST_F(BaseI2C, AWriteSendsTheSubAddressAndTheDataMostSignificantFirst) {
  sMessage write = I2C(CISP_CMD_CH_I2C_WRITE, kSpareBus, kChip, 0x1234, 2, 0xA1B2C3, 3);
  EXPECT_EQ(Run(write), 0);
  ASSERT_EQ(bus.transfers.size(), 1u);
  EXPECT_EQ(bus.transfers[0].address, kChip);
  EXPECT_EQ(bus.transfers[0].bytes, (std::vector<uint8_t>{0x12, 0x34, 0xA1, 0xB2, 0xC3}));
}

TEST_F(BaseI2C, AReadAnswersWithTheFirstByteInTheTopBits) {
  bus.answer = {0x5A, 0xA5};
  sMessage read = I2C(CISP_CMD_CH_I2C_READ, kSpareBus, kChip, 0x0100, 2, 0xFFFFFFFF, 2);
  EXPECT_EQ(Run(read), 0);
  EXPECT_EQ(read.Get<uint32_t>(0x18), 0x5AA50000u);
  ASSERT_EQ(bus.transfers.size(), 1u);
  EXPECT_EQ(bus.transfers[0].bytes, (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_EQ(bus.transfers[0].readLength, 2u);

  // A failed read leaves the reply word as the host wrote it, and passes the bus's result on.
  bus.result = kNoDevice;
  sMessage absent = I2C(CISP_CMD_CH_I2C_READ, kSpareBus, 0x50, 0x10, 1, 0x12345678, 1);
  EXPECT_EQ(Run(absent), static_cast<int>(kNoDevice));
  EXPECT_EQ(absent.Get<uint32_t>(0x18), 0x12345678u);
}

TEST_F(BaseI2C, RefusedTransfersLeaveTheBusAlone) {
  const sMessage cases[] = {
      I2C(CISP_CMD_CH_I2C_READ, 16, kChip, 0x10, 2, 0, 1),          // bus 16
      I2C(CISP_CMD_CH_I2C_READ, kSpareBus, kChip, 0x10, 5, 0, 1),   // a five-byte sub-address
      I2C(CISP_CMD_CH_I2C_WRITE, kSpareBus, kChip, 0x10, 2, 1, 5),  // five data bytes
      I2C(CISP_CMD_CH_I2C_READ, kSpareBus, kChip, 0x10, 2, 0, 0),   // no data
      I2C(CISP_CMD_CH_I2C_READ, 9, kChip, 0x10, 2, 0, 1),           // a bus without a controller
  };
  for (const sMessage& test : cases) {
    sMessage message = test;
    EXPECT_EQ(Run(message), -1);
  }
  EXPECT_TRUE(bus.transfers.empty());
}

TEST_F(BaseI2C, ACameraBusWritesOnlyWhereItsCaptureFilterAllows) {
  // The probe answers, and leaves "allowed" as the proxy sent it: false.
  sMessage write = I2C(CISP_CMD_CH_I2C_WRITE, kCameraBus, kChip, 0x0020, 2, 0x11, 1);
  EXPECT_EQ(Run(write), -1);
  EXPECT_TRUE(bus.transfers.empty());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("don't allowed"), std::string::npos);

  capture.answer = [](uint64_t type, uint8_t* record) {
    if (type == static_cast<uint64_t>(ic_cmd::DevAccessAllowed::code)) {
      record[16 + offsetof(sICAccessArgs, allowed)] = 1;
    }
  };
  EXPECT_EQ(Run(write), 0);
  ASSERT_EQ(bus.transfers.size(), 1u);
  EXPECT_EQ(capture.Of<ic_cmd::DevAccessAllowed>().back().device, kChip);
  capture.answer = nullptr;

  // A read needs no leave.
  sMessage read = I2C(CISP_CMD_CH_I2C_READ, kCameraBus, kChip, 0x0020, 2, 0, 1);
  capture.calls.clear();
  EXPECT_EQ(Run(read), 0);
  EXPECT_TRUE(capture.calls.empty());
}

}  // namespace
}  // namespace irisk::testing
