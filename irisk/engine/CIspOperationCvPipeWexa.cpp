// The computer-vision pipe pass.

#include "irisk/engine/CIspOperationCvPipeWexa.h"

#include <cstddef>
#include <cstring>

#include "base/address.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/operation_fields.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using Config = CIspOperationCvPipeWexa::Config;
using F = sOperationField;

struct sPath {
  uint32_t source;
  uint32_t section;
  uint32_t pipeSelectEntry;
  uint32_t pipeSelectValue;
  uint32_t base;
  uint32_t dmas[3];
  uint32_t results;
};
constexpr sPath kPaths[2] = {
    {14, 50, 11, 33, 0x2C000, {254, 255, 256}, 0x2C0F4},
    {15, 51, 12, 46, 0x38490, {257, 258, 259}, 0x38584},
};

constexpr uint32_t kHeaders = 2;
constexpr uint32_t kFrontRegisters = 2;  // base + 0x00 and + 0x04
constexpr uint32_t kBackStart = 0x40;
constexpr uint32_t kBackBytes = 256;  // base + 0x40 to + 0x13C

#define CV(field) static_cast<uint16_t>(offsetof(Config, field))

constexpr sOperationField kFields[] = {
    {CV(mode), 2, 0, 3, 0x00, 4},
    Constant(0x00, 0, 2, F::kClear),
    {CV(inputWidth), 2, 0, 14, 0x04, 0},
    {CV(inputHeight), 2, 0, 13, 0x04, 16},
    Constant(0x40, 0, 1, F::kClear),
    {CV(outputWidth), 2, 0, 12, 0x44, 0},
    {CV(outputHeight), 2, 0, 13, 0x44, 16},
    {CV(window[0]), 2, 0, 16, 0x48, 0},
    {CV(window[2]), 2, 0, 16, 0x48, 16},
    {CV(window[1]), 2, 0, 16, 0x4C, 0},
    {CV(window[3]), 2, 0, 16, 0x4C, 16},
    {CV(window[4]), 2, 0, 16, 0x50, 0},
    {CV(window[6]), 2, 0, 16, 0x50, 16},
    {CV(window[5]), 2, 0, 16, 0x54, 0},
    {CV(window[7]), 2, 0, 16, 0x54, 16},
    {CV(bypass), 4, 0, 1, 0x5C, 0, F::kInvert},
    {CV(thresholds[0]), 4, 0, 17, 0x68, 0},
    {CV(thresholds[1]), 4, 0, 17, 0x6C, 0},
    {CV(thresholds[2]), 4, 0, 17, 0x70, 0},
    {CV(weights[0]), 2, 0, 16, 0x74, 0},
    {CV(weights[1]), 2, 0, 16, 0x78, 0},
    {CV(weights[2]), 2, 0, 16, 0x7C, 0},
    {CV(weights[3]), 2, 0, 16, 0x80, 0},
    {CV(weights[4]), 2, 0, 16, 0x84, 0},
    {CV(weights[5]), 2, 0, 16, 0x88, 0},
    {CV(weights[6]), 2, 0, 16, 0x8C, 0},
    {CV(weights[7]), 2, 0, 16, 0x90, 0},
    {CV(weights[8]), 2, 0, 16, 0x94, 0},
    {CV(coefficients[0]), 4, 0, 17, 0x98, 0},
    {CV(coefficients[1]), 4, 0, 17, 0x9C, 0},
    {CV(coefficients[2]), 4, 0, 17, 0xA0, 0},
    {CV(coefficients[3]), 4, 0, 17, 0xA4, 0},
    {CV(coefficients[4]), 4, 0, 17, 0xA8, 0},
    {CV(coefficients[5]), 4, 0, 17, 0xAC, 0},
    {CV(gains[0]), 4, 0, 16, 0xB0, 0},
    {CV(gains[1]), 4, 0, 16, 0xB4, 0},
    {CV(gains[2]), 4, 0, 16, 0xB8, 0},
    {CV(statistics), 4, 0, 1, 0xD8, 0},
    {CV(outputWidth), 2, 0, 12, 0xDC, 0},
    {CV(regions[0]), 2, 0, 12, 0xE0, 0},
    {CV(regions[1]), 2, 0, 13, 0xE0, 16},
    {CV(regions[2]), 2, 0, 12, 0xE4, 0},
    {CV(regions[3]), 2, 0, 13, 0xE4, 16},
    {CV(regionWindows[0]), 2, 0, 16, 0xE8, 0},
    {CV(regionWindows[3]), 2, 0, 16, 0xE8, 16},
    {CV(regionWindows[1]), 2, 0, 16, 0xEC, 0},
    {CV(regionWindows[4]), 2, 0, 16, 0xEC, 16},
    {CV(regionWindows[2]), 2, 0, 16, 0xF0, 0},
    {CV(regionWindows[5]), 2, 0, 16, 0xF0, 16},
};

#undef CV

}  // namespace

uint32_t CIspOperationCvPipeWexa::GetPIOMemroySize(uint32_t* imageBytes, uint32_t* resultBytes) {
  return PioMemorySize(kImageBytes, imageBytes, resultBytes);
}

