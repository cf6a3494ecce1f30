#pragma once

#include <deque>
#include <map>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "ulmex/drivers/spmi/spmi_registers.h"

namespace sim {

/// A chip on an SPMI bus. By itself it is 64 KiB of plain registers.
class SpmiSlave {
 public:
  virtual ~SpmiSlave() = default;
  virtual uint8_t ReadRegister(uint16_t address) { return registers[address]; }
  virtual void WriteRegister(uint16_t address, uint8_t value) { registers[address] = value; }
  /// Whether it acknowledges its frames now. A chip held in reset, or unpowered, does not.
  virtual bool Answers() const { return true; }
  /// Whether a burst steps on past this register. A FIFO's port keeps the burst where it is.
  virtual bool Increments(uint16_t /*address*/) const { return true; }

  std::vector<uint8_t> registers = std::vector<uint8_t>(0x10000);
};

/// The SPMI master, as far as one processor's queue goes. A slave that is not fitted neither
/// acknowledges a write nor sets a read's check bits.
class SpmiBlock : public RegisterFile {
 public:
  enum class Fault { kNone, kNeverCompletes, kWrongEcho, kBadCheckBits };

  SpmiBlock(Clock& clock, uint32_t queue);

  void Attach(unsigned id, SpmiSlave& slave) { slaves_[id] = &slave; }
  /// A slave's interrupt, by the number of its vector.
  void RaiseSlaveInterrupt(unsigned vector);

  uint64_t batches() const { return batches_; }

  Signal interrupt;
  Fault fault = Fault::kNone;

 private:
  void Push(uint32_t word);
  void RunBatch();
  void RunCommand(uint32_t word);
  uint32_t TakeRequest();
  void SetPending(unsigned bank, uint32_t bits, bool on);

  ulmex::spmi::Queue queue_;
  std::map<unsigned, SpmiSlave*> slaves_;
  std::deque<uint32_t> requests_;
  std::deque<uint32_t> responses_;
  unsigned data_words_due_ = 0;
  bool batch_is_closed_ = false;
  Timer batch_timer_;
  uint64_t batches_ = 0;
};

}  // namespace sim
