/*
 * Builds GPU commands in host memory and hands them to the firmware through one channel's ring. A
 * maker such as Compute or Vertex lays the command, its stamp word, its notice and its control
 * stream into an arena and returns the command's physical address; Push then puts it in the ring,
 * and Submit announces the write index and kicks. commands_ numbers the commands as they are made,
 * and the stamp values and queue entries follow from it, so commands should be pushed in the order
 * they were made. Addresses kept in members are physical, for host_.At, while those written into
 * records pass through GrennHost::Virtual.
 */
#include "sim/host/grenn/grenn_channels.h"

#include <cstring>

#include "grenn/abi/messages.h"
#include "grenn/abi/rings.h"
#include "grenn/abi/sku.h"
#include "grenn/kick/register_lists.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {

namespace abi = grenn::abi;

GrennChannel::GrennChannel(GrennHost& host, const Options& options)
    : host_(host), options_(options) {
  channel_ = host.AllocatePages(sizeof(abi::Channel));
  ring_ = host.AllocatePages(8 * options.ring_size);
  ring_control_ = host.AllocatePages(sizeof(abi::ChannelRingControl));
  status_ = host.AllocatePages(sizeof(abi::QueueStatus));
  const uint64_t notices = host.AllocatePages(sizeof(abi::NoticeList));
  const uint64_t entries = host.AllocatePages(abi::kQueueEntries * sizeof(abi::QueueEntry));
  entries_ = entries;
  // An empty notice list: the last link points back at the list itself.
  host.At<abi::NoticeList>(notices).last_next = GrennHost::Virtual(notices);
  ring_control().size = options.ring_size;
  status() = {.process_index = 0xff, .queue_index = 0xff, .released = 0xff};
  abi::Channel& channel = record();
  channel.ring_control = GrennHost::Virtual(ring_control_);
  channel.ring = GrennHost::Virtual(ring_);
  channel.notices = GrennHost::Virtual(notices);
  channel.entries = GrennHost::Virtual(entries);
  channel.channel_number = ~uint32_t{0};
  channel.priority = options.priority;
  // Sixteen bits for each priority, so priority 2 sets bits 32 to 47. The priority has to stay
  // within 0 to 3, since a shift by 64 or more is undefined.
  channel.priority_bits = uint64_t{0xffff} << (16 * options.priority);
  channel.channel_class = options.channel_class;
  channel.subqueue = ~uint32_t{0};
  channel.owner = options.owner;
  channel.allowed_slots = 7;
  channel.status_block = GrennHost::Virtual(status_);
}

abi::Channel& GrennChannel::record() const { return host_.At<abi::Channel>(channel_); }
abi::QueueStatus& GrennChannel::status() const { return host_.At<abi::QueueStatus>(status_); }
abi::ChannelRingControl& GrennChannel::ring_control() const {
  return host_.At<abi::ChannelRingControl>(ring_control_);
}

namespace {

// One arena of this size holds everything a work command needs: the command, stamp, notice,
// register words and stream.
constexpr uint64_t kWorkBytes = 16 * 1024;
constexpr uint64_t kNoticeBytes = 1024;        // the compute completion entry lies within
constexpr uint64_t kComputeEntryOffset = 612;  // of the notice
constexpr uint64_t kVertexEntryOffset = 224;   // of the completion base
// Indexed like the runtime block's unit_status: 0 for vertex, 1 for pixel, 2 for compute.
constexpr uint64_t kSlotArray[3] = {4, 8, 0};  // of each unit status block
constexpr uint64_t kContextBytes = 64;
constexpr uint64_t kContextNumber = 48;

}  // namespace

uint64_t GrennChannel::StampOnly() {
  GrennArena arena(host_, sizeof(abi::StampOnlyCommand));
  return StampOnly(arena);
}

