// What the activity code has to say to the motion log. The library cannot reach the log itself,
// so it names each message and its owner installs one sink that writes them.
#pragma once

#include <cstdint>

namespace lumo::motion::activity {

enum class eMessage : uint8_t {
  kUnexpectedRate,         // "Unexpected data rate!\n"
  kUnsupportedSampleRate,  // "Unsupported sample rate"
  kClassification,         // "Motion classification at 128 samples at 50hz\n"
  kInactivity,             // "detected 60 seconds of inactivity"
  kElevationNotForward,    // the argument is the filtered pressure's time
  kStepHistoryNotForward,  // the argument is the step record's time
  kAlarmTriggered,         // the argument is the trigger
};

using MessageSink = void (*)(eMessage message, uint64_t argument);

/// Installs the sink; none drops the messages.
void SetMessageSink(MessageSink sink);
void Say(eMessage message, uint64_t argument = 0);

/// Where a broken invariant stops the firmware: the failed expression with its text, and where.
using FatalSink = void (*)(const char* file, int line, const char* message);
void SetFatalSink(FatalSink sink);
/// Does not return; without a sink it aborts.
[[noreturn]] void Fail(const char* file, int line, const char* message);

#define ACTIVITY_EXPECT(condition, text)                                            \
  do {                                                                              \
    if (!(condition)) [[unlikely]] {                                                \
      ::lumo::motion::activity::Fail(__FILE_NAME__, __LINE__, #condition " " text); \
    }                                                                               \
  } while (false)

}  // namespace lumo::motion::activity
