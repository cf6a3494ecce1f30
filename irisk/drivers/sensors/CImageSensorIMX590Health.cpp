// The IMX590's health check: the link's state, its last training and the VBD monitor, decoded.

#include <iterator>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorIMX590.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint16_t kRegLinkState = 0x02C4;  // state, AUX status, last training, error code
constexpr uint16_t kRegLinkStreaming = 0x0110;

constexpr uint32_t kLinkFault = 0x100000;
constexpr uint32_t kVbdFault = 0x200000;
constexpr uint64_t kVbdMinSamples = 31;
constexpr float kVbdLimit = 1020.0f;

struct sDecode {
  uint8_t code;
  const char* text;
};
constexpr sDecode kTrainingErrors[] = {
    {0x11, "IMX590 Fault Decode 0x2C7: Full Link Training is NG (CR error)"},
    {0x12, "IMX590 Fault Decode 0x2C7: Full Link Training is NG (EQ error)"},
    {0x15, "IMX590 Fault Decode 0x2C7: Full Link Training is NG (Link Rate error)"},
    {0x21, "IMX590 Fault Decode 0x2C7: Test Automation is NG (CR error)"},
    {0x22, "IMX590 Fault Decode 0x2C7: Test Automation is NG (EQ error)"},
    {0x25, "IMX590 Fault Decode 0x2C7: Test Automation is NG (Link Rate error, Lane Count error)"},
    {0x36, "IMX590 Fault Decode 0x2C7: FAST_LT_NG_PARAM_ERROR"},
    {0x71, "IMX590 Fault Decode 0x2C7: AUX CH error in Link Training"},
    {0x72, "IMX590 Fault Decode 0x2C7: Lane Count error in Link Training"},
    {0x73, "IMX590 Fault Decode 0x2C7: Lane Swap error in Link Training"},
};
constexpr sDecode kLinkStates[] = {
    {'r', "IMX590 Fault Decode 0x2C4: State Reset"},
    {'B', "IMX590 Fault Decode 0x2C4: State Boot"},
    {'V', "IMX590 Fault Decode 0x2C4: State VT-PLL Start"},
    {'v', "IMX590 Fault Decode 0x2C4: State VT-PLL Stop"},
    {'O', "IMX590 Fault Decode 0x2C4: State OT-PLL Start"},
    {'o', "IMX590 Fault Decode 0x2C4: State OT-PLL Stop"},
    {'R', "IMX590 Fault Decode 0x2C4: State Re-Training"},
    {'L', "IMX590 Fault Decode 0x2C4: State Link-Training"},
    {'M', "IMX590 Fault Decode 0x2C4: State Link Maintenance"},
    {'A', "IMX590 Fault Decode 0x2C4: State ALPM"},
    {'C', "IMX590 Fault Decode 0x2C4: State VC Change"},
    {'G', "IMX590 Fault Decode 0x2C4: State PLL Agile"},
    {'D', "IMX590 Fault Decode 0x2C4: State Manual DPCD"},
    {'Y', "IMX590 Fault Decode 0x2C4: State Standby"},
    {'E', "IMX590 Fault Decode 0x2C4: State Error"},
};
constexpr const char* kStreamingStates[] = {
    "IMX590 Fault Decode 0x110: Not streaming, No Aux",
    "IMX590 Fault Decode 0x110: Not streaming",
    "IMX590 Fault Decode 0x110: No Aux",
};

void Decode(const sDecode* table, size_t count, uint8_t code) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) {
      vrm::CLogger::Print("%s\n", table[i].text);
      return;
    }
  }
}

}  // namespace

int CImageSensorIMX590::ValidateConfig() {
  uint8_t link[4] = {};
  ReadBytes(kRegLinkState, link, sizeof link);
  uint8_t streamingState = 0;
  if (const uint32_t status = ReadBytes(kRegLinkStreaming, &streamingState, 1); status != 0) {
    VRM_ERROR("IMX590 I2C error! (%x)\n", status);
    return static_cast<int>(kLinkFault);
  }
  vrm::CLogger::Print(
      "IMX590 (%x): Stat 0x2C4=0x%x 0x2C5=0x%x 0x2C6=0x%x 0x2C7=0x%x 0x110=0x%x VBD=%f,%llu\n", 0,
      link[0], link[1], link[2], link[3], streamingState, static_cast<double>(vbdMean),
      static_cast<unsigned long long>(vbdSampleCount));
  uint32_t result = 0;
  if (link[1] != 0 || link[2] != 0 || link[3] != 0) {
    result |= kLinkFault;
    if (link[1] > 0xF5) {
      vrm::CLogger::Print("IMX590 Fault Decode 0x2C5: AUX Write Error\n");
    } else if (link[1] != 0) {
      vrm::CLogger::Print("IMX590 Fault Decode 0x2C5: AUX Read Error\n");
    }
    if (link[2] != 0) {
      vrm::CLogger::Print("IMX590 Fault Decode 0x2C6: Last Link Training is NG\n");
    }
    Decode(kTrainingErrors, std::size(kTrainingErrors), link[3]);
  }
  if (streaming == 0) {
    vrm::CLogger::Print("IMX590 Not streaming, Skipping state checks!\n");
  } else if (!((link[0] == 'A' || link[0] == 'M') && streamingState == 3)) {
    Decode(kLinkStates, std::size(kLinkStates), link[0]);
    if (streamingState < std::size(kStreamingStates)) {
      vrm::CLogger::Print("%s\n", kStreamingStates[streamingState]);
    }
    result |= kLinkFault;
  }
  if (vbdSampleCount < kVbdMinSamples) {
    vrm::CLogger::Print("IMX590 Not enough frames, Skipping VBDMON check!\n");
  } else if (vbdMean > kVbdLimit) {
    result |= kVbdFault;
  }
  return static_cast<int>(result);
}

}  // namespace irisk
