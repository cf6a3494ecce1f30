// The resolution-key pass.

#include "irisk/engine/CIspOperationResKeyWexa.h"

#include <cstddef>
#include <cstring>

#include "base/address.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/operation_fields.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using Config = sCIspGeneralProcessGCPrimConf_KostrelResKey;
using F = sOperationField;

constexpr uint32_t kSource = 18;
constexpr uint32_t kSection = 46;
constexpr uint32_t kPipeSelectEntry = 7;
constexpr uint32_t kPipeSelectValue = 31;
constexpr uint32_t kBase = 0x80000;
constexpr uint32_t kRegisterBytes = 340;
/// The key block's look-up table: its port's control register, and the data register after it.
constexpr uint32_t kTable = 139;
constexpr uint32_t kTablePort = 0x2C;
static_assert(regmap::kMemTables[kTable].port == kBase + kTablePort &&
              regmap::kMemTables[kTable].wordsPerCopy == kResKeyTableEntries);
constexpr uint32_t kHeaders = 3;
static_assert(kHeaders * 16 + kRegisterBytes + 4 + kResKeyTableEntries * 4 <=
              CIspOperationResKeyWexa::kImageBytes);

// The result registers, from the block's base.
constexpr uint32_t kKeyResult = 0x118;
constexpr uint32_t kCountResult = 0x104;
constexpr uint32_t kResponses = 0xA0;
constexpr uint32_t kResponseRow = 0x14;

#define KEY(field) static_cast<uint16_t>(offsetof(Config, field))

/// One field of `control` or `filter`: record bits from `from`, register bits from `to`.
constexpr sOperationField Part(uint16_t offset, uint8_t from, uint8_t bits, uint32_t reg,
                               uint8_t to) {
  return {offset, 4, from, bits, reg, to};
}

constexpr sOperationField kFields[] = {
    {KEY(width), 4, 0, 13, 0x00, 0},
    {KEY(height), 4, 0, 13, 0x00, 16},
    {KEY(width), 4, 0, 13, 0x130, 0},
    {KEY(height), 4, 0, 13, 0x130, 16},
    Constant(0x04, 0, 1, F::kSet),
    Constant(0x12C, 0, 1, F::kSet),
    Part(KEY(control), 0, 1, 0x20, 0),
    Part(KEY(control), 1, 1, 0x20, 3),
    Part(KEY(control), 2, 2, 0x20, 4),
    Part(KEY(control), 4, 1, 0x20, 6),
    Part(KEY(control), 5, 4, 0x20, 8),
    Part(KEY(control), 9, 1, 0x20, 14),
    Part(KEY(control), 10, 1, 0x20, 16),
    Part(KEY(control), 11, 2, 0x20, 17),
    Part(KEY(control), 13, 2, 0x20, 19),
    Part(KEY(control), 15, 1, 0x20, 24),
    Part(KEY(control), 16, 1, 0x20, 25),
    Part(KEY(control), 17, 3, 0x20, 28),
    Part(KEY(filter), 0, 2, 0x24, 0),
    Part(KEY(filter), 2, 1, 0x24, 4),
    Part(KEY(filter), 3, 3, 0x24, 8),
    Part(KEY(filter), 6, 2, 0x24, 11),
    Part(KEY(filter), 8, 2, 0x24, 13),
    Part(KEY(filter), 10, 1, 0x24, 16),
    Part(KEY(filter), 11, 1, 0x24, 17),
    Part(KEY(filter), 12, 1, 0x24, 20),
    Part(KEY(filter), 13, 6, 0x24, 21),
    {KEY(width), 4, 0, 13, 0x28, 0},
    {KEY(height), 4, 0, 14, 0x28, 16},
    {KEY(blockSize[0]), 2, 0, 11, 0x34, 0},
    {KEY(blockSize[1]), 2, 0, 12, 0x34, 16},
    {KEY(stepSize[0]), 2, 0, 9, 0x38, 0},
    {KEY(stepSize[1]), 2, 0, 10, 0x38, 16},
    {KEY(coefficientShift), 2, 0, 10, 0x108, 0},
    {KEY(thresholds), 4, 0, 10, 0x108, 10},
    {KEY(thresholds), 4, 10, 4, 0x10C, 0},
    {KEY(gain), 4, 0, 20, 0x110, 0},
    {KEY(limit), 4, 0, 11, 0x114, 0},
    {KEY(outputSize[0]), 2, 0, 11, 0x11C, 0},
    {KEY(outputSize[1]), 2, 0, 12, 0x11C, 16},
    {KEY(outputOffset[0]), 2, 0, 12, 0x120, 0},
    {KEY(outputOffset[1]), 2, 0, 13, 0x120, 16},
    {KEY(tileSize[0]), 2, 0, 7, 0x124, 0},
    {KEY(tileSize[1]), 2, 0, 7, 0x124, 8},
};

