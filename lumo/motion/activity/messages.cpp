/*
 * Keeps the process-wide sinks for messages and broken invariants, both null until their owner
 * installs them.
 */
#include "lumo/motion/activity/messages.h"

#include <cstdlib>

namespace lumo::motion::activity {
namespace {

constinit MessageSink installed = nullptr;
constinit FatalSink fatal = nullptr;

}  // namespace

void SetMessageSink(MessageSink sink) { installed = sink; }

void Say(eMessage message, uint64_t argument) {
  if (installed != nullptr) {
    installed(message, argument);
  }
}

void SetFatalSink(FatalSink sink) { fatal = sink; }

void Fail(const char* file, int line, const char* message) {
  if (fatal != nullptr) {
    fatal(file, line, message);
  }
  // Also ends a call whose sink returned, as [[noreturn]] allows no way back to the caller.
  std::abort();
}

}  // namespace lumo::motion::activity