uint64_t GrennChannel::StampOnly(GrennArena& arena) {
  const uint64_t command = arena.Take(sizeof(abi::StampOnlyCommand));
  // The stamp starts as all ones, which no finished command can leave: stamp values are multiples
  // of 256, so their low byte is zero. The number is taken before the increment, so a channel's
  // first command carries 0 and its third 512.
  host_.At<abi::StampOnlyCommand>(command) = {
      .kind = static_cast<uint32_t>(abi::Kind::kStampOnly),
      .dm = options_.dm,
      .stamp = 0xffffffff,
      .stamp_value = StampValue(commands_++),
      .stamp_index = options_.number,
  };
  // Has to go with each increment of commands_, here and in NewWork, so that stamps_[n] stays the
  // stamp of command n.
  stamps_.push_back(command + offsetof(abi::StampOnlyCommand, stamp));
  return command;
}

// Starts any command that runs on the GPU: takes its memory and its number, and arms its stamp.
// Unlike a stamp-only command, the stamp is a word of its own outside the record, because the
// finish command and the completion entry both need its address.
GrennChannel::Work GrennChannel::NewWork(GrennArena& arena, uint64_t command_bytes) {
  // The context block is made with the first work command and then shared by all later ones of the
  // channel; zero means not made yet.
  if (context_ == 0) {
    context_ = host_.AllocatePages(kContextBytes);
    host_.At<uint8_t>(context_ + kContextNumber) = options_.context & 3;
  }
  Work work{.command = arena.Take(command_bytes),
            .stamp = arena.Take(4),
            .value = StampValue(commands_++)};
  host_.At<uint32_t>(work.stamp) = 0xffffffff;
  stamps_.push_back(work.stamp);
  return work;
}

namespace {

/// A notice that expects one command, and the completion entry that its flush writes.
uint64_t MakeNotice(GrennHost& host, GrennArena& arena) {
  // The notice is taken at its full 1024 bytes, as Compute puts its completion entry inside it, at
  // offset 612.
  const uint64_t notice = arena.Take(kNoticeBytes);
  const uint64_t expected = arena.Take(4);
  host.At<uint32_t>(expected) = 1;
  host.At<abi::CompletionNotice>(notice).expected = GrennHost::Virtual(expected);
  return notice;
}

// Assigns the whole entry, so a field that shares its memory has to be set after this call.
void FillEntry(GrennHost& host, uint64_t entry, uint64_t stamp, uint32_t value, uint8_t channel) {
  host.At<abi::CompletionEntry>(entry) = {
      .stamp_address = GrennHost::Virtual(stamp), .stamp_value = value, .bit = channel};
}

abi::CommandCompletion Completion(uint64_t stamp, uint32_t value, uint8_t channel) {
  return {.stamp_address = GrennHost::Virtual(stamp), .stamp_value = value, .stamp_index = channel};
}

/// The fields that every finish command has: where it runs, and the stamp it leaves.
template <typename Finish>
void FinishFields(Finish& finish, abi::Sku type, uint64_t slots, uint64_t context, uint64_t stamp,
                  uint32_t value) {
  // kick_id and stamp_value are the same number here, and each maker gives its kick that kick_id
  // too, which pairs the finish with its kick.
  finish.word = static_cast<uint32_t>(type);
  finish.slot_table = slots;
  finish.context = context;
  finish.kick_id = value;
  finish.stamp_address = GrennHost::Virtual(stamp);
  finish.stamp_value = value;
}

/// The stream of one kick: start, wait for the DM's completion event, finish, retire; with the
/// caller's records before the start and before the retire.
template <typename Kick, typename Finish>
GrennStream KickStream(const Kick& kick, uint64_t event, const Finish& finish,
                       const GrennStream& before = {}, const GrennStream& after = {}) {
  // The wait must stand between kick and finish: without it the finish would run, and the stamp be
  // written, before the GPU's work is done.
  GrennStream stream = before;
  stream.Record(kick);
  stream.Word(SkuWait(event));
  stream.Record(finish);
  stream.Append(after);
  stream.Word(SkuRetire());
  return stream;
}

}  // namespace

uint64_t GrennChannel::Tag(const Work& work) const {
  // Dividing by 256 undoes StampValue: command 5 of channel 3 has the value 1280 and the tag
  // 0x3'00000005. ChannelOfTag and IndexOfTag take it apart again. The value is 32 bits wide, so
  // the index starts again at 0 after 2^24 commands.
  return uint64_t{options_.number} << 32 | work.value / 256;
}

