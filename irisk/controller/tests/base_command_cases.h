// The rows of the base layer's capture commands: each sends one message and judges the request
// that reached the capture filter's task (its code and its record, at the offsets of the proxy's
// records), the reply in the message, the layer's result and the status word. The same rows run
// against the layer alone and through the command controller.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/controller/channel_info.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/records/capture_replies.h"

namespace irisk::testing {

/// A field at an offset: of the message, or of the filter's record (from byte 16, where a
/// per-channel command's arguments start).
struct sAt {
  uint32_t offset;
  uint32_t width;
  uint64_t value;
};

/// Writes each field into the message at its offset.
inline void PutFields(sMessage& message, const std::vector<sAt>& fields) {
  for (const sAt& field : fields) {
    std::memcpy(message.bytes + field.offset, &field.value, field.width);
  }
}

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

inline constexpr uint32_t kArgs = 16;

inline uint64_t Bytes(const uint8_t* data, uint32_t width) {
  uint64_t value = 0;
  std::memcpy(&value, data, width);
  return value;
}

/// Judges what reached the capture filter and what the message holds after the answer.
inline void ExpectAtFilterAndInReply(const sCase& row, const CProbeCapture& capture,
                                     const uint8_t* message) {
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
    EXPECT_EQ(Bytes(message + field.offset, field.width), field.value)
        << "reply field at +0x" << std::hex << field.offset;
  }
}

/// What the host sees of a row's answer: 2 for a command not taken now, its own status word
/// otherwise when it set one, else 0 for success and 1 for failure.
inline uint16_t HostStatus(const sCase& row) {
  if (row.status != 0) {
    return row.status;
  }
  return row.result == 0 ? kCIspCmdStatusDone : kCIspCmdStatusFailed;
}

/// The channel records that the rows expect: capture filters on channels 2 and 3, channel 2 with a
/// configuration, native focus limits and an OIS actuator, channel 3 without a configuration.
inline void CaptureCaseRecords(sDSCChannelInfo* channel2, sDSCChannelInfo* channel3,
                               CICBase* capture) {
  channel2->icFilter = capture;
  channel2->configNum = 3;
  channel2->prevConfigNum = 1;
  channel2->focusLimitLow = 0x0123;
  channel2->focusLimitHigh = 0x0456;
  channel2->oisType = 1;
  channel3->icFilter = capture;
  channel3->configNum = kNoConfiguration;
}

inline std::vector<sCase> CaptureCases() {
  return {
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
}

}  // namespace irisk::testing
