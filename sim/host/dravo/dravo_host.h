#pragma once

#include <deque>
#include <functional>
#include <map>
#include <span>

#include "dravo/abi/records.h"
#include "dravo/board.h"
#include "sim/boards/dravo/dravo_board.h"
#include "sim/host/ulmex/ulmex_host.h"

namespace sim {

/// The host's driver for dravo.
class DravoHost : public UlmexHost {
 public:
  using Word = dravo::Word;

  static constexpr uint32_t kAreaUnits = 0x10000;
  static constexpr uint32_t kTextLogBytes = 0xC000;
  static constexpr size_t kMaxSegments = 58;

  explicit DravoHost(DravoBoard& board);

  DravoBoard& board() const { return board_; }

  /// Boots, and makes every grant.
  void Boot() override;
  /// Boots, and leaves the grants to the caller.
  void BootBare() { UlmexHost::Boot(); }

  // Single words.

  /// Sends without waiting. An error in reply fails the run.
  void Post(Word word);
  /// Sends, and returns the reply, whatever it is.
  Word Request(Word word);
  /// Likewise, but an error fails the run.
  Word Command(Word word);

  // Grants.

  void GrantAt(dravo::Grant grant, uint64_t address, uint32_t size);
  /// Grants zeroed memory for `size` units, and returns its address.
  uint64_t GrantFresh(dravo::Grant grant, uint32_t size, uint32_t unit = 1);
  void GrantCopy(dravo::Grant grant, std::span<const std::byte> contents);
  template <typename Table>
  void GrantTable(dravo::Grant grant, const Table& table) {
    GrantCopy(grant, std::as_bytes(std::span(&table, 1)));
  }
  /// The response area has a slot for each tag of each endpoint, unless the caller says otherwise.
  /// A text log of no bytes is not granted.
  void GrantAreas(uint32_t response_slots = dravo::kEndpointCount * dravo::kMaxTag,
                  uint32_t text_log_bytes = kTextLogBytes);
  void GrantHardware(const dravo::DeviceTypeTable& channels = dravo::board::kChannels);

  // Streams.

  /// With the control words that the shim model understands.
  static dravo::ShimConfig StreamConfig(uint32_t frame_bytes, uint32_t frames_per_second,
                                        uint32_t fifo_bytes = 4096);
  /// Write a record into the descriptor area, and return the word that names it.
  Word ConfigureWord(uint8_t endpoint, const dravo::ShimConfig& config);
  Word SubmitWord(uint8_t endpoint, uint8_t tag, std::span<const dravo::Segment> segments,
                  uint8_t flags = 0);

  /// The handler gets each of the endpoint's notifications, and may post. Without one they are kept
  /// for WaitForNotification.
  void OnNotification(uint8_t endpoint, std::function<void(Word)> handler);
  Word WaitForNotification(uint8_t endpoint, Time timeout = Chip::kDefaultTimeout);
  bool HasNotification(uint8_t endpoint) { return !notifications_[endpoint].empty(); }

  /// While it is set, every word from dravo goes to this handler, and none is judged. For words
  /// sent with Send, whose replies the caller works out for itself.
  void OnAnyWord(std::function<void(Word)> handler) { any_word_ = std::move(handler); }

  dravo::ResponseSlot Response(uint8_t endpoint, uint8_t tag);
  dravo::Statistics TakeStatistics();
  uint64_t UnitAddress(uint32_t unit) const { return descriptor_area_ + unit * dravo::kUnitSize; }

 private:
  void Handle(Word word);
  /// Each endpoint and tag has units of its own; tag 0 has the configuration.
  uint32_t UnitOf(uint8_t endpoint, uint8_t tag);

  DravoBoard& board_;
  uint64_t descriptor_area_ = 0;
  uint64_t response_area_ = 0;
  uint64_t statistics_ = 0;
  std::map<std::pair<uint8_t, uint8_t>, uint32_t> units_;

  /// Replies come in the order of their words. True marks one that Request is waiting for.
  std::deque<bool> awaited_;
  std::optional<Word> reply_;
  std::map<uint8_t, std::function<void(Word)>> handlers_;
  std::map<uint8_t, std::deque<Word>> notifications_;
  std::function<void(Word)> any_word_;
};

}  // namespace sim
