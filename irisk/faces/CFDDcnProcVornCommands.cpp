// The face-detection filter's commands: online customisation and the property table, with the
// test and diagnosis aids they reach.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "irisk/abi/host_metadata_faces.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/faces/CFDDcnProcVorn.h"
#include "irisk/neural/CQeltNetworkTest.h"
#include "irisk/neural/CTensaClient.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

constexpr uint32_t kOcOffset = 16;
constexpr uint32_t kFovLimit = 1000000000;
constexpr uint32_t kFakeFace = 0x30308080;
constexpr uint32_t kIpcTestBytes = 4096;
constexpr uint32_t kTestPlatform = 3;
constexpr uint32_t kTestVectorBytes = 181708;

float BoxPart(uint32_t box, unsigned shift, float scale) {
  return static_cast<float>((box >> shift) & 0xFF) / 256.0f * scale;
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

}  // namespace

int CFDDcnProcVorn::CmdProcessor(uint64_t type, uint64_t length, uint64_t, void* arguments) {
  ReleaseIfLinkDown();
  switch (type) {
    case 0:
      if (control_->allowOnlineCustomization && arguments != nullptr &&
          length >= kOcOffset + sizeof(FwDetectorOcStorage)) {
        std::memcpy(&control_->ocStorage, static_cast<const uint8_t*>(arguments) + kOcOffset,
                    sizeof control_->ocStorage);
        if (resource_->postProcessor != nullptr) {
          resource_->postProcessor->setOnlineCustomization(&control_->ocStorage);
        }
      }
      break;
    case 1:
      if (arguments != nullptr && length >= sizeof(CDcnProc::sPropertyWrite)) {
        CDcnProc::sPropertyWrite command;
        std::memcpy(&command, arguments, sizeof command);
        CmdPropertyWrite(command);
      }
      break;
    case 2:
    case CDcnProcWexa::kCmdLinkDown:  // the release above was its work
      break;
    default:
      vrm::CLogger::Print("FD unrecognized cmd %zu\n", static_cast<size_t>(type));
      break;
  }
  return 0;
}

void CFDDcnProcVorn::SetFov(uint32_t flowType) {
  if (resource_->postProcessor == nullptr) {
    return;
  }
  sCIspFwDetectorFdFov fov{};
  if (flowType == 1 && !control_->disableFov) {
    fov = {control_->fovCenterX, control_->fovCenterY, control_->fovRadius};
  }
  resource_->postProcessor->setFov(fov);
}

