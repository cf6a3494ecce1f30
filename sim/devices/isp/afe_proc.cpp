/*
 * Turns a sensor's frame into a focus plane at readout and delivers it later in simulated time.
 * Live hands the frame to each unit named in the destinations; Take latches the DMA registers, has
 * Render compute the plane at once into plane_, and starts the timers. Their callbacks, DmaDone
 * and PipeDone, copy the bytes to host memory and raise the status bits. Programming is therefore
 * read in Take, and register writes made after it do not change the frame under way. The units
 * share the owner's register banks, ports and logs.
 */
#include "sim/devices/isp/afe_proc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/registers.h"
#include "sim/devices/isp/front_end_pixels.h"
#include "sim/devices/isp/level_unit.h"

namespace sim {
namespace {

constexpr uint32_t kBlock[IspAfeProc::kUnits] = {0x28000, 0x38000};
constexpr uint32_t kDma[IspAfeProc::kUnits] = {0x90CA4, 0x90F20};
constexpr uint32_t kDmaDoneStatus[IspAfeProc::kUnits] = {0x6EC, 0x6FC};
constexpr uint32_t kDmaDone = 1;
constexpr uint32_t kPipeDoneStatus = 0x06C;
// The units share one pipe-done status register and differ by bit, while for DMA done each has a
// register of its own and the bit is the same.
constexpr uint32_t kPipeDone[IspAfeProc::kUnits] = {1u << 9, 1u << 10};
constexpr uint32_t kAxiErrorFront = 0x024;

// Offsets in a unit's block.
constexpr uint32_t kLevel = 0x140;
constexpr uint32_t kEngine = 0x1C8;
// The window offsets count from the engine, which itself counts from the unit's block: unit 0's
// window start is at 0x28000 + 0x1C8 + 0x1C8 = 0x28390.
constexpr uint32_t kEngineWindowStart = kEngine + 0x1C8;
constexpr uint32_t kEngineWindowEnd = kEngine + 0x1CC;
constexpr uint32_t kHorizontalPairs = 1u << 22;
constexpr uint32_t kVerticalPairs = 1u << 23;
// In its DMA area.
constexpr uint32_t kDmaEnable = 0x00;
constexpr uint32_t kDmaAddress = 0x10;
constexpr uint32_t kDmaRoom = 0x14;
// Drops the low six bits, so the address is a multiple of 64: 0x1003F is taken as 0x10000.
constexpr uint32_t kAddressBits = 0xFFFF'FFC0;
constexpr uint32_t kRoomBits = 0x3FF'FFFF;

constexpr base::Field kX{.shift = 0, .width = 13};
constexpr base::Field kY{.shift = 16, .width = 13};

/// The grid lines g0 + k step (k < count) that lie in [from, to).
std::vector<uint32_t> GridLines(uint32_t g0, uint32_t count, uint32_t step, uint32_t from,
                                uint32_t to) {
  std::vector<uint32_t> lines;
  // A step of 0 yields no lines instead of repeating g0. Lines rise with k, so the first one at or
  // past `to` ends the search. With g0 = 4, step = 16, count = 4 and the range [10, 40), 4 is
  // skipped, 20 and 36 are kept and 52 stops the loop.
  for (uint32_t k = 0; k < count && step != 0; ++k) {
    const uint32_t at = g0 + k * step;
    if (at >= to) {
      break;
    }
    if (at >= from) {
      lines.push_back(at);
    }
  }
  return lines;
}

}  // namespace

// One processing unit, holding at most one frame at a time. Its timer callbacks capture `this`, so
// it must stay at one address while they can fire; the owner keeps it behind a unique_ptr.
class IspAfeProc::Unit {
 public:
  Unit(IspAfeProc& owner, unsigned number)
      : owner_(owner),
        number_(number),
        dma_timer_(owner.clock_, [this] { DmaDone(); }),
        pipe_timer_(owner.clock_, [this] { PipeDone(); }) {}

