// Random words on the kernel's own endpoints of an Ulmex image, as its host may send them: echoes
// with random cookies and fields, words the management protocol ignores, power holds taken and
// dropped (and dropped once too often), endpoints stopped and started again, and on the log and
// report endpoints entry acknowledgements of indices past the ring, settings and refresh requests
// with random fields, and the kinds that both ignore. None of them may stop the image; every one
// that has no answer of its own is followed by an echo, which must come back whole. Rarely the AP's
// power state, which the image takes, or refuses with kApStop when it already holds it; and rarely
// a word of a type that the management protocol refuses, which must stop the image with kStop.
// Besides, the host puts the image to sleep or quiesces it and wakes it again, asks for snapshots
// of the crash log and clears it, and on the trace endpoint, where the image has one, sends read
// indices in and past the ring, resets, stops and starts, and kinds that it ignores; and very
// rarely it asks for the crash log and the stop, which must end in kHostStop, or sends words on the
// crash-log endpoint that name no command: the image keeps them unread for its next buffer grant,
// and one more than its queue holds must stop it with kCrashLogFull. An image without a crash-log
// endpoint gets an echo in place of the crash-log words.
#pragma once

#include <string_view>
#include <vector>

#include "sim/fuzz/runner.h"
#include "sim/host/ulmex/ulmex_host.h"

namespace sim::cli {

class KernelWords {
 public:
  /// Of the random messages, those that go to the kernel's endpoints.
  static constexpr double kShare = 0.03;
  /// How the image's crash summary begins after a refused management word: "Other types:
  /// 0x8000000b. Any non-zero status stops the firmware with "MGMT msg=0x%llx st=%x"".
  static constexpr std::string_view kStop = "abort: MGMT msg=";
  /// How it begins after an AP power state that the image already holds: "a repeated AP state
  /// stops it with "Invalid AP power: %d"".
  static constexpr std::string_view kApStop = "abort: Invalid AP power: ";
  /// How it begins after the host has asked for a crash log and the stop: "Message 34 on endpoint
  /// 1 writes a crash log of type 34 whose 'Cstr' text is "Message Log" and halts".
  static constexpr std::string_view kHostStop = "stopped by the host's message";
  /// How it begins after more unread words on the crash-log endpoint than its queue holds: "A
  /// ninth unread message on an endpoint with queue length 8 stops the firmware with "MBI queue
  /// overflow:%s"".
  static constexpr std::string_view kCrashLogFull = "abort: MBI queue overflow:crashlog";

  /// Sends one word, or a pair that belongs together, and checks what comes back. Without
  /// `sleeps` the host never puts the image to sleep or quiesces it.
  static void Send(fuzz::Generator& generator, fuzz::Message& message, UlmexHost& host,
                   bool sleeps = true);
};

}  // namespace sim::cli
