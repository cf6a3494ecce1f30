// The ISP's front end as a sensor's frames meet it: the five sensor interfaces, their output DMA,
// the four front-end processing units (FEPs) with their thumbnail and output DMA, and the five
// sideband inputs and outputs that carry a sensor's embedded data to memory. A sensor reaches
// interface n through Input(n); its embedded data reaches a sideband input once ConnectSideband
// has wired one.
//
// Registers are byte offsets in a register bank; interface n's block lies at 0xC000 + 0x88n, FEP
// n's at 0x10000 + 0x4000n, sideband input k's at 0x1C19C + 0xA4k and output k's at 0x1C140 +
// 0xA4k (the sideband blocks are bank 0's). The status registers, time codes and go words are the
// top-level block's.
//
// An interface's data source is source n (0-4). Its go word arms it; the interface takes all its
// programming from the bank that the go selects (bank 0 before the first go). It is enabled while
// bit 0 of its register 0x00 is set in that bank; a disabled interface ignores its sensor. Its
// events, on interrupt source 2 + n (source 22 + n for the first line), in the order they come:
//   0x004 V-sync            at each V-sync; the time code latches into 0x0FC + 8n (low word) and
//                           0x100 + 8n (high word) first
//   0x100 arm status        at a V-sync that finds the interface not armed: the frame is missed
//   0x010 first line        when the picture's first line starts
//   0x008 readout done      at the sensor's readout done, with the frame's errors:
//   0x020 / 0x040           a line longer / shorter than the width in register 0x38 (bits 0-13)
//   0x800 / 0x080           more / fewer lines than its height (bits 16-29); a size of 0 is not
//                           checked. The interface passes at most that many pixels and lines.
//   0x400 overrun           the interface's line queue overflowed: see below
//   0x200 interface reset   only when a test resets the interface
// After readout done, registers 0x3C and 0x40 of the go's bank hold the width and the lines that
// arrived (ours).
//
// A go while the interface is enabled arms it for the next V-sync. That frame is captured into
// the destinations that the go named: 535 + n, the interface's output DMA; 540 + f, FEP f. When
// every enabled DMA of the frame has drained, each raises its done bit, and then the source ends:
// source done (source 67, bit n) rises. A frame without DMA ends at its readout done. A go that
// the interface takes reads back 0. A go to a disabled interface starts nothing (its go bit reads
// 1) and ends what the interface was doing: an arming that waited, or a capture under way, of
// which nothing is written; the source then ends. So does a readout done that finds the interface
// disabled. A go to an enabled interface during a capture changes nothing, and is recorded as a
// fault.
//
// Write channels: interface n's output DMA (sets 0x906B4, 0x90794, 0x90874, 0x90954, 0x90A00;
// done on source 72 + n, bit 2 << 2n), FEP f's thumbnail DMA (0x90680 + 0xE0f) and output DMA
// (0x90710 + 0xE0f), both done on source 18 + f, bit 2 << 2f. In a set: +0x00 bit 0 enable, +0x10
// format (see front_end_pixels.h), +0x14 address (bits 6-31), +0x18 stride (bits 6-15), +0x1C
// offset x/y and +0x20 width/height (13 and 14 bits a half, y or height in the upper half), +0x2C
// region origin and +0x30 region size (13 and 14 bits a half). The channel takes the picture's
// first `height` lines and `width` pixels, of which the region's (the whole when its size is 0),
// and writes region pixel (x, y) at address + (offset y + y) x stride + the place of pixel (offset
// x + x) in the line. A channel with no size, a stride shorter than its line, an offset or region
// that does not start on a packing group, a format it cannot write, compression on (which this
// model does not do), or a buffer outside host memory is recorded as a fault and writes nothing;
// a buffer outside host memory also raises its DMA's error bit (1 << 2n, or 1 << 2f), bit 0 of
// the AXI error register 0x024 and bit 0 of source 1 (both ours). Its done bit still rises.
//
// The interface's output DMA drains a line queue of kQueueBytes at kDrainBytesPerMicrosecond,
// one line at a time as lines complete. A queue that is stalled fills; a line that does not fit
// is lost (its memory keeps what it held) and raises overrun. DMA done comes when the last kept
// line is written; everything is written at that moment. The FEP channels are done with it.
//
// FEP f: register 0x00 bit 1 crops to the rectangle at 0x08 (origin) and 0x0C (size), cut to the
// picture; bits 2-3 both set bin 2 x 2, halving the size: the binned mosaic keeps its colours, each
// of its sites the mean, rounded down, of the four sites of its colour in its 4 x 4 block (those
// two apart from (4 (x / 2) + x % 2, 4 (y / 2) + y % 2), the last ones taken again where the
// block passes the picture's edge). The output DMA
// takes that picture. The thumbnail (0xF8 bit 0) takes the cropped picture's first 0xFC (input
// size) pixels and lines, and averages them into 0x100 (output size, cut to the input's): output
// pixel (x, y) is the mean, rounded down, of input pixels [x iw / ow, (x + 1) iw / ow) x
// [y ih / oh, (y + 1) ih / oh).
//
// Sideband. It takes its part of a sensor's stream whether or not the sensor's interface is
// enabled: the embedded packet, and a serial link's secondary data, which the sensor sends after
// the picture under a stream id of its own and which takes the same road as an embedded packet (its
// id in place of the embedded id). On a serial link the frame-start events below are then the
// frame's timing, and the SDP word tells that its data has arrived. Input k is enabled by bit 0 of
// its register 0x00 and armed for one frame by bit 0 of its destination register (0x48C + 4k in the
// top-level block), which it clears when the frame's packet has gone. Its slots 0-7 (+0x04 + 4s)
// route a stream id: bit 0 on, bits 3-5 the output, bits 6-13 the id. An enabled input that is
// armed sends the packet to the output of the first slot on with the packet's id, provided the
// destination register names that output (bit 4 + output); it raises 0x002 on source 8 + 2k. An
// enabled input that is not armed, or has no such slot, drops the packet and raises 0x004. At each
// V-sync, every output that an enabled input names raises 0x001 (frame start) on source 9 + 2d. An
// output whose DMA (sets 0x90744, 0x90824, 0x90904, 0x909E4, 0x90A5C: +0x00 bit 0 enable, +0x10
// address bits 6-31, +0x14 length in 8-byte units, bits 0-25) is enabled writes as much of the
// packet as its stream size (+0x2C bits 0-23, 16-byte units) and its length allow, kSidebandLatency
// after the packet is complete, and raises 0x002 (SDP received); data beyond the stream size raises
// 0x004, beyond the length 0x008, a buffer outside host memory 0x010 and writes nothing. Then its
// SDP word holds the 16-byte units written (+0x2C) and the sensor's frame number (+0x30, ours): the
// first takes the place of the stream size, which a driver therefore sets again before each
// transfer. A packet still on its way when power goes is lost.
//
// Each part can be told to fail: a go refused, a queue stalled, a DMA that hangs, an interface
// reset, error bits raised. Losing power ends every capture without a write.
//
// Kept as written, with no effect here: an interface's second enable (0x00 bit 4), SIFR split
// (0x00 bit 16, 0x04), input select, bandwidth and pixel format (0x08, 0x30, 0x34), its queue
// chain and latency tolerance; a channel's block count, companding and pixel scale and offset
// (+0x04, +0x0C, +0x24); a FEP's phase-detection masks, pre-clip and downscale factors; a
// sideband output's reset bit, queue chain and bandwidth.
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
#include "sim/devices/isp/front_end_channel.h"
#include "sim/devices/isp/register_bank.h"
#include "sim/devices/isp/top_level.h"
#include "sim/devices/sensor/virtual_sensor.h"

