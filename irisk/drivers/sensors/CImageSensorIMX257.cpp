// The IMX257 driver: probe, the one mode, streaming, and the serial link's bring-up through the
// sensor's own link controller.

#include "irisk/drivers/sensors/CImageSensorIMX257.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "irisk/abi/sensor_imx229.h"
#include "irisk/abi/sensor_imx257.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using vrm::CLogger;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint32_t kBusSpeed = 400000;  // Hz
constexpr uint32_t kInfoTimeUs = 1000000;
constexpr uint16_t kInfoDriverWord = 384;
constexpr uint16_t kMaxAnalogGain = 2048;

constexpr int kBringUpWaitMs = 100;
constexpr int kFirmwareWaitMs = 3;
constexpr uint8_t kAuxDone = 1;

/// The bridge's registers for the shared AUX transactions: one status block for reads and writes,
/// and a bounded wait for the ready byte after a command.
constexpr sLpdpAuxBridge kAuxBridge = {
    .address = imx257::kAuxAddress,
    .readStatus = imx257::kAuxStatus,
    .writeStatus = imx257::kAuxStatus,
    .ready = imx257::kAuxReady,
    .data = imx257::kAuxData,
    .readLengthMask = 0x0F,
    .readyPolls = 1002,
    .readyPauseTicks = 0,
};

/// The receiver's capabilities, the link-configuration and training-pattern registers.
constexpr uint32_t kDpcdCapabilities = 0x00000;
constexpr uint8_t kDpcdCapabilityBytes = 12;
constexpr uint32_t kDpcdLinkRate = 0x00100;
constexpr uint32_t kDpcdTrainingPattern = 0x00102;
/// 1.62 Gbit/s a lane; two lanes with enhanced framing.
constexpr uint8_t kLinkConfiguration[] = {0x06, 0x82};

/// The one mode: 1920 x 1080 at 1 to 6 frames a second.
constexpr sCImageSensorConfig kMode = {
    .sensorId = CImageSensorIMX257::kSensorId,
    .width = 1920,
    .height = 1080,
    .binH = 0,
    .binV = 0,
    .gain = 256,
    .maxFrameRate = 1536,
    .minFrameRate = 256,
    .lineLength = 840,
    .hdrInfo = 0,
    .frameLength = 2800,
    .pixelRate = 14112000,
    .settingsIndex = 0,
    .blackLevel = 16,
    .settleTime = 3,
    .reserved = 0,
    .lanes = 0,
    .xOffset = 0,
    .yOffset = 0,
    .clockConfig = 0x12,  // second divider 18, first divider 0
    .pixelFormat = 1,
};

/// The link's video modes: active size and the two timing words (the first only printed).
struct sVideoMode {
  uint16_t h;
  uint16_t v;
  uint32_t l;
  uint32_t f;
};
constexpr sVideoMode kVideoTimings[CImageSensorIMX257::kVideoModes] = {
    {640, 480, 13440, 1460},   {4032, 3024, 64512, 6048}, {3264, 2448, 39168, 2548},
    {2752, 1936, 65535, 6132}, {1920, 1080, 65535, 1620},
};

/// The link controller's firmware: the built-in image is one zero word.
constexpr uint32_t kFirmware[] = {0};

