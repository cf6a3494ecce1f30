/*
 * Turns sensor streams into captured frames: a go arms an interface, a V-sync starts the capture,
 * the readout done sets it draining, and a timer writes the results and returns it to idle. Sizes
 * and channels are decoded at the V-sync and held for that frame, while the enable bit is read
 * afresh at each event. The line queue is not simulated as lines arrive: the readout done works it
 * out at once from the lines' end times. The outer class checks interface numbers and passes calls
 * on, and the interfaces share its banks, top-level block and capture list.
 */
#include "sim/devices/isp/front_end.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "base/bits.h"
#include "sim/core/error.h"
#include "sim/devices/isp/front_end_channel.h"

namespace sim {
namespace {

using base::Register32;
namespace fe = front_end;

constexpr uint32_t kEnable = base::Bit(0);
constexpr uint32_t kGoBank = base::Bit(1);

}  // namespace

// Follows one sensor interface from armed through capturing and draining back to idle. A disabling
// go, a reset or a loss of power can leave that path early, and only the last of these does so
// without completing the source.
class IspFrontEnd::Interface final : public FrameSink {
 public:
  enum class State { kIdle, kArmed, kCapturing, kDraining };

  Interface(IspFrontEnd& owner, unsigned number)
      : owner_(owner),
        number_(number),
        first_line_(owner.clock_, [this] { FirstLine(); }),
        drained_(owner.clock_, [this] { Drained(); }) {}

  void FrameStart(const SensorFrame& frame) override;
  void EmbeddedData(const SensorFrame& frame) override;
  void FrameEnd(const SensorFrame& frame) override;
  void SecondaryData(const SensorFrame& frame, uint8_t stream_id,
                     std::span<const uint8_t> bytes) override;

  void Go(uint32_t go);
  void Reset();
  void LosePower();

  State state() const { return state_; }
  unsigned refusals = 0;
  // The stall is half-open, from start up to but not including end; equal values mean no stall.
  Time stall_start = 0, stall_end = 0;
  bool hang = false;

 private:
  // Reads the register anew at each call, so a disabling write takes effect at the next event and
  // not at once.
  bool Enabled(unsigned bank) const {
    return (owner_.banks_[bank].Peek(fe::SifRegister(number_, fe::kSifControl)) & kEnable) != 0;
  }
  void Raise(uint32_t bits) { owner_.top_level_.Raise(fe::kSifSource + number_, bits); }
  void FirstLine();
  /// Ends the source now, with what has been written so far.
  void Cut();
  /// At the V-sync of a captured frame: the interface's size and its destinations' channels.
  void Latch();
  /// Works out what the frame's channels will write, and when the last of them is done.
  void Drain(const SensorFrame& frame, uint32_t width, uint32_t lines);
  /// Line by line through the queue: which lines fit, and when the last one is written.
  Time Queue(const SensorFrame& frame, const fe::Channel& channel, const fe::Picture& picture,
             std::vector<bool>& kept) const;
  void Drained();
  Capture& capture() { return owner_.captures_[capture_]; }