CIspOperationCvPipeWexa::CIspOperationCvPipeWexa(const char* name, vrm::CObject* parent,
                                                 const Config* config, uint8_t* pioMemory,
                                                 uint32_t pioBytes)
    : CIspOperationWexa(name, parent, pioMemory, pioBytes) {
  std::memset(pioMemory, 0, pioBytes);
  genericPio_ = 1;
  ImageSet(kHeaders);
  if (config != nullptr) {
    setConfig(*config);
  }
}

CIspOperationCvPipeWexa::~CIspOperationCvPipeWexa() = default;

uint32_t& CIspOperationCvPipeWexa::Register(uint32_t offset) const {
  if (offset < kFrontRegisters * 4) {
    return ImageWord(offset);
  }
  VRM_ASSERT_TEXT(offset >= kBackStart && offset < kBackStart + kBackBytes,
                  "a register that the CV pipe's packets do not carry");
  return ImageWord(kFrontRegisters * 4 + offset - kBackStart);
}

void CIspOperationCvPipeWexa::resetConfig(Config& config) {
  std::memset(&config, 0, sizeof(config));
}

void CIspOperationCvPipeWexa::setConfig(const Config& config) {
  sectionCount_ = 0;
  classicLength_ = 0;
  const uint32_t path = config.path & 1;
  flags_ = static_cast<uint8_t>(path | (config.statistics & 1) << 1 | (config.bypass & 1) << 2);
  const sPath& p = kPaths[path];
  SourceSet(p.source, p.section);
  PipeSelectSet(p.pipeSelectEntry, p.pipeSelectValue);
  base_ = p.base;
  ApplyFields(kFields, &config, [this](uint32_t offset) -> uint32_t& { return Register(offset); });
  packetCount_ = kHeaders;
  PacketSet(0, 0, base_, kFrontRegisters * 4, false);
  PacketSet(1, kFrontRegisters * 4, base_ + kBackStart, kBackBytes, false);
}

bool CIspOperationCvPipeWexa::configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers,
                                        uint32_t count, uint32_t packType) {
  bool made = DmasDisable(manager);
  const sPath& p = kPaths[flags_ & 1];
  for (uint32_t n = 0; n < 3; ++n) {
    const _sBufferInfo* buffer = n < count ? buffers[n] : nullptr;
    made = DmaProgram(manager, p.dmas[n], buffer, buffer != nullptr ? buffer->format : 0,
                      n < 2 ? packType : 1, buffer != nullptr ? buffer->address : 0, 0) &&
           made;
  }
  return made;
}

int CIspOperationCvPipeWexa::Operate(RunTimeResource& resource, const sCIspBuffer (&planes)[4],
                                     uint32_t packType) {
  resource.ClearSlots();
  for (uint32_t n = 0; n < 4; ++n) {
    resource.Fill(n, planes[n]);
  }
  if (resource.manager == nullptr) {
    VRM_ERROR("%s: no DMA manager; the pass is not run\n", Name());
    return -1;
  }
  if (!configDMA(*resource.manager, resource.list, 3, packType)) {
    VRM_ERROR("%s: no heap for the DMAs; the pass is not run\n", Name());
    return -1;
  }
  // The description is the resource's own, so that a completion after a time-out finds it.
  resource.readBack = planes[3];
  const uintptr_t readBack =
      (flags_ & 2) != 0 ? reinterpret_cast<uintptr_t>(&resource.readBack) : 0;
  const int status = resource.Run(*this, readBack, kFirstQueue, kWaitTicks);
  if (status != 0) {
    VRM_ERROR("CvPipe timeout after 100ms %d\n", status);
  }
  return status;
}

int CIspOperationCvPipeWexa::ISRCvPipeDone(void* resource, uint32_t status, eHemrikInterruptSource,
                                           uint32_t, uint32_t userValue) {
  static_cast<RunTimeResource*>(resource)->doneTime = IspTimeCodeGet();
  if ((status & kDoneBits) != 0) {
    vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(userValue));
  }
  return 1;
}

void CIspOperationCvPipeWexa::ReadAllResultFromHW(uint32_t bank, void* readBack) {
  if (readBack == nullptr) {
    return;
  }
  VRM_ASSERT_TEXT(bank < kRegisterBankCount, "register bank beyond 1");
  CIspHWRegConfig* pHw = pHWBank[bank];
  VRM_ASSERT_TEXT(NULL != pHw, "NULL != pHw");
  const uint32_t r = kPaths[flags_ & 1].results;
  const auto read = [pHw](uint32_t offset) {
    uint32_t value = 0;
    pHw->ReadRegValue(offset, value);
    return value;
  };
  sResult result{};
  for (uint32_t k = 0; k < 3; ++k) {
    result.counts[k] = read(r + 4 * k);
    const uint32_t pair = read(r + 0x0C + 4 * k);
    result.low[k] = static_cast<uint16_t>(pair);
    result.high[k] = static_cast<uint16_t>(pair >> 16);
    result.sums[k] = read(r + 0x18 + 4 * k) | uint64_t{read(r + 0x24 + 4 * k)} << 32;
    result.squares[k] = read(r + 0x30 + 4 * k) | uint64_t{read(r + 0x3C + 4 * k)} << 32;
  }
  uint64_t address = 0;
  std::memcpy(&address, readBack, sizeof(address));
  std::memcpy(base::ToPointer(address), &result, sizeof(result));
}

}  // namespace irisk