// Writes the stream into the arena and points the command at it. The caller passes the offsets of
// the two fields because each command type keeps them in a different place.
void GrennChannel::Finish(GrennArena& arena, uint64_t command, uint64_t stream_field,
                          uint64_t length_field, const GrennStream& stream) {
  const uint64_t at = stream.WriteTo(host_, arena);
  host_.memory().Store<uint64_t>(command + stream_field, GrennHost::Virtual(at));
  host_.memory().Store<uint32_t>(command + length_field, stream.size());
}

uint64_t GrennChannel::Compute(const ComputeExtras& extras) {
  GrennArena arena(host_, kWorkBytes);
  return Compute(arena, extras);
}

uint64_t GrennChannel::Compute(GrennArena& arena, const ComputeExtras& extras) {
  const Work work = NewWork(arena, sizeof(abi::ComputeCommand));
  const uint64_t notice = MakeNotice(host_, arena);
  FillEntry(host_, notice + kComputeEntryOffset, work.stamp, work.value, options_.number);
  auto& compute = host_.At<abi::ComputeCommand>(work.command);
  compute.kind = static_cast<uint32_t>(abi::Kind::kCompute);
  compute.notice = GrennHost::Virtual(notice);
  compute.completion = Completion(work.stamp, work.value, options_.number);

  // unit_status holds virtual addresses already, so the sum goes into the records without a
  // conversion.
  const uint64_t slots = host_.runtime().unit_status[2] + kSlotArray[2];
  abi::KickCompute kick{};
  kick.word = static_cast<uint32_t>(abi::Sku::kKickCompute);
  kick.words64 = GrennHost::Virtual(arena.Take(8 * grenn::kick::kCompute64.size()));
  // The tag goes into the first 64-bit register word, where the GPU model looks for it. The record
  // holds the virtual address, so it is turned back to a physical one for this write.
  host_.At<uint64_t>(GrennHost::Physical(kick.words64)) = Tag(work);
  kick.slot_table = slots;
  kick.context = GrennHost::Virtual(context_);
  // One more than the context number: context 0 gives 1 and context 3 gives 4.
  kick.control_high = 1 + (options_.context & 3);
  kick.kick_id = work.value;
  for (size_t i = 0; i < extras.ranges.size() && i < std::size(kick.ranges.entries); ++i) {
    kick.ranges.entries[i] = extras.ranges[i];
  }
  kick.ranges.count = static_cast<uint32_t>(extras.ranges.size());
  abi::FinishCompute finish{};
  FinishFields(finish, abi::Sku::kFinishCompute, slots, kick.context, work.stamp, work.value);
  finish.stored = GrennHost::Virtual(arena.Take(4));
  finish.check_flags = extras.check_flags;
  memcpy(finish.check, extras.check, sizeof finish.check);
  // The caller's extra records frame the kick: extras.before runs ahead of it, and extras.after
  // once the finish has run but before the slot is retired.
  const GrennStream stream =
      KickStream(kick, abi::kEventComputeDone, finish, extras.before, extras.after);
  Finish(arena, work.command, offsetof(abi::ComputeCommand, stream),
         offsetof(abi::ComputeCommand, stream_length), stream);
  return work.command;
}

uint64_t GrennChannel::Vertex(uint32_t pbid) {
  GrennArena arena(host_, kWorkBytes);
  return Vertex(arena, pbid);
}

