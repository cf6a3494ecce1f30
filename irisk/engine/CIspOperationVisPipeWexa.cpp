// The vision-pipes pass.

#include "irisk/engine/CIspOperationVisPipeWexa.h"

#include <cstddef>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/blocks/CISPPDPDrvWexa.h"
#include "irisk/engine/operation_fields.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using Config = sCIspGeneralProcessGCPrimConf_VisPipesKey;
using Path = sCIspGeneralProcessVisPipePath;
using F = sOperationField;

constexpr uint32_t kSource = 17;
constexpr uint32_t kSection = 45;
constexpr uint32_t kPipeSelectEntry = 6;
constexpr uint32_t kPipeSelectValue = 30;
constexpr uint32_t kFirstQueue = 0;
constexpr uint32_t kBase = 0x7C000;
constexpr uint32_t kHeaders = 4;
constexpr uint32_t kFrontBytes = 8;     // the pipe's base and base + 4
constexpr uint32_t kBlockStart = 0x34;  // then 258 registers to base + 0x438
constexpr uint32_t kBlockBytes = 258 * 4;
constexpr uint32_t kTableIndex = 0x48;  // the phase-detection table's index register
constexpr uint32_t kTablePort = 0x4C;   // and its data port
constexpr uint32_t kZeroAt = kFrontBytes + kBlockBytes;
constexpr uint32_t kTableAt = kZeroAt + 4;
static_assert(kHeaders * 16 + kTableAt + kVisPipePdpTableWords * 4 <=
              CIspOperationVisPipeWexa::kImageBytes);
constexpr uint32_t kSecondPath = offsetof(Config, path[1]);
constexpr uint64_t kLineAlignment = 64;

#define PATH(field) static_cast<uint16_t>(kSecondPath + offsetof(Path, field))
#define TOP(field) static_cast<uint16_t>(offsetof(Config, field))

/// Rows that apply while the phase-detection processor is off, and while it is on.
constexpr F::sCondition kPdpOff{PATH(pdpEnable), 0, 0};

constexpr sOperationField kFields[] = {
    {TOP(inputWidth), 4, 0, 14, 0x000, 0},
    {TOP(inputHeight), 4, 0, 13, 0x000, 16},
    Constant(0x004, 0, 32, F::kClear),
    {0, 0, 0, 1, 0x034, 0, F::kSet, kPdpOff},
    Constant(0x128, 0, 1, F::kSet),
    Constant(0x1F0, 0, 1, F::kSet),
    Constant(0x24C, 0, 1, F::kSet),
    Constant(0x21C, 0, 32, F::kClear),
    Constant(0x220, 0, 32, F::kClear),
    Constant(0x224, 0, 32, F::kClear),
    Constant(0x228, 0, 32, F::kClear),
    Constant(0x22C, 0, 32, F::kClear),
    Constant(0x230, 0, 32, F::kClear),
    Constant(0x234, 0, 32, F::kClear),
    Constant(0x238, 0, 32, F::kClear),
    Constant(0x21C, 0, 1, F::kSet),
    Constant(0x23C, 0, 32, F::kClear),
    Constant(0x240, 0, 32, F::kClear),
    Constant(0x244, 0, 32, F::kClear),
    Constant(0x248, 0, 32, F::kClear),
    Constant(0x23C, 0, 1, F::kSet),
    {PATH(mode), 4, 0, 5, 0x1E0, 0},
    {PATH(mode), 4, 5, 2, 0x1E0, 8},
    {PATH(mode), 4, 7, 2, 0x1E0, 10},
    {PATH(mode), 4, 9, 3, 0x1E4, 0},
    {PATH(mode), 4, 12, 3, 0x1E4, 4},
    {PATH(preProcessing), 4, 0, 24, 0x1E8, 0},
    {PATH(resizerBypass), 4, 0, 1, 0x3E4, 0},
    {PATH(scaleFlags[0]), 4, 0, 1, 0x3E4, 4},
    {PATH(scaleFlags[1]), 4, 0, 1, 0x3E4, 5},
    {PATH(outputWidth), 4, 0, 13, 0x3EC, 0},
    {PATH(outputHeight), 4, 0, 13, 0x3EC, 16},
    {PATH(crop[0]), 4, 0, 17, 0x3F0, 0},
    {PATH(crop[1]), 4, 0, 17, 0x3F4, 0},
    {PATH(steps[0]), 4, 0, 19, 0x3F8, 0},
    {PATH(steps[1]), 4, 0, 19, 0x3FC, 0},
    {PATH(steps[2]), 4, 0, 19, 0x400, 0},
    {PATH(steps[3]), 4, 0, 19, 0x404, 0},
    {PATH(mms[0]), 4, 0, 1, 0x40C, 0},
    {PATH(outputWidth), 4, 0, 12, 0x410, 0},
    {PATH(mms[0]), 4, 1, 12, 0x414, 0},
    {PATH(mms[0]), 4, 13, 13, 0x414, 16},
    {PATH(mms[1]), 4, 0, 12, 0x418, 0},
    {PATH(mms[1]), 4, 12, 13, 0x418, 16},
    {PATH(mms[2]), 4, 0, 32, 0x41C, 0},
};

