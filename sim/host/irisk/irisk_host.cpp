#include "sim/host/irisk/irisk_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace sim {
namespace {

namespace handshake = vrm::handshake;

/// Any value but 0 asks for a warm start. This one differs from the firmware's answer.
constexpr uint32_t kResumeRequest = 1;
constexpr Time kCrashReportTime = 2 * kMillisecond;
/// What the product image's command controller logs once it has powered on.
constexpr std::string_view kControllerReady = "[ISP] CTRL READY";

/// Boot arguments that describe the board: a test word, the board's revision and its optical board,
/// which a production board does not have (-1).
constexpr size_t kTestWord = 0, kBoardRevision = 12, kOpticalBoard = 13;
constexpr uint32_t kAbsent = UINT32_MAX;

// Discovery reads each camera's module memory before the controller is ready: an NCP6904C's
// window gives four bytes a fetch, 3 ms each, some 3 s for a whole memory.
constexpr Time kPowerOnTimeout = 10 * kSecond;

/// The boards' two-PMU configurations: bit 20 of the test word, optical boards 2, 6 and 10, or no
/// optical board on board revision 1.
bool HasTwoPmus(const std::vector<uint32_t>& arguments) {
  auto word = [&](size_t index, uint32_t otherwise) {
    return index < arguments.size() ? arguments[index] : otherwise;
  };
  const uint32_t optical = word(kOpticalBoard, kAbsent);
  return (word(kTestWord, 0) & base::Bit(20)) != 0 || optical == 2 || optical == 6 ||
         optical == 10 || (optical == kAbsent && word(kBoardRevision, kAbsent) == 1);
}

}  // namespace

BootRequest IriskHost::Boot(const BootOptions& options) {
  board.Load();
  return Restart(options);
}

BootRequest IriskHost::Restart(const BootOptions& options) {
  board.PowerOff();
  const BootOptions given = FitSpmi(options);
  channels.ClearScratchRegisters();
  // The log keeps the lines of earlier boots: this one's start here.
  const uint64_t first_line = board.core.logged();
  board.Start();
  const BootRequest request = channels.Handshake(given);
  back_channel.Attach();
  channels.RunUntilQuiet();
  if (product_image_) {
    // With a log buffer of the host's, the lines come through it.
    channels.chip().RunUntil(
        "the command controller to power on",
        [this, first_line] {
          channels.DrainLogBuffer();
          return std::ranges::any_of(board.core.LogSince(first_line), [](const std::string& line) {
            return line.find(kControllerReady) != std::string::npos;
          });
        },
        kPowerOnTimeout);
    channels.RunUntilQuiet();
  }
  channels.DrainLogBuffer();
  return request;
}

BootOptions IriskHost::FitSpmi(const BootOptions& options) {
  // A list that stops short of the block's argument is lengthened with zeros. In either list, an
  // optical board that is missing or 0 says that the board has none, and a block address of 0 is
  // the host's to give: the caller has named only the arguments that it cares about.
  BootOptions given = options;
  std::vector<uint32_t>& arguments = given.arguments;
  if (arguments.size() <= irisk::kBootArgSocSpmi) {
    arguments.resize(irisk::kBootArgSocSpmi + 1, 0);
  }
  if (arguments[kOpticalBoard] == 0) {
    arguments[kOpticalBoard] = kAbsent;
  }
  board.FitCameraPower(options.platform_id, HasTwoPmus(arguments), harro_revision,
                       arguments[kOpticalBoard]);
  if (!board.HasCameraPmus()) {
    return options;
  }
  if (arguments[irisk::kBootArgSocSpmi] == 0) {
    if (soc_spmi_ == 0) {
      soc_spmi_ = channels.chip().host_allocator().Allocate(sizeof(irisk::sSocSpmiBlock));
    }
    channels.memory().Store(soc_spmi_, board.SocSpmi());
    arguments[irisk::kBootArgSocSpmi] = static_cast<uint32_t>(soc_spmi_);
  }
  return given;
}

void IriskHost::PowerDown() {
  // A suspend first stops the streams that run, each at the end of its open frame: the slowest
  // camera, the placeholder, takes half a second a frame.
  constexpr Time kParkTimeout = 2 * kSecond;
  channels.AwaitParked(kParkTimeout);
  channels.RunUntilQuiet();
  if ((board.power_control.Get(power_control::kControl) & power_control::kKeepAwake) != 0) {
    Fail("{} parked without releasing its power", board.core.name());
  }
  board.PowerOff();
}

void IriskHost::Resume() {
  board.mailbox.SetScratch(handshake::kState, kResumeRequest);
  board.Start();
  channels.chip().RunUntil("the firmware to resume", [this] {
    return board.mailbox.Scratch(handshake::kState) == handshake::kReady;
  });
}

vrm::sCoreDump IriskHost::CollectCoreDump() {
  const vrm::sCoreDump dump = channels.CollectCoreDump(board.ram);
  channels.chip().RunFor(kCrashReportTime);
  channels.DrainLogBuffer();
  return dump;
}

std::optional<uint64_t> IriskHost::ReportedWord(std::string_view name) const {
  const std::vector<std::string>& log = board.core.log();
  const auto report = std::ranges::find(log.rbegin(), log.rend(), std::string("Exception:"));
  if (report == log.rend()) {
    return std::nullopt;
  }
  // Each word is a line of its own, "%4s: 0x%016zX".
  const std::string wanted = fmt::format("{}: 0x", name);
  for (auto line = report.base(); line != log.end(); ++line) {
    const size_t at = line->find(wanted);
    if (at == std::string::npos || line->find_first_not_of(' ') != at) {
      continue;
    }
    const char* digits = line->c_str() + at + wanted.size();
    char* end = nullptr;
    const uint64_t word = std::strtoull(digits, &end, 16);
    if (end != digits && *end == '\0') {
      return word;
    }
  }
  return std::nullopt;
}

}  // namespace sim
