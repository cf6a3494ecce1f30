// The generation-12 layer's properties, host data files and diagnosis. A property group whose
// object is optional and absent is taken without effect, as its commands are; the depth engine's
// groups fail while it is absent, and its data files while their loaders are not built.

#include <cstring>

#include "base/address.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/attention/CDcnAttnVorn.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/blur/CBlurM.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/nvm/CFDRSysCfgManager.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/faces/CFDDcnProcVorn.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/geometry/vision/CVioProcWexa.h"
#include "irisk/keypoint/CKeypoint.h"
#include "irisk/lens/CLensController.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/records/capture_params.h"
#include "irisk/scene/filter/CAICamProcRerove2.h"
#include "irisk/stats/CVisionResize.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kGroupMask = 0xFF00;
constexpr uint32_t kGroupRoi = 0x1300;
constexpr uint32_t kGroupAlgoControl = 0x1400;
constexpr uint32_t kGroupHost = 0x1600;
constexpr uint32_t kGroupQelt = 0x1700;
constexpr uint32_t kGroupFaceDcn = 0x1800;
constexpr uint32_t kGroupAttentionDcn = 0x1900;
constexpr uint32_t kAttentionSharedFirst = 0x18B0;
constexpr uint32_t kAttentionSharedLast = 0x18BF;
constexpr uint32_t kGroupVisionResize = 0x1A00;
constexpr uint32_t kGroupAiCamera = 0x1B00;
constexpr uint32_t kGroupDepth = 0x4000;
constexpr uint32_t kGroupEngineAgent = 0x5200;
constexpr uint32_t kGroupIgnored = 0x5400;
constexpr uint32_t kGroupVio = 0x6200;
constexpr uint32_t kGroupNeuralEngine = 0x6300;
constexpr uint32_t kGroupDebug = 0x6400;
constexpr uint32_t kGroupBlur = 0x6700;
constexpr uint32_t kPropertyRoiSettings = 0x1301;
constexpr uint32_t kPropertyFocusFirst = 0x732;
constexpr uint32_t kPropertyFocusLast = 0x733;
constexpr uint32_t kPropertyJolvek = 0x1420;
constexpr uint32_t kPropertySuleJolvek = 0x1419;
constexpr uint32_t kPropertySceneAttributeTest = 0x1B08;
constexpr uint32_t kDebugWaitTicks = 10000;
constexpr int kWaitForever = -1;

/// The ids that this layer takes without effect: 0x1280, 0x1281, 0x1283-0x1286, 0x1289, 0x1290.
bool Ignored(uint32_t property) {
  switch (property) {
    case 0x1280:
    case 0x1281:
    case 0x1283:
    case 0x1284:
    case 0x1285:
    case 0x1286:
    case 0x1289:
    case 0x1290:
      return true;
    default:
      return false;
  }
}

/// The keypoint loop's properties. Where the back end has the keypoint filter they are its;
/// without it, those of them that the layer takes without effect stay so.
bool KeypointProperty(uint32_t property) {
  switch (property) {
    case ISP_PROPERTY_KEYPOINT_DUMP:
    case ISP_PROPERTY_KEYPOINT_RESET_THRESH:
    case ISP_PROPERTY_KEYPOINT_RESPONSE_SHIFT:
    case ISP_PROPERTY_KEYPOINT_KEYOUT_SHIFT:
    case ISP_PROPERTY_KEYPOINT_FIXED_THRESH:
    case ISP_PROPERTY_KEYPOINT_OVERLAY:
    case ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE:
    case ISP_PROPERTY_KEYPOINT_HIGH_MAGNITUDE:
    case ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH:
    case ISP_PROPERTY_KEYPOINT_ADAPTIVE_SHIFT:
      return true;
    default:
      return false;
  }
}

// The arguments of the RPC client's property commands.
struct sHostProperty {
  uint8_t flag;
  uint8_t reserved[3];
  uint32_t property;
  uint32_t value;
};

const char* Outcome(int result) { return result == 0 ? "" : "--- FAILED!!!"; }