namespace sim {

class IspFrontEnd {
 public:
  static constexpr unsigned kInterfaces = 5;
  static constexpr unsigned kFeps = 4;
  static constexpr unsigned kSidebandUnits = 5;
  static constexpr unsigned kSidebandSlots = 8;
  // Ours: the hardware's description gives none of these.
  static constexpr uint64_t kQueueBytes = 64 * 1024;
  static constexpr uint64_t kDrainBytesPerMicrosecond = 4096;
  static constexpr Time kSidebandLatency = 2 * kMicrosecond;

  // Interface events, in its status register.
  static constexpr uint32_t kVsync = 0x004;
  static constexpr uint32_t kReadoutDone = 0x008;
  static constexpr uint32_t kFirstLine = 0x010;
  static constexpr uint32_t kLineLong = 0x020;
  static constexpr uint32_t kLineShort = 0x040;
  static constexpr uint32_t kFrameShort = 0x080;
  static constexpr uint32_t kArmStatus = 0x100;
  static constexpr uint32_t kInterfaceReset = 0x200;
  static constexpr uint32_t kOverrun = 0x400;
  static constexpr uint32_t kFrameLong = 0x800;
  // Sideband events.
  static constexpr uint32_t kSidebandFrameStart = 0x001;
  static constexpr uint32_t kSidebandReceived = 0x002;
  static constexpr uint32_t kSidebandDropped = 0x004;
  static constexpr uint32_t kSidebandBeyondSize = 0x004;
  static constexpr uint32_t kSidebandBeyondLength = 0x008;
  static constexpr uint32_t kSidebandBusError = 0x010;

  enum class FaultKind {
    kNoSize,       // width, height or stride 0
    kShortStride,  // a line longer than the stride
    kMisaligned,   // an offset or region that does not start on a packing group
    kFormat,       // a pixel format that the channel cannot write
    kCompression,  // compression is on; this model does not compress
    kUnwired,      // the buffer lies outside host memory
    kGoWhileCapturing,
  };

