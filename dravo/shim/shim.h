// A shim: one direction of one peripheral channel, which is a FIFO that the processor fills or
// empties itself when the FIFO's level interrupt asks.
//
// The two services run in interrupt context. The main loop calls the rest, and masks the shim's
// interrupt first wherever it touches the pages in the shim's hands.
#pragma once

#include <cstdint>
#include <optional>

#include "dravo/abi/records.h"
#include "dravo/abi/shim_registers.h"
#include "dravo/loop/endpoint.h"
#include "dravo/shim/page.h"

namespace dravo {

struct ShimBlock;

/// What a block's interrupts and the crash log ask of each of its shims.
class DravoShim {
 public:
  /// Sets the registers up afresh, which empties the FIFO.
  virtual void program() = 0;
  virtual void serviceTx() = 0;
  virtual void serviceRx() = 0;
  virtual void timeout() = 0;
  virtual void unavailable() = 0;
  virtual void dump() const = 0;

 protected:
  ~DravoShim() = default;
};

class DravoFifoShim final : public DravoShim {
 public:
  /// Enters itself in its block. It bears the name of the endpoint with that number.
  DravoFifoShim(uint32_t type, Direction direction, uint32_t slot, uint32_t endpoint_number);

  void attach(PagePool& pages) { pages_ = &pages; }
  bool transmits() const { return direction_ == Direction::kTx; }
  bool external() const;
  /// SPI and UART pages are fetched into the cache once; the others, piece by piece as they go.
  bool prefetches() const;

  /// The first call allocates the FIFO. A record that the hardware cannot take stops the firmware.
  void dravo_shim_configure(const ShimConfig& config);
  /// Masks the interrupt, frees the pages that the shim holds, and empties the FIFO.
  void dravo_shim_reset();

  /// After a page has been queued: has the next interrupt come soon, unless the stream is paused.
  void dravo_shim_kick(bool paused);
  /// Returns whether the interrupt was enabled.
  bool dravo_shim_irq_disable();
  void dravo_shim_irq_enable();

  /// Takes in what an RX FIFO holds, and hands over a page that is finished.
  void dravo_shim_drain();
  /// The bytes of the current page that have passed the wire. For TX it is negative while the FIFO
  /// still holds bytes of earlier pages.
  int32_t dravo_shim_position() const;
  /// Switches the channel off, which empties its FIFO, and returns the position at that moment.
  int32_t dravo_shim_halt();

  void program() override;
  void serviceTx() override;
  void serviceRx() override;
  void timeout() override;
  void unavailable() override;
  void dump() const override;

 private:
  base::RegisterBlock registers() const;
  base::RegisterBlock dataWindow() const;
  uint32_t level() const { return registers().Read(shim::kLevel, shim::kLevelBytes); }
  int32_t positionAt(uint32_t level) const;
  void setTrigger(uint32_t bytes) { registers().Write(shim::kTrigger, bytes); }

  void checkConfig(const ShimConfig& config) const;
  void prepareBlock();
  void chooseLevels(const ShimConfig& config);
  void dravo_shim_fifo_alloc();

  bool takeNextTxPage(bool first_pass);
  bool needsCacheCare(const Page& page) const;
  void handOverFinishedPage();

  const uint32_t type_;
  const Direction direction_;
  ShimBlock& block_;
  const uint32_t slot_;
  const uint32_t index_;  // among the shims of all blocks
  const EndpointName name_;

  std::optional<uint32_t> fifo_offset_;
  uint32_t fifo_bytes_ = 0;
  uint32_t control_[2] = {};
  uint32_t trigger_ = 0;
  uint32_t headroom_ = 0;  // the part of a TX FIFO that is left empty

  bool interrupt_enabled_ = false;
  bool starved_ = false;  // RX: data came, and no page was queued for it
  PagePool* pages_ = nullptr;
  Page* current_ = nullptr;
  Page* finished_ = nullptr;  // copied whole, but not yet handed over
};

}  // namespace dravo