// The controller's set-up, the link's set-up after the video timing, the clocks and timing, the
// main link, and the lanes' settings for each training pattern.
constexpr uint16_t kControllerSetUp[][2] = {
    {0x50D7, 0x01}, {0x9E96, 0x01}, {0x9E97, 0x4E}, {0x5A37, 0x00}, {0x543E, 0x00}, {0x6012, 0x00},
    {0x6014, 0x00}, {0x6015, 0x00}, {0x6016, 0x00}, {0x6017, 0x00}, {0x6018, 0x0C}, {0x6019, 0x0C},
    {0x601A, 0x0C}, {0x601B, 0x0C}, {0x601D, 0x01}, {0x6028, 0x09}, {0x6029, 0xC4}, {0x602A, 0x00},
    {0x5510, 0x03}, {0x5511, 0x01}, {0x5512, 0x00}, {0x5513, 0x02}, {0x602C, 0x02}, {0x6030, 0x40},
    {0x6031, 0x00}, {0x6032, 0x40}, {0x6033, 0x00}, {0x6060, 0x00}, {0x6065, 0x01}, {0x6024, 0x01},
    {0x6911, 0x00}, {0x6912, 0x00}, {0x5110, 0x1F}, {0x56C8, 0x00}, {0x56C9, 0x32}, {0x56CA, 0x00},
    {0x56CB, 0xC8}, {0x6000, 0x01}, {0x6010, 0x01}, {0x5408, 0x0B}, {0x5409, 0xD0}, {0x540A, 0x0F},
    {0x540B, 0xC0}, {0x5414, 0x0E}, {0x5415, 0x28}, {0x5416, 0x11}, {0x5417, 0x40}, {0x5418, 0x00},
    {0x5419, 0x01}, {0x541A, 0x01}, {0x541B, 0x2C}, {0x541F, 0x01}, {0x5427, 0x01}, {0x5420, 0x00},
    {0x5421, 0x01}, {0x5422, 0x00}, {0x5423, 0xA0}, {0x540D, 0x01}, {0x540E, 0x8F}, {0x540F, 0x00},
    {0x5411, 0x00}, {0x5412, 0x7C}, {0x5413, 0xB0}, {0x542B, 0x00}, {0x542D, 0x48}, {0x542F, 0x00},
};
constexpr uint16_t kLinkSetUp[][2] = {
    {0x5405, 0x82}, {0x5407, 0x80}, {0x5404, 0x01}, {0x543A, 0x57}, {0x543B, 0x54}, {0x5514, 0x0F},
    {0x5518, 0x00}, {0x5580, 0x01}, {0x5306, 0x01}, {0x5528, 0x00}, {0x5529, 0x00}, {0x5508, 0x00},
    {0x5303, 0x00}, {0x530B, 0x02}, {0x530F, 0x00}, {0x5353, 0x01}, {0x5767, 0x08}, {0x5741, 0x00},
    {0x5745, 0x00}, {0x5749, 0x00}, {0x574D, 0x00}, {0x570F, 0x00}, {0x5713, 0x00}, {0x5717, 0x00},
    {0x5723, 0x00}, {0x5707, 0x00}, {0x571F, 0x00}, {0x5727, 0x00}, {0x50E2, 0x07}, {0x50E3, 0xFF},
    {0x571C, 0x01}, {0x5703, 0x00},
};
constexpr uint16_t kFrameTiming[][2] = {
    {0x0304, 0x02}, {0x0306, 0x00}, {0x0307, 0x3A}, {0x0303, 0x01}, {0x0301, 0x07},
    {0x0305, 0x0C}, {0x030C, 0x02}, {0x030D, 0xE0}, {0x030B, 0x01}, {0x0309, 0x0A},
    {0x015E, 0x0F}, {0x015F, 0x10}, {0x0157, 0x0F}, {0x543D, 0x01}, {0x543F, 0xFF},
};
constexpr uint16_t kMainLinkTail[][2] = {
    {0x8589, 0x80}, {0x8594, 0x36}, {0x8604, 0x35}, {0x8605, 0x5F}, {0x8606, 0x80}, {0x8608, 0x3B},
    {0x8609, 0x3B}, {0x860A, 0x3B}, {0x860C, 0x32}, {0x860D, 0x32}, {0x860E, 0x32}, {0x8610, 0x32},
    {0x8611, 0x2D}, {0x8711, 0x01}, {0x8719, 0x32}, {0x871A, 0x51}, {0x8731, 0x1F}, {0x8734, 0x25},
    {0x8735, 0x25}, {0x8736, 0x1E}, {0x8737, 0x1E}, {0x873A, 0x00}, {0x8743, 0x04}, {0x8748, 0x0E},
    {0x874A, 0x0D}, {0x874E, 0x00}, {0x8810, 0x01}, {0x8811, 0xFF}, {0x8813, 0x00}, {0x8A35, 0x1F},
    {0x8A71, 0x12}, {0x8A72, 0x11}, {0x8A79, 0x12}, {0x8A7A, 0x11}, {0x8A81, 0x12}, {0x8A82, 0x06},
    {0x8A85, 0xC4}, {0x8A87, 0x31}, {0x8A89, 0x12}, {0x8A8A, 0x06}, {0x8A8D, 0xAB}, {0x8A8F, 0x2A},
    {0x8A91, 0x12}, {0x8A92, 0x0B}, {0x8A99, 0x12}, {0x8A9A, 0x0B}, {0x8AA1, 0x12}, {0x8AA2, 0x12},
    {0x8AA9, 0x12}, {0x8AAA, 0x12}, {0x8AC5, 0x30}, {0x8B48, 0x00}, {0x8B49, 0x00}, {0x8B4B, 0x5A},
};
constexpr uint16_t kPatternOneLanes[][2] = {
    {0x5509, 0x00}, {0x5508, 0x0F}, {0x5543, 0x01}, {0x5553, 0x01},
    {0x5563, 0x01}, {0x5573, 0x01}, {0x5544, 0x01}, {0x5703, 0x00},
};
constexpr uint16_t kPatternThreeLanes[][2] = {
    {0x5509, 0x00}, {0x5508, 0x0F}, {0x5543, 0x03}, {0x5553, 0x03},
    {0x5563, 0x03}, {0x5573, 0x03}, {0x5544, 0x01}, {0x5703, 0x00},
};
constexpr uint16_t kPatternOffBefore[][2] = {
    {0x5307, 0x01}, {0x5543, 0x00}, {0x5553, 0x00}, {0x5563, 0x00},
    {0x5573, 0x00}, {0x5508, 0x00}, {0x5544, 0x01},
};
constexpr uint16_t kPatternOffAfter[][2] = {
    {0x61A0, 0x01},
    {0x5A17, 0x80},
};