  // The flags, not the timers, say whether the unit is busy. A callback clears its flag before it
  // looks at the drop counts, so a dropped interrupt does not leave the unit busy.
  bool busy() const { return dma_pending_ || pipe_pending_; }
  void Take(unsigned interface, unsigned bank, const SensorFrame& frame);
  // The failure settings (drop counts and pipe_first) survive a loss of power, as do the owner's
  // logs.
  void LosePower() {
    dma_timer_.Cancel();
    pipe_timer_.Cancel();
    dma_pending_ = pipe_pending_ = false;
    plane_.clear();
  }

  unsigned drop_dma = 0;
  unsigned drop_pipe = 0;
  bool pipe_first = false;

 private:
  // Reads through bank_, so Take must set bank_ before the first register read of a frame.
  uint32_t Block(uint32_t offset) const {
    return owner_.banks_[bank_].Peek(kBlock[number_] + offset);
  }
  uint32_t Dma(uint32_t offset) const { return owner_.banks_[bank_].Peek(kDma[number_] + offset); }
  /// The plane of the frame for the engine's window, or nothing when the frame is not processed.
  bool Render(unsigned interface, const SensorFrame& frame);
  void DmaDone();
  void PipeDone();

  IspAfeProc& owner_;
  unsigned number_;
  unsigned bank_ = 0;
  Timer dma_timer_;
  Timer pipe_timer_;
  bool dma_pending_ = false;
  bool pipe_pending_ = false;
  bool dma_on_ = false;
  uint64_t dma_address_ = 0;
  uint64_t dma_room_ = 0;
  std::vector<uint8_t> plane_;
};

// Samples one level per grid cell in the window, splits the levels into pupil images and lays them
// out as plane_. A false return leaves plane_ as Take cleared it and logs nothing, so Take logs
// the frame instead; a window that holds no grid lines still counts as rendered, with 0 columns or
// rows.
bool IspAfeProc::Unit::Render(unsigned interface, const SensorFrame& frame) {
  const uint32_t engine = Block(kEngine);
  const bool horizontal = (engine & kHorizontalPairs) != 0;
  const bool vertical = (engine & kVerticalPairs) != 0;
  const FocusPixels* pixels = frame.sensor != nullptr ? frame.sensor->focus_pixels : nullptr;
  if ((engine & 1) != 0 || (!horizontal && !vertical) || pixels == nullptr) {
    return false;
  }
  const uint32_t start = Block(kEngineWindowStart);
  const uint32_t end = Block(kEngineWindowEnd);
  // The window's end is cut to the frame, so no cell origin past the last pixel is chosen.
  const uint32_t width = std::min(frame.mode.width, kX.Get(end));
  const uint32_t height = std::min(frame.mode.height, kY.Get(end));
  const FocusPixels::Grid& grid = pixels->grid;
  const std::vector<uint32_t> columns =
      GridLines(grid.x, grid.count_x, grid.step_x, kX.Get(start), width);
  const std::vector<uint32_t> rows =
      GridLines(grid.y, grid.count_y, grid.step_y, kY.Get(start), height);
  const auto across = static_cast<uint32_t>(columns.size());
  const auto down = static_cast<uint32_t>(rows.size());
  const LevelUnit level = LevelUnit::At(kLevel, [this](uint32_t offset) { return Block(offset); });
  const uint32_t depth = frame.mode.bits;

  // Each cell's horizontal site: the first of the kinds H0 and H1 in the cell.
  const auto site = [&](uint32_t cx, uint32_t cy) {
    for (uint32_t dy = 0; dy < grid.step_y; ++dy) {
      for (uint32_t dx = 0; dx < grid.step_x; ++dx) {
        const auto kind = pixels->KindAt(cx + dx, cy + dy);
        if (kind && (*kind == FocusPixels::kH0 || *kind == FocusPixels::kH1)) {
          return std::pair{std::pair{cx + dx, cy + dy}, static_cast<uint32_t>(*kind)};
        }
      }
    }
    return std::pair{std::pair{cx, cy}, 0u};
  };
  std::vector<float> seen(size_t{across} * down);
  double sum = 0;
  uint32_t first_kind = 0;
  for (uint32_t r = 0; r < down; ++r) {
    for (uint32_t c = 0; c < across; ++c) {
      const auto [at, kind] = site(columns[c], rows[r]);
      if (r == 0 && c == 0) {
        first_kind = kind;
      }
      // Only a cell's origin is tested against the window, so its site can lie past the frame's
      // edge. The quad is moved back inside: with a width of 4000, a site at x = 4001 rounds down
      // to 4000 and is held to 3998.
      const uint32_t qx = std::min(at.first & ~1u, frame.mode.width - 2);
      const uint32_t qy = std::min(at.second & ~1u, frame.mode.height - 2);
      int64_t quad = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        quad += ToDepth(frame.Pixel(qx + (k & 1), qy + (k >> 1)), depth, 16);
      }
      // The place comes from the site's own parity, not from the moved quad: a site at (5, 8) has
      // place 1, one at (4, 9) has place 2.
      const unsigned place = (at.second & 1) * 2 + (at.first & 1);
      const int64_t v = level.Apply(place, quad / 4) >> 4;
      seen[size_t{r} * across + c] = static_cast<float>(v);
      sum += static_cast<double>(v);
    }
  }
  PdafOptics optics{};
  if (owner_.optics) {
    if (const std::optional<PdafOptics> o = owner_.optics(interface, frame)) {
      optics = *o;
    }
  }
  // An empty window would divide 0 by 0, so its mean level is set to 0.
  const auto flat =
      static_cast<uint16_t>(seen.empty() ? 0 : sum / static_cast<double>(seen.size()));
  AfePlane plane = RenderAfePlane(SplitPupilImages(seen, optics, across, down), pixels->lag,
                                  grid.step_x, flat, first_kind);
  // The lines of a kind of pair that is off carry nothing.
  if (!horizontal || !vertical) {
    for (uint32_t r = 0; r < down; ++r) {
      const uint32_t lag = pixels->lag;
      // Upper and lower lines together fill 2 x down lines without overlap. With down = 4 and lag
      // = 1, the upper lines are 0, 1, 3, 5 and the lower ones 2, 4, 6, 7. This must match the
      // order RenderAfePlane uses, or lines of the kind that is on would be wiped.
      const uint32_t upper = r <= lag ? r : 2 * r - lag;
      const uint32_t lower = 2 * r + lag + 1 < down + r ? 2 * r + lag + 1 : down + r;
      const uint32_t line = horizontal ? lower : upper;
      std::fill_n(plane.words.begin() + ptrdiff_t{line} * across * 4, size_t{across} * 4, 0);
    }
  }
  plane_.resize(plane.words.size() * 2);
  std::memcpy(plane_.data(), plane.words.data(), plane_.size());
  owner_.processed_.push_back(
      {owner_.clock_.Now(), number_, frame.number, across, down, optics.Disparity(), dma_on_});
  return true;
}

