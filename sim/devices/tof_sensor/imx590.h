// The IMX590 time-of-flight sensor, with its registers on I2C at 0x10 and its module's calibration
// memory at 0x51. Its frames leave through a VirtualSensor, so they reach a receiver and the front
// end as every other sensor's do.
//
// Registers are 8 bits at 16-bit addresses, sent most significant byte first; a write or a read
// steps the address after each byte, so that a burst reaches consecutive registers. A multi-byte
// value spans consecutive registers, its most significant byte at the lowest address. Without
// power the sensor answers nothing; power brings the reset values back and empties the banks.
//
// Banks. The sensor holds four banks of kBankBytes bytes (ES1: kBankBytesEs1), each a frame
// configuration. The window 0x0300 upward shows one of them; a bank command (0x01FC-0x01FF,
// {command, bank, 0, operand}) is carried out as its last byte, 0x01FF, arrives:
//   begin   {0x01, destination, 0x00, source}  opens an update of the destination bank: the window
//           then shows a working copy of the source bank (a source of 4 to 7: the destination
//           itself), and writes to the window change only that copy
//   commit  {0x02, skip, CRC high, CRC low}    closes the update. With skip 0 the CRC-16 of the
//           working copy (reflected polynomial 0xB400, initial value 0, no final XOR, over the
//           bank's bytes in window order; ES1 has the shorter window) must equal the command's:
//           then the copy becomes the bank; otherwise the bank keeps what it had and TBCERR is set.
//           With skip 1 the copy is taken unchecked.
//   shift   {0x03, X, 0x00, Y}                 adds X to every spot X coordinate (window bytes
//           2-145) and Y to every spot Y coordinate (bytes 146-289) of the working copy, modulo
//           256
// Each command sets TBCBSY (0x01E4) for its own busy time (kBeginBusy, kCommitBusy, kShiftBusy).
// A command or window write that arrives while TBCBSY is set is still carried out, and counted.
// A window write, shift or commit without an open update changes nothing, and is counted.
// TBCERR (0x01E6) keeps a failed check until a write stores 0 there. Outside an update the window
// reads the last bank that a command named, as committed.
//
// Frames. The sensor captures while it is enabled: powered, out of standby (0x0022 bit 0 clear)
// and with capture on (0x4004 bit 0 set). It captures in transmitter-bank cycles. A cycle takes
// the TBC sequence as it is when its first frame is latched (see below): the banks of its slots
// (0x01CC-0x01CF) and its number of frames (0x01D0); frame k of the cycle comes from the bank of
// slot k mod 4, and a slot that names no bank (4 or above) ends the cycle early. A cycle starts
//   - at a write that sets bit 0 of 0x01F8 (the I2C sync trigger),
//   - at ExternalSync(), the sync input's pulse,
//   - and, while free run is on (0xD2A4 bit 0), right after the cycle before it, the first as the
//     sensor becomes enabled or free run is switched on;
// the first V-sync comes kSyncDelay after the trigger. A trigger while the sensor is not enabled
// is lost. A trigger while a cycle runs or is about to (from the trigger that started it to its
// last readout, or on to its end where free run has already taken the next cycle) is ignored, and
// counted; one that comes after the cycle's last readout but before that frame's last line starts
// the next cycle when that frame ends. A cycle of no frames, or whose first slot names no bank,
// makes none. Leaving the enabled state ends the cycle after the frame under way. TBCCNT (0x01D1,
// read only) is k + 1 from the V-sync of frame k of the cycle, and 0 from the readout done of the
// cycle's last frame, and whenever no cycle runs.
//
// A frame is latched as the frame before it reads out: its bank is taken as committed then, with
// the global registers as they are then, so that from that readout on the bank may be loaded with
// a later frame, even where the two frames come from one bank. That holds within a cycle and,
// in free run, into the next one. The first frame of a run, and the first of a cycle that a
// waiting trigger continues, is latched one line before its V-sync. Its period is the bank's
// period count P (window bytes 1592-1595, registers 0x0938-0x093B) in modulation units:
//   - REP (0x01E0) 0: with the n + 1 modulation entries (n in 0x012F, at most 15; entry i at
//     0x0130 + 4i as {reserved, multiplier m_i, count c_i high, low}), S = sum c_i and
//     D = sum c_i x m_i clock periods, P / S whole cycles of D (none when S is 0), then the
//     remainder P mod S (all of P when S is 0) spent over the entries in order, entry i taking at
//     most c_i units of m_i periods;
//   - REP above 0: the sub-frames k < REP (at most 16), each P x m_k clock periods.
// The clock period is 800 / M / 1.2 GHz, M the PLL multiplier (0x0122-0x0123; 0 counts as 800).
// The period is rounded up to whole lines of kLineTime, never shorter than the frame's height and
// two lines nor longer than 65535 lines; the frame reads out in its first `height` lines. A cycle
// that follows another starts as the last frame of the one before ends.
//
// The exposure count E, window bytes 1596-1599 (0x093C-0x093F), is the part of the period that
// the frame integrates; it has no effect on the frame's timing here.
//
// What a frame carries: 8-bit pixels, `width` x `height` (SetFrameSize), so that raw byte i is
// pixel (i mod width, i / width). The first bytes are a TofFrameHeader that echoes the frame's
// bank; byte kRepFlagByte, where the frame has it, also has bit 0x80 set when the frame's REP is
// above 0. Every other pixel (x, y) of the model's frame number f (counted from 0 since power
// came) is VirtualSensor::PatternPixel(f, x, y, 8).
//
// The link: the sensor is on a serial link, whose receiver gives the ISP no picture of it here.
// Each frame's bytes, all `width` x `height` of them in raw order, go out as the link's secondary
// data after the frame's readout, under stream id kFirstStreamId + the frame's place in its cycle
// (so 8 to 11): the ISP's sideband takes as much of them as it was set to, and its SDP tells the
// driver that the frame has arrived.
//
// Strobe: the output that fires the module's laser is high from each frame's V-sync until its
// readout is done, and low otherwise; power going, or a reset, lowers it at once.
//
// Temperature: the die temperature (SetTemperature) gives the code c of the breakpoint table
// {0, 12, 24, 37, 48, 61, 72, 85, 98, 109, 122, 134, 146, 158, 171, 182, 195, 206, 219, 231, 243,
// 255}: breakpoint b stands for b x 5 - 15 degrees Celsius, codes between two breakpoints for the
// temperatures between theirs, rounded to the nearest code, and clamped to 0 and 255. The code
// shows in 0x010C kTemperatureTime after a write of 1 to 0x0108, and at each frame's V-sync.
//
// I2C cut-off detection: once 0xD2A2 bit 0 is set, a frame latched while an update of its own
// bank is open sets TIMEOUT_I2C_CUTOFF (0xD2A0 = 1), and the frame takes the bank as committed;
// the flag stays until a write stores 0 there.
//
// The sensor's own calibration memory (kCalibrationBytes, in pages of 64 bytes): a write of 1 to
// 0x3200 loads the page named by 0x3202; kPageLoadTime later 0x3201 bit 0 reads 1 and 0x3204-0x3243
// hold the page (zeros past the memory). A write to 0x3200 or 0x3202 clears 0x3201 bit 0.
//
// The link: 0x02C4-0x02C7 read 'M' (0x4D), 0, 0, 0 (the far end always trains) unless a test
// pokes other values; 0x0110 reads 3 while the sensor is enabled and 1 otherwise.
//
// Identity 0x0000-0x0001 reads 0x0590 and the revision register 0x0008 the revision, both read
// only. Every other register simply keeps what is written.
//
// The module's calibration memory (module_memory()) is a separate chip at kModuleMemoryAddress:
// kModuleMemoryBytes bytes at two-byte addresses, most significant first.
//
// All times here are ours: the sensor's description gives none. Each busy time is long enough that
// a driver polling TBCBSY at 400 kHz sees it set at least once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/layout.h"
#include "sim/core/clock.h"
#include "sim/core/signal.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/buses/register_pointer.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/sensor/virtual_sensor.h"