// Data-file types.
constexpr uint32_t kDepthReferenceFirst = 256;
constexpr uint32_t kDepthReferenceLast = 511;
constexpr uint32_t kFocusScriptFirst = 512;
constexpr uint32_t kFocusScriptLast = 544;
constexpr uint32_t kFdrBlockFirst = 768;
constexpr uint32_t kFdrBlockLast = 1023;
constexpr uint32_t kSecureBoot = 5;
constexpr uint32_t kProjectorIdentity = 6;
constexpr uint32_t kModuleParameters = 7;
constexpr uint32_t kFocusScript = 16;
constexpr uint32_t kProjectorScript = 17;
constexpr uint32_t kKeptFile = 18;
constexpr uint32_t kDepthSpots = 19;
constexpr uint32_t kProjectorCalibration = 255;
constexpr uint32_t kSerialOffset = 2;
constexpr uint32_t kSerialLength = 18;
constexpr uint32_t kParamsLengthOffset = 0x3C;
constexpr uint32_t kParamsOffset = 0x40;
// The projector calibration's parts that the capture filters take.
constexpr uint32_t kHardwareTypeOffset = 4;
constexpr uint32_t kCalibrationBlockOffset = 0x10C0;  // four u64
constexpr uint32_t kCalibrationBlockBytes = 32;
constexpr uint32_t kCalibrationSizeOffset = 0x2160;  // u16 width, u16 height
constexpr uint32_t kFrontColourChannel = 2;

}  // namespace

CKeypointWexa* CDSControllerWexa::KeypointOf(uint32_t property) const {
  return KeypointProperty(property) && imageFlow != nullptr ? imageFlow->KeypointGet() : nullptr;
}

int CDSControllerWexa::PropertyWrite(uint32_t stream, uint32_t property, uint32_t value) {
  const uint32_t channel = stream & 0xFFFF;
  sDSCChannelInfo* info = Record(channel);
  if (CKeypointWexa* keypoint = KeypointOf(property)) {
    return keypoint->PropertyWrite(channel, property, value);
  }
  if (Ignored(property)) {
    return 0;
  }
  if (property >= kPropertyFocusFirst && property <= kPropertyFocusLast) {
    return info != nullptr && info->afFilter != nullptr
               ? info->afFilter->PropertyWrite(channel, property, value, kWaitForever)
               : -1;
  }
  if (property == kPropertyJolvek) {
    const int result = CDSControllerSule::PropertyWrite(stream, kPropertySuleJolvek, value & 1);
    if (imageFlow != nullptr) {
      imageFlow->ConfigJolvek(static_cast<int>(value & 1), channel);
    }
    // The scene detector takes the whole value as its attribute test switch.
    if (zaZud != nullptr) {
      zaZud->PropertyWrite(channel, kPropertySceneAttributeTest, value);
    }
    return result;
  }
  switch (property & kGroupMask) {
    case kGroupRoi:
      if (property == kPropertyRoiSettings && auxFilter == nullptr) {
        // The ROI service of this image keeps no settings that this property could set.
        VRM_ERROR("[%s] CH = 0x%x property 0x%x: ROI settings not available\n", Name(), stream,
                  property);
        return -1;
      }
      return 0;
    case kGroupHost: {
      if (CRPCClient::instance == nullptr) {
        return -1;
      }
      const sHostProperty arguments{
          .flag = 1, .reserved = {}, .property = property, .value = value};
      return CRPCClient::instance->CmdSend(CRPCClient::kCmdPropertySet, arguments, vrm::kForever);
    }
    case kGroupQelt:
    case kGroupIgnored:
      return 0;
    case kGroupBlur: {
      // Only a channel whose sensor asks for the blur metric has the filter; without it the
      // property is taken without effect.
      CBlurM* blur = imageFlow != nullptr ? imageFlow->BlurMGet(channel) : nullptr;
      return blur != nullptr ? blur->PropertyWrite(property, value, kWaitForever) : 0;
    }
    // The face-detection and attention filters serve channel 3 only and answer the others
    // themselves. The settings block 0x18B0 to 0x18BF is both filters'.
    case kGroupFaceDcn: {
      const int result = fdDcn != nullptr ? fdDcn->PropertyWrite(channel, property, value) : 0;
      if (adDcn != nullptr && property >= kAttentionSharedFirst &&
          property <= kAttentionSharedLast) {
        adDcn->PropertyWrite(channel, property, value);
      }
      return result;
    }
    case kGroupAttentionDcn:
      return adDcn != nullptr ? adDcn->PropertyWrite(channel, property, value) : 0;
    // The visual-inertial process keeps its properties for all channels alike.
    case kGroupVio:
      return vio != nullptr ? vio->PropertyWrite(0, property, value) : 0;
    // The scene detector takes its group for every channel and answers the others itself.
    case kGroupAiCamera:
      return zaZud != nullptr ? zaZud->PropertyWrite(channel, property, value)
                              : Absent(stream, property);
    case kGroupNeuralEngine:
      return tensaClient != nullptr ? tensaClient->PropertyWrite(property, value)
                                    : Absent(stream, property);
    case kGroupVisionResize: {
      CVisionResize* resize =
          info != nullptr && suleInfo != nullptr ? suleInfo[channel].visionResize : nullptr;
      return resize != nullptr ? resize->PropertyWrite(channel, property, value) : -1;
    }
    case kGroupDepth:
      return pde != nullptr ? pde->PropertyWrite(channel, property, value)
                            : Absent(stream, property);
    case kGroupEngineAgent:
      return userAgent != nullptr ? userAgent->PropertyWrite(channel, property, value) : 0;
    case kGroupDebug:
      return DebugPropertyWrite(value);
    default:
      return CDSControllerSule::PropertyWrite(stream, property, value);
  }
}