  IspFrontEnd& owner_;
  unsigned number_;
  State state_ = State::kIdle;
  unsigned bank_ = 0;          // of the last go
  uint32_t destinations_ = 0;  // the field that it named, destination 535 at bit 0
  // Lets the readout done tell a frame seen from its V-sync from one that was already running when
  // the interface was enabled.
  bool enabled_at_vsync_ = false;
  SensorFrame frame_{};
  // An index into the owner's captures, not a pointer, because that vector grows and may move its
  // elements.
  size_t capture_ = 0;
  Timer first_line_;
  Timer drained_;
  // What the drain will write when it ends.
  struct Output {
    fe::Channel channel;
    fe::Picture picture;
    // Indexed by line of the picture, not by row of the channel's region.
    std::vector<bool> kept;
    unsigned done_source;
    unsigned unit;  // whose bits it raises there
  };
  std::vector<Output> outputs_;
  Time drain_end_ = 0;
  struct Latched {
    struct FepUnit {
      fe::Fep fep;
      // Empty when the channel is not enabled; a channel that is enabled but badly programmed is
      // present with ok false.
      std::optional<fe::Channel> thumbnail;
      std::optional<fe::Channel> output;
    };
    uint32_t size = 0;
    std::optional<fe::Channel> sif;
    std::array<std::optional<FepUnit>, kFeps> feps;
  };
  Latched latched_;
};

// A refusal is used up before the enable bit is looked at. After that a disabled interface ends
// its work, a busy one records a fault, and an idle or armed one is armed with this go's bank and
// destinations, replacing those of an earlier go.
void IspFrontEnd::Interface::Go(uint32_t go) {
  IspTopLevel& top = owner_.top_level_;
  if (refusals > 0) {
    // The go's own start is undone, and with it an arming that was waiting.
    --refusals;
    if (state_ == State::kArmed) {
      state_ = State::kIdle;
    }
    top.Refuse(number_);
    owner_.clock_.Trace("isp", "interface {}: a go refused, as told", number_);
    return;
  }
  const bool capturing = state_ == State::kCapturing || state_ == State::kDraining;
  const unsigned bank = (go & kGoBank) != 0 ? 1 : 0;
  if (!Enabled(bank)) {
    // Whatever the interface was doing ends, and the go itself starts nothing.
    if (capturing) {
      Cut();
    } else if (state_ == State::kArmed) {
      state_ = State::kIdle;
      // The waiting source had been started by an earlier go, so it ends with a source done; an
      // idle interface has none to end and refuses instead.
      top.Complete(number_);
    } else {
      top.Refuse(number_);
    }
    return;
  }
  if (capturing) {
    owner_.Record(
        number_, -1, FaultKind::kGoWhileCapturing,
        fmt::format("interface {}: a go while frame {} is captured", number_, frame_.number));
    return;
  }
  state_ = State::kArmed;
  bank_ = bank;
  destinations_ = top.Destinations(number_);
}

void IspFrontEnd::Interface::FrameStart(const SensorFrame& frame) {
  // The sideband takes its part of the stream whatever the interface does.
  owner_.SidebandFrameStart(number_);
  enabled_at_vsync_ = Enabled(bank_);
  if (!enabled_at_vsync_) {
    return;
  }
  IspTopLevel& top = owner_.top_level_;
  const uint64_t code = top.TimeCode();
  // Set before the V-sync is raised, so that whoever answers the event reads this frame's time.
  top.Set(Register32{fe::TimeCodeLow(number_)}, base::Low32(code));
  top.Set(Register32{fe::TimeCodeHigh(number_)}, base::High32(code));
  if (state_ == State::kArmed) {
    state_ = State::kCapturing;
    frame_ = frame;
    capture_ = owner_.captures_.size();
    owner_.captures_.push_back({.interface = number_,
                                .frame = frame.number,
                                .bank = bank_,
                                .start = frame.start,
                                .done = 0,
                                .lines_written = 0,
                                .lines_lost = 0,
                                .cut = false});
    // Comes after the capture is recorded and before the V-sync is raised, so that register writes
    // made in answer to the event cannot change this frame.
    Latch();
    Raise(kVsync);
  } else {
    // Also the case while an earlier capture still drains: that capture goes on, and this frame is
    // missed.
    Raise(kVsync | kArmStatus);
  }
  first_line_.StartAt(frame.FirstLine());
}

void IspFrontEnd::Interface::FirstLine() {
  if (Enabled(bank_)) {
    owner_.top_level_.Raise(fe::kFirstLineSource + number_, kFirstLine);
  }
}

void IspFrontEnd::Interface::EmbeddedData(const SensorFrame& frame) {
  owner_.SidebandPacket(number_, frame.number, frame.mode.embedded_id, frame.Embedded());
}

void IspFrontEnd::Interface::SecondaryData(const SensorFrame& frame, uint8_t stream_id,
                                           std::span<const uint8_t> bytes) {
  owner_.SidebandPacket(number_, frame.number, stream_id, {bytes.begin(), bytes.end()});
}

void IspFrontEnd::Interface::FrameEnd(const SensorFrame& frame) {
  const bool ours = state_ == State::kCapturing && frame.number == frame_.number;
  if (!Enabled(bank_)) {
    if (ours) {
      Cut();
    }
    return;
  }
  if (!enabled_at_vsync_) {
    return;  // the frame began before the interface was enabled, and never reached it
  }
  RegisterBank& bank = owner_.banks_[bank_];
  // A missed frame was never latched, so its size check uses what the bank holds now.
  const uint32_t size = ours ? latched_.size : bank.Peek(fe::SifRegister(number_, fe::kSifSize));
  const uint32_t width = fe::kLowHalf14.Get(size), height = fe::kHighHalf14.Get(size);
  uint32_t errors = 0;
  if (width != 0 && frame.mode.width != width) {
    errors |= frame.mode.width > width ? kLineLong : kLineShort;
  }
  if (height != 0 && frame.mode.height != height) {
    errors |= frame.mode.height > height ? kFrameLong : kFrameShort;
  }
  bank.Write(fe::SifRegister(number_, fe::kSifReceivedWidth), 4, frame.mode.width);
  bank.Write(fe::SifRegister(number_, fe::kSifReceivedLines), 4, frame.mode.height);
  bool overrun = false;
  if (ours) {
    // With a width of 1920 and lines of 1928 pixels, line long is raised and 1920 pixels pass;
    // with lines of 1900, line short is raised and 1900 pass.
    const uint32_t passed_width = width != 0 ? std::min(width, frame.mode.width) : frame.mode.width;
    const uint32_t passed_lines =
        height != 0 ? std::min(height, frame.mode.height) : frame.mode.height;
    // Must run before the readout done is raised, since it counts the lost lines that decide the
    // overrun bit.
    Drain(frame, passed_width, passed_lines);
    overrun = capture().lines_lost != 0;
  }
  Raise(kReadoutDone | errors | (overrun ? kOverrun : 0));
  if (ours && owner_.on_readout) {
    owner_.on_readout(number_, bank_, destinations_, frame);
  }
  // A hung interface stays in draining with its outputs unwritten until a disabling go, a reset or
  // a loss of power ends it.
  if (ours && !hang) {
    drained_.StartAt(std::max(owner_.clock_.Now(), drain_end_));
  }
}

void IspFrontEnd::Interface::Latch() {
  latched_ = {};
  RegisterBank& bank = owner_.banks_[bank_];
  latched_.size = bank.Peek(fe::SifRegister(number_, fe::kSifSize));
  if ((destinations_ & base::Bit(fe::kSifDmaDestination + number_)) != 0) {
    const fe::DmaSet& set = fe::kSifDma[number_];
    latched_.sif = owner_.Decode(number_, bank_, set.dma, set.set);
  }
  for (unsigned fep = 0; fep < kFeps; ++fep) {
    if ((destinations_ & base::Bit(fe::kFepDestination + fep)) == 0) {
      continue;
    }
    Latched::FepUnit& unit = latched_.feps[fep].emplace();
    unit.fep = fe::Fep::Read(bank, fep);
    if (unit.fep.thumbnail) {
      const fe::DmaSet& set = fe::kThumbnailDma[fep];
      unit.thumbnail = owner_.Decode(number_, bank_, set.dma, set.set);
    }
    const fe::DmaSet& set = fe::kFepDma[fep];
    unit.output = owner_.Decode(number_, bank_, set.dma, set.set);
  }
}

// Prepares the outputs without writing any: the interface's own channel first, then each named
// FEP's thumbnail and output. Only the first goes through the queue and can lose lines.
void IspFrontEnd::Interface::Drain(const SensorFrame& frame, uint32_t width, uint32_t lines) {
  state_ = State::kDraining;
  outputs_.clear();
  const fe::Picture received = fe::Picture::Of(frame, width, lines);
  Time done = owner_.clock_.Now();
  if (latched_.sif) {
    const fe::Channel& channel = *latched_.sif;
    std::vector<bool> kept(lines, true);
    // A channel that is not ok skips the queue and counts no lines written, but still joins the
    // outputs so that its done bit rises.
    if (channel.ok) {
      done = std::max(done, Queue(frame, channel, received, kept));
    }
    const auto lost = static_cast<uint32_t>(std::ranges::count(kept, false));
    capture().lines_lost = lost;
    capture().lines_written = channel.ok ? channel.Rows(received) - lost : 0;
    outputs_.push_back({channel, received, std::move(kept), fe::kSifDmaSource + number_, number_});
  }
  for (unsigned fep = 0; fep < kFeps; ++fep) {
    if (!latched_.feps[fep]) {
      continue;
    }
    const Latched::FepUnit& unit = *latched_.feps[fep];
    // Told for every FEP that the go named, even one whose DMA channels are off.
    if (owner_.on_fep_picture) {
      owner_.on_fep_picture(fep, bank_, destinations_, unit.fep.Output(received));
    }
    if (unit.thumbnail) {
      fe::Picture picture = unit.fep.Thumbnail(unit.fep.Cropped(received));
      std::vector<bool> kept(picture.height, true);
      outputs_.push_back(
          {*unit.thumbnail, std::move(picture), std::move(kept), fe::kFepDmaSource + fep, fep});
    }
    if (unit.output) {
      fe::Picture picture = unit.fep.Output(received);
      std::vector<bool> kept(picture.height, true);
      outputs_.push_back(
          {*unit.output, std::move(picture), std::move(kept), fe::kFepDmaSource + fep, fep});
    }
  }
  drain_end_ = done;
}

// Replays the queue over the rows of the channel's region, clearing the entry of each line that
// finds no room. The result is when the last kept line is written, but no earlier than the frame's
// end.
Time IspFrontEnd::Interface::Queue(const SensorFrame& frame, const fe::Channel& channel,
                                   const fe::Picture& picture, std::vector<bool>& kept) const {
  const uint32_t rows = channel.Rows(picture);
  const uint64_t bytes = channel.layout.LineBytes(channel.Columns(picture));
  // A line of 8192 bytes takes 2 microseconds at 4096 bytes each.
  const Time service = base::DivideRoundingUp(bytes * kMicrosecond, kDrainBytesPerMicrosecond);
  std::deque<std::pair<Time, uint64_t>> queued;  // when each line leaves, and its bytes
  uint64_t occupied = 0;
  Time free = 0;
  for (uint32_t row = 0; row < rows; ++row) {
    const uint32_t y = channel.region_y + row;
    const Time arrives = frame.LineEnd(y);
    // A line holds its full size in the queue until it has drained completely; one that leaves at
    // the very moment another arrives has made room for it.
    while (!queued.empty() && queued.front().first <= arrives) {
      occupied -= queued.front().second;
      queued.pop_front();
    }
    // With lines of 10,000 bytes and nothing draining, six fit in the 65,536 and the seventh,
    // which would make 70,000, is lost. A lost line takes no drain time.
    if (occupied + bytes > kQueueBytes) {
      kept[y] = false;
      continue;
    }
    Time begins = std::max(arrives, free);
    // Only the start of a line is held back: for a stall from 100 to 200, a start at 150 moves to
    // 200, while a line begun at 99 drains on through it.
    if (begins >= stall_start && begins < stall_end) {
      begins = stall_end;
    }
    free = begins + service;
    queued.emplace_back(free, bytes);
    occupied += bytes;
  }
  return std::max(free, frame.End());
}

void IspFrontEnd::Interface::Drained() {
  for (const Output& output : outputs_) {
    const bool written = owner_.Write(number_, output.channel, output.picture, output.kept,
                                      output.done_source, output.unit);
    // The count made at the readout done assumed that the write would succeed.
    if (!written && output.done_source == fe::kSifDmaSource + number_) {
      capture().lines_written = 0;
    }
    owner_.top_level_.Raise(output.done_source, fe::DoneBit(output.unit));
  }
  outputs_.clear();
  // Idle before the source completes, so that a go given in answer to the source done arms the
  // interface and is not taken for one during a capture.
  state_ = State::kIdle;
  capture().done = owner_.clock_.Now();
  owner_.top_level_.Complete(number_);
}

// Needs a capture under way, as it marks the current record. Stopping the timer and dropping the
// outputs ensures that nothing more of the frame is written.
void IspFrontEnd::Interface::Cut() {
  first_line_.Cancel();
  drained_.Cancel();
  outputs_.clear();
  capture().cut = true;
  capture().done = owner_.clock_.Now();
  state_ = State::kIdle;
  owner_.top_level_.Complete(number_);
}

void IspFrontEnd::Interface::Reset() {
  // Raised whatever the state, an idle interface included.
  Raise(kInterfaceReset);
  if (state_ == State::kCapturing || state_ == State::kDraining) {
    Cut();
  } else if (state_ == State::kArmed) {
    state_ = State::kIdle;
    owner_.top_level_.Complete(number_);
  }
}

// Unlike a cut, this raises nothing, completes no source and leaves the capture's done time at 0.
// Failures that a test had set are forgotten too.
void IspFrontEnd::Interface::LosePower() {
  first_line_.Cancel();
  drained_.Cancel();
  outputs_.clear();
  if (state_ == State::kCapturing || state_ == State::kDraining) {
    capture().cut = true;
  }
  state_ = State::kIdle;
  bank_ = 0;
  destinations_ = 0;
  enabled_at_vsync_ = false;
  stall_start = stall_end = 0;
  hang = false;
  refusals = 0;
}

// ---- The front end ----

IspFrontEnd::IspFrontEnd(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
                         IspEnginePort& port)
    : clock_(clock), banks_(banks), top_level_(top_level), port_(port) {
  for (unsigned n = 0; n < kInterfaces; ++n) {
    // The interfaces and timers keep pointers to this object, so it must stay where it was built.
    interfaces_[n] = std::make_unique<Interface>(*this, n);
  }
  for (unsigned k = 0; k < kSidebandUnits; ++k) {
    packets_[k].timer = std::make_unique<Timer>(clock_, [this, k] { SendPacket(k); });
  }
}

// Defined here, where the nested class is complete, because destroying its unique pointers needs
// the full type.
IspFrontEnd::~IspFrontEnd() = default;

IspFrontEnd::Interface& IspFrontEnd::At(unsigned interface) const {
  if (interface >= kInterfaces) {
    Fail("the ISP has no sensor interface {}", interface);
  }
  return *interfaces_[interface];
}

FrameSink& IspFrontEnd::Input(unsigned interface) { return At(interface); }

void IspFrontEnd::ConnectSideband(unsigned interface, int input) {
  // The cast keeps the comparison signed; otherwise -1, which means no input, would turn into a
  // huge number and be rejected.
  if (input >= static_cast<int>(kSidebandUnits)) {
    Fail("the ISP has no sideband input {}", input);
  }
  // Called only for its range check, before the number is used as an index.
  At(interface);
  sidebands_[interface] = input;
}

void IspFrontEnd::Go(unsigned source, uint32_t go) { At(source).Go(go); }

// Sets the count and does not add to it, so 0 takes back refusals still outstanding.
void IspFrontEnd::RefuseGoes(unsigned interface, unsigned count) { At(interface).refusals = count; }

// Replaces any earlier stall. The window is read at the readout done, so it must be set by then to
// affect a frame.
void IspFrontEnd::StallDma(unsigned interface, Time duration) {
  At(interface).stall_start = clock_.Now();
  At(interface).stall_end = clock_.Now() + duration;
}

// Looked at only at the readout done: clearing it later does not revive a capture that already
// hangs.
void IspFrontEnd::HangDma(unsigned interface, bool hang) { At(interface).hang = hang; }

void IspFrontEnd::ResetInterface(unsigned interface) { At(interface).Reset(); }

void IspFrontEnd::RaiseErrors(unsigned interface, uint32_t bits) {
  At(interface);
  top_level_.Raise(fe::kSifSource + interface, bits);
}

bool IspFrontEnd::IsArmed(unsigned interface) const {
  return At(interface).state() == Interface::State::kArmed;
}

// Draining counts as capturing, because the source has not ended until the outputs are written.
bool IspFrontEnd::IsCapturing(unsigned interface) const {
  const Interface::State state = At(interface).state();
  return state == Interface::State::kCapturing || state == Interface::State::kDraining;
}

void IspFrontEnd::LosePower() {
  for (auto& interface : interfaces_) {
    interface->LosePower();
  }
  for (Packet& packet : packets_) {
    // Stopping the timer loses the packet, since its sending hangs on that timer alone.
    packet.timer->Cancel();
  }
}

}  // namespace sim
