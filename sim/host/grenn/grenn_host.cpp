/*
 * Plays the host driver for the GPU firmware: it builds the translation tables and the shared
 * records, boots the firmware with the address of the init record, and then exchanges records with
 * it through rings. The constructor does the building, so that Boot has only to start the core,
 * link the host's window into the firmware's table and send the init word. After that the Post
 * calls fill the host's rings, Command wakes the firmware, and the Take calls and ReadLogs empty
 * the rings that the firmware fills. Allocated addresses are physical; the records hold virtual
 * ones, and Physical turns those back for access through At.
 */
#include "sim/host/grenn/grenn_host.h"

#include <algorithm>

#include "grenn/abi/commands.h"
#include "grenn/abi/messages.h"
#include "grenn/board.h"

namespace sim {
namespace {

using namespace grenn;

// A table of 2048 such blocks spans 64 GiB, just what one level-1 entry covers, so a single table
// serves as the whole window.
constexpr uint64_t kBlockShift = 25;  // a level-2 block of 16 KB pages: 32 MiB
constexpr uint64_t kTopShift = 36;    // a level-1 entry: 64 GiB
// The low two bits of a descriptor: 3 points to a next-level table, while the block values below
// end in 1.
constexpr uint64_t kTable = 3;
constexpr uint64_t kNormalBlock = 0x701;  // attribute 0, inner shareable, accessed
constexpr uint64_t kDeviceBlock = 0x405 | uint64_t{3} << 53;  // attribute 1, never executable
constexpr uint64_t kDevices = 0x2'0000'0000;
constexpr uint64_t kDevicesSize = 0x4000'0000;
constexpr uint64_t kContextTableBytes = abi::kMaxContexts * sizeof(abi::ContextEntry);
constexpr uint64_t kProgressIntervalTicks = 24'000;  // 1 ms

/// Frequencies and budgets of the performance states 0 (off) to 5.
constexpr uint32_t kFrequencies[] = {0, 400, 600, 800, 1000, 1200};
// Runs in step with kFrequencies and has to keep the same length, since BuildRecords reads both
// with the length of the other.
constexpr uint32_t kBudgets[] = {0, 20, 40, 60, 80, 100};

}  // namespace

GrennHost::GrennHost(GrennBoard& board) : UlmexHost(board), board_(board) {
  context_table_ = AllocatePages(kContextTableBytes);
  translator_ = AllocatePages(sizeof(ULX_translator_handoff));
  window_table_ = AllocatePages(kPageSize);
  const uint64_t context_root = AllocatePages(kPageSize);
  // Every context sees the physical space one to one through the window's table.
  At<uint64_t>(context_root) = window_table_ | kTable;
  // All contexts start with the same root, so a write to the window table changes the view of each
  // one still using it. MapBlockInSpace gives a space its own tables for that reason.
  for (unsigned id = 0; id < abi::kMaxContexts; ++id) {
    At<abi::ContextEntry>(context_table_ + id * sizeof(abi::ContextEntry)).word =
        context_root | abi::kContextValid;
  }
  auto& window = *reinterpret_cast<uint64_t(*)[kPageSize / 8]>(
      memory().Bytes(window_table_, kPageSize).data());
  // The address itself becomes the descriptor, so the base has to be a multiple of 32 MiB or its
  // low bits would spill into the attributes. The range must also end within 64 GiB, the reach of
  // the table. The devices, 1 GiB from 8 GiB up, fill entries 256 to 287.
  const auto map = [&](uint64_t base, uint64_t size, uint64_t attributes) {
    for (uint64_t at = base; at < base + size; at += uint64_t{1} << kBlockShift) {
      window[at >> kBlockShift] = at | attributes;
    }
  };
  map(chip().host_memory().base(), chip().host_memory().size(), kNormalBlock);
  map(kDevices, kDevicesSize, kDeviceBlock);
  translator().host_magic = ULX_HANDOFF_MAGIC;
  // Comes after the tables are allocated, because it passes their addresses to the loader.
  Load();
  BuildRecords();
  // The firmware rings the doorbell when there are log lines to read; this handler ignores other
  // words.
  Attach(abi::kInitEndpoint, [this](uint64_t word) {
    if (word == abi::kDoorbell) {
      ReadLogs();
    }
  });
}

// Gives one space a different physical block at one address and leaves the other spaces as they
// were. The new table starts as a copy of the shared window, not of the space's present table, so
// a second call for the same space drops the first call's block. physical_block must be a multiple
// of 32 MiB.
void GrennHost::MapBlockInSpace(uint32_t space, uint64_t virtual_block, uint64_t physical_block) {
  const uint64_t root = AllocatePages(kPageSize);
  const uint64_t table = AllocatePages(kPageSize);
  const std::span<uint8_t> window = memory().Bytes(window_table_, kPageSize);
  std::copy(window.begin(), window.end(), memory().Bytes(table, kPageSize).begin());
  // The address 0x2'0200'0000, for example, has index 257 and its entry at byte 2056.
  At<uint64_t>(table + 8 * (virtual_block >> kBlockShift)) = physical_block | kNormalBlock;
  At<uint64_t>(root) = table | kTable;
  At<abi::ContextEntry>(context_table_ + space * sizeof(abi::ContextEntry)).word =
      root | abi::kContextValid;
}

// Undoes Virtual, and holds only for addresses inside the host window.
uint64_t GrennHost::Physical(uint64_t address) { return address - board::kHostWindow; }
uint64_t GrennHost::Virtual(uint64_t physical) { return board::HostVirtual(physical); }

// Hands physical addresses to the loader, since they are for use in translation itself.
void GrennHost::Load() {
  loader.SetParameter(ULX_TAG_GPU_TABLE_BASE, context_table_);
  loader.SetParameter(ULX_TAG_GPU_TABLE_SIZE, kContextTableBytes);
  loader.SetParameter(ULX_TAG_HANDOFF_BASE, translator_);
}

void GrennHost::BuildRecords() {
  const auto allocate = [this](uint64_t bytes) { return AllocatePages(bytes); };
  // Allocates a ring's control and its records apart, and returns both as the virtual addresses
  // that a descriptor holds.
  const auto ring = [&](uint64_t records, uint64_t record_bytes) {
    return abi::RingDescriptor{Virtual(allocate(sizeof(abi::RingControl))),
                               Virtual(allocate(records * record_bytes))};
  };
  init_ = allocate(sizeof(abi::InitRecord));
  runtime_ = allocate(sizeof(abi::RuntimeBlock));
  config_ = allocate(sizeof(abi::ConfigBlock));
  hardware_ = allocate(sizeof(abi::HardwareRecord));
  quiesce_ = allocate(sizeof(abi::QuiesceBlock));
  handoff_ = allocate(sizeof(abi::HostHandoff));
  const uint64_t sequence = allocate(sizeof(abi::SequenceRecord));  // one end record

  abi::RuntimeBlock& block = runtime();
  // Every host ring, the control ring among them, gets slots the size of a SubmissionRecord, so a
  // ControlRecord must not be larger than that.
  for (abi::RingDescriptor& descriptor : block.rings) {
    descriptor = ring(abi::kHostRingRecords, sizeof(abi::SubmissionRecord));
  }
  const abi::RingDescriptor events = ring(abi::kEventRingRecords, sizeof(abi::EventRecord));
  block.event_ring_control = events.control;
  block.event_records = events.records;
  const abi::RingDescriptor trace = ring(abi::kTraceRingRecords, sizeof(abi::TraceRecord));
  block.trace_ring_control = trace.control;
  block.trace_records = trace.records;
  const abi::RingDescriptor statistics =
      ring(abi::kStatisticsRingRecords, sizeof(abi::StatisticsRecord));
  block.statistics_control = statistics.control;
  block.statistics_records = statistics.records;
  // The contexts' log rings lie end to end in one array: context c starts at slot c *
  // kLogRingRecords. ReadLogs relies on this layout.
  constexpr uint64_t kLogRecords = abi::kLogContexts * abi::kLogRingRecords;
  block.log_ring_controls = Virtual(allocate(abi::kLogContexts * sizeof(abi::RingControl)));
  block.log_descriptors = Virtual(allocate(kLogRecords * sizeof(abi::LogDescriptor)));
  block.log_payloads = Virtual(allocate(kLogRecords * sizeof(abi::LogPayload)));
  // The order vertex, pixel, compute is the one by which GrennChannel picks its slot table.
  block.unit_status[0] = Virtual(allocate(sizeof(abi::VertexStatus)));
  block.unit_status[1] = Virtual(allocate(sizeof(abi::PixelStatus)));
  block.unit_status[2] = Virtual(allocate(sizeof(abi::ComputeStatus)));
  block.power_state_block = Virtual(allocate(sizeof(abi::PowerStateBlock)));
  block.quiesce_block = Virtual(quiesce_);
  block.utilisation_record = Virtual(allocate(4 + 4 * 32));
  block.hardware_record = Virtual(hardware_);
  block.resource_table = Virtual(allocate(abi::kResources * sizeof(abi::ResourceRecord)));
  block.range_slots = Virtual(allocate(abi::kRangeSlots * sizeof(abi::RangeSlot)));
  block.range_uses = Virtual(allocate(sizeof(abi::RangeUses)));
  block.pb_descriptor_table = Virtual(allocate(127 * 16));

  abi::HostHandoff& host_handoff = handoff();
  host_handoff.flush_control = Virtual(allocate(sizeof(abi::FlushQueueControl)));
  host_handoff.flush_entries = Virtual(allocate(abi::kFlushEntries * sizeof(abi::FlushEntry)));

  abi::HardwareRecord& record = hardware();
  // The block's enumerator is its index in the table, so the order of these calls does not matter.
  const auto region = [&](abi::Block slot, uint64_t physical) {
    record.regions[static_cast<unsigned>(slot)] = {.present = 1, .block = Virtual(physical)};
  };
  region(abi::Block::kMurno, board::kMurno);
  region(abi::Block::kAlarmAcknowledge, board::kAlarmAcknowledge);
  region(abi::Block::kGpu, board::kGpu);
  region(abi::Block::kPreInactive, board::kPreInactive);
  region(abi::Block::kSensors, board::kSensors);
  region(abi::Block::kSleepStatus, board::kSleepStatus);
  region(abi::Block::kEventNumber, board::kEventNumber);
  record.progress_interval = kProgressIntervalTicks;
  record.check_period = 1;
  record.pipe_count = 4;
  // State 0 is off and not counted: six table entries give a count of 5, yet the loop below fills
  // all six.
  record.state_count = std::size(kFrequencies) - 1;
  for (unsigned state = 0; state < std::size(kFrequencies); ++state) {
    record.frequencies[state] = kFrequencies[state];
    record.budgets[state] = kBudgets[state];
  }

  abi::InitRecord& init_record = init();
  init_record.init_sequence = Virtual(sequence);
  init_record.runtime_block = Virtual(runtime_);
  init_record.config_block = Virtual(config_);
  init_record.handoff = Virtual(handoff_);
  init_record.host_mapped = 1;

  // The DM operations are registered at the first power-up, and a queue's share is taken of a
  // quantum of 1 ms in microseconds.
  config().reregister = 1;
  config().quantum = 1000;
}

// Writes the host window into the firmware's own top-level table, which lies at _ulx_boot_start in
// the loaded image. One entry is enough, as it covers 64 GiB. Until this is done the firmware
// cannot follow any address made by Virtual.
void GrennHost::MapPhysicalSpace() {
  const uint64_t top = loader.PhysicalAddress(core().firmware().AddressOf("_ulx_boot_start"));
  const uint64_t index = (board::kHostWindow - board::kSpaceStart) >> kTopShift;
  At<uint64_t>(top + 8 * index) = window_table_ | kTable;
}

uint64_t GrennHost::InitWord() const {
  // The init type stands where a command's number would, so MakeCommand can build this word too.
  // The address bits under kInitAddressOnes are masked out of the payload.
  return abi::MakeCommand(static_cast<abi::Command>(abi::kInitType),
                          abi::kInitValid | (Virtual(init_) & ~abi::kInitAddressOnes));
}

// The window has to be mapped before the word is sent, because the word leads the firmware to a
// record inside that window. Returns without waiting for the firmware to accept it; Boot does the
// waiting.
void GrennHost::StartWith(uint64_t init_word) {
  UlmexHost::Boot();
  MapPhysicalSpace();
  Send(abi::kInitEndpoint, init_word);
}

void GrennHost::Boot() {
  StartWith(InitWord());
  RunUntil("grenn's service threads", [this] { return config().firmware_ready == 1; });
  // The threads start once the flag is up; then they wait for work.
  chip().RunUntilIdle();
}

void GrennHost::Restart() {
  // The image is loaded anew and then given its parameters again. The tables and records are not
  // rebuilt, so the next run starts with what the last one left in them.
  loader.Load();
  Load();
  // Left at 1 from the last run, the flag would end Boot's wait before the new firmware is ready.
  config().firmware_ready = 0;
  Boot();
}

// Only sets fields in the shared records; no word is sent to tell the firmware.
void GrennHost::ManagePower(uint32_t idle_ticks) {
  hardware().power_enable_a = 1;
  hardware().power_enable_b = 1;
  config().power_management = 1;
  config().idle_threshold = idle_ticks;
}

void GrennHost::Command(uint64_t word) { Send(abi::kCommandEndpoint, word); }

// A bare kick with no submission behind it. It passes kKickCounters as the counter, where
// GrennChannel::Submit passes its group.
void GrennHost::Kick(uint32_t dm) {
  Command(abi::MakeCommand(abi::Command::kKick,
                           abi::kKickEvent(dm) | abi::kKickCounter(abi::kKickCounters)));
}

// Counts lines, not occurrences: a line with the text twice counts once. An empty text matches
// every line read so far.
size_t GrennHost::LinesWith(std::string_view text) const {
  return std::ranges::count_if(
      log_, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void GrennHost::PostControl(const abi::ControlRecord& record) {
  const abi::RingDescriptor& ring = runtime().rings[abi::kControlRing];
  auto& control = At<abi::RingControl>(Physical(ring.control));
  // The record is written before the index moves, so that the firmware never finds an index ahead
  // of its record. No kick follows; the caller sends one.
  At<abi::ControlRecord>(Physical(ring.records) + control.write * sizeof record) = record;
  control.write = (control.write + 1) % abi::kHostRingRecords;
}

void GrennHost::PostSubmission(uint32_t group, uint32_t dm, const abi::SubmissionRecord& record) {
  // Three rings to a group, one for each DM: group 1 with DM 2 uses ring 5.
  const abi::RingDescriptor& ring = runtime().rings[3 * group + dm];
  auto& control = At<abi::RingControl>(Physical(ring.control));
  At<abi::SubmissionRecord>(Physical(ring.records) + control.write * sizeof record) = record;
  control.write = (control.write + 1) % abi::kHostRingRecords;
}

// Empties the ring, oldest record first, and leaves it with read equal to write. Each record is
// copied before the read index moves, as that gives its slot back to the firmware. TakeTrace and
// TakeStatistics work in the same way on their own rings.
std::vector<abi::EventRecord> GrennHost::TakeEvents() {
  auto& ring = At<abi::RingControl>(Physical(runtime().event_ring_control));
  std::vector<abi::EventRecord> records;
  while (ring.read != ring.write) {
    records.push_back(At<abi::EventRecord>(Physical(runtime().event_records) +
                                           ring.read * sizeof(abi::EventRecord)));
    ring.read = (ring.read + 1) % abi::kEventRingRecords;
  }
  return records;
}

std::vector<abi::TraceRecord> GrennHost::TakeTrace() {
  auto& ring = At<abi::RingControl>(Physical(runtime().trace_ring_control));
  std::vector<abi::TraceRecord> records;
  while (ring.read != ring.write) {
    records.push_back(At<abi::TraceRecord>(Physical(runtime().trace_records) +
                                           ring.read * sizeof(abi::TraceRecord)));
    ring.read = (ring.read + 1) % abi::kTraceRingRecords;
  }
  return records;
}

std::vector<abi::StatisticsRecord> GrennHost::TakeStatistics() {
  auto& ring = At<abi::RingControl>(Physical(runtime().statistics_control));
  std::vector<abi::StatisticsRecord> records;
  while (ring.read != ring.write) {
    records.push_back(At<abi::StatisticsRecord>(Physical(runtime().statistics_records) +
                                                ring.read * sizeof(abi::StatisticsRecord)));
    ring.read = (ring.read + 1) % abi::kStatisticsRingRecords;
  }
  return records;
}

// Waits for the firmware to hand over, runs `meanwhile` while the host has control, then gives
// control back. An empty function is allowed.
void GrennHost::AnswerHandover(const std::function<void()>& meanwhile) {
  RunUntil("the firmware's handover", [this] { return handoff().handed_over == 1; });
  if (meanwhile) {
    meanwhile();
  }
  // Cleared before the give-back is set, so that the next call waits for a new handover and does
  // not see this one again.
  handoff().handed_over = 0;
  handoff().give_back = 1;
}

void GrennHost::ReadLogs() {
  const abi::RuntimeBlock& block = runtime();
  for (uint32_t context = 0; context < abi::kLogContexts; ++context) {
    auto& ring = At<abi::RingControl>(Physical(block.log_ring_controls) +
                                      context * sizeof(abi::RingControl));
    // The host keeps its own read position for each context and copies it to the ring after each
    // line, so it never depends on reading ring.read back.
    uint32_t& read = log_read_[context];
    while (read != ring.write) {
      const uint64_t slot = context * abi::kLogRingRecords;
      const auto& descriptor = At<abi::LogDescriptor>(Physical(block.log_descriptors) +
                                                      (slot + read) * sizeof(abi::LogDescriptor));
      // The descriptor names the payload's slot within the same context's section, so the payload
      // need not lie at the read index.
      const auto& payload = At<abi::LogPayload>(
          Physical(block.log_payloads) + (slot + descriptor.sequence) * sizeof(abi::LogPayload));
      // last_counter_ holds the number expected next, so a jump means that lines were overwritten
      // or dropped: with 7 expected and 10 found, 3 are added. The very first line in the log only
      // sets the count.
      if (payload.counter != last_counter_[context] && !log_.empty()) {
        lost_lines_ += payload.counter - last_counter_[context];
      }
      last_counter_[context] = payload.counter + 1;
      std::string line = FieldText(payload.text, sizeof payload.text);
      core().Log(line);
      log_.push_back(std::move(line));
      read = (read + 1) % abi::kLogRingRecords;
      // Moves only after the text has been copied into `line`, since the firmware may then fill
      // the slot again.
      ring.read = read;
    }
  }
}

}  // namespace sim