void IspAfeProc::Unit::Take(unsigned interface, unsigned bank, const SensorFrame& frame) {
  // The check comes before any state is touched, so the frame under way keeps its bank, plane and
  // DMA settings, and the DMA enable stays set for a later frame.
  if (busy()) {
    owner_.Record(number_, FaultKind::kBusy,
                  fmt::format("frame {} came while the last one was under way", frame.number));
    return;
  }
  bank_ = bank;
  plane_.clear();
  // The frame takes the DMA's programming as it stands, and its enable with it: the firmware may
  // program the next frame while this one is under way.
  const uint32_t enable = Dma(kDmaEnable);
  // dma_on_ must be set before Render, which copies it into the processed log.
  dma_on_ = (enable & 1) != 0;
  dma_address_ = Dma(kDmaAddress) & kAddressBits;
  dma_room_ = uint64_t{Dma(kDmaRoom) & kRoomBits} * 4;
  if (dma_on_) {
    owner_.banks_[bank].Write(kDma[number_] + kDmaEnable, 4, enable & ~1u);
  }
  const bool rendered = Render(interface, frame);
  if (!rendered) {
    owner_.processed_.push_back({owner_.clock_.Now(), number_, frame.number, 0, 0, 0, dma_on_});
  }
  // The plane's size adds to the fixed time: 49152 bytes at 4096 a microsecond add 12 microseconds
  // to the 20.
  const Time work = kProcessTime + plane_.size() * kMicrosecond / kBytesPerMicrosecond;
  dma_pending_ = dma_on_;
  pipe_pending_ = true;
  if (pipe_first) {
    pipe_timer_.Start(work);
    if (dma_on_) {
      dma_timer_.Start(work + kPipeDoneLag);
    }
    return;
  }
  if (dma_on_) {
    dma_timer_.Start(work);
  }
  // Without DMA there is no DMA done to follow, so pipe done comes at `work` itself.
  pipe_timer_.Start(work + (dma_on_ ? kPipeDoneLag : 0));
}

