// The attention filter's property table, its memory report and the vision pipe's self test.

#include <cstring>

#include "base/address.h"
#include "irisk/attention/CDcnAttnVorn.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/neural/CQeltNetworkTest.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

constexpr uint32_t kSelfTestRuns = 3;
constexpr uint32_t kSelfTestSide = 512;
constexpr uint32_t kSelfTestImageBytes = 262144;
constexpr uint16_t kSelfTestFormat = 8;
constexpr int kAllLevels = 255;

struct sPcBit {
  uint32_t bit;
  uint8_t AttnControlBlock::*field;
  const char* text;
};
constexpr sPcBit kPcBits[] = {
    {0, &AttnControlBlock::singleFrameMode, "AD PCSet: single frame mode %d\n"},
    {2, &AttnControlBlock::saveIntermediateOutputs, "AD PCSet: save intermediate outputs %d\n"},
    {3, &AttnControlBlock::skipAttentionNet, "AD PCSet: skip AD Nets %d\n"},
    {5, &AttnControlBlock::disablePdp, "AD PCSet: disable Pdp %d\n"},
    {6, &AttnControlBlock::fakeAttention, "AD PCSet: fake output %d\n"},
    {7, &AttnControlBlock::bypassTensa, "AD PCSet: bypass TENSA %d\n"},
    {8, &AttnControlBlock::forceUsability, "AD PCSet: force usability %d\n"},
};

}  // namespace

void CDcnAttnVorn::PcSet(uint32_t value) {
  for (const sPcBit& row : kPcBits) {
    const auto set = static_cast<uint8_t>((value >> row.bit) & 1);
    control_->*row.field = set;
    vrm::CLogger::Print(row.text, set);
  }
}

int CDcnAttnVorn::CmdPropertyWrite(uint32_t, uint64_t size, void* command) {
  ReleaseIfLinkDown();
  if (command == nullptr || size < sizeof(CDcnProc::sPropertyWrite)) {
    return 0;
  }
  CDcnProc::sPropertyWrite property;
  std::memcpy(&property, command, sizeof property);
  if (property.channel != 0 && property.channel != kChannel) {
    VRM_ERROR("DCN Propertywrite only for ch. 3 (0 as well for historial reasons");
    return 0;
  }
  ControlBlock& control = *control_;
  const uint32_t value = property.value;
  const auto flag = [](uint32_t v) { return static_cast<uint8_t>(v != 0 ? 1 : 0); };
  switch (property.id) {
    case kAttnPropPcSet:
      PcSet(value);
      break;
    case kAttnPropDebugLevels: {
      int level = DbgLevel();
      level = (value & 1) != 0 ? 30 : level;
      level = (value & 2) != 0 ? 40 : level;
      level = (value & (1u << 10)) != 0 ? 20 : level;
      DbgLevelSet(level);
      break;
    }
    case kAttnPropDummyResult:
      control.dummyResultLoaded = getDummyADResult(&control.dummyResult) == 1 ? 1 : 0;
      if (control.dummyResultLoaded == 0) {
        vrm::CLogger::Print(
            "Fail:Check if dummy result file is in device, or its format is correct\n");
      }
      break;
    case kAttnPropRelease:
      ReleaseResource();
      break;
    case kAttnPropAccepted0:
    case kAttnPropAccepted3:
      break;
    case kAttnPropOutputMode:
      VRM_WARNING("Attn: output mode for A0 obsolete");
      break;
    case kAttnPropPerfTest:
      control.perfTest = flag(value);
      vrm::CLogger::Print("Attn: Perf Test %d\n", control.perfTest);
      break;
    case kAttnPropFakeAttention:
      control.fakeAttention = flag(value);
      vrm::CLogger::Print("Attn: fake attn %d\n", control.fakeAttention);
      break;
    case kAttnPropEnableModels:
      if (value == 1 && control.bypassTensa == 0) {
        if (!Initialized()) {
          // A tensa that does not answer holds the attempt for seconds: the sender, whom the
          // outcome does not concern, goes on meanwhile.
          CmdAcknowledge();
          InitializeOnce();
        }
        vrm::CLogger::Print("AD: enabled models\n");
      }
      break;
    case kAttnPropEnable:
      control.skipAttentionNet = value == 0 ? 1 : 0;
      vrm::CLogger::Print("Attn: Enable %d skipAdNet %d\n", static_cast<int>(value),
                          control.skipAttentionNet);
      break;
    case kAttnPropRetryType:
      control.retryType = value;
      vrm::CLogger::Print("Attn: RetryType %d\n", static_cast<int>(value));
      break;
    case kAttnPropSaveIntermediate:
      control.saveIntermediateOutputs = 1;
      break;
    case kAttnPropFlowType:
      control.engagementSeen = 0;
      vrm::CLogger::Print("Attn: FlowType %d Reset Engagement\n", static_cast<int>(value));
      break;
    case kAttnPropQeltStopped:
      vrm::CLogger::Print("Attn: QELT stopped\n");
      break;
    case kAttnPropBitExact:
      control.bitExactTest = control.odBitExactTest = flag(value);
      vrm::CLogger::Print("Attn: bit Perfect Test %d\n", control.bitExactTest);
      break;
    case kAttnPropDepthCopy:
      control.depthCopyEnable = flag(value);
      break;
    case kAttnPropForceOd:
      control.forceObjectDetection = flag(value);
      vrm::CLogger::Print("Attn: force OD %d\n", control.forceObjectDetection);
      break;
    case kAttnPropPdp:
      if (value == 0) {
        control.disablePdp = 1;
      } else if (value == 1) {
        control.disablePdp = 0;
      }
      break;
    case kAttnPropMemoryReport:
      MemoryReport();
      break;
    case kAttnPropVisPipeTest:
      VisPipeSelfTest();
      break;
    default:
      break;
  }
  return 0;
}