/// The main link's output stages, 0x855C to 0x856F, before the rest of its set-up.
constexpr uint16_t kMainLinkStages = 0x855C;
constexpr uint16_t kMainLinkStagesEnd = 0x856F;
constexpr uint8_t kMainLinkStage = 0x1F;

}  // namespace

CImageSensor* CImageSensorIMX257::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t) {
  const auto* module =
      moduleRecord != 0 ? base::ToPointer<const sSensorModuleDeviceData>(moduleRecord) : nullptr;
  return IsAttached(bus, name, owner, module, 0);
}

CImageSensor* CImageSensorIMX257::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner,
                                             const sSensorModuleDeviceData* moduleData, uint8_t) {
  if (moduleData != nullptr && moduleData->sensorId != kSensorId && moduleData->sensorId != 0) {
    return nullptr;
  }
  if (bus == nullptr) {
    return nullptr;
  }
  const uint8_t reg[2] = {imx257::kChipId >> 8, imx257::kChipId & 0xFF};
  uint8_t id[2] = {};
  if (bus->Read(imx257::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return nullptr;
  }
  if ((id[0] & 0x0F) != imx257::kChipIdHigh || id[1] != imx257::kChipIdLow) {
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX257(name, owner, bus, moduleData);
  CLogger::Print("CImageSensorIMX257:is attached successfully.\n");
  return sensor;
}

CImageSensorIMX257::CImageSensorIMX257(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensor(name, parent, nullptr, bus, imx257::kBusAddress, moduleData, false) {
  CLogger::Print("CImageSensorIMX257:start of constructor.\n");
  lineLength = 3760;
  frameLength = 2905;
  pixFreqIndex = 0;
  mipiFreqIndex = 0;
  hdrRatioRequested = 512;
  hdrRatio = 512;
  testPatternCount = 1;
  configCount = 1;
  pixFreqCount = 1;
  // The calibration-memory copy, with the board's image of it when the module record has one.
  auto* nvm = new uint8_t[kNvmBytes]{};
  if (moduleData != nullptr && moduleData->present != 0 && moduleData->length > 0) {
    std::memcpy(nvm, moduleData->bytes, std::min<uint32_t>(moduleData->length, kNvmBytes));
  }
  nvmData = nvm;
  nvmSize = kNvmBytes;
  CLogger::Print("CImageSensorIMX257:end of constructor.\n");
}

uint32_t CImageSensorIMX257::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

void CImageSensorIMX257::WriteList(const uint16_t (*pairs)[2], uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    Write8(pairs[i][0], static_cast<uint8_t>(pairs[i][1]));
  }
}

uint32_t CImageSensorIMX257::ReadBytes(uint16_t reg, uint8_t* out, uint32_t length) {
  CSMBusController* bus = Bus();
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr ? bus->Read(deviceAddress, subAddr, 2, out, length, kTimeout) : 1;
}

int CImageSensorIMX257::Reset() {
  linkStreaming = 0;
  return 0;
}

int CImageSensorIMX257::Standby(bool) {
  Write8(imx257::kModeSelect, 0);
  linkStreaming = 0;
  return 0;
}

int CImageSensorIMX257::StreamingStart() {
  linkStreaming = 1;
  Write8(imx257::kModeSelect, 1);
  return 0;
}

int CImageSensorIMX257::StreamingStop() {
  const uint32_t result = Write8(imx257::kModeSelect, 0);
  linkStreaming = 0;
  return static_cast<int>(result);
}

int CImageSensorIMX257::TestPatternSet(uint32_t, bool) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? static_cast<int>(bus->Trigger(false, kI2CUpdateNone, 0)) : 1;
}

const sCImageSensorConfig* CImageSensorIMX257::ConfigGet(uint32_t mode) {
  CLogger::Print("CImageSensorIMX257::config get %zu \n", size_t{mode});
  return &kMode;
}

const sCImageSensorConfig* CImageSensorIMX257::ContextSensorConfigGet(uint32_t,
                                                                      eContextSwitchConfiguration) {
  return &kMode;
}

int CImageSensorIMX257::SensorAnalogGainQuery(uint16_t& gain) {
  gain = 1;
  return 1;
}

int CImageSensorIMX257::InfoGet(sCImageSensorInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = imx257::kBusAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = 1;
  info->firstPixel = 1;
  info->maxAnalogGain = kMaxAnalogGain;
  info->timeUs = kInfoTimeUs;
  // The sensor has no serial text of its own: the module record's stays empty.
  info->module = *moduleInfo;
  info->driverWords[1] = kInfoDriverWord;
  info->driverValue = 0;
  return 0;
}

// The link bring-up.

int CImageSensorIMX257::FullLinkTraining() {
  vrm::os::TaskDelay(kBringUpWaitMs);
  Write8(0x6000, 0);
  Write8(0x6010, 0);
  Write8(0x9E10, 1);
  FWUpgrade();
  Write8(0x031C, 1);
  for (const imx229::sRegisterByte& code : imx229::kAccessCodes) {
    Write8(code.address, code.value);
  }
  WriteList(kControllerSetUp, std::size(kControllerSetUp));
  imx257v_setup_video_dimension(kVideoMode1080p);
  imx257v_main_link_setup_sensor_streaming();
  WriteList(kLinkSetUp, std::size(kLinkSetUp));

  uint8_t capabilities[kDpcdCapabilityBytes] = {};
  if (imx257v_aux_read(kDpcdCapabilities, kDpcdCapabilityBytes, capabilities) == 0) {
    CLogger::Print("*****imx257v: Succeeded in reading dpcd %d bytes at addr 0x%05x:\t",
                   int{kDpcdCapabilityBytes}, static_cast<unsigned>(kDpcdCapabilities));
    for (uint8_t byte : capabilities) {
      CLogger::Print("0x%x \n", unsigned{byte});
    }
  } else {
    CLogger::Print("*****imx257v: Failed in reading dpcd at addr: 0x%05x ",
                   static_cast<unsigned>(kDpcdCapabilities));
  }

  CLogger::Print("    ->imx257v_setup_link_rate:\n");
  imx257v_aux_write(kDpcdLinkRate, sizeof kLinkConfiguration, kLinkConfiguration);
  imx257v_aux_read_link_training_status(true);
  CLogger::Print("    <-imx257v_setup_link_rate end\n");

  imx257v_setup_test_pattern(kPatternOne);
  imx257v_setup_test_pattern(kPatternThree);
  imx257v_setup_test_pattern(kPatternOff);
  return 0;
}

void CImageSensorIMX257::FWUpgrade() {
  vrm::os::TaskDelay(kFirmwareWaitMs);
  uint8_t version[4] = {};
  ReadBytes(imx257::kFirmwareVersion, version, sizeof version);
  CLogger::Print("imx257v: updating sensor fw: %lu words\n",
                 static_cast<unsigned long>(std::size(kFirmware)));
  CLogger::Print("imx257v: current fw version: %02x-%02x-%02x-%02x\n", unsigned{version[0]},
                 unsigned{version[1]}, unsigned{version[2]}, unsigned{version[3]});
  CLogger::Print("imx257v: polling for fw update ready ... \n");
  bool ready = false;
  for (uint32_t poll = 0; poll < kFirmwareReadyPolls && !ready; ++poll) {
    uint8_t flag = 0;
    ready = ReadBytes(imx257::kFirmwareReady, &flag, 1) == 0 && (flag & 1) != 0;
  }
  // The upload goes on either way.
  CLogger::Print(ready ? " ready!\n" : " error!\n");
  Write8(imx257::kUploadControl, 0);
  Write8(imx257::kUploadControl + 1, 1);
  Write8(imx257::kUploadControl + 2, 0);
  CLogger::Print("imx257v: updating Instruction RAM ...\n");
  Write8(imx257::kUploadControl + 3, 0);
  CLogger::Print(".");
  for (uint32_t word : kFirmware) {
    for (uint16_t i = 0; i < 4; ++i) {
      Write8(static_cast<uint16_t>(imx257::kUploadData + i),
             static_cast<uint8_t>(word >> (24 - 8 * i)));
    }
  }
}

int CImageSensorIMX257::imx257v_setup_video_dimension(uint32_t mode) {
  CLogger::Print(" imx257v_setup_video_dimension:\n");
  if (mode >= kVideoModes) {
    return 0;
  }
  const sVideoMode& m = kVideoTimings[mode];
  CLogger::Print(" H:%d V:%d  L:%d  F:%d \n ", int{m.h}, int{m.v}, static_cast<int>(m.l),
                 static_cast<int>(m.f));
  Write8(0x5430, static_cast<uint8_t>(m.v >> 8));
  Write8(0x5431, static_cast<uint8_t>(m.v & 0xFF));
  Write8(0x5432, static_cast<uint8_t>(m.h >> 8));
  Write8(0x5433, static_cast<uint8_t>(m.h & 0xFF));
  Write8(0x016A, 0xFC);
  Write8(0x016B, 0x00);
  Write8(0x0165, static_cast<uint8_t>(m.f >> 16));
  Write8(0x0166, static_cast<uint8_t>(m.f >> 8));
  Write8(0x0167, static_cast<uint8_t>(m.f));
  imx257v_set_frame_timing_0();
  CLogger::Print(" imx257v_setup_video_dimension end\n");
  return 0;
}

int CImageSensorIMX257::imx257v_set_frame_timing_0() {
  CLogger::Print("    ->imx257v_set_frame_timing_0:\n");
  WriteList(kFrameTiming, std::size(kFrameTiming));
  CLogger::Print("    <-imx257v_set_frame_timing_0 end\n");
  return 0;
}

int CImageSensorIMX257::imx257v_main_link_setup_sensor_streaming() {
  CLogger::Print("    ->imx257v_main_link_setup_sensor_streaming:\n");
  for (uint16_t reg = kMainLinkStages; reg <= kMainLinkStagesEnd; ++reg) {
    Write8(reg, kMainLinkStage);
  }
  WriteList(kMainLinkTail, std::size(kMainLinkTail));
  CLogger::Print("    <-imx257v_main_link_setup_sensor_streaming end\n");
  return 0;
}

int CImageSensorIMX257::imx257v_aux_read(uint32_t address, uint8_t length, uint8_t* buffer) {
  CLogger::Print("    ->imx257v_aux_read end\n");
  CLogger::Print("    ->imx257v_is_aux_ready end\n");
  CLpdpAux aux(*this, kAuxBridge);
  const uint8_t ready = aux.Ready();
  CLogger::Print("    <-imx257v_is_aux_ready end with %d\n", int{ready});
  if (ready == 0) {
    CLogger::Print("imx257v: aux is not ready!\n");
    return -1;
  }
  const int result = aux.Read(address, length, buffer);
  const uint8_t* status = aux.LastStatus();
  CLogger::Print("imx257v: val1[0] = 0x%02x.\n", unsigned{status[0]});
  if (status[0] != kAuxDone) {
    CLogger::Print(
        "imx257v: AUX read starting at dpcd address 0x%05x failed,  status (0x6184-0x6186) --- "
        "0x%02x, 0x%02x, 0x%02x.\n",
        static_cast<unsigned>(address), unsigned{status[0]}, unsigned{status[1]},
        unsigned{status[2]});
    return -1;
  }
  if (result != 0) {
    return -1;
  }
  CLogger::Print("    <-imx257v_aux_read end\n");
  return 0;
}

int CImageSensorIMX257::imx257v_aux_write(uint32_t address, uint8_t length, const uint8_t* data) {
  CLogger::Print("    ->imx257v_is_aux_ready end\n");
  CLpdpAux aux(*this, kAuxBridge);
  const uint8_t ready = aux.Ready();
  CLogger::Print("    <-imx257v_is_aux_ready end with %d\n", int{ready});
  if (ready == 0) {
    CLogger::Print("imx257v: aux is not ready!\n");
    return -1;
  }
  if (aux.Write(address, length, data) != 0) {
    const uint8_t* status = aux.LastStatus();
    CLogger::Print(
        "imx257v: AUX write %d bytes to dpcd address 0x%05x failed, status (0x6184-0x6186) --- "
        "0x%02x, 0x%02x, 0x%02x.\n",
        int{length}, static_cast<unsigned>(address), unsigned{status[0]}, unsigned{status[1]},
        unsigned{status[2]});
    return -1;
  }
  return 0;
}

int CImageSensorIMX257::imx257v_aux_read_link_training_status(bool print) {
  uint8_t status[kDpcdLaneStatusBytes] = {};
  const int result = imx257v_aux_read(kDpcdLaneStatus, kDpcdLaneStatusBytes, status);
  if (!print) {
    return 0;
  }
  if (result != 0) {
    CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ",
                   static_cast<unsigned>(kDpcdLaneStatus));
    return 0;
  }
  CLogger::Print("Reading rx dpcd at addr(0x%05x):\t", static_cast<unsigned>(kDpcdLaneStatus));
  for (uint8_t byte : status) {
    CLogger::Print("0x%02x \n", unsigned{byte});
  }
  return 0;
}