int CDSControllerWexa::Absent(uint32_t stream, uint32_t property) const {
  VRM_ERROR("[%s] CH = 0x%x property 0x%x: its object is not in this image\n", Name(), stream,
            property);
  return -1;
}

int CDSControllerWexa::DebugPropertyWrite(uint32_t value) {
  switch (value) {
    case 0:
      debugWord = 0;
      break;
    case 1:
      // A debug breakpoint would stop the processor for good: this image only says so.
      VRM_WARNING("[%s] debug property 1: breakpoint ignored\n", Name());
      break;
    case 2:
      vrm::os::TaskDelay(kDebugWaitTicks);
      break;
    case 3:
      debugWord |= 1;
      break;
    default:
      break;
  }
  return 0;
}

int CDSControllerWexa::PropertyRead(uint32_t stream, uint32_t property, uint32_t* value) {
  const uint32_t channel = stream & 0xFFFF;
  sDSCChannelInfo* info = Record(channel);
  if (CKeypointWexa* keypoint = KeypointOf(property)) {
    return keypoint->PropertyRead(channel, property, value);
  }
  if (Ignored(property) || (property & kGroupMask) == kGroupRoi) {
    return 0;
  }
  if (property >= kPropertyFocusFirst && property <= kPropertyFocusLast) {
    return info != nullptr && info->afFilter != nullptr
               ? info->afFilter->PropertyRead(channel, property, value)
               : -1;
  }
  switch (property & kGroupMask) {
    case kGroupAlgoControl:
      return algoControl != nullptr ? algoControl->PropertyRead(channel, property, value) : -1;
    case kGroupHost: {
      if (CRPCClient::instance == nullptr) {
        return -1;
      }
      sHostProperty arguments{.flag = 1, .reserved = {}, .property = property, .value = 0};
      const int result = CRPCClient::instance->CmdCall(CRPCClient::kCmdPropertyGet, &arguments);
      *value = arguments.value;
      return result;
    }
    case kGroupNeuralEngine: {
      if (tensaClient == nullptr) {
        return Absent(stream, property);
      }
      uint32_t read = 0;
      const int result = tensaClient->PropertyRead(property, read);
      *value = read;
      return result;
    }
    case kGroupBlur: {
      CBlurM* blur = imageFlow != nullptr ? imageFlow->BlurMGet(channel) : nullptr;
      return blur != nullptr ? blur->PropertyRead(property, value) : 0;
    }
    default:
      return CDSControllerSule::PropertyRead(stream, property, value);
  }
}

