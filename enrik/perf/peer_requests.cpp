#include "enrik/perf/peer_requests.h"

#include <algorithm>

#include "enrik/host/shared_buffer.h"
#include "enrik/soc.h"
#include "ulmex/abi/wrapper_registers.h"

namespace enrik {
namespace {

uint8_t cpu_offset = 0;
uint8_t input_offset = 0;
bool claimed[ulmex::kic::kExternalLines];

bool IsImagesOwn(uint32_t input) {
  using namespace ulmex::mailbox;
  const uint32_t line = ulmex::kic::ExternalInterrupt(input);
  return input < board::kFirstPeerInput || input == board::kGpuInput ||
         (line >= kInboxOverflowLine && line <= kOutboxUnderflowLine);
}

}  // namespace

void SetRequestOffsets(uint8_t cpu_clusters, uint8_t inputs) {
  cpu_offset = cpu_clusters;
  input_offset = inputs;
}

base::Register32 CpuRequestRegister(uint32_t cpu_cluster) {
  return board::kRequestRegisters[cpu_offset + cpu_cluster];
}

base::Register32 InputRequestRegister(uint32_t input) {
  return board::kRequestRegisters[input_offset + input - board::kFirstPeerInput];
}

bool IsInputFree(uint32_t input) {
  return input < std::size(claimed) && !claimed[input] && !IsImagesOwn(input);
}

void ClaimInput(const Driver& driver, abi::RequestKind kind, uint32_t input,
                ULX_interrupt_handler handler, void* argument) {
  claimed[input] = true;
  AttachDoorbell(input, handler, argument);
  const Shared names(&abi::SharedBuffer::names);
  const auto entry = std::ranges::find_if(
      names->requests, [](const abi::RequestRegister& each) { return each.name[0] == '\0'; });
  if (entry != std::end(names->requests)) {
    *entry = {.kind = kind,
              .address = board::kGates.base + InputRequestRegister(input).offset,
              .doorbell_address = board::kPlatform.base + doorbell::Offset(input),
              .doorbell_bit = doorbell::Bit(input)};
    CopyName(entry->name, driver.record().name);
  }
}

void EnableInput(uint32_t input, bool on) {
  if (on) {
    soc::gates.registers().Write(InputRequestRegister(input), 0);
  }
  EnableDoorbell(input, on);
}

void RegisterHistogramUnlocked(const Histogram& histogram, const char* group) {
  const ULX_workloop_unlocked unlocked(&performance_loop);
  enrik_histogram_register(histogram, group);
}

}  // namespace enrik
