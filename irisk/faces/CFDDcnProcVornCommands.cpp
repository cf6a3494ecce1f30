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

/// The property writes, one handler each; what they set or run, and their log lines.
struct CFDDcnProcVorn::sPropertyWriters {
  using Handler = void (*)(CFDDcnProcVorn& filter, ControlBlock& control, uint32_t value);
  struct sRow {
    eFdProperty id;
    Handler handler;
  };

  static void SingleFrameModeApply(CFDDcnProcVorn& filter, const ControlBlock& control) {
    if (filter.resource_->postProcessor != nullptr) {
      filter.resource_->postProcessor->setSingleFrameMode(control.singleFrameMode);
    }
  }

  static void InputSource(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.inputSource = value;
    vrm::CLogger::Print("FD: set input source %d \n", static_cast<int>(value));
  }
  static void InputType(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.inputType = value;
    vrm::CLogger::Print("FD: set input type %d \n", static_cast<int>(value));
  }
  static void OutputConnect(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.outputDisconnected = value == 0;
    vrm::CLogger::Print("FD: output disconnected \n");
  }
  static void SingleFrameMode(CFDDcnProcVorn& filter, ControlBlock& control, uint32_t value) {
    control.singleFrameMode = value != 0;
    SingleFrameModeApply(filter, control);
    vrm::CLogger::Print("FD: force single frame mode %s\n", TrueFalse(control.singleFrameMode));
  }
  static void SizeReport(CFDDcnProcVorn& filter, ControlBlock&, uint32_t) { filter.SizeReport(); }
  static void PerfTest(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.perfTest = value != 0;
    vrm::CLogger::Print("FD: PerfTest %d\n", control.perfTest ? 1 : 0);
  }
  static void FakeBox(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.fakeBox = value;
    vrm::CLogger::Print("FD: fakeBox %x, (x %.3f y %.3f w %.3f h %.3f) (IR scale)\n", value,
                        static_cast<double>(BoxPart(value, 24, 1104.0f)),
                        static_cast<double>(BoxPart(value, 16, 1312.0f)),
                        static_cast<double>(BoxPart(value, 8, 1104.0f)),
                        static_cast<double>(BoxPart(value, 0, 1312.0f)));
  }
  static void EnableModels(CFDDcnProcVorn& filter, ControlBlock& control, uint32_t value) {
    if (value == 1 && !control.bypassTensa) {
      if (!filter.initialized_) {
        filter.InitializeOnce();
      }
      vrm::CLogger::Print("FD: enabled models\n");
    }
  }
  static void FloatPrintTest(CFDDcnProcVorn&, ControlBlock&, uint32_t) {
    const double below = static_cast<double>(std::nextafter(1.0f, 0.0f));
    const double near = static_cast<double>(0.999f);
    vrm::CLogger::Print("%f %.6f %.3f\n", below, below, below);
    vrm::CLogger::Print("%f %.6f %.3f\n", near, near, near);
  }
  static void SaveIntermediate(CFDDcnProcVorn&, ControlBlock& control, uint32_t) {
    control.saveIntermediate = true;
    vrm::CLogger::Print("FD: save intermediate results\n");
  }
  static void FlowType(CFDDcnProcVorn& filter, ControlBlock& control, uint32_t value) {
    control.flowType = value;
    filter.SetFov(value);
    vrm::CLogger::Print("FD: FlowType %d\n", static_cast<int>(value));
  }
  static void QeltStopped(CFDDcnProcVorn&, ControlBlock&, uint32_t) {
    vrm::CLogger::Print("FD: QELT stopped\n");
  }
  static void SkipFd3dForMatch(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.skipFd3dForMatch = value != 0;
    vrm::CLogger::Print("FD: skip fd3d for match %d\n", control.skipFd3dForMatch ? 1 : 0);
  }
  static void TestNetworkOutput(CFDDcnProcVorn&, ControlBlock& control, uint32_t) {
    control.testNetworkOutput = true;
    control.allValidFrames = true;
    control.inputType = 1;
    vrm::CLogger::Print("FD: net input source %d \n", static_cast<int>(control.inputSource));
    vrm::CLogger::Print("FD: net input type forced as %d \n", static_cast<int>(control.inputType));
    vrm::CLogger::Print("FD: test network output %d\n", 1);
  }
  /// The centre and radius in three decimal digits each: XXXYYYRRR.
  static void FovSet(CFDDcnProcVorn& filter, ControlBlock& control, uint32_t value) {
    if (value >= kFovLimit) {
      VRM_ERROR_AT(filter.DbgLevel(), "FD: max supported center (999, 999), Radius (999)");
      return;
    }
    control.fovCenterX = static_cast<float>(value / 1000000);
    control.fovCenterY = static_cast<float>((value % 1000000) / 1000);
    control.fovRadius = static_cast<float>(value % 1000);
  }
  static void TestRepeatedPostProc(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.testRepeatedPostProc = value != 0;
    vrm::CLogger::Print("FD: test repeated post processing %d\n",
                        control.testRepeatedPostProc ? 1 : 0);
  }
  static void TestDecimation(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.testDecimation = value;
    vrm::CLogger::Print("FD: testDecimation %d\n", static_cast<int>(value));
  }
  /// Borrows a block of the neural-engine client's shared memory, fills it and gives it back.
  static void TestIpc(CFDDcnProcVorn&, ControlBlock&, uint32_t) {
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
    vrm::CLogger::Print("FD: testIpc \n");
  }
  static void AllValidFrames(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.allValidFrames = value != 0;
    vrm::CLogger::Print("FD: all valid Qelt Frames match %d\n", control.allValidFrames ? 1 : 0);
  }
  static void MemoryReport(CFDDcnProcVorn& filter, ControlBlock&, uint32_t) {
    filter.MemoryReport();
  }
  static void FrameLogs(CFDDcnProcVorn& filter, ControlBlock&, uint32_t) {
    filter.showFrameLogs(true);
  }
  static void FrameLogsAtStop(CFDDcnProcVorn&, ControlBlock& control, uint32_t value) {
    control.frameLogsAtStop = value != 0;
    control.frameLogsPaced = value != 0;
  }
  static void TestPostProc(CFDDcnProcVorn& filter, ControlBlock&, uint32_t) {
    vrm::CLogger::Print("FD: test postprocessing\n");
    filter.FdPostProcRepeatTest(100);
  }
  /// The host's switches, a bit each.
  static void PcSet(CFDDcnProcVorn& filter, ControlBlock& control, uint32_t value) {
    if (!filter.initialized_) {
      filter.InitializeOnce();
      vrm::CLogger::Print("FD PCSet: init FD \n");
    }
    control.singleFrameMode = (value & 1) != 0;
    SingleFrameModeApply(filter, control);
    control.allowOnlineCustomization = (value & 2) != 0;
    control.saveIntermediate = (value & 4) != 0;
    control.disableFov = (value & 0x10) != 0;
    control.fakeBox = (value & 0x40) != 0 ? kFakeFace : 0;
    control.bypassTensa = (value & 0x80) != 0;
    vrm::CLogger::Print("FD PCSet: single frame mode %d\n", static_cast<int>(value & 1));
    vrm::CLogger::Print("FD PCSet: allow online customization %d\n", static_cast<int>(value & 2));
    vrm::CLogger::Print("FD PCSet: save intermediate outputs %d\n", static_cast<int>(value & 4));
    vrm::CLogger::Print("FD PCSet: disable fov %d\n", static_cast<int>(value & 0x10));
    vrm::CLogger::Print("FD PCSet: hardcode output %d\n", static_cast<int>(value & 0x40));
    vrm::CLogger::Print("FD PCSet: bypass TENSA %d\n", control.bypassTensa ? 1 : 0);
  }
  /// The filter's and the debug utility's levels, later bits over earlier ones.
  static void DebugLevels(CFDDcnProcVorn& filter, ControlBlock&, uint32_t value) {
    const auto both = [&filter](int level) {
      filter.DbgLevelSet(level);
      if (CDebugUtility::instance != nullptr) {
        CDebugUtility::instance->DbgLevelSet(level);
      }
    };
    if ((value & 1) != 0) {
      both(30);
    }
    if ((value & 2) != 0) {
      both(40);
    }
    if ((value & (1u << 10)) != 0) {
      both(20);
    }
  }
  static void DummyResult(CFDDcnProcVorn&, ControlBlock& control, uint32_t) {
    sCIspFwDetectorFace face{};
    control.dummyResultLoaded = getDummyFDResult(&face) != 0;
    if (control.dummyResultLoaded) {
      std::memcpy(control.dummyFace, &face, sizeof control.dummyFace);
    } else {
      vrm::CLogger::Print(
          "Fail:Check if dummy result file is in device, or its format is correct\n");
    }
  }
  /// Runs the built-in test image through the network and checks the output.
  static void NetworkSelfTest(CFDDcnProcVorn& filter, ControlBlock&, uint32_t) {
    const uint8_t* image = FdTestImage();
    const uint8_t* expected = FdExpectedNetworkOutput();
    if (image == nullptr || expected == nullptr) {
      return;
    }
    auto* test = new (std::nothrow) CQeltNetworkTest;
    if (test != nullptr) {
      const CQeltNetworkTest::Param param{0, kNetBytes, image, expected};
      static_cast<void>(test->verifyNet(&filter, param));
      delete test;
    }
  }
  static void Release(CFDDcnProcVorn& filter, ControlBlock&, uint32_t) { filter.ReleaseResource(); }
};

