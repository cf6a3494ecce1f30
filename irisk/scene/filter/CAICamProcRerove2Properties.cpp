// The host's scene-detection properties (0x1B01 to 0x1B60), applied on the filter's task to the
// channel's control block or to the filter's resources.

#include "irisk/bases/CDebugUtility.h"
#include "irisk/scene/filter/CAICamProcRerove2.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using vrm::CLogger;

constexpr uint32_t kDrawMode = 2;

bool Bit(uint32_t value, uint32_t bit) { return ((value >> bit) & 1u) != 0; }

void RoiDrawing(int level) {
  if (CROIService* roi = CROIService::instance) {
    roi->enableMask = kDrawMode;
    roi->showSecondaryRects = true;
    roi->DbgLevelSet(level);
  }
}

void DebugLevels(vrm::CObject& filter, int level) {
  filter.DbgLevelSet(level);
  if (CDebugUtility::instance != nullptr) {
    CDebugUtility::instance->DbgLevelSet(level);
  }
}

/// The ROI service's saliency display: bits 0-19 of the value (but 2 and 3) to bits 0-19, bits
/// 20-27 to byte 3, bits 28-31 to the low half of byte 4.
uint64_t SaliencyDisplay(uint64_t setting, uint32_t value) {
  constexpr uint64_t kKept = 0xF0'0000ull | 0xF0'0000'0000ull;
  const uint64_t low = value & 0xFFFFFu & ~0xCu;
  const uint64_t byte3 = uint64_t{(value >> 20) & 0xFF} << 24;
  const uint64_t byte4 = uint64_t{(value >> 28) & 0xF} << 32;
  return (setting & kKept) | low | byte3 | byte4;
}

}  // namespace

