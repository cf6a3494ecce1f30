/*
 * Drives the vexo firmware over two channels: command records are copied into host memory and
 * posted on "IO", and notifications come back on "IO_T2H". Boot installs a handler that copies
 * each notification into a queue and a history, so the waiting methods only run the chip until the
 * queue holds what they want. Submit hands out a record's address, and WaitForNotification takes
 * it back and frees it. Boot has to come first, since nothing else fills the queue.
 */
#include "sim/host/vexo/vexo_host.h"

#include <cstring>

#include "platform/abi/handshake.h"

namespace sim {

using namespace vexo;

void VexoHost::Boot() {
  UlmexChannelHost::Boot();
  // The flow controller takes over the last scratch register from the handshake once it serves.
  RunUntil("the flow controller to start",
           [this] { return HeartBeat() != vrm::handshake::kReady; });
  Channel& t2h = channels.channel("IO_T2H");
  t2h.on_receive = [this, &t2h](const Slot& slot) {
    if (slot.argument1 != sizeof(sCVexoNotification) &&
        slot.argument1 != sizeof(sCVexoSliceDoneNotification)) {
      Fail("vexo sent a notification of {} bytes", slot.argument1);
    }
    // Zeroed first, so that fields beyond the bytes that were sent read as 0.
    Notification notification{};
    const std::span<uint8_t> bytes = channels.memory().Bytes(slot.address, slot.argument1);
    std::memcpy(&notification, bytes.data(), bytes.size());
    notifications_.push_back(notification);
    history_.push_back(notification);
    t2h.Send(slot);
  };
}

uint32_t VexoHost::Submit(std::span<const uint8_t> record, Time timeout) {
  const uint32_t address = chip().host_allocator().Allocate(record.size());
  channels.memory().CopyIn(address, record);
  const auto size = static_cast<uint32_t>(record.size());
  channels.Post("IO", {address, size, size});
  std::deque<Slot>& answers = channels.channel("IO").received;
  // An answer is known by its record's address. The search runs anew at each call, because the
  // queue changes while the chip runs.
  const auto answered = [&] { return std::ranges::find(answers, address, &Slot::address); };
  if (!chip().TryRunUntil([&] { return answered() != answers.end(); }, timeout)) {
    return 0;
  }
  answers.erase(answered());
  return address;
}

VexoHost::Notification VexoHost::WaitForNotification(uint32_t record, Time timeout) {
  chip().RunUntil(
      "a notification from vexo", [this] { return !notifications_.empty(); }, timeout);
  const Notification notification = notifications_.front();
  notifications_.pop_front();
  // A record of 0 means that there is nothing to free.
  if (record != 0) {
    chip().host_allocator().Free(record);
  }
  return notification;
}

VexoHost::Notification VexoHost::WaitForNotificationOf(uint32_t clientId, Time timeout) {
  const auto mine = [&] {
    return std::ranges::find(notifications_, clientId,
                             [](const Notification& n) { return n.header.client_id; });
  };
  chip().RunUntil(
      "a notification from vexo", [&] { return mine() != notifications_.end(); }, timeout);
  // Searched again after the wait, since the predicate keeps no iterator.
  const auto found = mine();
  const Notification notification = *found;
  notifications_.erase(found);
  return notification;
}

sCVexoCmdHeader VexoHost::Header(eCVexoCmdID id, uint32_t client_id) {
  sCVexoCmdHeader header{};
  header.id = id;
  header.client_id = client_id;
  return header;
}

sCVexoCmdConfig VexoHost::DefaultConfig() {
  sCVexoCmdConfig config{};
  config.header = Header(CVEXO_CMD_CONFIG);
  config.useMcpu = 1;
  config.isLrmeOverlapEnabled = 1;
  return config;
}

VexoHost::Notification VexoHost::Config(const sCVexoCmdConfig& config) {
  sCVexoCmdConfig record = config;
  // The host word is set in a copy, so the caller's own value is replaced without touching its
  // config.
  record.header.hostWord = next_host_word_++;
  return Run(record);
}

VexoHost::Notification VexoHost::Start(uint32_t client_id) {
  sCVexoCmdStart record{Header(CVEXO_CMD_START, client_id)};
  record.header.hostWord = next_host_word_++;
  return Run(record);
}

void VexoHost::PowerDown() {
  const sCVexoCmdPowerDown record{Header(CVEXO_CMD_POWERDOWN)};
  const auto bytes = std::as_bytes(std::span(&record, 1));
  // Posted by hand, because Submit would wait for an answer that this command does not get.
  const uint32_t address = chip().host_allocator().Allocate(bytes.size());
  channels.memory().CopyIn(address, AsBytes(bytes));
  channels.Post("IO", {address, sizeof record, sizeof record});
  channels.AwaitParked();
}

uint32_t VexoHost::HeartBeat() const { return board_.mailbox.Scratch(kHeartBeatScratchRegister); }

}  // namespace sim
