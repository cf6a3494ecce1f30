// The ISP's depth engine at its register window: 0x23400 bytes of 32-bit registers, which start
// from the reset state of the register description (irisk/depth/drusa_map.def) and which the
// PIO DMA's register images and the driver's direct writes fill.
//
// A pass of the main engine starts when every read channel whose descriptor is enabled (word 0,
// bit 0) has had its go; the go of the GDR channels starts a pass of their own. At the start the
// engine checks what each enabled channel reaches from its address, and a channel that leaves the
// host's wired memory fails the run: a read channel reads lines times stride bytes; a write
// channel writes its lines stride bytes apart, each line the size word's width in 16-bit values
// (8-byte points on main write channel 5), no more and no less. So a channel reaches from its
// address to the end of its last line: a line shorter than the stride leaves the bytes up to the
// next one as they were, and a line longer than the stride runs into the next one, the last one
// past lines times stride. At the end of the pass time it writes every enabled write channel,
// sets the data counters and the done status, steps the engine-owned words of the descriptors
// and raises its line: 16 for the main engine, 18 for the GDR channels, up until the status is
// written back.
//
// Unless a scene fills them, outputs name their pass: each line starts with a DepthStamp, and
// the rest of the line repeats the word (pass << 16 | channel).
//
// Descriptors, by byte offset from their first word: read channels +0x00 control (bit 0 enable),
// +0x10 address (bits 31..6), +0x14 stride (bits 29..6), +0x1C size (lines in bits 29..16); write
// channels +0x00 control, +0x14 address, +0x18 stride, +0x20 size. Words 1 and 2 are the
// engine's. A main write channel also needs its bit in the enable mask at 0x1A000.
//
// The done status is ours, as its bits are not described: 0x2C has bit k for each main read
// channel that ran and bit 31 for the end of the pass, 0x1A0AC bit n for each main write channel
// written, 0x1A0B4 bit n for each that ended in error and bit 31 for a pass that failed; 0x22C3C,
// 0x22C44 and 0x23038 are the same three for the GDR channels. All six are cleared by writing
// ones. The data counters at 0x1A0D4 + 8n are the engine's: writes to them are dropped.
//
// Power domain 6 takes both windows with it: while it is off they read 0 and drop writes, and a
// pass under way is lost. When it comes back they hold the reset state again.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// The first 16 bytes of each line of an output that no scene filled.
struct DepthStamp {
  uint32_t tag;      // kDepthStampTag
  uint32_t pass;     // counts from 1 since power-on, main and GDR passes together
  uint16_t channel;  // bit 15 set for a GDR channel
  uint16_t line;
  uint32_t bytes;  // that the channel wrote in all, its lines' bytes together
};
static_assert(sizeof(DepthStamp) == 16);
inline constexpr uint32_t kDepthStampTag = 0x48545044;  // "DPTH"

class DepthEngine final : public Device {
 public:
  static constexpr uint64_t kBytes = 0x23400;
  static constexpr unsigned kReadChannels = 5;
  static constexpr unsigned kWriteChannels = 15;
  static constexpr unsigned kGdrReadChannels = 14;
  static constexpr unsigned kGdrWriteChannels = 8;
  static constexpr Time kDefaultPassTime = 5 * kMillisecond;

  /// The `bytes` at `address` of the host's memory, or none where it is not wired.
  using HostMemory = std::function<std::span<uint8_t>(uint64_t address, uint64_t bytes)>;

  enum class Fault {
    kNone,
    kHang,   // passes start and never end
    kError,  // passes end with their write channels in error, and write nothing
  };

  /// One DMA channel of a pass, as its descriptor stood at the start.
  struct Channel {
    unsigned number;
    uint32_t descriptor;  // its offset in the window
    uint64_t address;
    uint64_t stride;  // bytes
    uint32_t lines;
    uint32_t width;        // the size word's line length, bits 13..0
    uint64_t line = 0;     // write channels: the bytes of each line
    uint64_t bytes = 0;    // what the channel reaches from its address
    uint64_t hash = 0;     // read channels: FNV-1a of the bytes read
    uint32_t counter = 0;  // write channels: the data counter, the lines' bytes in 8-byte units
  };

