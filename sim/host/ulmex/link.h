#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "sim/boards/ulmex/ulmex_board.h"

namespace sim {

/// The host's end of an Ulmex image's mailbox endpoints, and the memory that goes with them.
class UlmexLink {
 public:
  using Handler = std::function<void(uint64_t word)>;

  struct Buffer {
    uint64_t address = 0;
    uint64_t size = 0;
  };

  /// The largest page that any image has.
  static constexpr uint64_t kPageSize = 16 * base::kKiB;

  explicit UlmexLink(UlmexBoard& board);
  UlmexLink(const UlmexLink&) = delete;
  UlmexLink& operator=(const UlmexLink&) = delete;
  virtual ~UlmexLink();

  UlmexBoard& board() const { return board_; }
  Core& core() const { return board_.core; }
  Chip& chip() const { return board_.core.chip(); }
  /// Both the host's memory and the coprocessor's own, by the addresses that the image uses.
  Memory& memory() const { return board_.core.bus; }

  /// Returns at once; the word is on its way.
  void Send(uint32_t endpoint, uint64_t word);

  /// The handler gets each word as it arrives. It may send, but not wait. Without one, or after an
  /// empty one, the endpoint's words are kept for Receive.
  void Attach(uint32_t endpoint, Handler handler);
  std::optional<uint64_t> TryReceive(uint32_t endpoint);
  uint64_t Receive(uint32_t endpoint, Time timeout = Chip::kDefaultTimeout);

  /// As the chip's own, but if the image stops it fails at once, saying why.
  void RunUntil(std::string_view what, const std::function<bool()>& done,
                Time timeout = Chip::kDefaultTimeout);

  /// Whole zeroed pages of the host's memory. What is not given back by FreePages goes back when
  /// the link does.
  uint64_t AllocatePages(uint64_t bytes);
  void FreePages(uint64_t address);

  /// Reads a word that names a buffer or, with an address of 0, asks for one.
  static Buffer DecodeBufferWord(uint64_t word);
  static uint64_t EncodeBufferWord(Buffer buffer);
  /// Answers a request with fresh memory, in place of `held`. If the word names the image's own
  /// buffer, `held` simply becomes that.
  void ServeBufferWord(uint32_t endpoint, uint64_t word, Buffer& held);

 protected:
  /// Why the image has stopped, if it has and should not have.
  virtual std::optional<std::string> UnexpectedStop() { return std::nullopt; }

 private:
  void Dispatch(Mailbox::Message message);

  UlmexBoard& board_;
  std::map<uint32_t, Handler> handlers_;
  std::map<uint32_t, std::deque<uint64_t>> unread_;
  std::set<uint64_t> pages_;  // from AllocatePages, by address
};

/// The text in a fixed field, which need not hold a terminator.
std::string FieldText(const void* field, size_t size);

}  // namespace sim