namespace sim {

/// The first bytes of every frame. Multi-byte fields are little-endian, as the frame's raw buffer
/// holds them.
struct TofFrameHeader {
  uint8_t bank;         // the bank the frame came from
  uint8_t slot;         // its place in the cycle, from 0
  uint8_t reserved[2];  // 0
  uint16_t tag;         // the bank's window bytes 0-1 (0x0300 high, 0x0301 low)
  uint8_t reserved2;    // 0
  uint8_t flags;        // kRepFlag when REP is above 0
  uint8_t temperature_code;
  uint8_t reserved3[3];      // 0
  uint16_t raw_temperature;  // the die temperature in hundredths of a degree above -50 degrees C
  uint8_t reserved4[2];      // 0
  static constexpr uint8_t kRepFlag = 0x80;
};
ASSERT_OFFSET(TofFrameHeader, tag, 4);
ASSERT_OFFSET(TofFrameHeader, flags, 7);
ASSERT_OFFSET(TofFrameHeader, temperature_code, 8);
ASSERT_OFFSET(TofFrameHeader, raw_temperature, 12);
ASSERT_SIZE(TofFrameHeader, 16);

class Imx590 final : public I2cTarget {
 public:
  static constexpr uint8_t kAddress = 0x10;
  static constexpr uint8_t kModuleMemoryAddress = 0x51;
  static constexpr uint16_t kIdentity = 0x0590;