#undef KEY

}  // namespace

uint32_t CIspOperationResKeyWexa::sharedMemorySize() { return kImageBytes + kResultBytes; }

uint32_t CIspOperationResKeyWexa::GetPIOMemroySize(uint32_t* imageBytes, uint32_t* resultBytes) {
  return PioMemorySize(kImageBytes, imageBytes, resultBytes);
}

CIspOperationResKeyWexa::CIspOperationResKeyWexa(const char* name, vrm::CObject* parent,
                                                 const Config* config, uint8_t* pioMemory,
                                                 uint32_t pioBytes)
    : CIspOperationIndexedWexa(name, parent, pioMemory, pioBytes) {
  std::memset(pioMemory, 0, pioBytes);
  kind_ = kKindResolutionKey;
  genericPio_ = 1;
  SourceSet(kSource, kSection);
  PipeSelectSet(kPipeSelectEntry, kPipeSelectValue);
  ImageSet(kHeaders);
  if (config != nullptr) {
    setConfig(*config);
  }
}

CIspOperationResKeyWexa::~CIspOperationResKeyWexa() = default;

void CIspOperationResKeyWexa::resetConfig(Config& config) {
  std::memset(&config, 0, sizeof(config));
  config.enable = 1;
  config.flags &= ~3u;
  config.control |= 1;
}

void CIspOperationResKeyWexa::CommonInit(const Config& config, uint8_t*, uint32_t) {
  setConfig(config);
}

void CIspOperationResKeyWexa::setConfig(const Config& config) {
  const auto word = [this](uint32_t offset) -> uint32_t& { return ImageWord(offset); };
  ApplyFields(kFields, &config, word);
  for (uint32_t n = 0; n < 25; ++n) {
    word(0x3C + 4 * n) = (word(0x3C + 4 * n) & 0xFFFF0000) | config.coefficients[n];
  }
  PacketSet(0, 0, kBase, kRegisterBytes, false);
  if ((config.control & kResKeyNoTable) != 0) {
    packetCount_ = 1;
    return;
  }
  // The table's port opens at entry 0 with auto-increment, so that each of its words goes to the
  // next entry; a bare 0 would leave them all on entry 0.
  word(kRegisterBytes) = CIspHWRegConfigWexa::PortControl(kTable, 0);
  for (uint32_t n = 0; n < kResKeyTableEntries; ++n) {
    word(kRegisterBytes + 4 + 4 * n) = config.table[n];
  }
  PacketSet(1, kRegisterBytes, kBase + kTablePort, 4, false);
  PacketSet(2, kRegisterBytes + 4, kBase + kTablePort + 4, kResKeyTableEntries * 4, true);
  packetCount_ = kHeaders;
}

bool CIspOperationResKeyWexa::configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers,
                                        uint32_t count) {
  return DmasProgramIndexed(manager, kDmas, buffers, count, 2, eLine::kLengthIsQuarterStride);
}

int CIspOperationResKeyWexa::Operate(RunTimeResource& resource, const sCIspBuffer* const* buffers,
                                     uint32_t count, int timeout) {
  uintptr_t readBack = 0;
  for (uint32_t n = 0; n < count; ++n) {
    if (buffers[n] != nullptr && buffers[n]->slot == kReadBackSlot) {
      resource.readBack = *buffers[n];
      readBack = reinterpret_cast<uintptr_t>(&resource.readBack);
    }
  }
  return OperateIndexed(resource, buffers, count, 6, readBack, kFirstQueue, timeout);
}

int CIspOperationResKeyWexa::ISRKeyProcDone(void*, uint32_t status, eHemrikInterruptSource,
                                            uint32_t, uint32_t userValue) {
  return SignalOnBits(status, kDoneBits, userValue);
}

void CIspOperationResKeyWexa::ReadAllResultFromHW(uint32_t bank, void* readBack) {
  if (readBack == nullptr) {
    if (DbgLevel() >= 10) {
      vrm::CLogger::Print("Readback context is null\n");
    }
    return;
  }
  VRM_ASSERT_TEXT(bank < kRegisterBankCount, "register bank beyond 1");
  const base::RegisterBlock block((bank == 0 ? regmap::kBank0 : regmap::kBank1) + kBase);
  sResult result{};
  result.key = block.Read(base::Register32{kKeyResult});
  result.count = block.Read(base::Register32{kCountResult});
  for (uint32_t r = 0; r < 5; ++r) {
    for (uint32_t c = 0; c < 5; ++c) {
      result.responses[5 * c + r] = static_cast<uint16_t>(
          block.Read(base::Register32{kResponses + kResponseRow * r + 4 * c}));
    }
  }
  uint64_t address = 0;
  std::memcpy(&address, readBack, sizeof(address));
  std::memcpy(base::ToPointer(address), &result, sizeof(result));
}

}  // namespace irisk
