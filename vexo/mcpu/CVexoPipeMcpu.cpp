#include "vexo/mcpu/CVexoPipeMcpu.h"

#include "vexo/mcpu/mcpu_memory.h"
#include "vexo/utils/hardware.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

using namespace reg::mcpu;

constexpr const char* kNames[kKinds] = {
    "MbInputISRManager",   "IntraEstISRManager",    "MotionEstISRManager", "ModeDecisionISRManager",
    "ReconLumaISRManager", "ReconChromaISRManager", "CAVLCISRManager",     "MD5ISRManager",
    "RCR5ISRManager",      "BEF5ISRManager",        "SEB5ISRManager"};

constexpr uint32_t kAllBits = 0xFFFFFFFF;

}  // namespace

void CMcpu::Info() const {
  CObject::Info();
  if (baseAddress != 0) {
    InfoPrint("  Base addr: %p\n", reinterpret_cast<void*>(baseAddress));
  }
  if (id != kNoId) {
    InfoPrint("  ID: %#08x\n", static_cast<unsigned>(id));
  }
}

CVexoPipeMcpuISRManager::CVexoPipeMcpuISRManager(base::Register32 status, int source,
                                                 const char* name, vrm::CObject* parent)
    : CObject(name, parent), status_(status), source_(source) {
  Encoder().Write(status_, kAllBits);
  vrm::CISRManager& interrupts = *vrm::CISRManager::instance;
  handle_ = interrupts.Register(source_, RegisteredServiceRoutine, this);
  interrupts.Unmask(source_);
}

CVexoPipeMcpuISRManager::~CVexoPipeMcpuISRManager() {
  Encoder().Write(status_, kAllBits);
  vrm::CISRManager::instance->Unregister(handle_);
}

void CVexoPipeMcpuISRManager::Info() const {
  CObject::Info();
  InfoPrint("  IRQs address = %#08x\n", static_cast<unsigned>(status_.offset));
}

int CVexoPipeMcpuISRManager::RegisteredServiceRoutine(void* self) {
  static_cast<CVexoPipeMcpuISRManager*>(self)->ServiceRoutine();
  return 1;
}

// Both bits are acknowledged on every call, whether the word had them or not.
void CVexoPipeMcpuISRManager::ServiceRoutine() {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t word = encoder.Read(status_);
  encoder.Write(status_, word | base::Bit(8));
  HandleSource(8);
  encoder.Read(base::Register32{status_.offset + 0x18});
  encoder.Write(status_, word | base::Bit(12));
  HandleSource(12);
}

// No handler is ever attached to a micro-CPU's sources, so serving one only counts it.
void CVexoPipeMcpuISRManager::HandleSource(uint32_t source) {
  ++groupCalls;
  for (size_t i = 0; i < std::size(kServedBits); ++i) {
    if (kServedBits[i] == source) {
      ++sourceCalls[i];
    }
  }
}

CVexoPipeMcpu::CVexoPipeMcpu(const char* name, vrm::CObject* parent, unsigned long kind)
    : CMcpu(name, parent, kind),
      kind_(static_cast<Kind>(kind)),
      unit_(kUnits[kind < kKinds ? kind : 0]) {
  VRM_ASSERT_TEXT(kind < kKinds, "0");
  const uint32_t mid = static_cast<uint32_t>(kind);
  VRM_ASSERT_TEXT(mid == Encoder().Read(unit_.id), "mid==ReadRegister32(mcpu_id)");
  interrupts_ = new CVexoPipeMcpuISRManager(
      unit_.interruptStatus, static_cast<int>(unit_.interruptSource), kNames[kind], this);
}

CVexoPipeMcpu::~CVexoPipeMcpu() { delete interrupts_; }

int CVexoPipeMcpu::Init() {
  const base::RegisterBlock encoder = Encoder();
  reloadNeeded_ = true;
  encoder.Write(unit_.control, kHold);
  FillRegisters(unit_.dmem, unit_.dmemBytes / 4, 0);
  encoder.Write(unit_.mailbox[0], 0);
  encoder.Write(unit_.mailbox[1], 0);
  return 1;
}

int CVexoPipeMcpu::Start() {
  WriteMCPUCtrl(kBypass);
  return 1;
}

int CVexoPipeMcpu::Reset() {
  Encoder().SetBits(unit_.control, kBypass);
  return 1;
}

int CVexoPipeMcpu::Stop() {
  Reset();
  Encoder().ClearBits(unit_.control, kRun);
  return 1;
}

void CVexoPipeMcpu::WriteMCPUCtrl(uint32_t word) { Encoder().Write(unit_.control, word); }

eMcpuProgram CVexoPipeMcpu::Selected(int isAvc, int variant) const {
  if (isAvc != 0) {
    return kAvcProgram;
  }
  const bool shared = kind_ == kMbInput || kind_ == kMotionEst;
  return variant == 0 || !shared ? kHevcProgram : kHevcVariantProgram;
}

void CVexoPipeMcpu::Load(int isAvc, int variant) {
  reloadNeeded_ = false;
  loaded_ = {isAvc, variant};
  const std::span<const uint8_t> program = McpuProgram(kind_, Selected(isAvc, variant));
  VRM_ASSERT(!program.empty());
  // The images are word aligned, and the next one keeps a rounded-up tail inside the image.
  WriteIMem(static_cast<uint32_t>(unit_.imem.offset),
            reinterpret_cast<const uint32_t*>(program.data()), (program.size() + 3) & ~3ul);
}

void CVexoPipeMcpu::LoadFirmwareImageDynamic(int isAvc, int variant, bool force) {
  if (!force && loaded_ == sLoaded{isAvc, variant} && !reloadNeeded_) {
    return;
  }
  Load(isAvc, variant);
}

int CVexoPipeMcpu::StartUnit(int isAvc, int variant, int forceLoad) {
  const base::RegisterBlock encoder = Encoder();
  encoder.Write(unit_.mailbox[0], 0);
  encoder.Write(unit_.mailbox[1], 0);
  if (forceLoad != 0) {
    Load(isAvc, variant);
  } else if (kind_ == kMbInput || kind_ == kMotionEst || reloadNeeded_) {
    LoadFirmwareImageDynamic(isAvc, variant, false);
  }
  encoder.Write(unit_.control, kRun);
  return 1;
}

int CVexoPipeMcpu::ReadDMem(uint32_t regOffset, unsigned long bytes, uint32_t* dst) {
  VRM_ASSERT_TEXT(bytes <= unit_.dmemBytes, "bytes <= dmem_size_limit");
  ReadWords(base::Register32{regOffset}, dst, bytes);
  return 1;
}

int CVexoPipeMcpu::ReadIMem(uint32_t regOffset, unsigned long bytes, uint32_t* dst) {
  VRM_ASSERT_TEXT(bytes <= unit_.imemBytes, "bytes <= imem_size_limit");
  ReadWords(base::Register32{regOffset}, dst, bytes);
  return 1;
}

int CVexoPipeMcpu::WriteDMem(uint32_t regOffset, const uint32_t* src, unsigned long bytes) {
  VRM_ASSERT_TEXT(bytes <= unit_.dmemBytes, "bytes <= dmem_size_limit");
  WriteWords(base::Register32{regOffset}, src, bytes);
  return 1;
}

int CVexoPipeMcpu::WriteIMem(uint32_t regOffset, const uint32_t* src, unsigned long bytes) {
  VRM_ASSERT_TEXT(bytes <= unit_.imemBytes, "bytes <= imem_size_limit");
  WriteWords(base::Register32{regOffset}, src, bytes);
  return 1;
}

}  // namespace vexo
