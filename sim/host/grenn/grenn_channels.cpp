#include "sim/host/grenn/grenn_channels.h"

#include "grenn/abi/messages.h"
#include "grenn/abi/rings.h"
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

uint64_t GrennChannel::StampOnly() {
  const uint64_t command = host_.AllocatePages(sizeof(abi::StampOnlyCommand));
  host_.At<abi::StampOnlyCommand>(command) = {
      .kind = static_cast<uint32_t>(abi::Kind::kStampOnly),
      .dm = options_.dm,
      .stamp = 0xffffffff,
      .stamp_value = StampValue(commands_++),
      .stamp_index = options_.number,
  };
  stamp_only_.push_back(command);
  return command;
}

uint64_t GrennChannel::Compute() {
  const uint64_t command = host_.AllocatePages(sizeof(abi::ComputeCommand));
  const uint64_t notice = host_.AllocatePages(sizeof(abi::CompletionNotice) + 1024);
  const uint64_t expected = host_.AllocatePages(sizeof(uint32_t));
  host_.At<uint32_t>(expected) = 1;
  host_.At<abi::CompletionNotice>(notice).expected = GrennHost::Virtual(expected);
  auto& compute = host_.At<abi::ComputeCommand>(command);
  compute.kind = static_cast<uint32_t>(abi::Kind::kCompute);
  compute.notice = GrennHost::Virtual(notice);
  compute.completion.stamp_value = StampValue(commands_++);
  compute.completion.stamp_index = options_.number;
  stamp_only_.push_back(command);
  return command;
}

uint64_t GrennChannel::Vertex(uint32_t pbid) {
  const uint64_t command = host_.AllocatePages(sizeof(abi::VertexCommand));
  const uint64_t buffer = host_.AllocatePages(sizeof(abi::ParameterBuffer));
  const uint64_t notice = host_.AllocatePages(sizeof(abi::CompletionNotice));
  const uint64_t expected = host_.AllocatePages(sizeof(uint32_t));
  host_.At<uint32_t>(expected) = 1;
  host_.At<abi::CompletionNotice>(notice).expected = GrennHost::Virtual(expected);
  host_.At<abi::ParameterBuffer>(buffer).descriptor_slot = ~uint32_t{0};
  auto& vertex = host_.At<abi::VertexCommand>(command);
  vertex.kind = static_cast<uint32_t>(abi::Kind::kVertex);
  vertex.notice = GrennHost::Virtual(notice);
  vertex.pbid = pbid;
  vertex.pb_object = GrennHost::Virtual(buffer);
  vertex.completion.stamp_value = StampValue(commands_++);
  vertex.completion.stamp_index = options_.number;
  stamp_only_.push_back(command);
  return command;
}

uint64_t GrennChannel::BarrierOn(const GrennChannel& awaited, uint32_t entry, bool poll) {
  const uint64_t command = host_.AllocatePages(sizeof(abi::Barrier));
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

uint64_t GrennChannel::StampAddress(uint32_t n) const {
  return stamp_only_.at(n) + offsetof(abi::StampOnlyCommand, stamp);
}

uint32_t GrennChannel::Stamp(uint32_t n) const {
  return host_.At<abi::StampOnlyCommand>(stamp_only_.at(n)).stamp;
}

void GrennChannel::Push(uint64_t command) {
  host_.At<uint64_t>(ring_ + 8 * write_) = GrennHost::Virtual(command);
  write_ = (write_ + 1) % options_.ring_size;
}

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