void CDcnAttnVorn::MemoryReport() const {
  size_t total = 0;
  qeltMemCount(total, "AD Filter Obj", sizeof(CDcnAttnVorn));
  qeltMemCount(total, "AD Resource Obj", sizeof(Resource));
  qeltMemCount(total, "AD ControlBlock Obj", sizeof(ControlBlock));
  const CAllocatorLinear* allocator = resource_->allocator;
  qeltMemCount(total, "AD shared memory Obj", allocator != nullptr ? allocator->total : 0);
  qeltMemCount(total, "AD Algo Container Obj", sizeof(QeltAttnAlgoContainerSimple));
  if (resource_->container != nullptr) {
    resource_->container->memCount();
  }
}

// Runs the vision pipe three times on a blank 512 x 512 picture: the operation's resources are
// made and let go around each run, so that a leak or a pass that does not end shows in the log.
void CDcnAttnVorn::VisPipeSelfTest() {
  const uint32_t pioSize = CIspOperationVisPipeWexa::GetPIOMemroySize(nullptr, nullptr);
  for (uint32_t run = 0; run < kSelfTestRuns; ++run) {
    {
      CIspOperationVisPipeWexa::RunTimeResource resource;
      resource.Acquire();
      resource.Release();
    }
    {
      CAllocatorLinear memory(0, CAllocatorLinear::kHostSharedMemory);
      uint64_t pio = 0;
      memory.request(&pio, pioSize, 64);
      if (memory.allocate() == 1) {
        delete new CIspOperationVisPipeWexa("test", nullptr, nullptr, base::ToPointer<uint8_t>(pio),
                                            pioSize);
      }
      memory.deallocate();
    }
    if (CDebugUtility::instance != nullptr) {
      CDebugUtility::instance->DbgLevelSet(kAllLevels);
    }
    auto* resource = new CIspOperationVisPipeWexa::RunTimeResource();
    resource->Acquire();
    CAllocatorLinear memory(0, CAllocatorLinear::kHostSharedMemory);
    uint64_t input = 0;
    uint64_t output = 0;
    uint64_t pio = 0;
    memory.request(&input, kSelfTestImageBytes, 64);
    memory.request(&output, kSelfTestImageBytes, 64);
    memory.request(&pio, pioSize, 64);
    if (memory.allocate() == 1) {
      auto* operation = new CIspOperationVisPipeWexa("resizeTest", nullptr, nullptr,
                                                     base::ToPointer<uint8_t>(pio), pioSize);
      const sCIspBuffer in =
          Plane(input, kSelfTestSide, kSelfTestSide, kSelfTestSide, kSelfTestFormat);
      const sCIspBuffer out =
          Plane(output, kSelfTestSide, kSelfTestSide, kSelfTestSide, kSelfTestFormat);
      ResizeConfig resize{};
      getResizeConfig(resize,
                      {kSelfTestSide, kSelfTestSide, kSelfTestSide, kSelfTestSide, 0.0f, 0.0f,
                       static_cast<float>(kSelfTestSide), static_cast<float>(kSelfTestSide)});
      operation->DbgLevelSet(kAllLevels);
      sCIspGeneralProcessGCPrimConf_VisPipesKey& config = resource_->visConfig;
      CIspOperationVisPipeWexa::configReset(config);
      CIspOperationVisPipeWexa::configRes(config, resize, true);
      operation->setConfig(config);
      vrm::CLogger::Print("Vispipe Operation starts\n");
      operation->Operate(*resource, &in, &out, 1, 1);
      vrm::CLogger::Print("Vispipe Operation ends\n");
      delete operation;
    }
    memory.deallocate();
    resource->Release();
    delete resource;
  }
}

}  // namespace irisk