int CFDDcnProcVorn::CmdPropertyWrite(const CDcnProc::sPropertyWrite& command) {
  if (command.channel != 0 && command.channel != kChannel) {
    vrm::CLogger::Print("FD Propertywrite only for ch. 3 (0 as well for historial reasons");
    return 0;
  }
  ControlBlock& control = *control_;
  const uint32_t value = command.value;
  auto print = [](const char* format, auto... arguments) {
    vrm::CLogger::Print(format, arguments...);
  };
  switch (command.id) {
    case kFdPropInputSource:
      control.inputSource = value;
      print("FD: set input source %d \n", static_cast<int>(value));
      break;
    case kFdPropInputType:
      control.inputType = value;
      print("FD: set input type %d \n", static_cast<int>(value));
      break;
    case kFdPropOutputConnect:
      control.outputDisconnected = value == 0;
      print("FD: output disconnected \n");
      break;
    case kFdPropSingleFrameMode:
      control.singleFrameMode = value != 0;
      if (resource_->postProcessor != nullptr) {
        resource_->postProcessor->setSingleFrameMode(control.singleFrameMode);
      }
      print("FD: force single frame mode %s\n", TrueFalse(control.singleFrameMode));
      break;
    case kFdPropSizeReport:
      SizeReport();
      break;
    case kFdPropPerfTest:
      control.perfTest = value != 0;
      print("FD: PerfTest %d\n", control.perfTest ? 1 : 0);
      break;
    case kFdPropFakeBox:
      control.fakeBox = value;
      print("FD: fakeBox %x, (x %.3f y %.3f w %.3f h %.3f) (IR scale)\n", value,
            static_cast<double>(BoxPart(value, 24, 1104.0f)),
            static_cast<double>(BoxPart(value, 16, 1312.0f)),
            static_cast<double>(BoxPart(value, 8, 1104.0f)),
            static_cast<double>(BoxPart(value, 0, 1312.0f)));
      break;
    case kFdPropEnableModels:
      if (value == 1 && !control.bypassTensa) {
        if (!initialized_) {
          InitializeOnce();
        }
        print("FD: enabled models\n");
      }
      break;
    case kFdPropFloatPrintTest: {
      const double below = static_cast<double>(std::nextafter(1.0f, 0.0f));
      const double near = static_cast<double>(0.999f);
      print("%f %.6f %.3f\n", below, below, below);
      print("%f %.6f %.3f\n", near, near, near);
      break;
    }
    case kFdPropSaveIntermediate:
      control.saveIntermediate = true;
      print("FD: save intermediate results\n");
      break;
    case kFdPropFlowType:
      control.flowType = value;
      SetFov(value);
      print("FD: FlowType %d\n", static_cast<int>(value));
      break;
    case kFdPropQeltStopped:
      print("FD: QELT stopped\n");
      break;
    case kFdPropSkipFd3dForMatch:
      control.skipFd3dForMatch = value != 0;
      print("FD: skip fd3d for match %d\n", control.skipFd3dForMatch ? 1 : 0);
      break;
    case kFdPropTestNetworkOutput:
      control.testNetworkOutput = true;
      control.allValidFrames = true;
      control.inputType = 1;
      print("FD: net input source %d \n", static_cast<int>(control.inputSource));
      print("FD: net input type forced as %d \n", static_cast<int>(control.inputType));
      print("FD: test network output %d\n", 1);
      break;
    case kFdPropFovSet:
      if (value < kFovLimit) {
        control.fovCenterX = static_cast<float>(value / 1000000);
        control.fovCenterY = static_cast<float>((value % 1000000) / 1000);
        control.fovRadius = static_cast<float>(value % 1000);
      } else {
        VRM_ERROR("FD: max supported center (999, 999), Radius (999)");
      }
      break;
    case kFdPropTestRepeatedPostProc:
      control.testRepeatedPostProc = value != 0;
      print("FD: test repeated post processing %d\n", control.testRepeatedPostProc ? 1 : 0);
      break;
    case kFdPropTestDecimation:
      control.testDecimation = value;
      print("FD: testDecimation %d\n", static_cast<int>(value));
      break;
    case kFdPropTestIpc:
      if (CDcnProcWexa::ClientReady()) {
        CTensaClient& client = *CTensaClient::instance;
        uint32_t handle = 0xFFFFFFFF;
        const uint32_t lentAt = client.UnsetCount();
        auto* block = static_cast<uint8_t*>(client.GetIpcSharedBuffer(kIpcTestBytes, handle));
        if (block != nullptr) {
          for (uint32_t i = 0; i < kIpcTestBytes; ++i) {
            block[i] = static_cast<uint8_t>(i % 255);
          }
          client.ReturnIpcSharedBuffer(block, handle, lentAt);
        }
      }
      print("FD: testIpc \n");
      break;
    case kFdPropAllValidFrames:
      control.allValidFrames = value != 0;
      print("FD: all valid Qelt Frames match %d\n", control.allValidFrames ? 1 : 0);
      break;
    case kFdPropMemoryReport:
      MemoryReport();
      break;
    case kFdPropFrameLogs:
      showFrameLogs(true);
      break;
    case kFdPropFrameLogsAtStop:
      control.frameLogsAtStop = value != 0;
      control.frameLogsPaced = value != 0;
      break;
    case kFdPropTestPostProc:
      print("FD: test postprocessing\n");
      FdPostProcRepeatTest(100);
      break;
    case kFdPropPcSet:
      if (!initialized_) {
        InitializeOnce();
        print("FD PCSet: init FD \n");
      }
      control.singleFrameMode = (value & 1) != 0;
      if (resource_->postProcessor != nullptr) {
        resource_->postProcessor->setSingleFrameMode(control.singleFrameMode);
      }
      control.allowOnlineCustomization = (value & 2) != 0;
      control.saveIntermediate = (value & 4) != 0;
      control.disableFov = (value & 0x10) != 0;
      control.fakeBox = (value & 0x40) != 0 ? kFakeFace : 0;
      control.bypassTensa = (value & 0x80) != 0;
      print("FD PCSet: single frame mode %d\n", static_cast<int>(value & 1));
      print("FD PCSet: allow online customization %d\n", static_cast<int>(value & 2));
      print("FD PCSet: save intermediate outputs %d\n", static_cast<int>(value & 4));
      print("FD PCSet: disable fov %d\n", static_cast<int>(value & 0x10));
      print("FD PCSet: hardcode output %d\n", static_cast<int>(value & 0x40));
      print("FD PCSet: bypass TENSA %d\n", control.bypassTensa ? 1 : 0);
      break;
    case kFdPropDebugLevels: {
      auto both = [](CFDDcnProcVorn* self, int level) {
        self->DbgLevelSet(level);
        if (CDebugUtility::instance != nullptr) {
          CDebugUtility::instance->DbgLevelSet(level);
        }
      };
      if ((value & 1) != 0) {
        both(this, 30);
      }
      if ((value & 2) != 0) {
        both(this, 40);
      }
      if ((value & (1u << 10)) != 0) {
        both(this, 20);
      }
      break;
    }
    case kFdPropDummyResult: {
      sCIspFwDetectorFace face{};
      control.dummyResultLoaded = getDummyFDResult(&face) != 0;
      if (control.dummyResultLoaded) {
        std::memcpy(control.dummyFace, &face, sizeof control.dummyFace);
      } else {
        print("Fail:Check if dummy result file is in device, or its format is correct\n");
      }
      break;
    }
    case kFdPropNetworkSelfTest: {
      const uint8_t* image = FdTestImage();
      const uint8_t* expected = FdExpectedNetworkOutput();
      if (image != nullptr && expected != nullptr) {
        auto* test = new (std::nothrow) CQeltNetworkTest;
        if (test != nullptr) {
          const CQeltNetworkTest::Param param{0, kNetBytes, image, expected};
          static_cast<void>(test->verifyNet(this, param));
          delete test;
        }
      }
      break;
    }
    case kFdPropRelease:
      ReleaseResource();
      break;
    default:
      break;
  }
  return 0;
}