uint64_t GrennChannel::Vertex(GrennArena& arena, uint32_t pbid) {
  const Work work = NewWork(arena, sizeof(abi::VertexCommand));
  const uint64_t buffer = arena.Take(sizeof(abi::ParameterBuffer));
  const uint64_t notice = MakeNotice(host_, arena);
  // The completion entry is found at a fixed offset from this base, so the memory in front of it
  // is taken as well.
  const uint64_t completion_base = arena.Take(kVertexEntryOffset + sizeof(abi::CompletionEntry));
  FillEntry(host_, completion_base + kVertexEntryOffset, work.stamp, work.value, options_.number);
  host_.At<abi::ParameterBuffer>(buffer).descriptor_slot = ~uint32_t{0};
  auto& vertex = host_.At<abi::VertexCommand>(work.command);
  vertex.kind = static_cast<uint32_t>(abi::Kind::kVertex);
  vertex.notice = GrennHost::Virtual(notice);
  vertex.pbid = pbid;
  vertex.pb_object = GrennHost::Virtual(buffer);
  vertex.completion_base = GrennHost::Virtual(completion_base);
  // A partial render of a stage that ran out of memory resumes this job's own entry unless the
  // caller names its render.
  vertex.render_channel = options_.number;
  // NewWork has already counted this command, hence the minus one. The entries are reused in a
  // circle of 128: command 129 uses entry 1.
  vertex.render_entry = static_cast<uint8_t>((commands_ - 1) % grenn::abi::kQueueEntries);
  vertex.completion = Completion(work.stamp, work.value, options_.number);

  const uint64_t slots = host_.runtime().unit_status[0] + kSlotArray[0];
  // Taken once and given to both kick and finish, which must name the same counters.
  const uint64_t counters = GrennHost::Virtual(arena.Take(32));
  const uint64_t resume = GrennHost::Virtual(arena.Take(48));
  abi::KickVertex kick{};
  kick.word = static_cast<uint32_t>(abi::Sku::kKickVertex);
  kick.words32 = GrennHost::Virtual(arena.Take(4 * grenn::kick::kVertex32.size()));
  kick.words64 = GrennHost::Virtual(arena.Take(8 * grenn::kick::kVertex64.size()));
  host_.At<uint64_t>(GrennHost::Physical(kick.words64)) = Tag(work);
  kick.counters = counters;
  kick.resume = resume;
  kick.slot_table = slots;
  kick.context = GrennHost::Virtual(context_);
  kick.control_high = 1 + (options_.context & 3);
  kick.pbid = pbid;
  kick.kick_id = work.value;
  abi::FinishVertex finish{};
  FinishFields(finish, abi::Sku::kFinishVertex, slots, kick.context, work.stamp, work.value);
  finish.usage = GrennHost::Virtual(arena.Take(40));
  finish.counters = counters;
  finish.save_area = GrennHost::Virtual(arena.Take(64));
  // A kick whose state was saved resumes from it: the saved flag is the resume-pending word.
  kick.resume_pending = finish.save_area;
  // The stream is built last because the two records depend on each other: the finish takes its
  // context from the kick, and the kick takes its resume-pending address from the finish.
  const GrennStream stream = KickStream(kick, abi::kEventVertexDone, finish);
  Finish(arena, work.command, offsetof(abi::VertexCommand, stream),
         offsetof(abi::VertexCommand, stream_length), stream);
  return work.command;
}

uint64_t GrennChannel::Pixel() {
  GrennArena arena(host_, kWorkBytes);
  return Pixel(arena);
}

uint64_t GrennChannel::Pixel(GrennArena& arena) {
  const Work work = NewWork(arena, sizeof(abi::PixelCommand));
  const uint64_t notice = MakeNotice(host_, arena);
  // A pixel command carries its completion entry within itself, so none is placed in the notice or
  // beside it. stamp_index is set further down, after this has assigned the entry.
  FillEntry(host_, work.command + offsetof(abi::PixelCommand, completion), work.stamp, work.value,
            options_.number);
  auto& pixel = host_.At<abi::PixelCommand>(work.command);
  pixel.kind = static_cast<uint32_t>(abi::Kind::kPixel);
  pixel.notice = GrennHost::Virtual(notice);
  pixel.completion.stamp_index = options_.number;

  const uint64_t slots = host_.runtime().unit_status[1] + kSlotArray[1];
  // Shared by kick and finish, so both work on the same resume state.
  const uint64_t resume = GrennHost::Virtual(arena.Take(48));
  abi::KickPixel kick{};
  kick.word = static_cast<uint32_t>(abi::Sku::kKickPixel);
  kick.words32 = GrennHost::Virtual(arena.Take(4 * grenn::kick::kPixel32.size()));
  kick.words64 = GrennHost::Virtual(arena.Take(8 * grenn::kick::kPixel64.size()));
  host_.At<uint64_t>(GrennHost::Physical(kick.words64)) = Tag(work);
  kick.resume = resume;
  kick.slot_table = slots;
  kick.context = GrennHost::Virtual(context_);
  kick.command = GrennHost::Virtual(work.command);
  kick.control_high = 1 + (options_.context & 3);
  kick.kick_id = work.value;
  abi::FinishPixel finish{};
  FinishFields(finish, abi::Sku::kFinishPixel, slots, kick.context, work.stamp, work.value);
  finish.resume = resume;
  finish.finish_counter = GrennHost::Virtual(arena.Take(32));
  finish.command = kick.command;
  finish.save_area = GrennHost::Virtual(arena.Take(288));
  kick.resume_pending = finish.save_area;
  const GrennStream stream = KickStream(kick, abi::kEventPixelDone, finish);
  Finish(arena, work.command, offsetof(abi::PixelCommand, stream),
         offsetof(abi::PixelCommand, stream_length), stream);
  return work.command;
}

