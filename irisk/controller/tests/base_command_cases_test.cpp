// The base layer's commands as the capture filter sees them: each row sends one message and
// judges the request that reached the filter's task (its code and record, at the offsets of the
// proxy's records), the reply in the message, the result and the status word.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/records/capture_replies.h"

namespace irisk::testing {
namespace {

/// A field at an offset: of the message, or of the filter's record (from byte 16, where a
/// per-channel command's arguments start).
struct sAt {
  uint32_t offset;
  uint32_t width;
  uint64_t value;
};

struct sCase {
  std::string name;
  uint32_t id;
  std::vector<sAt> payload;
  std::vector<int64_t> codes;  // the capture filter's commands, in order
  std::vector<sAt> record;     // of the first command
  std::function<void(uint64_t, uint8_t*)> answer;
  std::vector<sAt> reply;
  int result = 0;
  uint16_t status = 0;
  uint32_t channel = 2;
};

constexpr uint32_t kArgs = 16;

uint64_t Bytes(const uint8_t* data, uint32_t width) {
  uint64_t value = 0;
  std::memcpy(&value, data, width);
  return value;
}

class BaseCommandCases : public BaseCommands {
 protected:
  void Check(const std::vector<sCase>& cases) {
    for (const sCase& row : cases) {
      SCOPED_TRACE(row.name);
      capture.calls.clear();
      capture.answer = row.answer;
      sMessage message(row.id, row.channel);
      for (const sAt& field : row.payload) {
        std::memcpy(message.bytes + field.offset, &field.value, field.width);
      }
      EXPECT_EQ(Run(message), row.result);
      EXPECT_EQ(status, row.status);
      std::vector<int64_t> codes;
      for (const sCaptureCall& call : capture.calls) {
        codes.push_back(static_cast<int64_t>(call.type));
      }
      EXPECT_EQ(codes, row.codes);
      if (!capture.calls.empty()) {
        const sCaptureCall& first = capture.calls.front();
        EXPECT_EQ(first.channel, row.channel);
        for (const sAt& field : row.record) {
          ASSERT_LE(kArgs + field.offset + field.width, first.record.size());
          EXPECT_EQ(Bytes(first.record.data() + kArgs + field.offset, field.width), field.value)
              << "record field at " << field.offset;
        }
      }
      for (const sAt& field : row.reply) {
        EXPECT_EQ(Bytes(message.bytes + field.offset, field.width), field.value)
            << "reply field at +0x" << std::hex << field.offset;
      }
    }
    capture.answer = nullptr;
  }
};

TEST_F(BaseCommandCases, CaptureCommandsReachTheFilterAndAnswerInPlace) {
  CaptureAttach(2);
  Info(2)->configNum = 3;
  Info(2)->prevConfigNum = 1;
  Info(2)->focusLimitLow = 0x0123;
  Info(2)->focusLimitHigh = 0x0456;
  Info(2)->oisType = 1;
  CaptureAttach(3);
  Info(3)->configNum = kNoConfiguration;
  const std::vector<sCase> cases = {
      {.name = "MIPI frequency select passes the index",
       .id = CISP_CMD_CH_CAMERA_MIPI_FREQ_SELECT,
       .payload = {{0x0C, 4, 7}},
       .codes = {ic_cmd::SensorMipiFreqSet::code},
       .record = {{0, 4, 7}}},
      {.name = "current MIPI frequency",
       .id = CISP_CMD_CH_CAMERA_MIPI_FREQ_CURRENT_GET,
       .codes = {ic_cmd::SensorCurrentMipiFreqGet::code},
       .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs, uint32_t{1500000000}); },
       .reply = {{0x0C, 4, 1500000000}}},
      {.name = "a MIPI table entry by index",
       .id = CISP_CMD_CH_CAMERA_MIPI_FREQUENCY_GET,
       .payload = {{0x0C, 4, 3}},
       .codes = {ic_cmd::SensorMipiFrequencyGet::code},
       .record = {{0, 4, 3}},
       .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint32_t{0xABCD}); },
       .reply = {{0x0C, 4, 3}, {0x10, 4, 0xABCD}}},
      {.name = "ISO entry 13 is stored and sent",
       .id = CISP_CMD_CH_ISO_PARAMS_SET,
       .payload = {{0x0C, 4, 13}, {0x10, 4, 0x1111}, {0x14, 4, 0x2222}},
       .codes = {ic_cmd::ISOChareterizationSet::code},
       .record = {{0, 1, 13}, {4, 4, 0x1111}, {8, 4, 0x2222}}},
      {.name = "ISO entry 14 is past the table",
       .id = CISP_CMD_CH_ISO_PARAMS_SET,
       .payload = {{0x0C, 4, 14}},
       .result = -1},
      {.name = "error count source 8",
       .id = CISP_CMD_CH_CAMERA_ERR_COUNT_GET,
       .payload = {{0x0C, 2, 8}},
       .codes = {ic_cmd::ErrorCountGet::code},
       .record = {{0, 4, 8}},
       .answer = [](uint64_t, uint8_t* r) { ThroughPointer(r, kArgs + 8, uint32_t{42}); },
       .reply = {{0x10, 4, 42}}},
      {.name = "error count source 9 is refused before the filter",
       .id = CISP_CMD_CH_CAMERA_ERR_COUNT_GET,
       .payload = {{0x0C, 2, 9}},
       .result = -1},
      {.name = "binning mode 0 is type 2",
       .id = CISP_CMD_CH_SENSOR_BINNING_MODE_SET,
       .payload = {{0x0C, 2, 0}},
       .codes = {ic_cmd::SensorBinningModeSet::code},
       .record = {{0, 4, 2}}},
      {.name = "binning mode 5 is type 1",
       .id = CISP_CMD_CH_SENSOR_BINNING_MODE_SET,
       .payload = {{0x0C, 2, 5}},
       .codes = {ic_cmd::SensorBinningModeSet::code},
       .record = {{0, 4, 1}}},
      {.name = "binning mode 9 is type 4",
       .id = CISP_CMD_CH_SENSOR_BINNING_MODE_SET,
       .payload = {{0x0C, 2, 9}},
       .codes = {ic_cmd::SensorBinningModeSet::code},
       .record = {{0, 4, 4}}},
      {.name = "torch colour mode 4 changes nothing",
       .id = CISP_CMD_CH_LED_TORCH_COLOR_MODE_SET,
       .payload = {{0x0C, 2, 4}}},
      {.name = "focus position 300 replies its low byte",
       .id = CISP_CMD_CH_FOCUS_POSITION_GET,
       .codes = {ic_cmd::FocusConfigGet::code},
       .answer =
           [](uint64_t, uint8_t* r) {
             ThroughPointer(r, kArgs, sCICFocusConfig{{10, 20}, 5, 300, 77});
           },
       .reply = {{0x0C, 1, 44}}},
      {.name = "focus limits as one word",
       .id = CISP_CMD_CH_FOCUS_LIMITS_GET,
       .codes = {ic_cmd::FocusConfigGet::code},
       .answer =
           [](uint64_t, uint8_t* r) {
             ThroughPointer(r, kArgs, sCICFocusConfig{{10, 20}, 5, 300, 77});
           },
       .reply = {{0x0C, 4, 20u << 16 | 10u}}},
      {.name = "calibration bit shift moves the stored native limits",
       .id = CISP_CMD_CH_FOCUS_CAL_BITSHIFT_SET,
       .payload = {{0x0C, 1, 4}, {0x0D, 1, 2}},
       .codes = {ic_cmd::NativeFocusLimitsSet::code},
       .record = {{0, 2, 0x1230}, {2, 2, 0x1158}}},
      {.name = "a shift of 16 or more leaves nothing",
       .id = CISP_CMD_CH_FOCUS_CAL_BITSHIFT_SET,
       .payload = {{0x0C, 1, 16}, {0x0D, 1, 40}},
       .codes = {ic_cmd::NativeFocusLimitsSet::code},
       .record = {{0, 2, 0}, {2, 2, 0}}},
      {.name = "projector temperatures in the host's order, in hundredths",
       .id = CISP_CMD_CH_PROJECTOR_TEMPERATURE_GET,
       .codes = {ic_cmd::ProjectorTemperatureGet::code},
       .answer =
           [](uint64_t, uint8_t* r) {
             ThroughPointer(r, kArgs,
                            sCICProjectorTemp{{10.5F, 11.25F, 12.0F, 13.0F, 14.5F, 15.75F, -1.5F}});
           },
       .reply = {{0x0C, 4, 1125},
                 {0x10, 4, 1200},
                 {0x14, 4, 1050},
                 {0x18, 4, 1450},
                 {0x1C, 4, 1575},
                 {0x20, 4, 1300},
                 {0x24, 4, static_cast<uint32_t>(-150)}}},
      {.name = "sensor frame rate before a configuration is not accepted",
       .id = CISP_CMD_CH_SENSOR_FRAME_RATE_SET,
       .payload = {{0x0C, 2, 7680}},
       .status = kCIspCmdStatusNotAccepted,
       .channel = 3},
      {.name = "NV storage of device 6 does not exist",
       .id = CISP_CMD_CH_NVSTORAGE_DATA_GET,
       .payload = {{0x0C, 4, 6}, {0x10, 4, 16}},
       .result = -1},
      {.name = "NV storage device 2 is the capture filter's device 6",
       .id = CISP_CMD_CH_NVSTORAGE_DATA_GET,
       .payload = {{0x0C, 4, 2}, {0x10, 4, 16}},
       .codes = {ic_cmd::DeviceNVMGet::code},
       .record = {{0, 4, 6}, {16, 8, 16}}},
      {.name = "NV storage set is accepted and does nothing",
       .id = CISP_CMD_CH_NVSTORAGE_DATA_SET,
       .payload = {{0x0C, 4, 2}}},
      {.name = "OIS status",
       .id = CISP_CMD_CH_OIS_STATUS_GET,
       .codes = {ic_cmd::OisStatusGet::code},
       // This record travels whole and comes back.
       .answer =
           [](uint64_t, uint8_t* r) {
             const uint32_t status = 0x04030201;
             std::memcpy(r + kArgs, &status, sizeof status);
           },
       .reply = {{0x0C, 4, 0x04030201}}},
      {.name = "platform selector 2 does nothing",
       .id = CISP_CMD_CH_PLATFORM_INFO_GET,
       .payload = {{0x0C, 4, 2}}},
  };
  Check(cases);
}

