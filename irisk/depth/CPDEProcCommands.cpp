// The depth filter's posted commands and properties: each host command is posted to the filter's
// task and run there, and the properties set what the frame path and the engine read.

#include <cstring>
#include <iterator>
#include <utility>

#include "base/registers.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPCEAlgoProcessor.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/ProbingPatternDetection.h"
#include "irisk/depth/gms_work_areas.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {

int CPDEProc::PostCmd(eCmd type, sCmdArgs& arguments) {
  return CmdCall(static_cast<int32_t>(type), &arguments);
}

int CPDEProc::Refuse() {
  CmdAcknowledge(CmdDeferringRequest(), 1);
  return 1;
}

int CPDEProc::CalDataGet(uint64_t channel, uint32_t* message) {
  sCmdArgs a{};
  a.channel = channel;
  a.message = message;
  return PostCmd(kCmdCalDataGet, a);
}

int CPDEProc::OutputConfig(uint64_t channel, const sPDEOutputConfig* config) {
  sCmdArgs a{};
  a.channel = channel;
  a.config = *config;
  return PostCmd(kCmdOutputConfig, a);
}

int CPDEProc::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
  sCmdArgs a{};
  a.channel = channel;
  a.flag = 1;
  a.property = {property, value};
  return PostCmd(kCmdPropertyWrite, a);
}

int CPDEProc::CalDataSet(uint64_t channel, uint32_t* message) {
  sCmdArgs a{};
  a.channel = channel;
  a.message = message;
  return PostCmd(kCmdCalDataSet, a);
}

int CPDEProc::EnableOutOfBoundDepth(uint64_t channel, bool enable) {
  sCmdArgs a{};
  a.channel = channel;
  a.enable = enable ? 1 : 0;
  return PostCmd(kCmdOutOfBoundDepth, a);
}

int CPDEProc::CmdProcessor(uint64_t type, uint64_t length, uint64_t /*room*/, void* arguments) {
  if (type < kCmdCalDataGet || type > kCmdOutOfBoundDepth || arguments == nullptr ||
      length < sizeof(sCmdArgs)) {
    return 0;
  }
  auto* a = static_cast<sCmdArgs*>(arguments);
  switch (type) {
    case kCmdCalDataGet: {
      auto* reply = reinterpret_cast<uint8_t*>(a->message);
      if (reply == nullptr) {
        return Refuse();
      }
      vrm::os::ResourceLock(calibLock);
      if (calibRecord == nullptr) {
        reply[12] = 0;
        vrm::os::ResourceUnlock(calibLock);
        return 0;
      }
      reply[12] = 1;
      const PCEDepthConfig& config = pdeDrv->DepthConfig();
      std::memcpy(reply + 14, &config.searchShiftX, 2);
      std::memcpy(reply + 16, &config.searchShiftY, 2);
      std::memcpy(reply + 20, calibRecord, sizeof *calibRecord);
      vrm::os::ResourceUnlock(calibLock);
      std::memcpy(reply + 13148, pdeDrv->GetShiftParams(), sizeof(sDepthShiftParams));
      std::memcpy(reply + 13176, &config, sizeof config);
      return 0;
    }
    case kCmdOutputConfig: {
      const uint64_t channel = a->channel;
      sOutputRefs* target = channel == 3                                   ? &outputRefs[0]
                            : channel == 0 || channel == 1 || channel == 4 ? &outputRefs[1]
                                                                           : nullptr;
      if (target == nullptr) {
        return 0;
      }
      const sPDEOutputConfig& c = a->config;
      const bool takes = c.kind == 3 || c.kind == 4 ||
                         ((c.kind == 0 || c.kind == 1) && (c.flags & kPDEOutputTakeSize) != 0);
      // The engine's size fields hold 1 to 1024; an output outside them would divide by zero or
      // wrap, so the configuration in place is kept.
      if (takes && (c.width == 0 || c.height == 0 || c.width > 1024 || c.height > 1024)) {
        VRM_ERROR("output configuration %u x %u of channel %llu refused\n", c.width, c.height,
                  static_cast<unsigned long long>(channel));
        return Refuse();
      }
      target->configValid = 1;
      if (takes) {
        target->width = c.width;
        target->height = c.height;
        target->flags = c.flags;
      }
      if (channel == 3) {
        sOutputRefs& front = outputRefs[CPDE_USECASE_FRONT_STEREO];
        front.configValid = target->configValid;
        front.width = target->width;
        front.height = target->height;
        front.flags = target->flags;
      }
      return 0;
    }
    case kCmdPropertyWrite:
      PropertySet(a->property.property, a->property.value);
      return 0;
    case kCmdPropertyRead:
      if (a->property.property == 0x4008) {
        a->property.value = powered;
      }
      return 0;
    case kCmdCalDataSet: {
      const auto* message = reinterpret_cast<const uint8_t*>(a->message);
      vrm::os::ResourceLock(calibLock);
      // Before any calibration is loaded there is nothing to replace.
      if (calibRecord == nullptr || message == nullptr) {
        vrm::os::ResourceUnlock(calibLock);
        VRM_ERROR("calibration set without a loaded calibration\n");
        return Refuse();
      }
      std::memcpy(calibRecord, message + 12, sizeof *calibRecord);
      vrm::os::ResourceUnlock(calibLock);
      pdeDrv->InvalidateCaches();
      currRegsType = kRegsNone;
      return 0;
    }
    case kCmdOutOfBoundDepth:
      if (a->channel < 2) {
        outOfBoundDepth[a->channel] = a->enable;
      }
      return 0;
    default:
      return 0;
  }
}

void CPDEProc::PropertySet(uint32_t property, uint32_t value) {
  switch (property) {
    case 0x400A:
      regWriteOffset = value;
      break;
    case 0x400B:
      // Only a pending, aligned offset inside the engine's window is written.
      if (regWriteOffset != 0xFFFFFFFF && regWriteOffset % 4 == 0 &&
          regWriteOffset < kDrusaWindowBytes) {
        base::RegisterBlock(kDrusaWindow).Write(base::Register32{regWriteOffset}, value);
      } else {
        VRM_ERROR("register write at offset 0x%x refused\n", regWriteOffset);
      }
      regWriteOffset = 0xFFFFFFFF;
      break;
    case 0x400C:
      referenceLock = value;
      break;
    case 0x400D:
      patternlessFrames = value != 0;
      break;
    case 0x400E:
      cfgVariant = value;
      currRegsType = kRegsNone;
      pdeDrv->InvalidateCaches();
      break;
    case 0x400F:
      gmcMode = 0;
      fitOptionsA = value;
      lastFitTemperature = 99999.0f;
      break;
    case 0x4010:
      faceAgeLimit = value;
      break;
    case 0x4011:
      probeCheckOff = value;
      break;
    case 0x4012:
      forcedDrusaUseCase = static_cast<int32_t>(value);
      break;
    case 0x4013:
      dumpMask = value;
      break;
    case 0x4014:
      dumpPeriod = value;
      break;
    case 0x4015:
      dumpOnEvent = value;
      break;
    case 0x4016:
      gmcMode = 4;
      fitOptionsB = value;
      break;
    case 0x4017:
      skipFaceSend = value != 0;
      break;
    case 0x4018:
      splitPdDumpCount = value;
      break;
    case 0x4019:
      gmsCorrectionBypass = value != 0;
      break;
    case 0x401A:
      inputDumpPeriod = value;
      break;
    case 0x401B:
      nearObjectMode = value;
      break;
    case 0x401C:
      bitExact = value != 0;
      break;
    default:
      break;
  }
}

}  // namespace irisk