uint64_t GrennChannel::BarrierOn(const GrennChannel& awaited, uint32_t entry, bool poll) {
  GrennArena arena(host_, sizeof(abi::Barrier));
  return BarrierOn(arena, awaited, entry, poll);
}

// Makes a barrier without counting it: commands_ and stamps_ stay as they are. It therefore has to
// be made and pushed just before the command that it holds back. The awaited command must exist
// already, since StampAddress throws for a number not yet made. `entry` is that command's number
// in its channel, not wrapped at 128.
uint64_t GrennChannel::BarrierOn(GrennArena& arena, const GrennChannel& awaited, uint32_t entry,
                                 bool poll) {
  const uint64_t command = arena.Take(sizeof(abi::Barrier));
  // With two commands made here and entry 5 awaited, the target is 1280 and the barrier's own
  // value 512, that of the next command.
  host_.At<abi::Barrier>(command) = {
      .kind = static_cast<uint32_t>(abi::Kind::kBarrier),
      .stamp_address = GrennHost::Virtual(awaited.StampAddress(entry)),
      .target = StampValue(entry),
      .awaited = awaited.number(),
      .stamp_value = StampValue(commands_),
      .poll = poll ? 1u : 0u,
  };
  return command;
}

uint64_t GrennChannel::StampAddress(uint32_t n) const { return stamps_.at(n); }

uint32_t GrennChannel::Stamp(uint32_t n) const { return host_.At<uint32_t>(stamps_.at(n)); }

// Counts on from where the last call stopped and ends at the first entry without the marker, so a
// later entry reclaimed early is not counted until those before it are.
uint32_t GrennChannel::Reclaimed() {
  while (reclaimed_ < commands_) {
    auto& entry = host_.At<abi::QueueEntry>(entries_ + sizeof(abi::QueueEntry) *
                                                           (reclaimed_ % abi::kQueueEntries));
    if (entry.command != abi::kReclaimedMarker) {
      break;
    }
    // The entry is free until the command 128 further on is submitted: clearing the marker keeps
    // that command's own reclaim apart from this one.
    entry.command = 0;
    ++reclaimed_;
  }
  return reclaimed_;
}

void GrennChannel::Push(uint64_t command) {
  // Nothing tells the firmware of the command yet; that waits for Submit. The slot after the last
  // is 0 again, so the caller has to leave fewer than ring_size commands unread.
  host_.At<uint64_t>(ring_ + 8 * write_) = GrennHost::Virtual(command);
  write_ = (write_ + 1) % options_.ring_size;
}

// One call announces every command pushed since the last, as the record carries the write index
// and not a count. The record is posted before the kick, so that the firmware finds it when the
// kick wakes it, and both name the same group.
void GrennChannel::Submit(uint32_t group) {
  host_.PostSubmission(group, options_.dm,
                       {.kind = options_.dm,
                        .channel = GrennHost::Virtual(channel_),
                        .write_index = write_,
                        .channel_number = options_.number});
  host_.Command(grenn::abi::MakeCommand(
      grenn::abi::Command::kKick,
      grenn::abi::kKickEvent(options_.dm) | grenn::abi::kKickCounter(group)));
}

}  // namespace sim