  /// The value of the revision register.
  enum class Revision : uint8_t { kEs1 = 1, kEs2 = 2, kEs21 = 3, kEs3 = 4 };

  static constexpr unsigned kBanks = 4;
  static constexpr unsigned kBankBytes = 1636;     // the window 0x0300-0x0963
  static constexpr unsigned kBankBytesEs1 = 1618;  // 0x0300-0x0951
  static constexpr unsigned kCalibrationBytes = 2048;
  static constexpr unsigned kPageBytes = 64;
  static constexpr uint32_t kModuleMemoryBytes = 0x4000;  // ours
  static constexpr uint32_t kRepFlagByte = 63127;

  // Registers.
  static constexpr uint16_t kIdentityRegister = 0x0000;
  static constexpr uint16_t kRevisionRegister = 0x0008;
  static constexpr uint16_t kStandby = 0x0022;
  static constexpr uint16_t kTemperatureStart = 0x0108;
  static constexpr uint16_t kTemperatureCode = 0x010C;
  static constexpr uint16_t kLinkStreaming = 0x0110;
  static constexpr uint16_t kPllMultiplier = 0x0122;  // 16 bits
  static constexpr uint16_t kModulationLast = 0x012F;
  static constexpr uint16_t kModulationEntries = 0x0130;
  static constexpr uint16_t kTbcSequence = 0x01CC;  // four slots, then the number of frames
  static constexpr uint16_t kTbcCount = 0x01D1;     // TBCCNT
  static constexpr uint16_t kSubFrames = 0x01E0;    // REP
  static constexpr uint16_t kTbcBusy = 0x01E4;      // TBCBSY
  static constexpr uint16_t kTbcError = 0x01E6;     // TBCERR
  static constexpr uint16_t kSyncTrigger = 0x01F8;
  static constexpr uint16_t kBankCommand = 0x01FC;  // 4 bytes
  static constexpr uint16_t kLinkState = 0x02C4;    // 4 bytes
  static constexpr uint16_t kBankWindow = 0x0300;
  static constexpr uint16_t kPeriodCount = 0x0938;    // P: 32 bits, in the window
  static constexpr uint16_t kExposureCount = 0x093C;  // E: 32 bits, in the window
  static constexpr uint16_t kPageControl = 0x3200;
  static constexpr uint16_t kPageStatus = 0x3201;
  static constexpr uint16_t kPageNumber = 0x3202;
  static constexpr uint16_t kPageData = 0x3204;
  static constexpr uint16_t kCaptureEnable = 0x4004;
  static constexpr uint16_t kCutoffFlag = 0xD2A0;  // TIMEOUT_I2C_CUTOFF
  static constexpr uint16_t kCutoffDetection = 0xD2A2;
  static constexpr uint16_t kFreeRun = 0xD2A4;

