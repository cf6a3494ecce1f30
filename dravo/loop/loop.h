// The main loop, which serves every endpoint.
#pragma once

#include <cstdint>

namespace dravo {

/// Before the loop's first pass.
void dravo_loop_init();

[[noreturn]] void dravo_endpoint_loop();

/// Has the loop make another pass. Whoever leaves work for it calls this; any context.
void dravo_kick();

/// The receive hook of the mailbox endpoint. It leaves the word in the queue.
bool dravo_message_arrived(void* user, uint64_t word);

/// Whether a word can be sent without blocking. If not, the loop is kicked once one can.
bool dravo_outbox_has_room();

}  // namespace dravo