int CImageSensorIMX257::imx257v_setup_test_pattern(uint8_t pattern) {
  CLogger::Print("    ->imx257v_setup_test_pattern:\n");
  CLogger::Print("imx257v: setup test pattern 0x%02x\n", unsigned{pattern});
  if (pattern == kPatternOne) {
    const uint8_t set[] = {0x21, 0, 0, 0, 0};
    imx257v_aux_write(kDpcdTrainingPattern, sizeof set, set);
    WriteList(kPatternOneLanes, std::size(kPatternOneLanes));
    imx257v_aux_read_link_training_status(true);
  } else if (pattern == kPatternThree) {
    const uint8_t set[] = {0x23, 1, 1, 1, 1};
    imx257v_aux_write(kDpcdTrainingPattern, sizeof set, set);
    WriteList(kPatternThreeLanes, std::size(kPatternThreeLanes));
    imx257v_aux_read_link_training_status(true);
  } else if (pattern == kPatternOff) {
    WriteList(kPatternOffBefore, std::size(kPatternOffBefore));
    const uint8_t off[] = {0};
    imx257v_aux_write(kDpcdTrainingPattern, sizeof off, off);
    imx257v_aux_read_link_training_status(true);
    WriteList(kPatternOffAfter, std::size(kPatternOffAfter));
  }
  CLogger::Print("    <-imx257v_setup_test_pattern end\n");
  return 0;
}

}  // namespace irisk
