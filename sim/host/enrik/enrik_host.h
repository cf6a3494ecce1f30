#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "enrik/abi/energy.h"
#include "enrik/abi/messages.h"
#include "enrik/abi/shared_buffer.h"
#include "sim/boards/enrik/enrik_board.h"
#include "sim/host/ulmex/ulmex_host.h"

namespace sim {

/// The host driver of enrik. Every call that has a reply waits for it.
class EnrikHost : public UlmexHost {
 public:
  using Kind = enrik::abi::Kind;
  using RequestId = enrik::abi::request::Id;

  explicit EnrikHost(EnrikBoard& board);

  /// Up to the hello; `Boot` goes on through the set-up.
  uint64_t Greet();
  void SetUp();
  void Boot() override;

  enrik::abi::SharedBuffer& shared() {
    return memory().At<enrik::abi::SharedBuffer>(shared_address_);
  }
  enrik::abi::EnergyPage& energy() { return memory().At<enrik::abi::EnergyPage>(energy_address_); }

  void Post(uint64_t word) { Send(enrik::abi::kEndpoint, word); }
  /// Takes the oldest word that has these bits under the mask.
  uint64_t Await(uint64_t mask, uint64_t bits, Time timeout = Chip::kDefaultTimeout);
  /// For the words whose reply is of the next kind.
  uint64_t Call(Kind kind, uint64_t payload = 0);
  /// For the PMU lists and the sampler, whose reply is of the same type.
  uint64_t Call(enrik::abi::Type type, uint64_t payload);
  /// Removes the words of a kind that nobody has waited for, and returns them.
  std::vector<uint64_t> Take(Kind kind);
  /// Likewise, every word.
  std::vector<uint64_t> TakeAll();

  uint32_t Parameter(std::string_view name) {
    return shared().parameters.parameters[ParameterIndex(name)].value;
  }
  uint32_t SetParameter(std::string_view name, uint32_t value);

  // Performance requests.
  void PostRequest(RequestId id, uint32_t a, uint32_t b = 0, uint32_t cluster = 0,
                   uint32_t driver = 0);
  void Request(RequestId id, uint32_t a, uint32_t b = 0, uint32_t cluster = 0);
  void SetMode(enrik::abi::Mode mode) {
    Request(enrik::abi::request::kSetMode, base::ToUnderlying(mode));
  }
  void SwitchDriver(enrik::board::DriverIndex driver, bool on);
  /// Returns what the host would pass on to the peer.
  enrik::abi::RequestRegister RegisterPeer(enrik::board::DriverIndex driver,
                                           enrik::abi::RequestKind kind, uint32_t input);
  /// Does what that peer does.
  void WriteAsPeer(const enrik::abi::RequestRegister& where, uint32_t request);

  // Energy.
  uint32_t CounterIndex(std::string_view name);
  std::span<enrik::abi::EnergySample> AttachBuffer(uint32_t counter, uint32_t entries);
  /// Returns the index of the latest entry.
  uint32_t DetachBuffer(uint32_t counter, std::span<enrik::abi::EnergySample> buffer);

  /// An energy buffer of the host's that enrik has taken and not yet let go.
  struct HeldBuffer {
    uint32_t counter;
    uint64_t page;  // the host's, as the attach named it
    uint32_t entries;
    uint64_t slot;  // the address of its entry in enrik's table
  };
  /// Every energy buffer that enrik holds, read from enrik's own table of them in its memory, as a
  /// debugger reads it, in the order of the table. An attach's reply tells the host nothing of
  /// whether enrik took the buffer, so this is the only way for it to know.
  std::vector<HeldBuffer> HeldBuffers();

  /// Returns the period in force.
  uint32_t StartSampler(uint32_t slot, uint32_t period_us, uint32_t source,
                        std::span<const enrik::abi::SamplerField> fields, uint64_t options = 0);

 private:
  uint32_t ParameterIndex(std::string_view name);

  uint64_t shared_address_;
  uint64_t energy_address_ = 0;
  uint64_t counters_ = 0;  // the link address of enrik's span of energy counters
  std::deque<uint64_t> inbox_;
};

}  // namespace sim