int CFDDcnProcVorn::CmdPropertyWrite(const CDcnProc::sPropertyWrite& command) {
  if (command.channel != 0 && command.channel != kChannel) {
    vrm::CLogger::Print("FD Propertywrite only for ch. 3 (0 as well for historial reasons");
    return 0;
  }
  using W = sPropertyWriters;
  static constexpr W::sRow kWriters[] = {
      {kFdPropInputSource, &W::InputSource},
      {kFdPropInputType, &W::InputType},
      {kFdPropOutputConnect, &W::OutputConnect},
      {kFdPropSingleFrameMode, &W::SingleFrameMode},
      {kFdPropSizeReport, &W::SizeReport},
      {kFdPropPerfTest, &W::PerfTest},
      {kFdPropFakeBox, &W::FakeBox},
      {kFdPropEnableModels, &W::EnableModels},
      {kFdPropFloatPrintTest, &W::FloatPrintTest},
      {kFdPropSaveIntermediate, &W::SaveIntermediate},
      {kFdPropFlowType, &W::FlowType},
      {kFdPropQeltStopped, &W::QeltStopped},
      {kFdPropSkipFd3dForMatch, &W::SkipFd3dForMatch},
      {kFdPropTestNetworkOutput, &W::TestNetworkOutput},
      {kFdPropFovSet, &W::FovSet},
      {kFdPropTestRepeatedPostProc, &W::TestRepeatedPostProc},
      {kFdPropTestDecimation, &W::TestDecimation},
      {kFdPropTestIpc, &W::TestIpc},
      {kFdPropAllValidFrames, &W::AllValidFrames},
      {kFdPropMemoryReport, &W::MemoryReport},
      {kFdPropFrameLogs, &W::FrameLogs},
      {kFdPropFrameLogsAtStop, &W::FrameLogsAtStop},
      {kFdPropTestPostProc, &W::TestPostProc},
      {kFdPropPcSet, &W::PcSet},
      {kFdPropDebugLevels, &W::DebugLevels},
      {kFdPropDummyResult, &W::DummyResult},
      {kFdPropNetworkSelfTest, &W::NetworkSelfTest},
      {kFdPropRelease, &W::Release},
  };
  // An id without a row is taken and does nothing.
  for (const W::sRow& row : kWriters) {
    if (row.id == command.id) {
      row.handler(*this, *control_, command.value);
      break;
    }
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
