// The base layer's commands as the capture filter sees them: each row sends one message and
// judges the request that reached the filter's task (its code and record, at the offsets of the
// proxy's records), the reply in the message, the result and the status word.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/address.h"
#include "base/fourcc.h"
#include "irisk/abi/command_names.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/controller/tests/base_command_probes.h"
#include "irisk/lensshading/CLSC2.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CFilterHarness.h"

namespace irisk::testing {
namespace {

class BaseCommandCases : public CameraControl {
 protected:
  void Check(std::initializer_list<sCase> cases) { Check(std::span(cases.begin(), cases.size())); }
  void Check(std::span<const sCase> cases) {
    for (const sCase& row : cases) {
      if (row.machineEvent) {
        continue;  // the layer alone has no state machines
      }
      SCOPED_TRACE(std::string(row.name) + " " + GetString_eCIspCmdID(row.id));
      probes.Arm(row);
      sMessage message(row.id, row.channel);
      PutFields(message.bytes, row.payload);
      EXPECT_EQ(Run(message), row.result);
      EXPECT_EQ(status, row.status);
      ExpectAtProbeAndInReply(row, probes, message.bytes);
    }
    probes.Disarm();
  }

  const sProbes probes{&capture, &ae, &awb, &af};
};

TEST_F(BaseCommandCases, EachRowReachesItsProbeAndAnswersInPlace) {
  CaseRecords(Info(2), Info(3), probes);
  flow.focus = &af;  // the generation's focus commands go to the flow's focus filter
  Check(BaseCases());
  flow.focus = nullptr;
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
  static sCICPowerSupplyInfo supply;  // a row's answer is a plain function
  supply = {};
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
            [](uint64_t, uint8_t* r) {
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
  static uint32_t sent[5];  // a row's answer is a plain function
  std::memset(sent, 0, sizeof sent);
  Check({{.name = "a good key",
          .id = CISP_CMD_CH_SYSCFG_KEY_SET,
          .payload = {{0x0E, 2, 0}, {0x10, 4, 16}, {0x14, 8, low}, {0x1C, 8, high}},
          .codes = {ic_cmd::ProjectorCalCurrentSet::code},
          .answer =
              [](uint64_t, uint8_t* r) {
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

namespace irisk::testing {
namespace {

TEST_F(BaseCommands, ASixteenByteSifFormatHasNoCompandingAndCompressionWinsOverIt) {
  CaptureAttach(2);
  Info(2)->forcedDmaCompression = 0xFF;
  sMessage shortForm(CISP_CMD_CH_SIF_PIXEL_FORMAT_SET, 2);
  shortForm.Put<uint8_t>(0x0C, 2);  // format
  shortForm.Put<uint8_t>(0x0D, 1);  // pack type
  shortForm.Put<uint8_t>(0x0F, 1);  // a companding byte that the message does not hold
  EXPECT_EQ(Run(shortForm, 16, 16), 0);
  EXPECT_EQ(shortForm.Get<uint8_t>(0x0F), 0);
  ASSERT_EQ(capture.calls.size(), 1u);
  EXPECT_EQ(capture.calls[0].type, static_cast<uint64_t>(ic_cmd::SensorInterfaceConfig::code));

  capture.calls.clear();
  sMessage both(CISP_CMD_CH_SIF_PIXEL_FORMAT_SET, 2);
  both.Put<uint8_t>(0x0C, 2);
  both.Put<uint8_t>(0x0E, 1);
  both.Put<uint8_t>(0x0F, 1);
  EXPECT_EQ(Run(both, 20, 20), 0);
  EXPECT_EQ(both.Get<uint8_t>(0x0E), 1);
  EXPECT_EQ(both.Get<uint8_t>(0x0F), 0);
  EXPECT_EQ(Info(2)->bSifCompression, 1);
  EXPECT_EQ(Info(2)->bSifCompanding, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Force SIF compander to disable"), std::string::npos);

  sMessage raw16(CISP_CMD_CH_SIF_PIXEL_FORMAT_SET, 2);
  raw16.Put<uint8_t>(0x0C, 15);
  raw16.Put<uint8_t>(0x0F, 1);
  EXPECT_EQ(Run(raw16, 20, 20), 0);
  EXPECT_EQ(raw16.Get<uint8_t>(0x0F), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("No companding for RAW14 or RAW16 format"),
            std::string::npos);
}

TEST_F(BaseCommands, ChannelInformationCopiesTheModuleAndNamesTheChannelsPools) {
  CaptureAttach(3);
  capture.hw.hw1 = 1;
  capture.hw.hw2 = 0x2222;
  capture.hw.hw10 = 0x10101010;
  capture.hw.hw14 = 0xFF;
  capture.hw.hw27 = 1;
  capture.hw.hw28[17] = 0x28;
  capture.hw.hw41 = 0x41;
  capture.metaDataSize = 1000;
  sMessage message(CISP_CMD_CH_INFO_GET, 3);
  message.Put<uint32_t>(0x30, 0xFFFFFF00);  // bits above 2 are the host's
  EXPECT_EQ(Run(message), 0);
  EXPECT_EQ(message.Get<uint16_t>(0x0C), 1);
  EXPECT_EQ(message.Get<uint16_t>(0x0E), 0x2222);
  EXPECT_EQ(message.Get<uint32_t>(0x2C), 0x10101010u);
  EXPECT_EQ(message.Get<uint32_t>(0x30), 0xFFFFFF07u);
  EXPECT_EQ(message.Get<uint32_t>(0x58), 4u);
  EXPECT_EQ(message.Get<uint32_t>(0x5C), 16u);
  EXPECT_EQ(message.Get<uint32_t>(0x64), 3u << 5);
  EXPECT_EQ(message.Get<uint32_t>(0x68), 1024u);
  EXPECT_EQ(message.Get<uint32_t>(0x74), 3u << 5 | 2);
  EXPECT_EQ(message.Get<uint32_t>(0x78), flow.fdBytes);
  EXPECT_EQ(message.Get<uint32_t>(0xB4), 3u << 5 | 8);
  EXPECT_EQ(message.Get<uint16_t>(0xBA), 1);
  EXPECT_EQ(message.Get<uint8_t>(0xDB), 0x28);
  EXPECT_EQ(message.Get<uint8_t>(0xE4), 0x41);
  EXPECT_EQ(message.Get<uint32_t>(0xE8), 3u << 5 | 0x1C);
  EXPECT_EQ(message.Get<uint32_t>(0xEC), 1536u);  // the depth metadata, 1484 bytes, in 64s
  EXPECT_EQ(message.Get<uint32_t>(0xF0), 4u);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(BaseCommands, TheConfigurationRepliesLayTheCaptureFiltersRecordOutForTheHost) {
  CaptureAttach(2);
  sCICConfigurationGet& cfg = capture.configuration;
  cfg.cfg1 = 4000;  // line length
  cfg.cfg2 = 0x22222222;
  cfg.cfg4 = 0x44;
  cfg.cfg7 = 0x7777;
  cfg.cfg11 = 1;
  cfg.cfg12 = 30;
  cfg.cfg14 = 7;
  cfg.cfg22 = 0x22;
  cfg.cfg23 = 0x12345678;
  cfg.cfg26 = 0x26262626;

  sMessage get(CISP_CMD_CH_CAMERA_CONFIG_GET, 2);
  get.Put<uint32_t>(0x0C, 5);
  get.Put<uint16_t>(0x6A, 0xFFFE);  // bits 1-15 are the host's
  EXPECT_EQ(Run(get), 0);
  EXPECT_EQ(get.Get<uint32_t>(0x10), 0x22222222u);
  EXPECT_EQ(get.Get<uint16_t>(0x18), 0x44);
  EXPECT_EQ(get.Get<uint32_t>(0x20), 2u << 5 | 1);
  EXPECT_EQ(get.Get<uint32_t>(0x24), 64u);
  EXPECT_EQ(get.Get<uint32_t>(0x3C), 2u << 5 | 3);
  EXPECT_EQ(get.Get<uint32_t>(0x4C), 0x7777u);
  EXPECT_EQ(get.Get<uint16_t>(0x6A), 0xFFFF);
  EXPECT_EQ(get.Get<uint32_t>(0x74), 30u * 1000000 / 7);
  EXPECT_EQ(get.Get<uint16_t>(0x7C), 4096);  // no tuning: the default cap
  EXPECT_EQ(get.Get<uint16_t>(0xA0), 0x22);
  EXPECT_EQ(get.Get<uint16_t>(0xA2), 0x5678);
  EXPECT_EQ(get.Get<uint32_t>(0xA8), 0x26262626u);
  EXPECT_EQ(get.Get<uint32_t>(0xAC), 2u << 5 | 0x1D);

  // The current configuration: none yet, then configuration 5.
  Info(2)->configNum = kNoConfiguration;
  sMessage none(CISP_CMD_CH_CAMERA_CONFIG_CURRENT_GET, 2);
  EXPECT_EQ(Run(none), 0);
  EXPECT_EQ(status, kCIspCmdStatusNotAccepted);
  Info(2)->configNum = 5;
  sMessage current(CISP_CMD_CH_CAMERA_CONFIG_CURRENT_GET, 2);
  current.Put<uint16_t>(0xA0, 0xBEEF);  // not part of this reply
  EXPECT_EQ(Run(current), 0);
  EXPECT_EQ(current.Get<uint32_t>(0x0C), 5u);
  EXPECT_EQ(current.Get<uint32_t>(0x74), (4000u * 1000000 + 3) / 7);
  EXPECT_EQ(current.Get<uint16_t>(0xA0), 0xBEEF);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(BaseCommands, AnOfflineFaceDetectionLendsItsImageAndOutputToTheOfflinePipe) {
  sDSCChannelInfo* info = Info(2);
  ASSERT_EQ(controller.ChannelSetupBase(info), 0);
  // The test takes the detector's place at the pipe.
  vrm::CObject detector("OfflineFD", nullptr);
  info->pipeOfflineFD->AttachFilter(&detector);
  auto* image = vrm::CSharedMemory::instance->Malloc(8192, base::FourCc("FDIN"));
  auto* output = vrm::CSharedMemory::instance->Malloc(1024, base::FourCc("FDOU"));
  const auto address = [](void* p) { return static_cast<uint32_t>(base::ToAddress(p)); };
  const auto request = [&](uint32_t kind) {
    sMessage m(CISP_CMD_CH_FACE_DETECTION_OFFLINE, 2);
    m.Put<uint32_t>(0x0C, 0xFACE0000 | kind);
    m.Put<uint32_t>(0x10, kind);
    m.Put<uint32_t>(0x18, address(image));
    m.Put<uint32_t>(0x1C, 4096);
    m.Put<uint32_t>(0x20, 64);
    m.Put<uint32_t>(0x24, 0x1111);
    m.Put<uint32_t>(0x2C, address(image) + 4096);
    m.Put<uint32_t>(0x30, 2048);
    m.Put<uint32_t>(0x34, 64);
    m.Put<uint32_t>(0x40, address(output));
    m.Put<uint32_t>(0x44, 1024);
    m.Put<uint32_t>(0x48, 0x2222);
    return m;
  };
  // Taken from the pipe as its consumer would, and given back.
  const auto take = [&](vrm::vrmMsg* message) {
    if (info->pipeOfflineFD->Pend(message, vrm::kNoWait) != 0) {
      return false;
    }
    for (vrm::CBuffer* buffer : message->BufferList()) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
    return true;
  };

  struct {
    uint32_t kind;
    uint64_t planes;  // of the input; 0 none
    uint16_t metaKind;
  } const cases[] = {{0, 2, 0x106}, {1, 1, 0x105}, {7, 0, 0x106}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.kind);
    sMessage m = request(test.kind);
    ASSERT_EQ(Run(m), 0);
    vrm::vrmMsg message{};
    ASSERT_EQ(info->pipeOfflineFD->Pend(&message, vrm::kNoWait), 0);
    EXPECT_EQ(message.header.word & 0xFF0000FF, 0x020000A0u);
    ASSERT_EQ(message.buffers.count, 3u);
    vrm::CBuffer* const* list = message.buffers.list;
    if (test.planes == 0) {
      EXPECT_EQ(list[0], nullptr);
    } else {
      ASSERT_NE(list[0], nullptr);
      EXPECT_EQ(list[0]->PlaneCount(), test.planes);
      EXPECT_EQ(list[0]->Data(), image);
    }
    ASSERT_NE(list[1], nullptr);
    EXPECT_EQ(list[1]->Payload(), 0x2A40u);
    EXPECT_EQ(list[1]->Data<uint32_t>()[1], 1u);
    EXPECT_EQ(list[1]->Data<uint16_t>()[4], test.metaKind);
    ASSERT_NE(list[2], nullptr);
    EXPECT_EQ(list[2]->Data(), output);
    EXPECT_EQ(list[2]->Size(), 1024u);
    uint32_t words[2];
    std::memcpy(words, message.buffers.payload, sizeof words);
    EXPECT_EQ(words[0], 0xFACE0000 | test.kind);
    EXPECT_EQ(words[1], 1u);
    for (vrm::CBuffer* buffer : message.BufferList()) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
  }

  // Both metadata records taken: the request goes without one.
  vrm::CBuffer* held[2] = {info->controllerMetaPool->Get(vrm::kNoWait),
                           info->controllerMetaPool->Get(vrm::kNoWait)};
  sMessage noMeta = request(1);
  ASSERT_EQ(Run(noMeta), 0);
  vrm::vrmMsg message{};
  ASSERT_EQ(info->pipeOfflineFD->Pend(&message, vrm::kNoWait), 0);
  EXPECT_EQ(message.buffers.list[1], nullptr);
  EXPECT_NE(message.buffers.list[2], nullptr);
  for (vrm::CBuffer* buffer : message.BufferList()) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
  for (vrm::CBuffer* buffer : held) {
    buffer->Release();
  }

  // A full pipe fails the request.
  size_t posted = 0;
  for (; posted < 16; ++posted) {
    sMessage m = request(0);
    if (Run(m) != 0) {
      break;
    }
  }
  EXPECT_EQ(posted, 5u);
  size_t queued = 0;
  while (take(&message)) {
    ++queued;
  }
  EXPECT_EQ(queued, 5u);

  ASSERT_TRUE(info->pipeOfflineFD->TryDetach());
  ASSERT_EQ(controller.ChannelTearDownBase(info), 0);
  vrm::CSharedMemory::instance->Free(image);
  vrm::CSharedMemory::instance->Free(output);
}

TEST_F(BaseCommands, AReplayFromMemoryLendsTwoBuffersAndOneFromAFileNone) {
  CaptureAttach(2);
  auto* raw = vrm::CSharedMemory::instance->Malloc(4096, base::FourCc("RAW "));
  auto* meta = vrm::CSharedMemory::instance->Malloc(1024, base::FourCc("META"));
  const auto bufferOf = [&](uint32_t field) {
    const sCaptureCall& call = capture.calls.back();
    vrm::CBuffer* buffer = nullptr;
    std::memcpy(&buffer, call.record.data() + kArgs + field, sizeof buffer);
    return buffer;
  };
  const uint32_t first = offsetof(sICReplayArgs, firstBuffer);
  const uint32_t second = offsetof(sICReplayArgs, secondBuffer);

  sMessage fromFile(CISP_CMD_CH_REPLAY, 2);
  std::memcpy(fromFile.bytes + 0x0C, "frame.raw", 10);
  EXPECT_EQ(Run(fromFile), 0);
  ASSERT_EQ(capture.calls.size(), 1u);
  EXPECT_EQ(capture.calls[0].type, static_cast<uint64_t>(ic_cmd::Replay::code));
  EXPECT_EQ(bufferOf(first), nullptr);
  EXPECT_EQ(bufferOf(second), nullptr);

  sMessage missing(CISP_CMD_CH_REPLAY, 2);
  missing.Put<uint32_t>(0x218, static_cast<uint32_t>(base::ToAddress(raw)));
  EXPECT_EQ(Run(missing), -1);
  EXPECT_EQ(capture.calls.size(), 1u) << "no metadata buffer: the capture filter is not asked";

  sMessage fromMemory(CISP_CMD_CH_REPLAY, 2);
  fromMemory.Put<uint32_t>(0x218, static_cast<uint32_t>(base::ToAddress(raw)));
  fromMemory.Put<uint32_t>(0x21C, 4096);
  fromMemory.Put<uint32_t>(0x220, 128);
  fromMemory.Put<uint32_t>(0x22C, static_cast<uint32_t>(base::ToAddress(meta)));
  fromMemory.Put<uint32_t>(0x230, 1024);
  EXPECT_EQ(Run(fromMemory), 0);
  ASSERT_EQ(capture.calls.size(), 2u);
  vrm::CBuffer* rawBuffer = bufferOf(first);
  vrm::CBuffer* metaBuffer = bufferOf(second);
  ASSERT_NE(rawBuffer, nullptr);
  ASSERT_NE(metaBuffer, nullptr);
  EXPECT_EQ(Info(2)->replayState, 2u);
  rawBuffer->Release();
  metaBuffer->Release();
  vrm::CSharedMemory::instance->Free(raw);
  vrm::CSharedMemory::instance->Free(meta);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(BaseCommandCases, APixelClockSelectFailsWhenAnyOfItsStepsFailsEvenWithTheClockSet) {
  CaptureAttach(2);
  Info(2)->configNum = 3;
  Check({{.name = "no stored frame rates: the clock and the configuration",
          .id = CISP_CMD_CH_CAMERA_PIX_FREQ_SELECT,
          .payload = {{0x0C, 4, 5}},
          .codes = {ic_cmd::SensorPixFreqSet::code, ic_cmd::ConfigurationGet::code},
          .record = {{0, 4, 5}}}});
  // A stored maximum needs the exposure filter, which this channel lacks.
  Info(2)->maxFrameRateSet = 30 * 256;
  Check({{.name = "a stored maximum without an exposure filter",
          .id = CISP_CMD_CH_CAMERA_PIX_FREQ_SELECT,
          .payload = {{0x0C, 4, 5}},
          .codes = {ic_cmd::SensorPixFreqSet::code, ic_cmd::ConfigurationGet::code},
          .result = -1}});
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(BaseCommandCases, SynchronisationModeSixDoesNothingAndTheOthersNeedTheMissingFilters) {
  CaptureAttach(2);
  Check({{.name = "mode 6", .id = CISP_CMD_CH_MS_SYNC_SET, .payload = {{0x0C, 4, 6}}},
         {.name = "mode 1",
          .id = CISP_CMD_CH_MS_SYNC_SET,
          .payload = {{0x0C, 4, 1}},
          .codes = {ic_cmd::PropertyWrite::code},  // the capture filter's synchronisation mode
          .result = -1}});
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

/// A capture filter whose first key-exchange call fails.
class CFirstKeyCallFails : public CScriptedCapture {
 public:
  using CScriptedCapture::CScriptedCapture;
  int keyCalls = 0;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    const int result = CScriptedCapture::CmdProcessor(type, length, room, arguments);
    // A refusal is the command acknowledged at once with its status.
    if (type == ic_cmd::SensorPublicKey::code && keyCalls++ == 0) {
      CmdAcknowledge(CmdDeferringRequest(), 7);
    }
    return result;
  }
};

// A key-exchange request of two calls reports the failure of either.
TEST_F(BaseCommands, AKeyExchangeOfTwoCallsFailsWhenItsFirstCallFails) {
  CFirstKeyCallFails failing{kChannels};
  Info(2)->icFilter = &failing;
  sMessage message(CISP_CMD_CH_SENSOR_PUBLIC_KEY, 2);
  message.Put<uint32_t>(0x0C, 5);
  EXPECT_NE(Run(message), 0);
  EXPECT_EQ(failing.keyCalls, 2);
  Info(2)->icFilter = nullptr;
}

// A model that was never set reads as zeros.
TEST_F(BaseCommands, ANoiseModelNeverSetReadsAsZeros) {
  CaptureAttach(2);
  sMessage message(CISP_CMD_ORVAK_CH_SENSOR_NOISE_MODEL_GET, 2);
  message.Put<uint32_t>(0x0C, 4);
  message.Put<uint32_t>(0x10, 0xA5A5A5A5);
  EXPECT_EQ(Run(message), 0);
  EXPECT_EQ(message.Get<uint32_t>(0x10), 0u);
}

// The defect table comes in the message after the filter has said how many entries it has; a
// table that the message cannot hold is not asked for.
TEST_F(BaseCommands, ADefectTableIsWrittenOnlyWhenTheMessageHoldsItAll) {
  CaptureAttach(2);
  uint32_t defects = 3;
  capture.answer = [&defects](uint64_t type, uint8_t* record) {
    if (type != ic_cmd::SensorDefectTableGet::code) {
      return;
    }
    auto& args = ArgumentsOf<ic_cmd::SensorDefectTableGet>(record);
    args.result = defects;
    for (uint32_t i = 0; args.data != nullptr && i < defects; ++i) {
      args.data[i] = {
          static_cast<uint16_t>(10 + i), static_cast<uint16_t>(20 + i), 0, {0xFF, 0xFF}};
    }
  };
  sMessage message(CISP_CMD_CH_SENSOR_STATIC_DPC_GET, 2);
  message.Put<uint32_t>(0x0C, 4);
  EXPECT_EQ(Run(message, 0x10 + 3 * 10), 0);
  ASSERT_EQ(capture.calls.size(), 2u);
  EXPECT_EQ(ArgumentsOf<ic_cmd::SensorDefectTableGet>(capture.calls[1].record.data()).index, 4u);
  EXPECT_EQ(message.Get<uint16_t>(0x10), 10);
  EXPECT_EQ(message.Get<uint16_t>(0x10 + 2 * 10 + 2), 22);

  defects = 4;  // one more than the message holds
  sMessage small(CISP_CMD_CH_SENSOR_STATIC_DPC_GET, 2);
  capture.calls.clear();
  EXPECT_EQ(Run(small, 0x10 + 3 * 10, 0x10 + 3 * 10), -1);
  EXPECT_EQ(capture.calls.size(), 1u);
  EXPECT_EQ(small.Get<uint16_t>(0x10), 0);
  capture.answer = nullptr;
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// A raw frame of the host's goes to the reprocess pipe with its metadata and the output buffer
// that its descriptor asks for, whose plane layout is written back for the host.
TEST_F(BaseCommands, ARawFrameGoesBackThroughTheChannelWithTheOutputItsMetadataAsksFor) {
  sDSCChannelInfo* info = Info(2);
  ASSERT_EQ(controller.ChannelSetupBase(info), 0);
  vrm::CObject consumer("Reprocess", nullptr);
  info->pipeReprocess->AttachFilter(&consumer);
  CLSC2 shading{"LSC20", nullptr, kPriority};
  vrm::CFilterHarness harness{shading, 2, 1};
  info->lscFilter = &shading;

  constexpr uint32_t kMetaBytes = 1024;
  constexpr uint32_t kDescriptorAt = 600;
  auto* raw = vrm::CSharedMemory::instance->Malloc(8192, base::FourCc("RPRW"));
  auto* meta =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kMetaBytes, base::FourCc("RPMD")));
  auto* output = vrm::CSharedMemory::instance->Malloc(8192, base::FourCc("RPOU"));
  const auto address = [](void* p) { return static_cast<uint32_t>(base::ToAddress(p)); };

  struct {
    const char* what;
    uint32_t descriptorAt;  // the header word's value
    uint16_t format;
    uint64_t planes;  // 0: no output buffer
    uint16_t layout;  // written back
    uint16_t doNotStart;
  } const cases[] = {
      {"one plane", kDescriptorAt, 0, 1, 4, 0},
      {"two planes", kDescriptorAt, 1, 2, 4, 0},
      {"a packed raw format", kDescriptorAt, 13, 1, 5, 1},
      {"a format with no layout", kDescriptorAt, 16, 0, 0xAAAA, 0},
      {"a descriptor past the metadata", kMetaBytes - 2, 0, 1, 0xAAAA, 0},
  };
  int updates = controller.reprocessUpdates;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::memset(meta, 0, kMetaBytes);
    std::memcpy(meta + HostMetaHeaderByte(kHostMetaGeometry), &test.descriptorAt,
                sizeof test.descriptorAt);
    const uint16_t descriptor[2] = {test.format, 0xAAAA};
    std::memcpy(meta + kDescriptorAt, descriptor, sizeof descriptor);
    info->reprocessOutputFormat = 0xFF;
    sMessage m(CISP_CMD_CH_RAW_FRAME_PROCESS, 2);
    m.Put<uint32_t>(0x0C, address(raw));
    m.Put<uint32_t>(0x10, 8192);
    m.Put<uint32_t>(0x14, 128);
    m.Put<uint32_t>(0x20, address(meta));
    m.Put<uint32_t>(0x24, kMetaBytes);
    m.Put<uint32_t>(0x30, address(output));
    m.Put<uint32_t>(0x34, 4096);
    m.Put<uint32_t>(0x38, 64);
    m.Put<uint32_t>(0x44, address(output) + 4096);
    m.Put<uint32_t>(0x48, 2048);
    m.Put<uint32_t>(0x4C, 64);
    m.Put<uint16_t>(0x5C, test.doNotStart);
    const uint64_t asked = KS_inqtime();
    ASSERT_EQ(Run(m), 0);
    EXPECT_GE(KS_inqtime() - asked, 10u) << "the reprocess task is given ten ticks first";
    EXPECT_EQ(controller.reprocessUpdates, ++updates);
    vrm::vrmMsg message{};
    ASSERT_EQ(info->pipeReprocess->Pend(&message, vrm::kNoWait), 0);
    EXPECT_EQ(message.header.word & 0xFF0000FF, 0x02000078u);
    ASSERT_EQ(message.buffers.count, 3u);
    vrm::CBuffer* const* list = message.buffers.list;
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(list[0]->Data(), raw);
    ASSERT_NE(list[1], nullptr);
    EXPECT_EQ(list[1]->Data(), meta);
    EXPECT_EQ(list[1]->Size(), kMetaBytes);
    if (test.planes == 0) {
      EXPECT_EQ(list[2], nullptr);
    } else {
      ASSERT_NE(list[2], nullptr);
      EXPECT_EQ(list[2]->PlaneCount(), test.planes);
      EXPECT_EQ(list[2]->Data(), output);
    }
    uint16_t written[2];
    std::memcpy(written, meta + kDescriptorAt, sizeof written);
    EXPECT_EQ(written[1], test.layout);
    EXPECT_EQ(info->reprocessOutputFormat, test.format);
    for (vrm::CBuffer* buffer : message.BufferList()) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
  }

  // A request that names no buffer still goes to the pipe, and is answered.
  sMessage bare(CISP_CMD_CH_RAW_FRAME_PROCESS, 2);
  ASSERT_EQ(Run(bare), 0);
  vrm::vrmMsg message{};
  ASSERT_EQ(info->pipeReprocess->Pend(&message, vrm::kNoWait), 0);
  for (vrm::CBuffer* buffer : message.BufferList()) {
    EXPECT_EQ(buffer, nullptr);
  }
  info->lscFilter = nullptr;
  vrm::CSharedMemory::instance->Free(raw);
  vrm::CSharedMemory::instance->Free(meta);
  vrm::CSharedMemory::instance->Free(output);
}

}  // namespace
}  // namespace irisk::testing
