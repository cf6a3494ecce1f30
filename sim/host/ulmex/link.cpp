/*
 * Carries words between the host and the image's mailbox, and owns the pages that the host lends
 * out. An incoming word goes through Dispatch to its endpoint's handler, or into a queue that
 * Receive and TryReceive empty. Waiting is done by running the simulated chip until a condition
 * holds. Pages are recorded by address, so that whatever is still lent out can be freed with the
 * link.
 */
#include "sim/host/ulmex/link.h"

#include <cstring>

#include "ulmex/abi/mailbox.h"

namespace sim {

UlmexLink::UlmexLink(UlmexBoard& board) : board_(board) {
  // This takes the mailbox's one callback, so a board can serve only one link at a time.
  board.wrapper.mailbox.on_message = [this](Mailbox::Message message) { Dispatch(message); };
}

UlmexLink::~UlmexLink() {
  // The callback holds this link's address, so it is removed before anything else goes.
  board_.wrapper.mailbox.on_message = nullptr;
  for (const uint64_t address : pages_) {
    chip().host_allocator().Free(address);
  }
}

void UlmexLink::Send(uint32_t endpoint, uint64_t word) {
  core().clock().Trace(core().name(), "host -> endpoint {:2}: {:016x}", endpoint, word);
  board_.wrapper.mailbox.Send({endpoint, word});
}

void UlmexLink::Dispatch(Mailbox::Message message) {
  core().clock().Trace(core().name(), "host <- endpoint {:2}: {:016x}", message.endpoint,
                       message.word);
  if (const Handler& handler = handlers_[message.endpoint]) {
    handler(message.word);
  } else {
    unread_[message.endpoint].push_back(message.word);
  }
}

// Words already queued stay there for Receive and are not passed to the new handler. A handler
// must not replace itself while it runs.
void UlmexLink::Attach(uint32_t endpoint, Handler handler) {
  handlers_[endpoint] = std::move(handler);
}

std::optional<uint64_t> UlmexLink::TryReceive(uint32_t endpoint) {
  std::deque<uint64_t>& words = unread_[endpoint];
  if (words.empty()) {
    return std::nullopt;
  }
  const uint64_t word = words.front();
  words.pop_front();
  return word;
}

uint64_t UlmexLink::Receive(uint32_t endpoint, Time timeout) {
  const std::deque<uint64_t>& words = unread_[endpoint];
  RunUntil(
      fmt::format("a word on endpoint {}", endpoint), [&] { return !words.empty(); }, timeout);
  return *TryReceive(endpoint);
}

void UlmexLink::RunUntil(std::string_view what, const std::function<bool()>& done, Time timeout) {
  const auto done_or_stopped = [&] {
    // The condition is tested first, so an image that stops just after meeting it does not count
    // as a failure.
    if (done()) {
      return true;
    }
    if (const std::optional<std::string> reason =
            core().IsIdle() ? UnexpectedStop() : std::nullopt) {
      Fail("while waiting for {}: {}", what, *reason);
    }
    return false;
  };
  chip().RunUntil(what, done_or_stopped, timeout);
}

uint64_t UlmexLink::AllocatePages(uint64_t bytes) {
  // A request for 0 bytes still gets a page, and 16385 bytes get two.
  const uint64_t address = chip().host_allocator().Allocate(
      base::AlignUp(std::max<uint64_t>(bytes, 1), kPageSize), kPageSize);
  pages_.insert(address);
  return address;
}

void UlmexLink::FreePages(uint64_t address) {
  if (pages_.erase(address) == 0) {
    Fail("{:#x} is not a block of pages that this host gave out", address);
  }
  chip().host_allocator().Free(address);
}

UlmexLink::Buffer UlmexLink::DecodeBufferWord(uint64_t word) {
  using namespace ulmex::buffer_word;
  return {kAddress.Get(word), kUnits.Get(word) * (kUnitIs1MiB.Get(word) ? kLargeUnit : kSmallUnit)};
}

uint64_t UlmexLink::EncodeBufferWord(Buffer buffer) {
  using namespace ulmex::buffer_word;
  // Small units are kept while the count fits its field. Rounding up means that the word can name
  // more than was asked for, never less.
  const bool large = buffer.size > kUnits.Max() * kSmallUnit;
  return kAddress(buffer.address) | kUnitIs4KiB(!large) | kUnitIs1MiB(large) |
         kUnits(base::DivideRoundingUp(buffer.size, large ? kLargeUnit : kSmallUnit));
}

void UlmexLink::ServeBufferWord(uint32_t endpoint, uint64_t word, Buffer& held) {
  Buffer buffer = DecodeBufferWord(word);
  if (buffer.address == 0) {
    // Allocated first, so that firmware that clings to the old buffer shows.
    buffer.address = AllocatePages(buffer.size);
    // The held buffer may be the image's own, which is not this host's to free.
    if (pages_.contains(held.address)) {
      FreePages(held.address);
    }
    Send(endpoint, EncodeBufferWord(buffer));
  }
  held = buffer;
}

std::string FieldText(const void* field, size_t size) {
  const auto* text = static_cast<const char*>(field);
  return {text, strnlen(text, size)};
}

}  // namespace sim
