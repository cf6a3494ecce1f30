// The ISP's two focus-engine processing units: the front end's path from a sensor interface to
// the focus engine, which reads a frame's phase-detection pixels and writes, by DMA, the plane of
// samples that the phase-detection kernel takes. Unit u is destination 544 + u: a go of a sensor
// interface whose destination field names it hands the unit that interface's frame, whole, at
// its readout done.
//
// Registers are byte offsets in the bank that the interface's go selected: unit u's block B at
// 0x28000 + 0x10000 u, its output DMA area D at 0x90CA4 (unit 0) or 0x90F20 (unit 1). In B: the
// level stage (gain, offsets and clips) at B+0x140, the phase-detection pixel block at B+0x4C
// (bit 0 bypasses it) with its gain tables behind the port at B+0x60, and the focus engine at
// E = B+0x1C8: E+0x00 bit 0 bypasses it, bit 22 turns its horizontal pairs on and bit 23 its
// vertical pairs; E+0x1C8 and E+0x1CC are its window's start and end (x in bits 0-12, y in bits
// 16-28, the end exclusive), relative to the frame's first pixel. Its crosstalk tables (the port
// at E+0x04) and normalisation table (E+0x234) are kept. D+0x00 bit 0 enables the DMA, D+0x10
// bits 6-31 give its address and D+0x14 bits 0-25 its room in words.
//
// A frame is processed when the focus engine is not bypassed, some pairs are on and the sensor
// has focus pixels (focus_pixels.h): the window holds the grid's columns and rows whose origin
// lies in it. For each of its cells, the sensor saw at the cell's horizontal site the mean of the
// four pixels of the 2 x 2 quad that holds it, as a 16-bit level (the pixel shifted up from the
// sensor's depth); the level stage at B+0x140 is a level unit (level_unit.h) whose colour c is the
// site's place in its quad, and the engine takes its output v' >> 4, a 12-bit level. Those levels,
// row by row, split into the two pupil images of the module's optics at the frame (pdaf_optics.h; a
// sensor without optics is in focus with no disparity) and become the plane: a cell of four 16-bit
// words per site, the window's columns across and two lines per row, the upper line the horizontal
// pairs, the kind of its first cell that of the window's first column, the lower line the vertical
// pairs, each at the mean level of the window, and the lines interleaved by the pattern's lag.
// With the horizontal pairs off, the upper lines are 0; with the vertical pairs off, the lower.
// The phase-detection pixel gains, the crosstalk tables, the normalisation and the level words
// are kept without effect: the model's focus pixels need no correction. Each site's gradient,
// class, count and confidence are the engine's measurement of pdaf_optics.h, its neighbouring
// sites lying the grid's column step apart.
//
// The unit takes all its programming, its DMA's too, as the registers stand at the frame's readout
// done, and turns the DMA's enable off then: the DMA takes one frame for each time it is enabled,
// and the firmware may program the next frame while this one is under way (ours, as the timing
// below). kProcessTime after the readout done, plus the plane's bytes at kBytesPerMicrosecond, the
// DMA, when it was enabled, writes the plane into its buffer and raises 0x6EC bit 0 (unit 1:
// 0x6FC); kPipeDoneLag after that, pipe done rises, 0x06C bit 9 (unit 1: bit 10). A frame without
// DMA, or that is not processed, raises only its pipe done. A plane larger than the DMA's room
// writes what fits and is recorded as a fault; a buffer outside host memory writes nothing, is
// recorded, and raises bit 0 of the AXI error register 0x024. A frame that reaches a unit still
// busy with the last one is recorded and dropped. Either interrupt can be told to go missing, and
// pipe done to come first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp/engine_port.h"
#include "sim/devices/isp/register_bank.h"
#include "sim/devices/isp/top_level.h"
#include "sim/devices/pdaf_optics/pdaf_optics.h"
#include "sim/devices/sensor/virtual_sensor.h"

namespace sim {

class IspAfeProc {
 public:
  static constexpr unsigned kUnits = 2;
  static constexpr unsigned kFirstDestination = 544;
  // Ours.
  static constexpr Time kProcessTime = 20 * kMicrosecond;
  static constexpr uint64_t kBytesPerMicrosecond = 4096;
  static constexpr Time kPipeDoneLag = kMicrosecond;

  enum class FaultKind {
    kUnwired,   // the DMA's buffer lies outside host memory
    kTooSmall,  // the plane passes the DMA's room
    kBusy,      // a frame while the unit works on the last one
  };

  struct Fault {
    Time time;
    unsigned unit;
    FaultKind kind;
    std::string text;  // for a person
  };

  struct Written {
    Time time;
    unsigned unit;
    uint64_t address;
    uint64_t bytes;
  };

  /// What a unit made of one frame, for tests.
  struct Processed {
    Time time;
    unsigned unit;
    uint32_t frame;    // the sensor's number
    uint32_t columns;  // cells across the window
    uint32_t rows;     // grid rows in the window
    double disparity;  // of the pupil images, in cells
    bool dma;          // its DMA was on
  };

  IspAfeProc(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
             IspEnginePort& port);
  ~IspAfeProc();

  /// An interface's frame at its readout done: every unit that the destinations name takes it.
  void Live(unsigned interface, unsigned bank, uint32_t destinations, const SensorFrame& frame);

  /// The module's optics at a frame of `interface`, for sensors with focus pixels; none for a
  /// module in focus.
  std::function<std::optional<PdafOptics>(unsigned interface, const SensorFrame& frame)> optics;

  // Failures.
  /// So many of the unit's next DMA-done (or pipe-done) interrupts do not come.
  void DropDmaDone(unsigned unit, unsigned count);
  void DropPipeDone(unsigned unit, unsigned count);
  /// The unit's pipe done comes kPipeDoneLag before its DMA done.
  void PipeDoneFirst(unsigned unit, bool first = true);

  const std::vector<Fault>& faults() const { return faults_; }
  void ClearFaults() { faults_.clear(); }
  const std::vector<Written>& written() const { return written_; }
  const std::vector<Processed>& processed() const { return processed_; }
  bool IsBusy(unsigned unit) const;

  /// A frame under way is forgotten, with its interrupts.
  void LosePower();

 private:
  class Unit;

  void Record(unsigned unit, FaultKind kind, std::string text);

  Clock& clock_;
  std::array<RegisterBank, 2>& banks_;
  IspTopLevel& top_level_;
  IspEnginePort& port_;
  std::array<std::unique_ptr<Unit>, kUnits> units_;
  std::vector<Fault> faults_;
  std::vector<Written> written_;
  std::vector<Processed> processed_;
};

}  // namespace sim