void CFDDcnProcVorn::SizeReport() const {
  struct sSize {
    const char* name;
    size_t bytes;
  };
  // The records of the attention line that this image does not lay out are given by their size.
  const sSize sizes[] = {
      {"sCIspMetaDataSharedFDDCN", sizeof(sCIspMetaDataSharedFDDCN)},
      {"sCIspMetaDataSharedAttention", sizeof(sCIspMetaDataSharedAttention)},
      {"sCIspFwDetectorADMetaData", sizeof(sCIspFwDetectorADMetaData)},
      {"sCIspFwDetectorAdPostProcCheckpoint", sizeof(sCIspFwDetectorAdPostProcCheckpoint)},
      {"sCIspFwDetectorUxFeedbackMetaData", sizeof(sCIspFwDetectorUxFeedbackMetaData)},
      {"sCIspFwDetectorUxFeedbackProcCheckpoint", sizeof(sCIspFwDetectorUxFeedbackProcCheckpoint)},
      {"sCIspFwDetectorOdMetaData", sizeof(sCIspFwDetectorOdMetaData)},
      {"sCIspFwDetectorOdPostProcCheckpoint", sizeof(sCIspFwDetectorOdPostProcCheckpoint)},
      {"sCIspFwDetectorTemporalFilterCheckpoint", 12},
  };
  for (const sSize& size : sizes) {
    vrm::CLogger::Print("%-40s | %zu\n", size.name, size.bytes);
  }
  for (uint32_t i = 0; i < kTensaBuiltinPrograms; ++i) {
    vrm::CLogger::Print("net[%d] 0x%x\n", static_cast<int>(i), kTensaModelContracts::versions[i]);
  }
}

void CFDDcnProcVorn::MemoryReport() const {
  auto print = [](const char* format, auto... arguments) {
    vrm::CLogger::Print(format, arguments...);
  };
  print("FD Meta data size: %d\n", 10032);
  print("FD Debug Meta data size: %d\n", 148024);
  print("QELT Meta data size: %d\n", 4212);
  print("QELT Debug Meta data size: %d\n", 695440);
  print("MT Meta size: %d\n", 1788);
  print("MT Meta Debug size: %d\n", 246036);
  print("sCIspFwDetectorADMetaData size: %d\n", 48);
  print("sCIspFwDetectorFdPostProcCheckpoint size: %d\n", 96);
  print("sCIspFwDetectorAdPostProcCheckpoint size: %d\n", 36);
  print("sCIspFwDetectorFDDMetaData size: %d\n", 116);
  print("FwDetectorFdPostProcFdSimple size %zu\n", sizeof(FwDetectorFdPostProcFdSimple));
  print("FwDetectorFdPostProcState size %zu\n", sizeof(FwDetectorFdPostProcState));
  size_t total = 0;
  size_t test = 0;
  qeltMemCount(total, "FD Filter Obj", sizeof(CFDDcnProcVorn));
  qeltMemCount(total, "FD Resource Obj", sizeof(Resource));
  qeltMemCount(total, "FD ControlBlock Obj", sizeof(ControlBlock));
  qeltMemCount(total, "FD shared memory Obj",
               resource_->allocator != nullptr ? resource_->allocator->total : 0);
  qeltMemCount(total, "FD Proc Obj", sizeof(FwDetectorFdPostProcFdSimple));
  qeltMemCount(total, "FD Config", sizeof(FwDetectorFdPostProcConfig));
  qeltMemCount(test, "FD testVector", kTestVectorBytes);
  vrm::CLogger::Log("FD: mem %zu test %zu\n", total, test);
}