TEST_F(BaseCommandCases, TheOisRowsNeedAnOisActuatorAndTheCaptureRowsACaptureFilter) {
  CaptureAttach(2);
  Info(2)->oisType = 0;
  Check({{.name = "no OIS actuator", .id = CISP_CMD_CH_OIS_STATUS_GET, .result = -1},
         {.name = "no capture filter on channel 4",
          .id = CISP_CMD_CH_FOCUS_LIMITS_SET,
          .result = -1,
          .channel = 4}});
}

TEST_F(BaseCommandCases, PlatformInfoConvertsTheSupplyToHundredthsAndTenThousandths) {
  CaptureAttach(2);
  sCICPowerSupplyInfo supply{};
  supply.temperatures[0] = 25.5F;
  supply.temperatures[3] = 40.125F;
  supply.voltages[0] = 1.8F;
  supply.voltages[3] = 3.3001F;
  supply.status = 7;
  Check(
      {{.name = "selector 1",
        .id = CISP_CMD_CH_PLATFORM_INFO_GET,
        .payload = {{0x0C, 4, 1}, {0x10, 4, 9}},
        .codes = {ic_cmd::PowerSupplyInfoGet::code},
        .answer =
            [supply](uint64_t, uint8_t* r) {
              sCICPowerSupplyInfo filled = supply;
              uint32_t selector = 0;
              void* target = nullptr;
              std::memcpy(&target, r + kArgs + 8, sizeof target);
              std::memcpy(&selector, target, sizeof selector);
              filled.selector = selector;
              std::memcpy(target, &filled, sizeof filled);
            },
        .reply = {
            {0x14, 4, 2550}, {0x20, 4, 4012}, {0x24, 4, 18000}, {0x30, 4, 33001}, {0x34, 1, 7}}}});
}