int CAICamProcRerove2::CmdPropertyWrite(const sPropertyWrite& command) {
  if (command.channel >= kChannels || cb[command.channel] == nullptr) {
    return 0;
  }
  ControlBlock& c = *cb[command.channel];
  ControlBlock& first = *cb[0];
  const uint32_t value = command.value;
  const auto print = [](const char* format, int v) { CLogger::Print(format, v); };
  const auto tracker = [&](uint8_t daOnly, bool restart) {
    c.enableTrk = 1;
    c.enableDaOnly = daOnly;
    if (restart) {
      c.restart = 1;
    }
    CLogger::Print("\t enableTrk %d DaOnly %d Restart %d\n", c.enableTrk, c.enableDaOnly,
                   c.restart);
  };
  switch (command.code) {
    case 0x1B01:
      c.bypass = value == 2 ? 1 : 0;
      break;
    case 0x1B02:
      if (Bit(value, 0)) {
        RoiDrawing(1);
      }
      print("\t Draw Face %d\n", Bit(value, 0));
      c.bypass = Bit(value, 2) ? 1 : 0;
      print("\t Bypass ZaZud %d\n", c.bypass);
      if (Bit(value, 1)) {
        DebugLevels(*this, 30);
      }
      if (Bit(value, 6)) {
        tracker(0, false);
      }
      if (Bit(value, 5)) {
        tracker(1, false);
      }
      if (Bit(value, 9)) {
        tracker(1, true);
      }
      c.metaEnableReplay = Bit(value, 3) ? 1 : 0;
      first.metaEnableReplay = c.metaEnableReplay;
      print("\t metaEnableReplay %d\n", c.metaEnableReplay);
      c.metaEnableDebug = Bit(value, 4) ? 1 : 0;
      if (c.metaEnableDebug != 0) {
        c.metaEnableReplay = 1;
        first.metaEnableReplay = 1;
      }
      print("\t metaEnableDebug %d\n", c.metaEnableDebug);
      break;
    case 0x1B03:
      if (Bit(value, 0)) {
        DebugLevels(*this, 40);
      }
      c.privDebug = Bit(value, 1) ? 1 : 0;
      print("\t Priv Debug %d\n", c.privDebug);
      break;
    case 0x1B04:
      if (value != 0) {
        RoiDrawing(static_cast<int>(value));
      }
      break;
    case 0x1B05:
      c.saveInputCount = value;
      print("saveInputCount = %d\n", static_cast<int>(value));
      break;
    case 0x1B06:
      c.unitTestInput = static_cast<uint8_t>(value);
      print("unitTestInput = %d\n", c.unitTestInput);
      break;
    case 0x1B07:
      c.testBitPerfect = static_cast<uint8_t>(value);
      print("testBitPerfect = %d\n", c.testBitPerfect);
      break;
    case 0x1B08:
      c.enableAttrOfflineTest = Bit(value, 2) ? 1 : 0;
      print("\t enableAttrOfflineTest attrEn %d\n", c.enableAttrOfflineTest);
      if (c.enableAttrOfflineTest != 0) {
        c.enableAttr = Bit(value, 1) ? 1 : 0;
      }
      print("\t enableAttr %d\n", c.enableAttr);
      break;
    case 0x1B0A:
      if (resource->profiler != nullptr) {
        resource->profiler->clear();
        resource->profiler->summary(255);
      }
      break;
    case 0x1B0B:
      c.frameDecimation = static_cast<uint8_t>(value);
      print("frameDecimation = %d\n", c.frameDecimation);
      break;
    case 0x1B0C:
      if (initialized == 0) {
        Enable();
      }
      break;
    case 0x1B0D:
      c.attrMpEn = static_cast<uint16_t>(value);
      print("\t JolvekAttr MpEn %x\n", c.attrMpEn);
      break;
    case 0x1B0E:
      c.trkMpEn = static_cast<uint16_t>(value);
      print("\t JolvekAttr MpEn %x\n", c.trkMpEn);
      break;
    case 0x1B0F:
      c.notifyOnTimeout = static_cast<uint8_t>(value);
      break;
    case 0x1B10:
      c.offlineEvalMode = static_cast<uint8_t>(value);
      print("offlineEvalMode = %d\n", c.offlineEvalMode);
      break;
    case 0x1B11:
      c.saveIntermediateOutput = static_cast<uint8_t>(value);
      print("saveIntermediateOutput = %d\n", c.saveIntermediateOutput);
      break;
    case 0x1B12:
      CLogger::Print("NOT SUPPORTED: originalImageWidth \n");
      break;
    case 0x1B13:
      CLogger::Print("NOT SUPPORTED: originalImageHeight \n");
      break;
    case 0x1B14:
      if (c.enableAttrOfflineTest != 0) {
        CLogger::Print(
            "CISP_CMD_CH_FACE_DETECTION_CONFIG_SET enableAttr ignored during offline testing");
      } else {
        c.enableAttr = static_cast<uint8_t>(value);
        print("CISP_CMD_CH_FACE_DETECTION_CONFIG_SET enableAttr = %d\n", c.enableAttr);
      }
      break;
    case 0x1B15:
      c.enableTrk = static_cast<uint8_t>(value);
      print("enableTrk = %d\n", c.enableTrk);
      break;
    case 0x1B16:
      c.enableDaOnly = static_cast<uint8_t>(value);
      print("enableDaOnly = %d\n", c.enableDaOnly);
      break;
    case 0x1B17:
      c.skipTrkRestoreExtState = static_cast<uint8_t>(value);
      print("skipTrkRestoreExtState = %d\n", c.skipTrkRestoreExtState);
      break;
    case 0x1B18:
      if (value == 255) {
        c.enableSaliency = 0;
        c.enableSaliencyHW = 0;
      } else {
        c.enableSaliency = static_cast<uint8_t>(value);
        c.enableSaliencyHW = 1;
      }
      CLogger::Print("enableSaliency = %d, enableSaliencyHW = %d\n", c.enableSaliency,
                     c.enableSaliencyHW);
      break;
    case 0x1B19:
      c.enableOd = static_cast<uint8_t>(value);
      print("enableOd = %d\n", c.enableOd);
      break;
    case 0x1B1A:
      c.enableDet = static_cast<uint8_t>(value);
      print("enableDet = %d\n", c.enableDet);
      break;
    case 0x1B20:
      c.loadExternalArgb = static_cast<uint8_t>(value);
      print("loadExternalArgb = %d\n", c.loadExternalArgb);
      break;
    case 0x1B40:
      c.appendCornerFaces = static_cast<uint8_t>(value);
      print("appendCornerFaces = %d\n", c.appendCornerFaces);
      break;
    case 0x1B50:
      CLogger::Print("Trigger jolvek one shot bitperfect test\n");
      break;
    case 0x1B60:
      if (CROIService* roi = CROIService::instance) {
        roi->saliencySettings = SaliencyDisplay(roi->saliencySettings, value);
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace irisk
