#include "lumo/motion/activity/messages.h"

namespace lumo::motion::activity {
namespace {

constinit MessageSink installed = nullptr;

}  // namespace

void SetMessageSink(MessageSink sink) { installed = sink; }

void Say(eMessage message, uint64_t argument) {
  if (installed != nullptr) {
    installed(message, argument);
  }
}

}  // namespace lumo::motion::activity