  // Bank commands.
  static constexpr uint8_t kBegin = 0x01;
  static constexpr uint8_t kCommit = 0x02;
  static constexpr uint8_t kShift = 0x03;

  // Ours.
  static constexpr Time kLineTime = 4 * kMicrosecond;
  static constexpr Time kBeginBusy = 200 * kMicrosecond;
  static constexpr Time kCommitBusy = 400 * kMicrosecond;
  static constexpr Time kShiftBusy = 200 * kMicrosecond;
  static constexpr Time kSyncDelay = 20 * kMicrosecond;
  static constexpr Time kTemperatureTime = 100 * kMicrosecond;
  static constexpr Time kPageLoadTime = 50 * kMicrosecond;
  static constexpr uint32_t kDefaultWidth = 256;
  static constexpr uint32_t kDefaultHeight = 256;
  static constexpr uint8_t kFirstStreamId = 8;

  /// One byte that a write brought, with the time it arrived; refused ones too.
  struct Write {
    Time time;
    uint16_t reg;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };
  /// One commit, as the sensor took it.
  struct Commit {
    Time time;
    uint8_t bank;
    bool verified;         // skip was 0
    uint16_t crc;          // as the command gave it
    uint16_t crc_of_copy;  // of the working copy
    bool accepted;         // the copy became the bank
    bool operator==(const Commit&) const = default;
  };
  /// One frame, as its latch and V-sync made it.
  struct Frame {
    uint64_t number;  // since power came
    Time start;       // its V-sync
    Time period;
    uint64_t cycle;  // since power came
    uint8_t slot;
    uint8_t bank;
    uint16_t tag;
    uint8_t sub_frames;  // REP
    uint8_t temperature_code;
    bool cut_off;  // the latch found an update of its bank open
    bool operator==(const Frame&) const = default;
  };

  Imx590(Clock& clock, std::string name, Revision revision = Revision::kEs3);

  // On I2C, at kAddress.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  /// The module's calibration memory, for the bus at kModuleMemoryAddress and for a test to fill.
  I2cRegisterChip& module_memory() { return module_memory_; }
  /// The sensor's own calibration memory, behind its page window.
  std::array<uint8_t, kCalibrationBytes>& calibration_memory() { return calibration_; }

  /// The frames' timing, and where they go: a receiver, or the front end.
  VirtualSensor& stream() { return stream_; }
  const VirtualSensor& stream() const { return stream_; }
  void Connect(FrameSink* sink) { stream_.Connect(sink); }
  /// Takes effect from the next cycle; 8-bit pixels, so `width` x `height` bytes.
  void SetFrameSize(uint32_t width, uint32_t height);

  /// Without power it answers nothing, forgets its registers and banks, and its frames stop at
  /// once.
  void SetPowered(bool on);
  bool powered() const { return powered_; }
  void SetTemperature(double celsius) { temperature_ = celsius; }
  /// A pulse on the sync input.
  void ExternalSync();
  /// Output: high while a frame integrates and reads out; the laser driver's strobe input.
  Signal strobe;

  // What a test can make it do.
  /// While held, TBCBSY reads 1 whatever the commands do.
  void HoldBusy(bool held) { busy_held_ = held; }
  /// The next `count` reads that start at `reg` (at any register when none is given) go
  /// unanswered at their address.
  void RefuseReads(unsigned count, std::optional<uint16_t> reg = std::nullopt);
  /// The next `count` checked commits fail as if their CRC were wrong.
  void FailCommits(unsigned count) { commits_to_fail_ = count; }
  /// Sets a register that only keeps what is written (the link state, for one), as the sensor
  /// itself would.
  void Poke(uint16_t reg, uint8_t value);

