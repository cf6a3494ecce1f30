/*
 * Turns a start of a source into a timed DMA job and, when its timer fires, fills the job's output
 * buffers. Start latches the enabled channels from the chosen register bank through Latch and
 * LatchChannel, which drop a bad channel with a fault, and sets the source's timer from the bytes
 * of the channels that are left. Finish then runs from the clock, fills the buffers and reports
 * the source done. The jobs, one slot for each source, are the state that both halves share, so
 * later register writes do not change what was latched.
 */
#include "sim/devices/isp/engine_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/bits.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;

constexpr uint32_t kGoBank = base::Bit(1);
// Destination d is bit d - 535 of the start's first word up to 559, and bit d - 560 of the second
// from there on: 550 is bit 15 of the first, 561 bit 1 of the second.
constexpr uint32_t kFirstFieldDestination = 535;
constexpr uint32_t kFirstExtendedDestination = 560;
constexpr uint32_t kEnable = base::Bit(0);
constexpr base::Field kPixelFormat{.shift = 8, .width = 8};
constexpr base::Field kPackedWidth{.shift = 0, .width = 14};
constexpr base::Field kPackedHeight{.shift = 16, .width = 14};
constexpr base::Field kLength{.shift = 0, .width = 26};
// Marks a register that a layout lacks, and a fault that no register caused. Offset 0 could not
// serve, since it is a real place in a set and a bank.
constexpr uint32_t kNoRegister = UINT32_MAX;

// The two ends of the pipeline, by the sources whose done bits they raise.
constexpr unsigned kFrontDataSources = 22;
constexpr uint32_t kFrontAxiError = 0x024, kBackAxiError = 0x7F4;
constexpr uint32_t kWriteError = base::Bit(0), kReadError = base::Bit(1);

bool Listed(std::span<const uint32_t> ids, uint32_t dma) {
  return std::ranges::find(ids, dma) != ids.end();
}

// A channel that the map does not list gives its length in bytes already, hence the shift of 0.
uint32_t LengthShift(uint32_t dma) {
  for (const bank::LengthShift& row : bank::kLengthShifts) {
    if (row.dma == dma) {
      return row.shift;
    }
  }
  return 0;
}

// Indexed by FaultKind, so the order must follow the enum; the assertion below catches only a
// wrong count. Each name completes the phrase "DMA n has ...".
constexpr const char* kFaultNames[] = {
    "registers outside its section",  "no size",
    "a stride shorter than its line", "a buffer outside host memory",
    "restarted while running",
};

static_assert(std::size(kFaultNames) == IspEngineModel::kFaultKinds);

const char* Describe(IspEngineModel::FaultKind kind) {
  return kFaultNames[static_cast<size_t>(kind)];
}

}  // namespace

namespace {

// Bits per pixel of the DMA pixel formats whose depth we know.
struct PixelDepth {
  uint32_t format;
  uint32_t bits;
};
constexpr PixelDepth kPixelDepths[] = {
    {0, 8},   {16, 8},  {18, 8}, {20, 8}, {1, 10}, {17, 10},
    {19, 10}, {21, 10}, {2, 12}, {3, 14}, {4, 16},
};

}  // namespace

uint32_t IspEngineModel::BitsPerPixel(uint32_t format) {
  for (const PixelDepth& depth : kPixelDepths) {
    if (depth.format == format) {
      return depth.bits;
    }
  }
  return 0;
}

// Where a kind of channel keeps its values, as offsets in its register set; kNoRegister where the
// kind has none. `packed` is a size register, else `width` and `height` are separate 16-bit ones.
struct IspEngineModel::Layout {
  // With the direction, the set's length in bytes is the key that LayoutOf matches on.
  bool input;
  uint32_t bytes;
  uint32_t format, address, stride, length;
  uint32_t packed, width, height;
  // These two count from the first byte past the set, not from the set's start: for a 36-byte
  // input set at s, the enable word is at s + 36 + 12.
  uint32_t compression_enable, compression_end;  // in the compression block after the set
};

