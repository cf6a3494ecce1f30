// The ISP's top-level block, the first 0x8FC bytes of register bank 0: the interrupt sources of the
// front and back end on lines 32 to 94, the time code, the data sources' start ("go") words, the
// destinations that they keep busy, and the AXI error registers. Everything else in the block, the
// routing and input selectors among it, is plain storage.
//
// Interrupts. Each of the 77 sources is a status register and a mask; several sources share one
// register under different masks, and a line carries one or two sources. A status bit latches the
// event and stays until it is written with 1. A line is up while one of its sources has a bit that
// is set in its status, its mask and its enable register.
//
// Time code. Counts the 24 MHz timebase divided by 2^divider (register 0x0F0, bits 0-3) while bit
// 31 is set, and holds its value while it is clear. Reading the low word latches the high word, so
// that the pair read low first is one moment's value.
//
// Sources. Writing a go word with bit 0 set starts data source s (0-35) into the destinations that
// the go word (bits 4-28), the second-bank destination field and both extended destination words
// name. Bit 0 clears itself when the source starts and reads 1 when the block behind it would not
// start; the destinations read busy until the job ends. What runs the job is
// another model's: it hears of the start through `on_start` and ends it with `Complete`, which
// also raises the source's bit in the source-done status (source 67 for data sources 0-21, 68 for
// 22-35). Which destinations the busy fields show is this model's choice: bits 11-15 of 0x51C are
// destinations 555-559 (bits 20-24 of the destination field), bits 0-15 of 0x520 the extended
// destinations 560-575. Bits 0-21 of 0x514 are the data sources 0-21 that are running.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

class IspTopLevel final : public RegisterFile {
 public:
  static constexpr uint64_t kBytes = 0x8FC;
  static constexpr unsigned kFirstLine = 32;
  static constexpr unsigned kLines = 63;
  static constexpr unsigned kSources = 77;
  static constexpr unsigned kDataSources = 36;
  /// The chip's identity, the block's first word: the generation in bits 31-16 (11, this chip's)
  /// and the revision below (0, ours).
  static constexpr uint32_t kChipIdentity = 11u << 16;
  static constexpr base::Register32 kIdentity{0};

  struct Source {
    unsigned line;  // its interrupt number, 32 to 94
    uint32_t status;
    uint32_t enable;
    uint32_t mask;
  };
  static const std::array<Source, kSources> kInterruptSources;

  explicit IspTopLevel(Clock& clock);

  /// lines[i] is interrupt number 32 + i.
  std::array<Signal, kLines> lines;

  /// For tests and for the models of the blocks behind the sources: sets `bits` of the source's
  /// mask in its status register.
  void Raise(unsigned source, uint32_t bits);
  void Raise(unsigned source) { Raise(source, kInterruptSources.at(source).mask); }
  /// Sets `bits` in a status register, for every source that reads it under its mask.
  void RaiseStatus(uint32_t status, uint32_t bits);
  /// Sets bits in an AXI error register (0x024, 0x028 or 0x7F4).
  void RaiseAxiError(uint32_t offset, uint32_t bits);

  /// Told of every start, inside the firmware's register access: the data source, the go word.
  std::function<void(unsigned source, uint32_t go)> on_start;
  /// Ends the data source's job: busy destinations clear, source done raised.
  void Complete(unsigned source);
  /// From inside `on_start`: the block behind the source would not start. The go bit reads 1,
  /// nothing is busy, and no source done follows.
  void Refuse(unsigned source);
  bool IsRunning(unsigned source) const { return (running_ >> source & 1) != 0; }
  /// The destination field (destinations 535-559) and extended destinations (560-575) that the
  /// source's last start named.
  uint32_t Destinations(unsigned source) const { return started_[source].field; }
  uint32_t ExtendedDestinations(unsigned source) const { return started_[source].extended; }

  /// The time code as the hardware counts it now.
  uint64_t TimeCode() const;

  /// Every register back to 0, the time code stopped at 0, no source running.
  void LosePower();

 private:
  struct Started {
    uint32_t field = 0;
    uint32_t extended = 0;
  };

  void InstallInterrupts();
  void InstallTimeCode();
  void InstallSources();
  void ClearBits(uint32_t offset, uint32_t bits);
  void UpdateLines();
  void SetTimer(uint32_t value);
  void Start(unsigned source, uint32_t go);
  uint32_t Busy(uint32_t offset) const;

  Clock& clock_;
  // The count at `base_tick_`, with the divider and enable in force since.
  uint64_t base_code_ = 0;
  uint64_t base_tick_ = 0;
  uint32_t latched_high_ = 0;
  uint64_t running_ = 0;  // a bit per data source
  std::array<Started, kDataSources> started_{};
};

}  // namespace sim