  // What it saw, since power came.
  /// The register as a read would give it.
  uint8_t Register(uint16_t reg) const;
  /// A bank as committed.
  std::span<const uint8_t, kBankBytes> Bank(unsigned bank) const;
  bool enabled() const;
  uint8_t tbc_count() const;
  const std::vector<Write>& writes() const { return writes_; }
  const std::vector<Commit>& commits() const { return commits_; }
  const std::vector<Frame>& frames() const { return frames_; }
  /// Bank commands and window writes that came while TBCBSY was set.
  uint64_t writes_while_busy() const { return writes_while_busy_; }
  /// Window writes, shifts and commits that came without an open update.
  uint64_t stray_bank_writes() const { return stray_bank_writes_; }
  /// Triggers that came while a cycle ran.
  uint64_t ignored_triggers() const { return ignored_triggers_; }

 private:
  struct Update {
    uint8_t bank;
    std::array<uint8_t, kBankBytes> copy;
  };
  /// A frame between its latch and its V-sync, or under way.
  struct Latched {
    Frame frame;
    bool last;  // it ends its cycle
  };
  enum class Phase : uint8_t { kIdle, kStarting, kRunning };

  void Reset();
  void Store(uint16_t reg, uint8_t value);
  void Written(uint16_t reg);
  void BankCommand();
  void Busy(Time time);
  void Trigger();
  void EnableChanged();
  /// Takes the TBC sequence for a new cycle; false when it makes no frame.
  bool TakeCycle();
  void StartCycle();
  /// Latches the next frame, unless the readout of the frame before has; false when none follows.
  bool LatchNext();
  /// Takes the next frame's bank and length now; false when none follows.
  bool TakeNext();
  /// The cycle has no frame after the one latched last.
  bool CycleOver() const;
  void FirstLatch();
  /// At the V-sync of the frame latched before it.
  std::vector<uint16_t> BeginFrame(const SensorFrame& frame);
  void ReadoutDone();
  /// In lines of kLineTime, under the global registers as they are.
  uint32_t FrameLines(const std::array<uint8_t, kBankBytes>& bank) const;
  std::vector<uint16_t> Render(const Latched& latched, const SensorMode& mode) const;
  /// The frame's bytes for the link, after its readout.
  std::optional<VirtualSensor::Secondary> Secondary(const SensorFrame& frame) const;
  uint8_t TemperatureCode() const;
  unsigned bank_bytes() const;
  SensorMode Mode() const;

  Clock& clock_;
  Revision revision_;
  VirtualSensor stream_;
  I2cRegisterChip module_memory_{2, kModuleMemoryBytes};
  std::array<uint8_t, kCalibrationBytes> calibration_{};
  std::vector<uint8_t> registers_ = std::vector<uint8_t>(0x10000);
  std::array<std::array<uint8_t, kBankBytes>, kBanks> banks_{};
  std::optional<Update> update_;
  uint8_t shown_bank_ = 0;
  Time busy_until_ = 0;
  bool powered_ = true;
  uint32_t width_ = kDefaultWidth;
  uint32_t height_ = kDefaultHeight;
  double temperature_ = 30.0;

  // The bus.
  RegisterPointer16 pointer_;
  unsigned reads_to_refuse_ = 0;
  std::optional<uint16_t> refused_read_;

  // The cycle.
  Phase phase_ = Phase::kIdle;
  bool pending_ = false;  // a trigger waits for the last frame's end
  bool in_tail_ = false;  // the cycle's last frame has read out
  std::array<uint8_t, 4> cycle_slots_{};
  uint8_t cycle_frames_ = 0;
  uint8_t next_slot_ = 0;
  uint8_t tbc_count_ = 0;
  uint64_t cycles_ = 0;
  std::optional<Latched> latched_;  // its V-sync to come
  std::optional<Latched> current_;  // under way

  // Faults and observations.
  bool busy_held_ = false;
  unsigned commits_to_fail_ = 0;
  std::vector<Write> writes_;
  std::vector<Commit> commits_;
  std::vector<Frame> frames_;
  uint64_t writes_while_busy_ = 0;
  uint64_t stray_bank_writes_ = 0;
  uint64_t ignored_triggers_ = 0;
  Timer first_latch_timer_;
  Timer readout_timer_;
  Timer temperature_timer_;
  Timer page_timer_;
};

}  // namespace sim