int CDSControllerWexa::PerformDiagnosis(sDSCChannelInfo* info, uint32_t /*channelWord*/,
                                        uint32_t mode) {
  constexpr uint32_t kPrintInformation = 2;
  if (mode != kPrintInformation) {
    return -1;
  }
  // The face-detection DCN process, printed first where there is one, has no class here.
  if (info->aeFilter != nullptr) {
    static_cast<const vrm::CObject*>(info->aeFilter)->Info(&vrm::CLogger::Log);
  }
  return 0;
}

int CDSControllerWexa::ProcessDataFile(sDSCChannelInfo* info, const sCIspCmdChDataFileLoad& file) {
  const uint32_t word = file.header.channel;
  const uint32_t channel = ChannelIndex(word);
  const uint32_t type = file.type;
  Print("[%s] CH = 0x%x  Data File Load [%d %d] %x\n", Name(), word, static_cast<int>(type),
        static_cast<int>(file.size), file.address);
  const uint8_t* data = base::ToPointer<uint8_t>(file.address);
  if (type == kDepthSpots && pde != nullptr) {
    sCIspCmdChDataFileLoad spots = file;
    return pde->DrusaSetSpotDB(&spots);
  }
  if (type >= kDepthReferenceFirst && type <= kDepthReferenceLast && pde != nullptr) {
    sCIspCmdChDataFileLoad reference = file;
    return pde->DrusaSetRef(&reference);
  }
  if (type == kProjectorCalibration && pde != nullptr) {
    sCIspCmdChDataFileLoad calibration = file;
    const int result = pde->DrusaSetCalib(&calibration);
    return ProjectorCalibrationShare(info, word, data, file.size, result);
  }
  if ((type >= kDepthReferenceFirst && type <= kDepthReferenceLast) || type == kDepthSpots ||
      type == kProjectorCalibration) {
    // The depth filter is not there before the back end is built.
    VRM_ERROR("[%s] CH = 0x%x data file %u: not loaded\n", Name(), word, type);
    return -1;
  }
  if ((type >= kFocusScriptFirst && type <= kFocusScriptLast) || type == kFocusScript) {
    // Appended to the channel's script, or in its place; a channel without a lens-control
    // driver has nothing to run it.
    CLensCtrlDrv* driver = lensControllers != nullptr ? lensControllers->Driver(channel) : nullptr;
    if (driver == nullptr) {
      return 0;
    }
    return CLensCtrlDrv::CmdAFTestScriptSet(driver, channel, file.size, file.address,
                                            type != kFocusScript);
  }
  if (type >= kFdrBlockFirst && type <= kFdrBlockLast) {
    if (file.address == 0 || file.size == 0) {
      Print("[%s] Invalid data file param [%d %d] %x\n", Name(), static_cast<int>(type),
            static_cast<int>(file.size), file.address);
      return -1;
    }
    if (CFDRSysCfgManager::ms_fdrSysCfgManager == nullptr) {
      CFDRSysCfgManager::ms_fdrSysCfgManager = new CFDRSysCfgManager("FDRSysCfgManager");
    }
    const int result = CFDRSysCfgManager::ms_fdrSysCfgManager->AddFdrDataBlock(data, file.size);
    if (result != 0) {
      VRM_ERROR("[%s] Failed to add FDRSysCfg block [%d %d] %x\n", Name(), static_cast<int>(type),
                static_cast<int>(file.size), file.address);
    }
    return result;
  }
  if (type >= 1 && type <= 4) {
    return 0;
  }
  if (type == kKeptFile) {
    suleInfo[channel].dataFile18[0] = file.address;
    suleInfo[channel].dataFile18[1] = file.size;
    return 0;
  }
  if (type != kSecureBoot && type != kProjectorIdentity && type != kModuleParameters &&
      type != kProjectorScript) {
    return -1;
  }
  CICBase* capture = info->icFilter;
  if (capture == nullptr) {
    return -1;
  }
  switch (type) {
    case kSecureBoot:
      return capture->SensorSecureBootSequenceSet(channel, file.size, file.address);
    case kProjectorScript:
      return capture->ProjectorScriptSet(channel, file.size, file.address);
    case kProjectorIdentity:
      return ProjectorIdentitySet(capture, word, data, file.size);
    default:
      return ModuleParametersSet(capture, word, data, file.size);
  }
}

