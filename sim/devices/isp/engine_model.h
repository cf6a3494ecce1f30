// The ISP's processing engine as far as its DMA goes: what a data source does between its go word
// and its source done. It knows a job only by its registers: the top-level block's start names the
// source, its bank and its destinations, and the register map names the sections that each of
// them reads or ends in and the DMA register sets that those sections program.
//
// At a start the engine latches the job's programming from the bank that the go word selects: the
// input channels of the source's sections and the output channels of the destinations' sections.
// It checks every enabled channel against the map: the register set, and the compression block
// after it where the channel has one, must lie in the section that lists it, the buffer must have a
// size, a line must hold the width in the channel's pixel format, and the buffer must lie inside
// host memory. A channel that fails is recorded as a fault that names the register at fault and is
// left out of the job. A buffer outside host memory is a bus error, which also sets a bit of the
// AXI error register of the source's end of the pipeline (0x024 for sources 0-21, 0x7F4 for 22-35;
// bit 0 for a write, bit 1 for a read: our choice). The job still ends, at the time that its good
// channels give.
//
// A job takes kStartTime and then moves its channels' bytes at kBytesPerMicrosecond (both ours), on
// the virtual clock. When it ends, each good output buffer holds an EngineOutput header that names
// the job, followed by the words of FillWord, and the source's done bit rises.
//
// Pictures. A job that reads a raw frame (an enabled 36-byte input channel of a memory input's
// section, 11-17, that memory_input.h reads; the first of them that gives one) writes a picture, in
// place of the header and the pattern, into each of its outputs that is a plane of a back-end
// scaler: 183 (luma) and 184 (chroma) of scaler 0, 189 and 190 of scaler 1. reference_pipeline.h
// makes the picture from the frame and the job's bank, at the luma channel's width and height (the
// chroma channel's when the job has no luma channel). A test tells the two kinds apart by
// Channel::picture, and reads the stages in force in picture_stages(). The frame is read when the
// job ends, and so is the raw block's shading table, which the pipeline takes from memory by its
// input's register set (DMA 77), not as one of the job's channels. A luma plane holds one sample a
// pixel, a chroma plane Cb and Cr by pairs of pixels (Cb first), on rows of two lines when its
// length is halved (4:2:0: each pair the mean of a 2 x 2 block) and of one line otherwise (4:2:2).
// Bit 1 of the scaler's word 0 (a planar output) says that the output has a chroma plane besides
// its luma plane; the chroma stays interleaved in it, as the firmware's overlay and the host read a
// preview. A sample takes a byte in the formats of 8 bits or of an unknown depth, else a
// little-endian 16-bit word holding the value at the format's depth. Rows past the picture and
// bytes past a row's samples are left as they were.
//
// The engine reaches the banks, the top-level block and memory through a Port: IspEnginePort on the
// simulator's chip, or a bench's own.
//
// Register sets, by the channel's kind (the set's length and direction), as byte offsets:
//   input, 36 bytes   control +0 (bit 0 enable), format +12, address +16, stride +20, size +28
//   input, 28 bytes   control +0, address +16, length +20
//   input, 44 bytes   control +0, format +12, address +16, stride +20, width +32, height +36
//   output, 52 bytes  control +0, format +16, address +20, stride +24, size +32
//   output, 28 bytes  control +0, address +16, length +20
//   output, 68 bytes  control +0, format +16, address +20, stride +24, width +36, height +40
// A format register holds the pixel format in bits 8-15. A size register holds the height in bits
// 16-29 and the width in bits 0-13; separate width and height registers hold 16 bits. A length
// register holds 26 bits, shifted left by the channel's length shift to give bytes. A buffer is
// stride x height bytes, half that for the channels of the map's half-length list in the pixel
// formats 20 and 21. A channel of the map's compressing list with its compression block enabled
// (the set after it: bit 0 of its word +12 for an input, +0 for an output) has no stride; its
// buffer runs from its address to the end that the block gives (+4 for an input, +12 for an
// output). Sets of other lengths are not channels that this engine runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/layout.h"
#include "irisk/regmap/bank_description.h"
#include "sim/core/clock.h"

namespace sim {

/// What an output buffer starts with. Words past it hold FillWord(job, dma, n), n counting 32-bit
/// words from the buffer's start; a buffer shorter than this holds as much of it as fits.
struct EngineOutput {
  static constexpr uint32_t kMagic = 0x4A505349;  // "ISPJ"
  uint32_t magic;
  uint32_t job;  // counts the engine's starts from 1
  uint32_t source;
  uint32_t destination;
  uint32_t dma;
  uint32_t bytes;   // the buffer's length
  uint32_t stride;  // 0 for a channel without one
  uint32_t bank;
};
ASSERT_OFFSET(EngineOutput, destination, 12);
ASSERT_OFFSET(EngineOutput, bank, 28);
ASSERT_SIZE(EngineOutput, 32);

/// A test recomputes it as (job * 0x9E3779B1 + dma * 0x85EBCA77 + n) mod 2^32.
constexpr uint32_t FillWord(uint32_t job, uint32_t dma, uint32_t n) {
  return job * 0x9E3779B1u + dma * 0x85EBCA77u + n;
}

class IspEngineModel {
 public:
  static constexpr unsigned kDataSources = 36;
  static constexpr Time kStartTime = 20 * kMicrosecond;
  static constexpr uint64_t kBytesPerMicrosecond = 4096;