  /// A pass, from its start.
  struct Pass {
    uint32_t number;
    bool gdr;
    Time start;
    bool done = false;  // ended, rather than still running or lost with power
    std::vector<Channel> reads;
    std::vector<Channel> writes;
  };

  /// Where a scene writes: a write channel's reach in host memory, its lines `channel.stride`
  /// bytes apart.
  struct Output {
    Channel& channel;
    std::span<uint8_t> bytes;
  };

  DepthEngine(Clock& clock, HostMemory host_memory);

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  /// The second window, which only takes tunables: plain storage of the same size, ours.
  Device& tunables() { return tunables_; }

  /// Fills the outputs of a pass at its end, in place of the stamps; it may set each channel's
  /// counter, and registers through Poke (the PSB bin at 0x8050, for one).
  std::function<void(const Pass& pass, std::span<Output> outputs)> scene;

  void SetPower(bool on);
  bool powered() const { return powered_; }
  /// On, with the reset state, no pass and no fault, as at power-on.
  void LosePower();
  void SetFault(Fault fault) { fault_ = fault; }
  void SetPassTime(Time time) { pass_time_ = time; }

  /// A register as it stands, and one set as the engine itself would.
  uint32_t Peek(uint32_t offset) const;
  void Poke(uint32_t offset, uint32_t value);

  /// Every pass since power-on, the last one possibly still running. A pass stays where it is
  /// as later ones are added.
  const std::deque<Pass>& passes() const { return passes_; }
  bool busy() const { return main_.running || gdr_.running; }
  /// Goes that came while the engine they start was still busy, and were dropped.
  uint32_t dropped_goes() const { return dropped_goes_; }
  /// Writes that came while power was off.
  uint32_t writes_unpowered() const { return writes_unpowered_; }

  Signal interrupt;      // the main engine, line 16
  Signal gdr_interrupt;  // the GDR channels, line 18

 private:
  /// Plain 32-bit storage.
  class Storage final : public Device {
   public:
    Storage(DepthEngine& engine) : engine_(engine) {}
    uint64_t Read(uint64_t offset, unsigned bytes) override;
    void Write(uint64_t offset, unsigned bytes, uint64_t value) override;
    std::vector<uint32_t> words = std::vector<uint32_t>(kBytes / 4);

   private:
    DepthEngine& engine_;
  };

  /// The main engine or the GDR channels.
  struct Unit {
    bool gdr;
    uint32_t gone = 0;  // read channels that had their go
    bool running = false;
    size_t pass = 0;  // index in passes_
    Timer* timer = nullptr;
  };

  static void CheckAccess(const char* window, uint64_t offset, unsigned bytes, const char* access);
  void Reset();
  void Go(unsigned channel);
  void GoGdr();
  void Start(Unit& unit);
  void Finish(Unit& unit);
  void StepOwnedWords(bool gdr, uint32_t pass);
  std::span<uint8_t> Reach(const Channel& channel, bool gdr, const char* kind);
  void UpdateLines();

  Clock& clock_;
  HostMemory host_memory_;
  std::vector<uint32_t> words_ = std::vector<uint32_t>(kBytes / 4);
  Storage tunables_{*this};
  bool powered_ = true;
  Fault fault_ = Fault::kNone;
  Time pass_time_ = kDefaultPassTime;
  std::deque<Pass> passes_;
  uint32_t dropped_goes_ = 0;
  uint32_t writes_unpowered_ = 0;
  Timer main_timer_;
  Timer gdr_timer_;
  Unit main_{.gdr = false, .timer = &main_timer_};
  Unit gdr_{.gdr = true, .timer = &gdr_timer_};
};

}  // namespace sim