int CFDDcnProcVorn::showFrameLogs(bool paced) const {
  const uint32_t index = resource_->frameLogIndex;
  InfoPrint("FD frameLogs %d\n", static_cast<int>(index));
  if (index >= kFrameLogEntries) {
    vrm::CLogger::Log("FD invalid frameLog count");
    return -1;
  }
  const FdFrameLogEntry* log = resource_->frameLog;
  for (uint32_t i = 0; i < index; ++i) {
    const FdFrameLogEntry& entry = log[i];
    InfoPrint("Fr %d %s BK [%3d %3d:%3d] %s Face %d InvalInput %d noCxt %d Q %d %.1fms,%.1fms\n",
              static_cast<int>(entry.frameNumber),
              (entry.flags & kFdLogDone) != 0 ? "Done" : "Skip", entry.bracketMode,
              entry.bracketBytes[0], entry.bracketBytes[1],
              (entry.flags & kFdLogInfrared) != 0 ? "I" : "D",
              static_cast<int>(entry.flags & kFdLogFacesMask),
              (entry.flags & kFdLogInvalidInputs) != 0 ? 1 : 0,
              (entry.flags & kFdLogNoContext) != 0 ? 1 : 0, static_cast<int>(entry.contextsInUse),
              static_cast<double>(entry.frameTimeStamp) / 6000.0,
              static_cast<double>(entry.arrival) / 6000.0);
    if (paced) {
      vrm::os::TaskDelay(1);
    }
  }
  bool seen[kFrameLogEntries] = {};
  for (uint32_t i = 0; i < index; ++i) {
    const uint32_t frame = log[i].frameNumber;
    if (frame >= kFrameLogEntries) {
      continue;
    }
    if (seen[frame]) {
      InfoPrint("Duplicate frame %d\n", static_cast<int>(frame));
    } else {
      seen[frame] = true;
    }
  }
  for (uint32_t frame = 0; frame < index; ++frame) {
    if (!seen[frame]) {
      InfoPrint("Missing frame %d\n", static_cast<int>(frame));
    }
  }
  return 0;
}

void CFDDcnProcVorn::FdPostProcRepeatTest(uint32_t runs) {
  struct sBlock {
    sCIspFwDetectorFdFov fov;
    FwDetectorOcStorage ocStorage;
    alignas(FwDetectorFdPostProcFdSimple) uint8_t
        postProcessor[sizeof(FwDetectorFdPostProcFdSimple)];
    FwDetectorFdPostProcState state;
  };
  const FwDetectorFdPostProcConfig* configuration = FdConfiguration();
  const uint8_t* image = FdTestImage();
  auto* block = new (std::nothrow) sBlock;
  if (block == nullptr || configuration == nullptr || image == nullptr) {
    VRM_ERROR("FD: no memory for the post-processing test");
    delete block;
    return;
  }
  std::memset(block, 0, sizeof *block);
  auto* postProcessor = new (block->postProcessor) FwDetectorFdPostProcFdSimple;
  static_cast<void>(postProcessor->start(configuration, &block->ocStorage, &block->state, true,
                                         block->fov, kTestPlatform));
  postProcessor->setSingleFrameMode(true);
  // The post-processor only reads its network output.
  FwDetectorBuffer output{};
  output.data = const_cast<uint8_t*>(image);
  output.height = 1024;
  output.width = 7;
  output.rowBytes = 64;
  output.pixelFormat = 1;
  for (uint32_t run = 0; run < runs; ++run) {
    sCIspFwDetectorFDResults results{};
    static_cast<void>(postProcessor->process(output, 0, 0, &results));
  }
  postProcessor->stop();
  postProcessor->~FwDetectorFdPostProcFdSimple();
  delete block;
}

}  // namespace irisk