// Uses the address and room latched in Take, not the registers. A short room or an unmapped buffer
// is logged but does not hold back the DMA-done status; only drop_dma does that.
void IspAfeProc::Unit::DmaDone() {
  dma_pending_ = false;
  const uint64_t address = dma_address_;
  const uint64_t room = dma_room_;
  uint64_t bytes = plane_.size();
  if (bytes > room) {
    owner_.Record(
        number_, FaultKind::kTooSmall,
        fmt::format("its plane of {} bytes passes the DMA's room of {} bytes", bytes, room));
    bytes = room;
  }
  // With a room of 0 there is nothing to copy, so host memory is not asked for and no write is
  // logged.
  if (bytes != 0) {
    const std::span<uint8_t> memory = owner_.port_.HostMemory(address, bytes);
    if (memory.empty()) {
      owner_.Record(number_, FaultKind::kUnwired,
                    fmt::format("its plane at {:#x} is outside host memory", address));
      owner_.port_.RaiseAxiError(kAxiErrorFront, base::Bit(0));
    } else {
      std::copy_n(plane_.begin(), bytes, memory.begin());
      owner_.written_.push_back({owner_.clock_.Now(), number_, address, bytes});
    }
  }
  if (drop_dma > 0) {
    --drop_dma;
    return;
  }
  owner_.top_level_.RaiseStatus(kDmaDoneStatus[number_], kDmaDone);
}

void IspAfeProc::Unit::PipeDone() {
  pipe_pending_ = false;
  if (drop_pipe > 0) {
    --drop_pipe;
    return;
  }
  owner_.top_level_.RaiseStatus(kPipeDoneStatus, kPipeDone[number_]);
}

IspAfeProc::IspAfeProc(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
                       IspEnginePort& port)
    : clock_(clock), banks_(banks), top_level_(top_level), port_(port) {
  for (unsigned u = 0; u < kUnits; ++u) {
    units_[u] = std::make_unique<Unit>(*this, u);
  }
}

IspAfeProc::~IspAfeProc() = default;

void IspAfeProc::Live(unsigned interface, unsigned bank, uint32_t destinations,
                      const SensorFrame& frame) {
  for (unsigned u = 0; u < kUnits; ++u) {
    // The field's bit 0 stands for destination 535, so unit 0 (544) is bit 9 and unit 1 is bit 10.
    // With both bits set, both units take the same frame, each with its own programming.
    if ((destinations & base::Bit(kFirstDestination + u - 535)) != 0) {
      units_[u]->Take(interface, bank, frame);
    }
  }
}

// The count replaces what was left of an earlier one; it does not add to it. A unit number out of
// range throws from at().
void IspAfeProc::DropDmaDone(unsigned unit, unsigned count) { units_.at(unit)->drop_dma = count; }
void IspAfeProc::DropPipeDone(unsigned unit, unsigned count) { units_.at(unit)->drop_pipe = count; }
void IspAfeProc::PipeDoneFirst(unsigned unit, bool first) { units_.at(unit)->pipe_first = first; }
bool IspAfeProc::IsBusy(unsigned unit) const { return units_.at(unit)->busy(); }

void IspAfeProc::LosePower() {
  for (auto& unit : units_) {
    unit->LosePower();
  }
}

void IspAfeProc::Record(unsigned unit, FaultKind kind, std::string text) {
  faults_.push_back({clock_.Now(), unit, kind, std::move(text)});
}

}  // namespace sim
