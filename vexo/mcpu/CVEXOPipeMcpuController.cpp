#include "vexo/mcpu/CVEXOPipeMcpuController.h"

#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

using namespace reg::mcpu;

constexpr int kStackSize = 4096;

constexpr const char* kNames[kKinds] = {"MCPU_MbInput",      "MCPU_IntraEst",  "MCPU_MotionEst",
                                        "MCPU_ModeDecision", "MCPU_ReconLuma", "MCPU_ReconChroma",
                                        "MCPU_CAVLC",        "MCPU_Md5",       "MCPU_Rcr5",
                                        "MCPU_Bef5",         "MCPU_Seb5"};

// Each codec's micro-CPUs, in the order in which they start and take a control word.
constexpr Kind kAvcKinds[] = {kMbInput,   kIntraEst,    kMotionEst, kModeDecision,
                              kReconLuma, kReconChroma, kCavlc};
constexpr Kind kHevcKinds[] = {kMbInput, kMotionEst, kMd5, kRcr5, kBef5, kSeb5};
constexpr Kind kAvcOnly[] = {kIntraEst, kModeDecision, kReconLuma, kReconChroma, kCavlc};
constexpr Kind kHevcOnly[] = {kMd5, kRcr5, kBef5, kSeb5};

std::span<const Kind> KindsOf(bool isAvc) {
  return isAvc ? std::span<const Kind>(kAvcKinds) : std::span<const Kind>(kHevcKinds);
}

}  // namespace

CVEXOPipeMcpuControllerBase::CVEXOPipeMcpuControllerBase(const char* name, CObject* parent,
                                                         int priority, bool verbose)
    : CVEXOFilterBase(name, parent, priority, verbose, 1, 1) {
  Print("+ CVEXOPipeMcpuControllerBase::CVEXOPipeMcpuControllerBase\n");
  Spawn(kStackSize);
  Print("- CVEXOPipeMcpuControllerBase::CVEXOPipeMcpuControllerBase\n");
}

CVEXOPipeMcpuController::CVEXOPipeMcpuController(const char* name, vrm::CObject* parent,
                                                 int priority, bool verbose)
    : CVEXOPipeMcpuControllerBase(name, parent, priority, verbose) {}

CVEXOPipeMcpuController::~CVEXOPipeMcpuController() {
  for (uint32_t kind = 0; kind < kKinds; ++kind) {
    Delete(static_cast<Kind>(kind));
  }
}

int CVEXOPipeMcpuController::Init(bool isAvc) {
  Print("+ CVEXOPipeMcpuController::Init: thread id:%p\n", ThreadId());
  McpuInit(isAvc);
  Print("- CVEXOPipeMcpuController::Init\n");
  return 0;
}

void CVEXOPipeMcpuController::McpuInit(bool isAvc) {
  Print("+ CVEXOPipeMcpuController::McpuInit start: thread id:%p\n", ThreadId());
  if (isAvc && !avcPresent_) {
    for (const Kind kind : kAvcKinds) {
      if (!hevcPresent_ || (kind != kMbInput && kind != kMotionEst)) {
        Create(kind);
      }
    }
    avcPresent_ = true;
  } else if (!isAvc && !hevcPresent_) {
    for (const Kind kind : kHevcKinds) {
      if (!avcPresent_ || (kind != kMbInput && kind != kMotionEst)) {
        Create(kind);
      }
    }
    hevcPresent_ = true;
  }
  Print("- CVEXOPipeMcpuController::McpuInit done\n");
}

int CVEXOPipeMcpuController::Start(bool isAvc, bool variant, bool forceLoad) {
  Print("+ CVEXOPipeMcpuController::Start: thread id:%p\n", ThreadId());
  StartVexoPipe(isAvc, variant, forceLoad);
  return 0;
}

void CVEXOPipeMcpuController::StartVexoPipe(bool isAvc, bool variant, bool forceLoad) {
  Print("+ CVEXOPipeMcpuController::Start Vexo Pipe: thread id:%p\n", ThreadId());
  for (const Kind kind : KindsOf(isAvc)) {
    VRM_ASSERT(units_[kind] != nullptr);
    units_[kind]->StartUnit(isAvc, variant, forceLoad);
  }
  Print("- CVEXOPipeMcpuController::Start done\n");
}

int CVEXOPipeMcpuController::Stop() {
  Print("+ CVEXOPipeMcpuController::Stop\n");
  for (CVexoPipeMcpu* unit : units_) {
    if (unit != nullptr) {
      unit->Stop();
    }
  }
  Print("- CVEXOPipeMcpuController::Stop done\n");
  return 0;
}

void CVEXOPipeMcpuController::WriteMCPUCtrl(bool isAvc, uint32_t word) {
  for (const Kind kind : KindsOf(isAvc)) {
    VRM_ASSERT(units_[kind] != nullptr);
    units_[kind]->WriteMCPUCtrl(word);
  }
}

void CVEXOPipeMcpuController::ResetStatePerActiveClients(uint32_t numAvcClients,
                                                         uint32_t numHevcClients) {
  Print("ResetStatePerActiveClients called with numAvcCLients = %d and numHevcClients = %d\n",
        numAvcClients, numHevcClients);
  if (numAvcClients == 0 && numHevcClients == 0) {
    Delete(kMbInput);
    Delete(kMotionEst);
  }
  if (numAvcClients == 0) {
    for (const Kind kind : kAvcOnly) {
      Delete(kind);
    }
    avcPresent_ = false;
  }
  if (numHevcClients == 0) {
    for (const Kind kind : kHevcOnly) {
      Delete(kind);
    }
    hevcPresent_ = false;
  }
}

int CVEXOPipeMcpuController::CmdProcessor(uint64_t type, uint64_t /*length*/, uint64_t /*room*/,
                                          void* arguments) {
  Print(" CVEXOPipeMcpuController:: command received id=0x%08zx\n", static_cast<size_t>(type));
  const auto* words = static_cast<const uint32_t*>(arguments);
  if (type == kCmdMcpuInit || type == kCmdStartVexoPipe) {
    VRM_ASSERT_TEXT(words != nullptr, "cmd");
  }
  if (type == kCmdMcpuInit) {
    McpuInit(words[1] != 0);
  } else if (type == kCmdStartVexoPipe) {
    StartVexoPipe(words[1] != 0, words[2] != 0, words[3] != 0);
  } else {
    Print("invalid vexo pipe mcpu command\n");
  }
  return 0;
}

void CVEXOPipeMcpuController::Create(Kind kind) {
  units_[kind] = new CVexoPipeMcpu(kNames[kind], this, kind);
  units_[kind]->Init();
}

void CVEXOPipeMcpuController::Delete(Kind kind) {
  delete units_[kind];
  units_[kind] = nullptr;
}

}  // namespace vexo