  enum class FaultKind {
    kOutsideSection,  // the channel's registers, or its compression block, lie outside the
                      // section that lists it
    kZeroSize,        // width, height, stride or length is 0, or a compressed buffer ends early
    kShortStride,     // a line holds fewer bytes than the width needs in the pixel format
    kUnwired,         // the buffer lies outside host memory
    kRestarted,       // a source started again before its job ended; the new job replaces it
  };
  static constexpr size_t kFaultKinds = 5;

  struct Fault {
    uint32_t job;
    unsigned source;
    int32_t dma;      // -1 when no channel is at fault
    uint32_t offset;  // of the register at fault, in the bank
    unsigned bank;
    FaultKind kind;
    std::string text;  // for a person
  };

  /// One channel of a job as the engine latched it.
  struct Channel {
    uint32_t dma;
    uint32_t destination;  // 0 for an input
    bool input;
    uint64_t address;
    uint64_t bytes;
    uint32_t stride;
    uint32_t width = 0, height = 0;  // of a channel of lines
    uint32_t format = 0;             // its pixel format
    bool halved = false;             // its length is half the stride times the height
    bool picture = false;            // it was written with a picture at the job's end
  };

  /// What the engine reaches of the rest of the chip: the simulator's banks and top-level block,
  /// or a test bench's.
  class Port {
   public:
    /// A register of a bank as the engine reads it, which moves no table port.
    virtual uint32_t Peek(unsigned bank, uint32_t offset) = 0;
    /// The bytes of host memory at `address`; empty when the range is not all host memory.
    virtual std::span<uint8_t> HostMemory(uint64_t address, uint64_t bytes) = 0;
    /// Sets bits in an AXI error register of the top-level block.
    virtual void RaiseAxiError(uint32_t offset, uint32_t bits) = 0;
    /// The source's job has ended: its done bit rises.
    virtual void Complete(unsigned source) = 0;
    /// The entries of a table's copy (1 for the first) in a bank; empty where there are none.
    virtual std::span<const uint32_t> Table(unsigned bank, uint32_t table, uint32_t copy) {
      (void)bank, (void)table, (void)copy;
      return {};
    }

   protected:
    ~Port() = default;
  };

  /// Where a kind of channel keeps its values.
  struct Layout;

  /// `sets` are the DMA register sets to check against: the register map's, or a test's.
  IspEngineModel(
      Clock& clock, Port& port,
      std::span<const irisk::regmap::bank::Registers> sets = irisk::regmap::bank::kRegisters);

  /// A start of `source` by its go word, into the destinations that the top-level block latched:
  /// `field` holds destinations 535-559 from bit 0, `extended` 560-575. Called inside the
  /// firmware's register access.
  void Start(unsigned source, uint32_t go, uint32_t field, uint32_t extended);
  /// Bits per pixel of a DMA pixel format; 0 for one whose depth is not known, whose width then
  /// sets no bound on the stride.
  static uint32_t BitsPerPixel(uint32_t format);

  /// Every job forgotten, as at power-on.
  void LosePower();

  /// In the order they were found.
  const std::vector<Fault>& faults() const { return faults_; }
  void ClearFaults() { faults_.clear(); }
  /// The channels of the source's running job, or of its last one.
  const std::vector<Channel>& channels(unsigned source) const { return jobs_.at(source).channels; }
  /// The bank of the source's running job, or of its last one.
  unsigned bank(unsigned source) const { return jobs_.at(source).bank; }
  uint32_t jobs_started() const { return job_count_; }
  /// The pipeline's stages as the source's last job that made a picture found them; empty before
  /// one.
  const std::string& picture_stages(unsigned source) const { return jobs_.at(source).stages; }
  bool IsRunning(unsigned source) const { return jobs_.at(source).timer->IsRunning(); }

 private:
  struct Job {
    uint32_t number = 0;
    unsigned bank = 0;
    std::vector<Channel> channels;
    std::unique_ptr<Timer> timer;
    std::string stages;
  };

  void Latch(unsigned source, Job& job, uint32_t section, uint32_t destination);
  struct Decoded {
    Channel channel;
    uint32_t size_register = 0;  // that holds its width, or its length
  };

  void LatchChannel(unsigned source, Job& job, uint32_t dma, uint32_t section,
                    uint32_t destination);
  bool DecodeFrame(unsigned source, const Job& job, const irisk::regmap::bank::Registers& set,
                   const Layout& layout, Decoded& decoded);
  void Record(unsigned source, const Job& job, const Decoded& decoded, FaultKind kind,
              uint32_t offset, std::string text);
  void Record(unsigned source, const Job& job, int32_t dma, uint32_t offset, FaultKind kind,
              std::string text);
  void Finish(unsigned source);
  void Write(const Job& job, unsigned source, const Channel& channel);
  /// Writes the pictures of a job that read a raw frame, and marks their channels.
  void WritePictures(Job& job);
  const irisk::regmap::bank::Registers* FindSet(uint32_t dma) const;
  bool BlockInSection(uint32_t start, uint32_t section) const;

  Clock& clock_;
  Port& port_;
  std::span<const irisk::regmap::bank::Registers> sets_;
  std::vector<Job> jobs_;
  std::vector<Fault> faults_;
  uint32_t job_count_ = 0;
};

}  // namespace sim
