// One of the ISP's two register banks: 0x98000 bytes of registers, and the 144 memory tables that
// stand behind their two-register ports. Both banks have the same layout, which comes from the
// register map's description for the simulator and from nothing else.
//
// A table port is a control register and, 4 bytes above it, a data register. The control word
// holds the word index (bits 0-15), the auto-increment bit (16) and the copy select (24-31: 0 for
// every copy on a write and copy 1 on a read, n for copy n alone). Each data access moves one
// entry and steps the index, which wraps after the copy's last word; the auto-increment bit only
// reads back as written, since a control word of zero still opens a table for streaming. An
// entry holds as many bits as its table is wide; the rest of a written word is lost.
//
// The registers take 32-bit accesses only. Those of the sections in the gated power domain, and
// their tables, are forgotten when the domain goes off; meanwhile they read 0, and writing them
// fails the run, since the write would be lost.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/device.h"

namespace sim {

class RegisterBank final : public Device {
 public:
  /// `number` is 0 or 1, and only names the bank in messages.
  RegisterBank(Clock& clock, unsigned number);

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  // For the models of the blocks and for tests: these move no port's index.

  /// The register's value. A port's control register gives its state, its data register the entry
  /// under the index.
  uint32_t Peek(uint32_t offset) const;
  /// Copy 1 to the table's count of copies.
  std::span<uint32_t> Table(uint32_t table, uint32_t copy);
  /// What the hardware writes as a job ends: only registers in the map's result ranges.
  void StoreResult(uint32_t offset, uint32_t value);

  /// Off forgets the gated sections' registers and tables.
  void SetGatedPower(bool on);
  bool gated_power() const { return gated_on_; }
  /// Every register and table back to 0, and the gated domain on, as at power-on.
  void LosePower();

  unsigned number() const { return number_; }

 private:
  struct Port {
    uint32_t index = 0;
    bool increments = false;
    uint32_t copy = 0;             // 0 for all
    std::vector<uint32_t> memory;  // the copies one after the other
  };

  uint32_t WordIndex(uint64_t offset, unsigned bytes, const char* access) const;
  uint32_t ReadPort(uint32_t table, bool control);
  void WritePort(uint32_t table, bool control, uint32_t value);
  /// Where the entry under the port's index lies in `memory`, in the copy that a read takes.
  uint32_t ReadSlot(uint32_t table) const;
  void Advance(uint32_t table);
  void Forget(bool gated_only);

  Clock& clock_;
  unsigned number_;
  std::vector<uint32_t> words_;
  std::vector<Port> ports_;
  bool gated_on_ = true;
};

}  // namespace sim