TEST_F(BaseCommandCases, ANoiseModelReadsBackAsItWasSent) {
  CaptureAttach(2);
  Check({{.name = "set",
          .id = CISP_CMD_ORVAK_CH_SENSOR_NOISE_MODEL_SET,
          .payload = {{0x0C, 4, 11}, {0x10, 4, 1}, {0x14, 4, 2}, {0x18, 4, 3}, {0x1C, 4, 4}},
          .codes = {ic_cmd::SensorChareterizationSet::code},
          // The entry keeps the host's third and fourth words swapped.
          .record = {{0, 1, 11}, {4, 4, 1}, {8, 4, 2}, {12, 4, 4}, {16, 4, 3}}},
         {.name = "get",
          .id = CISP_CMD_ORVAK_CH_SENSOR_NOISE_MODEL_GET,
          .payload = {{0x0C, 4, 11}},
          .reply = {{0x10, 4, 1}, {0x14, 4, 2}, {0x18, 4, 3}, {0x1C, 4, 4}}},
         {.name = "index 13 is past the table",
          .id = CISP_CMD_ORVAK_CH_SENSOR_NOISE_MODEL_SET,
          .payload = {{0x0C, 4, 13}},
          .result = -1}});
}

TEST_F(BaseCommandCases, TheCalibratedCurrentKeyIsCheckedBeforeTheProjectorHearsOfIt) {
  CaptureAttach(2);
  uint8_t key[16] = {0x00, 0x02, 0x34, 0x12};  // version 0x0200, current 0x1234
  uint8_t sum = 0;
  for (int i = 0; i < 15; ++i) {
    sum = static_cast<uint8_t>(sum + key[i]);
  }
  key[15] = static_cast<uint8_t>(-sum);
  uint64_t low = 0;
  uint64_t high = 0;
  std::memcpy(&low, key, 8);
  std::memcpy(&high, key + 8, 8);
  uint32_t sent[5] = {};
  Check({{.name = "a good key",
          .id = CISP_CMD_CH_SYSCFG_KEY_SET,
          .payload = {{0x0E, 2, 0}, {0x10, 4, 16}, {0x14, 8, low}, {0x1C, 8, high}},
          .codes = {ic_cmd::ProjectorCalCurrentSet::code},
          .answer =
              [&sent](uint64_t, uint8_t* r) {
                void* target = nullptr;
                std::memcpy(&target, r + kArgs, sizeof target);
                std::memcpy(sent, target, sizeof sent);
              }},
         {.name = "version 0x0201",
          .id = CISP_CMD_CH_SYSCFG_KEY_SET,
          .payload = {{0x0E, 2, 0}, {0x10, 4, 16}, {0x14, 8, low + 0x100}, {0x1C, 8, high}},
          .result = -1},
         {.name = "a record of the wrong size",
          .id = CISP_CMD_CH_SYSCFG_KEY_SET,
          .payload = {{0x0E, 2, 0}, {0x10, 4, 0}},
          .result = -1},
         {.name = "an unknown key type",
          .id = CISP_CMD_CH_SYSCFG_KEY_SET,
          .payload = {{0x0E, 2, 7}, {0x10, 4, 4}},
          .result = -1}});
  EXPECT_EQ(sent[2], 0x1234u);
  EXPECT_EQ(sent[0], 0u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("SysCfgKey corrupted."), std::string::npos);
}