#undef PATH
#undef TOP

/// The DMA code and pixel size of a format; false for one that the DMA cannot take.
bool InputFormat(uint32_t format, uint32_t& code, uint32_t& pixel) {
  if (format == 0 || format == 1) {
    code = format == 0 ? 0 : 4;
    pixel = format == 0 ? 1 : 2;
    return true;
  }
  const uint32_t low = format & 0x3F;
  if (low < 4) {
    return false;
  }
  code = low < 8 ? 8 - low : 0;
  pixel = low < 8 ? 2 : 1;
  return true;
}

bool OutputFormat(uint32_t format, uint32_t& code, uint32_t& pixel) {
  if (format == 2 || format == 3) {
    return false;
  }
  if (format < 2) {
    return InputFormat(format, code, pixel);
  }
  code = format < 8 ? 8 - format : 0;
  pixel = format < 8 ? 2 : 1;
  return true;
}

}  // namespace

uint32_t CIspOperationVisPipeWexa::GetPIOMemroySize(uint32_t* imageBytes, uint32_t* resultBytes) {
  return PioMemorySize(kImageBytes, imageBytes, resultBytes);
}

CIspOperationVisPipeWexa::CIspOperationVisPipeWexa(const char* name, vrm::CObject* parent,
                                                   const Config* config, uint8_t* pioMemory,
                                                   uint32_t pioBytes)
    : CIspOperationWexa(name, parent, pioMemory, pioBytes) {
  std::memset(pioMemory, 0, pioBytes);
  kind_ = kKindVisionPipes;
  genericPio_ = 1;
  ImageSet(kHeaders);
  if (config != nullptr) {
    setConfig(*config);
  }
}

CIspOperationVisPipeWexa::~CIspOperationVisPipeWexa() = default;

uint32_t& CIspOperationVisPipeWexa::Register(uint32_t offset) const {
  if (offset < kFrontBytes) {
    return ImageWord(offset);
  }
  VRM_ASSERT_TEXT(offset >= kBlockStart && offset < kBlockStart + kBlockBytes,
                  "a register that the vision pipe's packets do not carry");
  return ImageWord(kFrontBytes + offset - kBlockStart);
}

