/*
 * Turns the test image's register writes into log lines, named figures, failures and an end mark.
 * Characters gather in text_, and the next newline, figure or failure write takes them as its
 * line, name or message, so the text must come first.
 */
#include "sim/devices/test_port/test_port.h"

#include <utility>

namespace sim {

using namespace test_port;

TestPort::TestPort(Core& core, uint64_t base) : core_(core) {
  OnWrite(kCharacter, [this](uint64_t character) {
    if (character == '\n') {
      core_.Log(TakeText());
    } else {
      text_ += static_cast<char>(character);
    }
  });
  OnWrite(kFigure, [this](uint64_t value) { figures_[TakeText()] = value; });
  OnWrite(kFail, [this](uint64_t) { Fail("{}", TakeText()); });
  OnWrite(kFinish, [this](uint64_t) { finished_ = true; });
  OnRead(kInstructions, [this] { return core_.instructions(); });
  core.bus.Map(base, kSize, *this);
}

std::string TestPort::TakeText() { return std::exchange(text_, {}); }

void TestPort::Select(uint32_t test_case, uint64_t argument) {
  Set(kCase, test_case);
  Set(kArgument, argument);
  // Without this, RunToFinish would find the mark of the case before still set. Figures are kept
  // from case to case.
  finished_ = false;
}

void TestPort::RunToFinish(Time timeout) {
  core_.chip().RunUntil(
      "the test image to finish", [this] { return finished_; }, timeout);
}

uint64_t TestPort::Figure(const std::string& name) const {
  const auto figure = figures_.find(name);
  if (figure == figures_.end()) {
    Fail("{} reported no figure '{}'", core_.name(), name);
  }
  return figure->second;
}

}  // namespace sim