namespace {

constexpr uint32_t N = kNoRegister;
// Filled by position in the order of the fields above. A row has either a length register or the
// format, stride and size registers; LatchChannel chooses between its two ways of sizing a buffer
// by whether `length` is N, so a row without a length must have all that DecodeFrame reads.
constexpr IspEngineModel::Layout kLayouts[] = {
    {true, 36, 12, 16, 20, N, 28, N, N, 12, 4},  {true, 28, N, 16, N, 20, N, N, N, N, N},
    {true, 44, 12, 16, 20, N, N, 32, 36, 12, 4}, {false, 52, 16, 20, 24, N, 32, N, N, 0, 12},
    {false, 28, N, 16, N, 20, N, N, N, N, N},    {false, 68, 16, 20, 24, N, N, 36, 40, 0, 12},
};

const IspEngineModel::Layout* LayoutOf(const bank::Registers& set) {
  for (const IspEngineModel::Layout& layout : kLayouts) {
    if (layout.input == set.input && layout.bytes == set.bytes) {
      return &layout;
    }
  }
  return nullptr;
}

}  // namespace

IspEngineModel::IspEngineModel(Clock& clock, Port& port, std::span<const bank::Registers> sets)
    : clock_(clock), port_(port), sets_(sets), jobs_(kDataSources) {
  for (unsigned source = 0; source < jobs_.size(); ++source) {
    // The callback holds the source's index and looks its job up when it fires. Its captured
    // `this` ties the timers to this object's address.
    jobs_[source].timer = std::make_unique<Timer>(clock_, [this, source] { Finish(source); });
  }
}

void IspEngineModel::Start(unsigned source, uint32_t go, uint32_t field, uint32_t extended) {
  // The checked access also guards the plain index into kSourceSections below: a source of 36 or
  // more throws here.
  Job& job = jobs_.at(source);
  // Counted before the restart check, so that a restart fault carries the number of the new job,
  // not of the one it replaces.
  job.number = ++job_count_;
  if (job.timer->IsRunning()) {
    Record(source, job, -1, kNoRegister, FaultKind::kRestarted,
           fmt::format("source {} started again before its job ended", source));
  }
  job.bank = (go & kGoBank) != 0 ? 1 : 0;
  job.channels.clear();
  // A negative entry names no section. Destination 0 marks these channels as inputs, which are
  // thus latched ahead of the outputs.
  for (const int32_t section : bank::kSourceSections[source]) {
    if (section >= 0) {
      Latch(source, job, static_cast<uint32_t>(section), 0);
    }
  }
  for (const bank::DestinationSections& row : bank::kDestinations) {
    const uint32_t d = row.destination;
    const bool named = d >= kFirstExtendedDestination
                           ? (extended >> (d - kFirstExtendedDestination) & 1) != 0
                           : (field >> (d - kFirstFieldDestination) & 1) != 0;
    if (!named) {
      continue;
    }
    for (const int32_t section : row.sections) {
      if (section >= 0) {
        Latch(source, job, static_cast<uint32_t>(section), d);
      }
    }
  }
  uint64_t bytes = 0;
  for (const Channel& channel : job.channels) {
    bytes += channel.bytes;
  }
  // Multiplying before dividing keeps the part of a microsecond that the clock can hold. For
  // example, 409,600 bytes take 100 microseconds, so the job ends 120 after its start; a job left
  // with no channels still ends after kStartTime.
  const Time duration = kStartTime + bytes * kMicrosecond / kBytesPerMicrosecond;
  clock_.Trace("isp", "engine job {}: source {} on bank {}, {} channels, {} bytes", job.number,
               source, job.bank, job.channels.size(), bytes);
  job.timer->Start(duration);
}

// Inputs of the source's sections when `destination` is 0, else outputs of a destination's.
void IspEngineModel::Latch(unsigned source, Job& job, uint32_t section, uint32_t destination) {
  // A section may have several runs, so the search goes on after a match. Both ends of a run are
  // included.
  for (const bank::SectionDmaRun& run : bank::kSectionDma) {
    if (run.section != section) {
      continue;
    }
    for (uint32_t dma = run.first; dma <= run.last; ++dma) {
      LatchChannel(source, job, dma, section, destination);
    }
  }
}

// Whether the register run that starts at `start` belongs to `section`.
bool IspEngineModel::BlockInSection(uint32_t start, uint32_t section) const {
  return std::ranges::any_of(sets_, [&](const bank::Registers& run) {
    return run.start == start && run.section == section;
  });
}

const bank::Registers* IspEngineModel::FindSet(uint32_t dma) const {
  for (const bank::Registers& set : sets_) {
    if (set.dma == static_cast<int32_t>(dma)) {
      return &set;
    }
  }
  return nullptr;
}