void CIspOperationVisPipeWexa::setConfig(const Config& config) {
  const Path& path = config.path[1];
  SourceSet(kSource, kSection);
  PipeSelectSet(kPipeSelectEntry, kPipeSelectValue);
  flags_ = static_cast<uint8_t>(1 | (path.mms[0] & 1) << 1);
  const auto word = [this](uint32_t offset) -> uint32_t& { return Register(offset); };
  ApplyFields(kFields, &config, word);
  // The resizer takes the input as the pre-processing subsamples it.
  const uint32_t xShift = (path.mode >> 5 & 3) + (path.mode >> 4 & 1);
  const uint32_t yShift = path.mode >> 7 & 3;
  word(0x3E8) = (word(0x3E8) & 0xE000E000) | (config.inputWidth >> xShift & 0x1FFF) |
                (config.inputHeight >> yShift & 0x1FFF) << 16;
  PacketSet(0, 0, kBase, kFrontBytes, false);
  PacketSet(1, kFrontBytes, kBase + kBlockStart, kBlockBytes, false);
  packetCount_ = 2;
  if ((path.pdpEnable & 1) == 0) {
    return;
  }
  for (uint32_t n = 0; n < kVisPipePdpRegisters; ++n) {
    word(kBlockStart + 4 * n) = path.pdpRegisters[n];
  }
  // The table's length comes with the record: no more than the table holds.
  uint32_t words = path.pdpTableWords;
  if (words > kVisPipePdpTableWords) {
    VRM_ERROR("%s: a table of %u words is cut to %u\n", Name(), words, kVisPipePdpTableWords);
    words = kVisPipePdpTableWords;
  }
  word(kTableIndex) &= ~0xFFFu;
  word(kTablePort) = (word(kTablePort) & ~0xFFFFFu) | (path.pdpTable[0] & 0xFFFFF);
  ImageWord(kZeroAt) = 0;
  std::memcpy(&ImageWord(kTableAt), path.pdpTable, words * 4);
  PacketSet(2, kZeroAt, kBase + kTableIndex, 4, false);
  packetCount_ = 3;
  if (words != 0) {
    PacketSet(3, kTableAt, kBase + kTablePort, words * 4, true);
    packetCount_ = 4;
  }
}

void CIspOperationVisPipeWexa::configReset(Config& config) {
  std::memset(&config, 0, sizeof(config));
  for (Path& path : config.path) {
    path.mode = (path.mode & ~0xFu) | 8;
    path.resizerBypass = 1;
    path.mms[0] &= ~1u;
    path.pdpEnable &= ~1u;
  }
}

void CIspOperationVisPipeWexa::configRes(Config& config, const ResizeConfig& resize, bool second) {
  Path& path = config.path[second ? 1 : 0];
  config.paths = second ? 2 : 1;
  config.inputWidth = resize.sourceWidth;
  config.inputHeight = resize.sourceHeight;
  path.mode = (path.mode & ~0xFu) | 8;
  path.resizerBypass = 0;
  path.scaleFlags[0] = resize.scaling[0];
  path.scaleFlags[1] = resize.scaling[1];
  path.outputWidth = resize.outputWidth;
  path.outputHeight = resize.outputHeight;
  path.crop[0] = resize.cropX;
  path.crop[1] = resize.cropY;
  path.steps[0] = resize.xStep;
  path.steps[1] = resize.yStep;
  path.steps[2] = resize.inverseXStep;
  path.steps[3] = resize.inverseYStep;
}

void CIspOperationVisPipeWexa::configMms(Config& config,
                                         const sCIspGeneralProcessParamVisPipeMMS& mms,
                                         bool second) {
  std::memcpy(config.path[second ? 1 : 0].mms, mms.words, sizeof(mms.words));
}

void getResizeConfig(ResizeConfig& out, const ResizeUserConfig& in) {
  out.sourceWidth = in.sourceWidth;
  out.sourceHeight = in.sourceHeight;
  out.outputWidth = in.outputWidth;
  out.outputHeight = in.outputHeight;
  out.cropX = base::SaturatingCast<uint32_t>(in.cropX * 8.0f);
  out.cropY = base::SaturatingCast<uint32_t>(in.cropY * 8.0f);
  // A zero output size gives a step of 0, not a division by zero.
  const auto step = [](float crop, uint16_t size) {
    return size == 0 ? 0.0f : static_cast<float>(static_cast<double>(crop) / size);
  };
  const float x = step(in.cropWidth, in.outputWidth);
  const float y = step(in.cropHeight, in.outputHeight);
  const auto fixed = [](float v) { return base::SaturatingCast<uint32_t>(v * 65536.0f); };
  out.xStep = fixed(x);
  out.yStep = fixed(y);
  out.inverseXStep = x == 0.0f ? 0 : fixed(1.0f / x);
  out.inverseYStep = y == 0.0f ? 0 : fixed(1.0f / y);
  const uint8_t down = x > 1.0f || y > 1.0f ? 1 : 0;
  out.scaling[0] = out.scaling[1] = down;
}

