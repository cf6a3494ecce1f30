// The normalised-cross-correlation pass.

#include "irisk/engine/CIspOperationNccWexa.h"

#include <cstddef>
#include <cstring>

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/operation_fields.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using Config = sCIspGeneralProcessGCPrimConf_NCC;
using F = sOperationField;

constexpr uint32_t kSource = 21;
constexpr uint32_t kSection = 49;
constexpr uint32_t kBase = 0x88000;
constexpr uint32_t kRegisterBytes = 204;  // 51 registers
constexpr uint32_t kHeaders = 5;
constexpr uint32_t kPorts[2] = {0x905A4, 0x905E4};
constexpr uint32_t kTableControlBytes = sizeof(sCIspNccTable::control);
constexpr uint32_t kSharedMemoryBytes = 16960;
static_assert(kHeaders * 16 + kRegisterBytes + 2 * sizeof(sCIspNccTable) <=
              kSharedMemoryBytes - CIspOperationWexa::kResultBytes);

#define NCC(field) static_cast<uint16_t>(offsetof(Config, field))
/// The fields that apply only while bit 0 of `bypass` is clear.
constexpr F::sCondition kFull{NCC(bypass), 0, 0};

constexpr sOperationField kFields[] = {
    Same(NCC(mode), 4, 0, 13, 0x00),
    Same(NCC(mode), 4, 14, 17, 0x00),
    Same(NCC(enables), 4, 0, 2, 0x04),
    Constant(0x08, 0, 1, F::kSet),
    Constant(0x0C, 0, 1, F::kSet),
    Same(NCC(size), 4, 0, 32, 0x14),
    Constant(0x24, 1, 1, F::kSet),
    Same(NCC(select), 4, 0, 2, 0x28),
    Same(NCC(bypass), 4, 0, 1, 0x30),
    {NCC(bypass), 4, 1, 3, 0x30, 1, F::kCopy, kFull},
    {NCC(bypass), 4, 8, 1, 0x30, 8, F::kCopy, kFull},
    {NCC(windowHigh), 2, 0, 10, 0x34, 16, F::kCopy, kFull},
    {NCC(windowLow), 2, 0, 10, 0x34, 0, F::kCopy, kFull},
    {0, 0, 0, 3, 0x34, 10, F::kClear, kFull},
    Same(NCC(threshold), 4, 0, 5, 0x8C),
    Same(NCC(threshold), 4, 16, 3, 0x8C),
    {NCC(threshold), 4, 19, 1, 0x8C, 20},
    Constant(0x8C, 19, 1, F::kClear),
    Same(NCC(search), 4, 0, 16, 0x90),
    Same(NCC(search), 4, 24, 1, 0x90),
    Same(NCC(shift), 4, 0, 4, 0x94),
    Same(NCC(output), 4, 0, 2, 0x98),
    Same(NCC(output), 4, 16, 1, 0x98),
    {NCC(outputWidth), 2, 0, 13, 0x9C, 0},
    {NCC(outputHeight), 2, 0, 16, 0x9C, 16},
    Same(NCC(addresses[0]), 4, 0, 32, 0xA0),
    Same(NCC(addresses[1]), 4, 0, 32, 0xA4),
    Same(NCC(limit), 4, 0, 11, 0xA8),
};

#undef NCC

}  // namespace

uint32_t CIspOperationNccWexa::sharedMemorySize() { return kSharedMemoryBytes; }

CIspOperationNccWexa::CIspOperationNccWexa(const char* name, vrm::CObject* parent,
                                           const Config* config, uint8_t* pioMemory,
                                           uint32_t pioBytes)
    : CIspOperationIndexedWexa(name, parent, pioMemory, pioBytes) {
  std::memset(pioMemory, 0, pioBytes);
  kind_ = kKindNcc;
  genericPio_ = 1;
  packetCount_ = kHeaders;
  SourceSet(kSource, kSection);
  ImageSet(kHeaders);
  if (config != nullptr) {
    setConfig(*config);
  }
}

CIspOperationNccWexa::~CIspOperationNccWexa() = default;

void CIspOperationNccWexa::resetConfig(Config& config) { std::memset(&config, 0, sizeof(config)); }

void CIspOperationNccWexa::setConfig(const Config& config) {
  const auto word = [this](uint32_t offset) -> uint32_t& { return ImageWord(offset); };
  ApplyFields(kFields, &config, word);
  if ((config.bypass & 1) == 0) {
    for (uint32_t n = 0; n < 20; ++n) {
      word(0x38 + 4 * n) = config.weights[n];
    }
  }
  for (uint32_t n = 0; n < 7; ++n) {
    word(0xAC + 4 * n) = config.parameters[n];
  }
  PacketSet(0, 0, kBase, kRegisterBytes, false);
  const sCIspNccTable* tables[2] = {&config.tableA, &config.tableB};
  for (uint32_t t = 0; t < 2; ++t) {
    const uint32_t at = kRegisterBytes + t * sizeof(sCIspNccTable);
    std::memcpy(reinterpret_cast<uint8_t*>(Image()) + at, tables[t], sizeof(sCIspNccTable));
    // The count comes with the record: the port takes no more than the table holds.
    uint32_t words = tables[t]->control[1];
    if (words > kNccTableWords) {
      VRM_ERROR("%s: table %u claims %u words; %u are sent\n", Name(), t, words, kNccTableWords);
      words = kNccTableWords;
    }
    PacketSet(1 + 2 * t, at, kPorts[t], kTableControlBytes, false);
    PacketSet(2 + 2 * t, at + kTableControlBytes, kPorts[t] + kTableControlBytes, words * 4, true);
  }
}

bool CIspOperationNccWexa::configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers,
                                     uint32_t count) {
  return DmasProgramIndexed(manager, kDmas, buffers, count, 2, eLine::kLengthIsProduct);
}

int CIspOperationNccWexa::Operate(RunTimeResource& resource, const sCIspBuffer* const* buffers,
                                  uint32_t count, int timeout) {
  return OperateIndexed(resource, buffers, count, 4, 0, kFirstQueue, timeout);
}

int CIspOperationNccWexa::ISRNccProcDone(void*, uint32_t status, eHemrikInterruptSource, uint32_t,
                                         uint32_t userValue) {
  return SignalOnBits(status, kDoneBits, userValue);
}

}  // namespace irisk