void IspEngineModel::LatchChannel(unsigned source, Job& job, uint32_t dma, uint32_t section,
                                  uint32_t destination) {
  const bank::Registers* set = FindSet(dma);
  // A section may list DMAs of both directions; this keeps the inputs for a source and the outputs
  // for a destination. Being of the other direction is no fault.
  if (set == nullptr || set->input != (destination == 0)) {
    return;
  }
  const Layout* layout = LayoutOf(*set);
  const uint32_t o = set->start;
  // A set of unknown kind or a disabled channel is passed over without a record. This comes before
  // the section check, so that only an enabled channel can be reported as outside its section.
  if (layout == nullptr || (port_.Peek(job.bank, o) & kEnable) == 0) {
    return;
  }
  if (set->section != section) {
    Record(source, job, static_cast<int32_t>(dma), o, FaultKind::kOutsideSection,
           fmt::format("listed by section {}, its set lies in section {}", section, set->section));
    return;
  }
  Decoded decoded{.channel = {.dma = dma, .destination = destination, .input = set->input}};
  Channel& channel = decoded.channel;
  channel.address = port_.Peek(job.bank, o + layout->address);
  if (layout->length != kNoRegister) {
    decoded.size_register = o + layout->length;
    // Widened to 64 bits before the shift, since a 26-bit length could otherwise lose its top
    // bits. A length of 0x100 with a shift of 4 gives 4096 bytes.
    channel.bytes = uint64_t{kLength.Get(port_.Peek(job.bank, decoded.size_register))}
                    << LengthShift(dma);
    if (channel.bytes == 0) {
      Record(source, job, decoded, FaultKind::kZeroSize, decoded.size_register, "its length is 0");
      return;
    }
  } else if (!DecodeFrame(source, job, *set, *layout, decoded)) {
    return;
  }
  // Needs the byte count, so it follows the sizing, and both ways of sizing have turned away a
  // count of 0 by then.
  if (port_.HostMemory(channel.address, channel.bytes).empty()) {
    Record(source, job, decoded, FaultKind::kUnwired, o + layout->address,
           fmt::format("{} bytes at {:#x}", channel.bytes, channel.address));
    port_.RaiseAxiError(source < kFrontDataSources ? kFrontAxiError : kBackAxiError,
                        channel.input ? kReadError : kWriteError);
    return;
  }
  job.channels.push_back(channel);
}

// A channel of lines: its size, stride and pixel format, and the length that they give. Records
// what is wrong, and says whether the channel can run.
bool IspEngineModel::DecodeFrame(unsigned source, const Job& job, const bank::Registers& set,
                                 const Layout& layout, Decoded& decoded) {
  const uint32_t o = set.start;
  Channel& channel = decoded.channel;
  const uint32_t format = kPixelFormat.Get(port_.Peek(job.bank, o + layout.format));
  uint32_t width = 0, height = 0, height_register = 0;
  if (layout.packed != kNoRegister) {
    // One register holds both dimensions here, so a zero in either is reported at the same offset;
    // with separate registers the fault names the one that is 0, the width's if both are.
    decoded.size_register = height_register = o + layout.packed;
    const uint32_t size = port_.Peek(job.bank, decoded.size_register);
    width = kPackedWidth.Get(size);
    height = kPackedHeight.Get(size);
  } else {
    decoded.size_register = o + layout.width;
    height_register = o + layout.height;
    width = port_.Peek(job.bank, decoded.size_register) & 0xFFFF;
    height = port_.Peek(job.bank, height_register) & 0xFFFF;
  }
  if (width == 0 || height == 0) {
    Record(source, job, decoded, FaultKind::kZeroSize,
           width == 0 ? decoded.size_register : height_register,
           fmt::format("its size is {} x {}", width, height));
    return false;
  }
  const uint32_t block = o + set.bytes;
  const bool can_compress = Listed(bank::kCompressing, channel.dma);
  // Checked before the enable bit is read, so a channel that can compress needs its block in the
  // section even while compression is off.
  if (can_compress && !BlockInSection(block, set.section)) {
    Record(source, job, decoded, FaultKind::kOutsideSection, block,
           fmt::format("its compression block lies outside section {}", set.section));
    return false;
  }
  const bool compressing =
      can_compress && (port_.Peek(job.bank, block + layout.compression_enable) & kEnable) != 0;
  if (compressing) {
    const uint64_t end = port_.Peek(job.bank, block + layout.compression_end);
    // The comparison keeps the unsigned subtraction from wrapping when the end lies at or before
    // the start. From 0x10000 to 0x14000 the buffer is 0x4000 bytes.
    channel.bytes = end > channel.address ? end - channel.address : 0;
    if (channel.bytes == 0) {
      Record(source, job, decoded, FaultKind::kZeroSize, block + layout.compression_end,
             fmt::format("its compressed buffer ends at {:#x}, before it starts", end));
      return false;
    }
    // Width, height, stride and format stay 0 in a compressed channel, as its byte count comes
    // from the block alone.
    return true;
  }
  channel.stride = port_.Peek(job.bank, o + layout.stride);
  const uint64_t line = (uint64_t{width} * BitsPerPixel(format) + 7) / 8;
  if (channel.stride == 0) {
    Record(source, job, decoded, FaultKind::kZeroSize, o + layout.stride, "its stride is 0");
    return false;
  }
  if (channel.stride < line) {
    Record(source, job, decoded, FaultKind::kShortStride, o + layout.stride,
           fmt::format("a stride of {} bytes for {} pixels of format {}", channel.stride, width,
                       format));
    return false;
  }
  // The last line counts as a full stride too. The 64-bit product cannot overflow, with a stride
  // of 32 bits and a height of at most 16.
  channel.bytes = uint64_t{channel.stride} * height;
  channel.width = width;
  channel.height = height;
  channel.format = format;
  // Half the rows are stored, while `height` keeps the programmed value: a stride of 2048 and a
  // height of 1080 give 1,105,920 bytes, and `halved` tells readers of the channel why.
  if ((format == 20 || format == 21) && Listed(bank::kHalfLength, channel.dma)) {
    channel.bytes /= 2;
    channel.halved = true;
  }
  return true;
}