int CDSControllerWexa::ProjectorCalibrationShare(sDSCChannelInfo* info, uint32_t word,
                                                 const uint8_t* data, uint32_t size, int result) {
  // The infrared camera's block and its native size, and the projector's hardware type, must lie
  // inside the file.
  if (data == nullptr || size < kCalibrationSizeOffset + sizeof(uint32_t)) {
    VRM_ERROR("[%s] CH = 0x%x projector calibration of %u bytes: too short\n", Name(), word, size);
    return -1;
  }
  // The front colour camera takes the infrared camera's intrinsics and native size, by which
  // it finds its configuration of the same shape.
  const sDSCChannelInfo* front = Record(kFrontColourChannel);
  if (front != nullptr && front->icFilter != nullptr) {
    sCameraCalibrationData camera{};
    std::memcpy(camera.calibration, data + kCalibrationBlockOffset, kCalibrationBlockBytes);
    std::memcpy(&camera.width, data + kCalibrationSizeOffset, sizeof camera.width);
    std::memcpy(&camera.height, data + kCalibrationSizeOffset + 2, sizeof camera.height);
    front->icFilter->CameraCalibrationDataSet(kFrontColourChannel, &camera);
  }
  int16_t hardwareType = 0;
  std::memcpy(&hardwareType, data + kHardwareTypeOffset, sizeof hardwareType);
  if (hardwareType != 0 && info->icFilter != nullptr) {
    info->icFilter->ProjectorHWTypeSet(ChannelIndex(word),
                                       static_cast<uint32_t>(static_cast<uint16_t>(hardwareType)));
  }
  return result;
}

int CDSControllerWexa::ProjectorIdentitySet(CICBase* capture, uint32_t word, const uint8_t* data,
                                            uint32_t size) {
  // The current and the serial number must lie inside the file.
  if (size < kSerialOffset + kSerialLength) {
    return -1;
  }
  const uint32_t channel = ChannelIndex(word);
  uint16_t current = 0;
  std::memcpy(&current, data, sizeof current);
  int result = capture->ProjectorSerialNumSet(channel, 0, data + kSerialOffset, kSerialLength);
  Print("[%s] CH = 0x%x DataFile Wirrel SN %u %s\n", Name(), word, current, Outcome(result));
  if (result != 0) {
    return result;
  }
  uint32_t currents[5] = {0, 0, current, 0, 0};
  result = capture->ProjectorCalCurrentSet(channel, currents);
  Print("[%s] CH = 0x%x DataFile Calibrated Current[2] %u %s\n", Name(), word, current,
        Outcome(result));
  return result;
}

int CDSControllerWexa::ModuleParametersSet(CICBase* capture, uint32_t word, const uint8_t* data,
                                           uint32_t size) {
  if (size < kParamsOffset) {
    return -1;
  }
  uint32_t length = 0;
  std::memcpy(&length, data + kParamsLengthOffset, sizeof length);
  // The parameters must end inside the file.
  if (length > size - kParamsOffset) {
    return -1;
  }
  const int result = capture->BrimselParamsSet(ChannelIndex(word),
                                               const_cast<uint8_t*>(data + kParamsOffset), length);
  Print("[%s] CH = 0x%x DataFile Calibrated Params %s\n", Name(), word, Outcome(result));
  return result;
}

}  // namespace irisk