// Both DMAs start from the 64-byte boundary below their buffer, the rest of the way as whole
// pixels. The formats come from the caller's lists: one that a DMA cannot take is refused.
bool CIspOperationVisPipeWexa::configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers,
                                         uint32_t count) {
  bool accepted = DmasDisable(manager);
  const struct {
    uint32_t slot, id;
    bool input;
  } kSlots[] = {{0, kInputDma, true}, {2, kOutputDma, false}};
  for (const auto& row : kSlots) {
    const _sBufferInfo* buffer = row.slot < count ? buffers[row.slot] : nullptr;
    if (buffer == nullptr || buffer->valid == 0) {
      accepted = DmaProgram(manager, row.id, nullptr, 0, 0, 0, 0) && accepted;
      continue;
    }
    uint32_t code = 0, pixel = 1;
    const bool known = row.input ? InputFormat(buffer->format, code, pixel)
                                 : OutputFormat(buffer->format, code, pixel);
    const uint64_t base = buffer->address & ~(kLineAlignment - 1);
    const uint64_t leftOver = buffer->address - base;
    if (!known || leftOver % pixel != 0) {
      VRM_ERROR("%s: DMA %u refused: format 0x%x, start 0x%llx\n", Name(), row.id, buffer->format,
                static_cast<unsigned long long>(buffer->address));
      static_cast<void>(DmaProgram(manager, row.id, nullptr, 0, 0, 0, 0));
      accepted = false;
      continue;
    }
    const uint32_t pack = row.input && (buffer->format & 0x40) != 0 ? 0 : 1;
    if (!DmaProgram(manager, row.id, buffer, code, pack, base,
                    static_cast<int32_t>(leftOver / pixel))) {
      accepted = false;
      continue;
    }
    manager.GetDma(static_cast<_eISPHWWexaDMAId>(row.id), 0)->Settings().repeatCount = 0;
  }
  return accepted;
}

int CIspOperationVisPipeWexa::Operate(RunTimeResource& resource, const sCIspBuffer* inputs,
                                      const sCIspBuffer* outputs, uint32_t inputCount,
                                      uint32_t outputCount) {
  IspTimeCodeGet();
  resource.ClearSlots();
  if (inputCount > 0) {
    resource.Fill(0, inputs[0]);
  }
  if (outputCount > 0) {
    resource.Fill(2, outputs[0]);
  }
  uintptr_t readBack = 0;
  if ((flags_ & 2) != 0 && outputCount > 1) {
    resource.Fill(4, outputs[1]);
    resource.readBack = outputs[1];
    readBack = reinterpret_cast<uintptr_t>(&resource.readBack);
  }
  if (resource.manager == nullptr || !configDMA(*resource.manager, resource.list, 7)) {
    VRM_ERROR("%s: the pass is not run\n", Name());
    return -1;
  }
  const int status = resource.Run(*this, readBack, kFirstQueue, kWaitTicks);
  if (status != 0) {
    TimeOutReport(status);
  }
  return status;
}