void IspEngineModel::Record(unsigned source, const Job& job, const Decoded& decoded, FaultKind kind,
                            uint32_t offset, std::string text) {
  Record(source, job, static_cast<int32_t>(decoded.channel.dma), offset, kind, std::move(text));
}

void IspEngineModel::Record(unsigned source, const Job& job, int32_t dma, uint32_t offset,
                            FaultKind kind, std::string text) {
  Fault fault{.job = job.number,
              .source = source,
              .dma = dma,
              .offset = offset,
              .bank = job.bank,
              .kind = kind};
  // A fault without a channel has no DMA or register to name, so its text is the caller's alone.
  fault.text = dma >= 0 ? fmt::format(
                              "job {}, source {}: DMA {} has {} (register {:#x} of bank "
                              "{}): {}",
                              job.number, source, dma, Describe(kind), offset, job.bank, text)
                        : fmt::format("job {}: {}", job.number, text);
  clock_.Trace("isp", "{}", fault.text);
  faults_.push_back(std::move(fault));
}

void IspEngineModel::Finish(unsigned source) {
  Job& job = jobs_[source];
  // Must run before the loop, which skips the channels that it marks as pictures; otherwise the
  // header and pattern would overwrite them.
  WritePictures(job);
  for (const Channel& channel : job.channels) {
    if (!channel.input && !channel.picture) {
      Write(job, source, channel);
    }
  }
  // Last, so that the buffers are filled by the time the done bit rises.
  port_.Complete(source);
}

void IspEngineModel::Write(const Job& job, unsigned source, const Channel& channel) {
  const std::span<uint8_t> buffer = port_.HostMemory(channel.address, channel.bytes);
  const EngineOutput header{.magic = EngineOutput::kMagic,
                            .job = job.number,
                            .source = source,
                            .destination = channel.destination,
                            .dma = channel.dma,
                            .bytes = static_cast<uint32_t>(channel.bytes),
                            .stride = channel.stride,
                            .bank = job.bank};
  const size_t head = std::min(buffer.size(), sizeof header);
  std::memcpy(buffer.data(), &header, head);
  // Words are numbered from the buffer's start, so the first after the 32-byte header is n = 8.
  // The last copy is cut to what is left: a 34-byte buffer gets the header and two bytes of word
  // 8.
  for (size_t at = sizeof header; at < buffer.size(); at += 4) {
    const uint32_t word = FillWord(job.number, channel.dma, static_cast<uint32_t>(at / 4));
    std::memcpy(buffer.data() + at, &word, std::min<size_t>(4, buffer.size() - at));
  }
}

void IspEngineModel::LosePower() {
  for (Job& job : jobs_) {
    // A cancelled job never reaches Finish, so it writes nothing and raises no done bit. The job
    // count and the recorded faults are kept, so numbers stay unique across a loss of power.
    job.timer->Cancel();
    job.channels.clear();
  }
}

}  // namespace sim