TEST_F(BaseCommandCases, TheFaceDetectionWindowIsCheckedBeforeTheConfiguration) {
  Info(1)->configNum = kNoConfiguration;
  Check({{.name = "x 500 and width 501",
          .id = CISP_CMD_CH_FACE_DETECTION_WINDOW_PARAM_SET,
          .payload = {{0x0C, 2, 500}, {0x0E, 2, 0}, {0x10, 2, 501}, {0x12, 2, 100}},
          .result = 1,
          .status = kCIspCmdStatusNotAccepted,
          .channel = 1},
         {.name = "a good window without a configuration",
          .id = CISP_CMD_CH_FACE_DETECTION_WINDOW_PARAM_SET,
          .payload = {{0x0C, 2, 100}, {0x0E, 2, 100}, {0x10, 2, 500}, {0x12, 2, 500}},
          .status = kCIspCmdStatusNotAccepted,
          .channel = 1}});
}

TEST_F(BaseCommandCases, ARegisterFileThatPassesTheMessageOrTheRegisterSpaceWritesNothing) {
  sMessage message(CISP_CMD_REG_FILE_LOAD, 0);
  message.Put<uint32_t>(0x0C, 4);  // four words, but a message of 20 bytes holds one
  EXPECT_EQ(Run(message, 20, 20), -1);
  sMessage far(CISP_CMD_REG_FILE_LOAD, 0x0200'0000);
  far.Put<uint32_t>(0x0C, 1);
  EXPECT_EQ(Run(far), -1);
}

}  // namespace
}  // namespace irisk::testing
