/*
 * Plays the host towards one firmware core: it boots the core through scratch registers, then
 * serves the message rings. Handshake lays out the shared memory, opens the channels from the
 * firmware's table and must come before any use of a ring. From then on a doorbell starts a timer,
 * whose Service call polls the rings that rang, and their handlers or `received` queues get the
 * slots. Post and Await run the chip while they wait, so handlers of other rings may run inside
 * them.
 */
#include "sim/host/channels/channel_host.h"

#include <algorithm>
#include <utility>

#include "base/scope_exit.h"
#include "vrm/abi/log.h"

namespace sim {

namespace handshake = vrm::handshake;

ChannelHost::ChannelHost(Core& core, ChannelMailbox& mailbox, std::shared_ptr<SharedBlocks> blocks)
    : core_(core),
      mailbox_(mailbox),
      blocks_(blocks ? std::move(blocks) : std::make_shared<SharedBlocks>(core.chip())),
      service_(core.clock(), [this] { Service(); }) {
  mailbox_.on_host_doorbell = [this] {
    // Doorbells that ring while the timer runs share its one Service call.
    if (!service_.IsRunning()) {
      service_.Start(latency);
    }
  };
}

ChannelHost::~ChannelHost() {
  mailbox_.on_host_doorbell = nullptr;
  for (const uint32_t address : boot_allocations_) {
    chip().host_allocator().Free(address);
  }
}

// Boot.

void ChannelHost::ClearScratchRegisters() { mailbox_.scratch_registers.ForgetRegisters(); }

void ChannelHost::AwaitScratch(std::string_view what, unsigned index, uint32_t value,
                               Time timeout) {
  chip().RunUntil(
      what, [&] { return mailbox_.Scratch(index) == value; }, timeout);
}

BootRequest ChannelHost::Handshake(const BootOptions& options) {
  // A repeated handshake starts afresh: references from channel() and handlers set on the old
  // channels end here, and the previous boot's memory is freed.
  channels_.clear();
  for (const uint32_t address : std::exchange(boot_allocations_, {})) {
    chip().host_allocator().Free(address);
  }

  AwaitScratch("the firmware's boot request", handshake::kState, handshake::kReady);
  const BootRequest request{.channel_count = mailbox_.Scratch(handshake::kChannelCount),
                            .table_bytes = mailbox_.Scratch(handshake::kTableSize),
                            .descriptor_bytes = mailbox_.Scratch(handshake::kDescriptorSize),
                            .extra_heap_bytes = mailbox_.Scratch(handshake::kExtraHeapRequest),
                            .host_flag = mailbox_.Scratch(handshake::kHostFlag)};
  core_.clock().Trace("host", "boot request: {} channels, a table of {} bytes, {} bytes of heap",
                      request.channel_count, request.table_bytes, request.extra_heap_bytes);
  const uint32_t boot_info = WriteBootInfo(options, request);
  core_.clock().Trace("host", "boot information at {:#x}", boot_info);
  mailbox_.SetScratch(handshake::kAddress, boot_info);
  // The address must be in place before the state announces it. Overwriting the state also makes
  // the next wait one for a new kReady from the firmware, not the one already seen.
  mailbox_.SetScratch(handshake::kState, handshake::kAcknowledge);

  AwaitScratch("the channel table", handshake::kState, handshake::kReady);
  const uint32_t table = mailbox_.Scratch(handshake::kAddress);
  core_.clock().Trace("host", "channel table at {:#x}", table);
  OpenChannels(table, request);
  // The channels are open by now, so the firmware may use them as soon as it sees this.
  mailbox_.SetScratch(handshake::kHostReady, handshake::kReady);
  AwaitScratch("the end of the handshake", handshake::kHostReady, 0);
  core_.clock().Trace("host", "handshake done");
  return request;
}

// Zero bytes give address 0 and allocate nothing, which DrainLogBuffer takes as having no log.
// Other sizes are rounded up to whole pages, so one byte over a page takes two, and are kept for
// freeing at the next handshake or in the destructor.
uint32_t ChannelHost::AllocatePages(uint32_t bytes) {
  constexpr uint32_t kPage = SharedBlocks::kPageBytes;
  return bytes == 0 ? 0
                    : boot_allocations_.emplace_back(
                          chip().host_allocator().Allocate(base::AlignUp(bytes, kPage), kPage));
}

// The channel table and the wired memory share one region, the table first. With a table_offset of
// 0x40 and a table of 0x1000 bytes in pages at A, the table starts at A + 0x40 and the wired
// memory at A + 0x1040.
uint32_t ChannelHost::WriteBootInfo(const BootOptions& options, const BootRequest& request) {
  const uint32_t region_bytes = request.table_bytes + kWiredBytes;
  const uint32_t heap_bytes = options.extra_heap_bytes.value_or(request.extra_heap_bytes);
  boot_info_ = {
      .physicalBase = options.physical_base,
      .channelTableAddress =
          AllocatePages(options.table_offset + region_bytes) + options.table_offset,
      .sharedWindowBase = Chip::kHostMemoryBase,
      .sharedWindowSize = Chip::kHostMemorySize,
      .extraHeapBase = AllocatePages(heap_bytes),
      .extraHeapSize = heap_bytes,
      .platformId = options.platform_id,
      .logBufferAddress = AllocatePages(options.log_buffer_bytes),
      .logBufferSize = options.log_buffer_bytes,
      .logBufferStart = options.log_slot_bytes,
      .channelTableRegionSize = region_bytes,
      .bootArgCount = static_cast<uint32_t>(options.arguments.size()),
  };
  wired_memory_.emplace(memory(), boot_info_.channelTableAddress + request.table_bytes,
                        kWiredBytes);

  // The boot arguments follow the structure directly as 32-bit words, so three of them add 12
  // bytes.
  const uint32_t bytes = sizeof boot_info_ + boot_info_.bootArgCount * sizeof(uint32_t);
  const uint32_t address =
      AllocatePages(options.boot_info_offset + bytes) + options.boot_info_offset;
  memory().Store(address, boot_info_);
  std::ranges::copy(
      options.arguments,
      memory().Array<uint32_t>(address + sizeof boot_info_, boot_info_.bootArgCount).begin());
  return address;
}

void ChannelHost::OpenChannels(uint32_t table, const BootRequest& request) {
  for (uint32_t i = 0; i < request.channel_count; ++i) {
    // The step is the descriptor size that the firmware stated in its request, not the size of the
    // host's own structure.
    const auto descriptor =
        memory().Load<vrm::vrmIOPChannelDescriptor>(table + i * request.descriptor_bytes);
    // Rings are checked against the table that WriteBootInfo allocated, before a Channel gets to
    // touch their memory.
    if (!base::IsAligned(descriptor.ringAddress, vrm::kChannelTableAlignment) ||
        !base::FitsWithin(descriptor.ringAddress - boot_info_.channelTableAddress,
                          descriptor.entries * sizeof(vrm::vrmIOPMessageEntry),
                          request.table_bytes)) {
      Fail("ring {} of {} is misaligned or outside its table", i, core_.name());
    }
    channels_.emplace_back(
        memory(), core_.clock(), descriptor,
        [this, doorbell = descriptor.managerIndex] { mailbox_.RingTarget(doorbell); });
  }

  // Taken after the loop, when no more channels are added, so the references the handlers capture
  // hold until the next handshake.
  Channel& terminal = channel("TERMINAL");
  terminal.on_receive = [this, &terminal](const Slot& slot) {
    Print(slot.address, std::min(slot.argument1, vrm::kLogEntrySize));
    // The answer comes after printing, since it hands the text's memory back to the firmware.
    terminal.Send({});
  };
  Channel& allocations = channel("SHAREDMALLOC");
  allocations.on_receive = [this, &allocations](const Slot& slot) {
    allocations.Send(blocks_->Serve(slot));
  };
}

// The rings.

Channel& ChannelHost::channel(std::string_view name) {
  const auto found = std::ranges::find(channels_, name, &Channel::name);
  if (found == channels_.end()) {
    Fail("{} has no channel \"{}\"", core_.name(), name);
  }
  return *found;
}

void ChannelHost::RunUntilQuiet(Time timeout) {
  chip().RunUntil(
      "the firmware to go idle", [this] { return IsQuiet(); }, timeout);
}

// An idle core is not enough: a pending Service may still deliver an answer that wakes it.
bool ChannelHost::IsQuiet() const { return core_.IsIdle() && !service_.IsRunning(); }

void ChannelHost::SetStalled(bool stalled) {
  stalled_ = stalled;
  // Service leaves the doorbells untaken while stalled, so this start after a stall picks up those
  // that rang meanwhile.
  service_.Start(latency);
}

void ChannelHost::Service() {
  if (stalled_) {
    return;
  }
  const uint32_t ringing = mailbox_.TakeHostDoorbells();
  // Rings may share a doorbell, so every ring on it is polled; one with nothing new returns at
  // once.
  for (Channel& ring : channels_) {
    if ((ringing & base::Bit(ring.doorbell())) != 0) {
      ring.Poll();
    }
  }
}

void ChannelHost::Post(std::string_view name, const Slot& request) {
  Channel& ring = channel(name);
  chip().RunUntil(fmt::format("a free slot of \"{}\"", name), [&] { return ring.CanSend(); });
  ring.Send(request);
}

// Works for channels without `on_receive`, as a handler would keep slots out of `received`.
// Answers are matched by address, so others stay queued for their own callers.
Slot ChannelHost::Await(std::string_view name, uint32_t address, Time timeout) {
  std::deque<Slot>& received = channel(name).received;
  // Searched anew each time, because slots that arrive while the chip runs invalidate iterators
  // into the deque.
  const auto find = [&] { return std::ranges::find(received, address, &Slot::address); };
  chip().RunUntil(
      fmt::format("an answer on \"{}\"", name), [&] { return find() != received.end(); }, timeout);
  const Slot answer = *find();
  received.erase(find());
  return answer;
}

std::vector<uint8_t> ChannelHost::Command(std::span<const uint8_t> message, uint32_t room,
                                          Time timeout) {
  Allocator& allocator = chip().host_allocator();
  // Message and reply share this block, so it fits the larger of the two. A message of 100 bytes
  // with room for 20 takes 100, and a reply of up to 100 is then accepted. At least one byte is
  // allocated, even for an empty exchange.
  const uint32_t address = allocator.Allocate(std::max<size_t>({message.size(), room, 1}));
  const base::ScopeExit release([&] { allocator.Free(address); });
  memory().CopyIn(address, message);
  Post("IO", {address, static_cast<uint32_t>(message.size()), room});
  const uint32_t length = Await("IO", address, timeout).argument1;
  if (length > std::max<size_t>(room, message.size())) {
    Fail("{} answered with {} bytes where there was room for {}", core_.name(), length, room);
  }
  const std::span<uint8_t> reply = memory().Bytes(address, length);
  // The copy is made before `release` frees the block.
  return {reply.begin(), reply.end()};
}

// The log.

void ChannelHost::Print(uint32_t address, uint32_t limit) {
  const std::span<char> entry = memory().Array<char>(address, limit);
  const std::string_view text(entry.data(), strnlen(entry.data(), limit));
  // An entry may end in mid-line, so the rest waits in `line_` for the next: "ab\ncd" logs "ab"
  // and keeps "cd".
  line_ += text;
  if (text.size() == vrm::kLogEntrySize - 1 && !text.ends_with('\n')) {
    line_ += '\n';  // it was cut, and lost its own
  }
  for (size_t end; (end = line_.find('\n')) != std::string::npos; line_.erase(0, end + 1)) {
    core_.Log(std::string_view(line_).substr(0, end));
  }
}

void ChannelHost::DrainLogBuffer() {
  if (boot_info_.logBufferAddress == 0) {
    return;
  }
  const uint32_t slot = boot_info_.logBufferStart;
  auto& header = memory().At<vrm::sSharedLogHeader>(boot_info_.logBufferAddress);
  // The header takes up the first slot, so reading wraps to `slot` and not to 0. With 4096 bytes
  // in slots of 512, offset 3584 is followed by 512, as 4096 no longer fits. `left`, here 8, ends
  // the loop even if the two offsets never meet.
  for (uint32_t left = boot_info_.logBufferSize / slot;
       left > 0 && header.readOffset != header.writeOffset; --left) {
    Print(boot_info_.logBufferAddress + header.readOffset, slot);
    const uint32_t next = header.readOffset + slot;
    header.readOffset = base::FitsWithin(next, slot, boot_info_.logBufferSize) ? next : slot;
  }
}

// Power and crashes.

void ChannelHost::AwaitParked(Time timeout) {
  AwaitScratch("the firmware to park", handshake::kParked, handshake::kReady, timeout);
  // Cleared so that the next wait sees a new parking, not this one.
  mailbox_.SetScratch(handshake::kParked, 0);
}

bool ChannelHost::HasCoreDump() const {
  const uint32_t status = mailbox_.Scratch(vrm::kCoreDumpStatusRegister);
  return status == vrm::kCoreDumpReady || status == vrm::kCoreDumpReadyAfterAssertion;
}

void ChannelHost::RequestCoreDump() {
  // The request is written before the doorbell calls the firmware to it.
  mailbox_.SetScratch(vrm::kCoreDumpRequestRegister, vrm::kCoreDumpReady);
  mailbox_.RingTarget(0);
}

// Waits for a dump but does not ask for one; RequestCoreDump does that. The dump is read from the
// start of the last kCoreDumpAreaSize bytes of `main_memory`.
vrm::sCoreDump ChannelHost::CollectCoreDump(Ram& main_memory) {
  chip().RunUntil("a core dump", [this] { return HasCoreDump(); });
  return main_memory.Load<vrm::sCoreDump>(main_memory.base() + main_memory.size() -
                                          vrm::kCoreDumpAreaSize);
}

}  // namespace sim