// What the hardware shows of the pass that did not end: the sources' busy and done registers of
// bank 0, and the first register of each vision sub-block of both pipes in both banks.
void CIspOperationVisPipeWexa::TimeOutReport(int status) const {
  VRM_ERROR("VisPipe timeout after 100ms %d\n", status);
  VRM_ERROR("VisPipe lastbank %d bankCount (%d %d)\n", LastBank(), RunCount(0), RunCount(1));
  const auto read = [](uint32_t bank, uint32_t offset) {
    uint32_t value = 0;
    if (pHWBank[bank] != nullptr) {
      pHWBank[bank]->ReadRegValue(offset, value);
    }
    return static_cast<int>(value);
  };
  static constexpr struct {
    const char* format;
    uint32_t offset;
  } kStatus[] = {
      {"VisPipe BusySrcFE %d\n", 0x514},     {"VisPipe BusySrcBE %d\n", 0x518},
      {"VisPipe BusyDstFE %d\n", 0x51C},     {"VisPipe BusyDstBE %d\n", 0x520},
      {"VisPipe srcDoneFeIrqEn %d\n", 0x8C}, {"VisPipe srcDoneBeIrqEn %d\n", 0x90},
      {"VisPipe srcDoneFeIrq %d\n", 0x94},   {"VisPipe srcDoneBeIrq %d\n", 0x98},
  };
  for (const auto& row : kStatus) {
    VRM_ERROR(row.format, read(0, row.offset));
  }
  for (uint32_t bank = 0; bank < 2; ++bank) {
    for (uint32_t pipe = 0; pipe < 2; ++pipe) {
      const uint32_t b = pipe == 0 ? 0x78000 : 0x7C000;
      const auto at = [&](uint32_t offset) { return read(bank, b + offset); };
      VRM_ERROR("VisPipe pdp%u(%u) %d dpr%u(%u) %d\n", pipe, bank, at(0x34), pipe, bank, at(0x128));
      VRM_ERROR("VisPipe pre%u(%u) %d lut%u(%u) %d\n", pipe, bank, at(0x1E0), pipe, bank,
                at(0x23C));
      VRM_ERROR("VisPipe vnf%u(%u) %d res%u(%u) %d\n", pipe, bank, at(0x24C), pipe, bank,
                at(0x3E4));
      VRM_ERROR("VisPipe mms%u(%u) %d\n", pipe, bank, at(0x40C));
      VRM_ERROR("VisPipe ygoc%u(%u) %d rvc%u(%u) %d\n", pipe, bank, at(0x1F0), pipe, bank,
                at(0x21C));
    }
  }
}

int CIspOperationVisPipeWexa::RunTimeResource::Acquire() {
  const int status = sOperationResource::Acquire(ISRVisPipeDone);
  if (requestConfig != nullptr) {
    pdp = new CISPPDPDrvWexa("VisPipe1PDP", nullptr, requestConfig, 0, kBase + kBlockStart);
  }
  std::memset(result, 0, sizeof(result));
  resultBuffer = {.address = base::ToAddress(result),
                  .reserved = sizeof(result),
                  .width = 1,
                  .height = 1,
                  .stride = sizeof(result),
                  .format = 8,
                  .slot = 0,
                  .padding = 0};
  return status;
}

void CIspOperationVisPipeWexa::RunTimeResource::Release() {
  delete pdp;
  pdp = nullptr;
  CIspOperationRuntimeResourceWexa::Release();
}

int CIspOperationVisPipeWexa::ISRVisPipeDone(void*, uint32_t status, eHemrikInterruptSource,
                                             uint32_t, uint32_t userValue) {
  if ((status & kDoneBits) != 0) {
    vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(userValue));
  }
  return 1;
}

void CIspOperationVisPipeWexa::ReadAllResultFromHW(uint32_t bank, void* readBack) {
  if (readBack == nullptr) {
    return;
  }
  VRM_ASSERT_TEXT(bank < kRegisterBankCount, "register bank beyond 1");
  CIspHWRegConfig* pHw = pHWBank[bank];
  VRM_ASSERT_TEXT(NULL != pHw, "NULL != pHw");
  const auto read = [pHw](uint32_t offset) {
    uint32_t value = 0;
    pHw->ReadRegValue(kBase + offset, value);
    return value;
  };
  sResult result{};
  if ((flags_ & 1) != 0) {
    result.count = read(0x420);
    const uint32_t pair = read(0x424);
    result.low = static_cast<uint16_t>(pair);
    result.high = static_cast<uint16_t>(pair >> 16);
    result.sums[0] = read(0x428) | uint64_t{read(0x42C)} << 32;
    result.sums[1] = read(0x430) | uint64_t{read(0x434)} << 32;
  }
  uint64_t address = 0;
  std::memcpy(&address, readBack, sizeof(address));
  std::memcpy(base::ToPointer(address), &result, sizeof(result));
}

}  // namespace irisk
