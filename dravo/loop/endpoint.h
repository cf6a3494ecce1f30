// The objects that the host's words are addressed to, and the replies that they send.
//
// Everything here is for the main loop's thread. Endpoints are never destroyed.
#pragma once

#include <array>
#include <cstdint>

#include "dravo/abi/messages.h"
#include "ulmex/kernel/tailq.h"

namespace dravo {

class DravoEndpoint {
 public:
  /// The one for unused numbers, which is on no list and answers nothing.
  constexpr DravoEndpoint() = default;
  /// Joins the inactive list.
  explicit DravoEndpoint(uint32_t number);
  DravoEndpoint(const DravoEndpoint&) = delete;
  DravoEndpoint& operator=(const DravoEndpoint&) = delete;

  uint32_t number() const { return number_; }

  // The loop calls `retire` before, and `process` after, each word that it takes, on every active
  // endpoint.
  virtual void dump() const {}
  virtual void retire() {}
  virtual void handleMessage(Word) {}
  virtual void process() {}

  /// Keeps the word among the endpoint's last, for the crash log.
  void dravo_log_message(Word word);
  void dumpMessageLog() const;

  ulx_tailq_link<DravoEndpoint> link = {};

 protected:
  void dravo_endpoint_activate();
  void dravo_endpoint_deactivate();

  /// Blocks while the outbox is full.
  void dravo_send_word(Word word);
  /// An acknowledgement, or a value.
  void dravo_reply(Word request, Type reply = Type::kAcknowledge, uint32_t value = 0);
  void dravo_reply_error(Word request, Error error, uint32_t value = 0);

 private:
  uint32_t number_ = 0;
  bool active_ = false;
  std::array<Word, 16> message_log_ = {};
  uint32_t log_index_ = 0;  // of the oldest
};

using EndpointList = ulx_tailq<DravoEndpoint, &DravoEndpoint::link>;
const EndpointList& dravo_active_endpoints();

/// Make an endpoint, or all that exist so far, reachable by number.
void dravo_endpoint_enter(DravoEndpoint& endpoint);
void dravo_endpoints_enter_all();
DravoEndpoint& dravo_endpoint_find(uint32_t number);

/// Such as "MCA3_TX".
struct EndpointName {
  explicit EndpointName(uint32_t number);

  char text[16];
};

void dravo_endpoints_dump();

}  // namespace dravo