  struct Fault {
    Time time;
    unsigned interface;  // or, for a sideband output's fault, the sideband input
    int32_t dma;         // the register map's id, -1 for none
    FaultKind kind;
    std::string text;  // for a person
  };

  /// One frame that an interface captured, for tests.
  struct Capture {
    unsigned interface;
    uint32_t frame;  // the sensor's number
    unsigned bank;
    Time start;
    Time done;  // its source done; 0 while it runs, or when it never ended
    uint32_t lines_written;
    uint32_t lines_lost;
    bool cut;  // ended early: disabled, reset or power lost
  };

  /// A span of host memory that a channel wrote: from its first written byte to its last line's
  /// end, lines it lost included.
  struct Written {
    Time time;
    unsigned interface;  // or, for a sideband output, the sideband input
    uint32_t dma;
    uint64_t address;
    uint64_t bytes;
  };

  IspFrontEnd(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
              IspEnginePort& port);
  ~IspFrontEnd();

  /// Where a sensor's stream enters interface n.
  FrameSink& Input(unsigned interface);
  /// Interface n's sensor sends its embedded data into sideband input k; -1 for none.
  void ConnectSideband(unsigned interface, int input);

  /// A go of source 0-4, from inside the firmware's write of its go word.
  void Go(unsigned source, uint32_t go);
  /// Told of each FEP's output picture at its frame's readout done, with the go's bank and
  /// destination field, for the blocks that take a FEP's frame live.
  std::function<void(unsigned fep, unsigned bank, uint32_t destinations,
                     const front_end::Picture& picture)>
      on_fep_picture;
  /// Told of each frame that an interface captured, at its readout done, with the go's bank and
  /// destination field, for the blocks that take the interface's frame whole.
  std::function<void(unsigned interface, unsigned bank, uint32_t destinations,
                     const SensorFrame& frame)>
      on_readout;

  // Failures.
  /// So many of the interface's next goes are refused, as a busy interface would. A refused go
  /// reads back 1 and drops an arming that was waiting, without a source done. A go during a
  /// capture is not refused but recorded as a fault.
  void RefuseGoes(unsigned interface, unsigned count);
  /// The interface's output DMA takes nothing from its queue for `duration` from now.
  void StallDma(unsigned interface, Time duration);
  /// The interface's captures never drain: no DMA done, no source done.
  void HangDma(unsigned interface, bool hang = true);
  /// The interface resets: interface reset rises, and a capture in progress is cut.
  void ResetInterface(unsigned interface);
  /// Raises status bits of the interface, as a faulty link would.
  void RaiseErrors(unsigned interface, uint32_t bits);

  const std::vector<Fault>& faults() const { return faults_; }
  void ClearFaults() { faults_.clear(); }
  const std::vector<Capture>& captures() const { return captures_; }
  /// Every span written, in order, so that a test can check each against the buffers it wired.
  const std::vector<Written>& written() const { return written_; }
  bool IsArmed(unsigned interface) const;
  bool IsCapturing(unsigned interface) const;

  /// Every capture ended without a write, every arming forgotten.
  void LosePower();

 private:
  class Interface;
  friend class Interface;

  Interface& At(unsigned interface) const;
  /// The channel's programming in the bank; none when it is not enabled.
  std::optional<front_end::Channel> Decode(unsigned interface, unsigned bank, uint32_t dma,
                                           uint32_t set);
  /// Writes the picture's rows whose `kept` entry is set; false when it wrote nothing. A bus
  /// error raises `unit`'s error bit on `source`.
  bool Write(unsigned interface, const front_end::Channel& channel,
             const front_end::Picture& picture, const std::vector<bool>& kept, unsigned source,
             unsigned unit);
  void Record(unsigned interface, int32_t dma, FaultKind kind, std::string text);
  /// At a V-sync of the interface's sensor.
  void SidebandFrameStart(unsigned interface);
  /// A packet of the interface's sensor, complete now.
  void SidebandPacket(unsigned interface, uint32_t frame, uint8_t stream_id,
                      std::vector<uint8_t> bytes);
  void SendPacket(unsigned input);

  Clock& clock_;
  std::array<RegisterBank, 2>& banks_;
  IspTopLevel& top_level_;
  IspEnginePort& port_;
  /// A sideband input's packet on its way to an output.
  struct Packet {
    std::unique_ptr<Timer> timer;
    unsigned output = 0;
    uint32_t frame = 0;  // the sensor's number
    std::vector<uint8_t> bytes;
  };

  std::array<std::unique_ptr<Interface>, kInterfaces> interfaces_;
  std::array<Packet, kSidebandUnits> packets_;
  std::array<int, kInterfaces> sidebands_{-1, -1, -1, -1, -1};
  std::vector<Fault> faults_;
  std::vector<Capture> captures_;
  std::vector<Written> written_;
};

}  // namespace sim
