#pragma once

#include <deque>
#include <span>
#include <vector>

#include "sim/boards/vexo/vexo_board.h"
#include "sim/host/ulmex_channels/ulmex_channel_host.h"
#include "vexo/abi/commands.h"
#include "vexo/abi/notifications.h"

namespace sim {

/// The host's driver for vexo. A command's record stays in host memory, unchanged, until its
/// notification has come back, because the firmware reads it again after answering.
class VexoHost : public UlmexChannelHost {
 public:
  using Notification = vexo::sCVexoSliceDoneNotification;

  explicit VexoHost(VexoBoard& board) : UlmexChannelHost(board), board_(board) {}

  VexoBoard& board() const { return board_; }

  /// Boots, and from then on takes every notification and returns it at once.
  void Boot() override;

  /// Copies the record into host memory, posts it on "IO" and waits for the answer. Returns the
  /// record's address, or 0 if no answer came in `timeout`.
  uint32_t Submit(std::span<const uint8_t> record, Time timeout = Chip::kDefaultTimeout);
  template <typename Record>
  uint32_t Submit(const Record& record, Time timeout = Chip::kDefaultTimeout) {
    return Submit(std::as_bytes(std::span(&record, 1)), timeout);
  }
  /// Waits for the next notification, and gives the record of its command back.
  Notification WaitForNotification(uint32_t record, Time timeout = Chip::kDefaultTimeout);
  /// Waits for the next notification of one client, and leaves the others' in the queue.
  Notification WaitForNotificationOf(uint32_t clientId, Time timeout = Chip::kDefaultTimeout);
  /// Every notification so far, in the order they came.
  const std::vector<Notification>& history() const { return history_; }
  bool HasNotification() const { return !notifications_.empty(); }

  /// Submits and waits for the notification.
  template <typename Record>
  Notification Run(const Record& record) {
    return WaitForNotification(Submit(record));
  }

  // The commands, with the header filled in.
  Notification Config(const vexo::sCVexoCmdConfig& config = DefaultConfig());
  Notification Start(uint32_t client_id);
  /// No answer and no notification: waits until the platform has shut down.
  void PowerDown();

  /// What a host that drives the hardware sends: the micro-CPUs used, nothing fast-simulated.
  static vexo::sCVexoCmdConfig DefaultConfig();
  static vexo::sCVexoCmdHeader Header(vexo::eCVexoCmdID id, uint32_t client_id = 0);

  /// Register 7: the heartbeat's counter and the hang flags.
  uint32_t HeartBeat() const;

 private:
  std::span<const uint8_t> AsBytes(std::span<const std::byte> bytes) const {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  }
  uint32_t Submit(std::span<const std::byte> record, Time timeout) {
    return Submit(AsBytes(record), timeout);
  }

  VexoBoard& board_;
  uint32_t next_host_word_ = 1;
  std::deque<Notification> notifications_;
  std::vector<Notification> history_;
};

}  // namespace sim
