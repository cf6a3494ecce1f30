#include "sim/cli/ulmex/kernel_words.h"

#include <set>

#include "sim/core/error.h"
#include "ulmex/abi/ambrel.h"
#include "ulmex/abi/crashlog.h"
#include "ulmex/abi/management.h"
#include "ulmex/abi/power.h"
#include "ulmex/abi/syslog.h"
#include "ulmex/abi/zorvik.h"

namespace sim::cli {
namespace {

namespace management = ulmex::management;
using management::Type;

/// Bits 0-51 of a management word; the type goes above them.
constexpr uint64_t kFieldBits = (uint64_t{1} << 52) - 1;
/// Bits 0-53 of a log or report word; the class goes above them.
constexpr uint64_t kClassFieldBits = (uint64_t{1} << 54) - 1;
/// The host ring of the log has this many entries; the indices from here on name none.
constexpr uint32_t kLogEntries = 16;
/// How long the image may take to stop after a repeated AP state.
constexpr Time kApWait = 20 * kMillisecond;

namespace crashlog = ulmex::crashlog;

uint64_t ClassWord(uint8_t kind, uint64_t fields) {
  return ulmex::kMessageClass(kind) | (fields & kClassFieldBits);
}

/// The states that the host puts an image in and takes it out of again, keeping what it set up.
constexpr uint32_t kPowerStates[] = {ULX_POWER_SLEEP, ULX_POWER_QUIESCED};

void Echo(fuzz::Generator& generator, UlmexHost& host) {
  const auto cookie = static_cast<uint32_t>(generator.Word());
  if (const uint32_t back = host.management.Echo(cookie); back != cookie) {
    Fail("the echo of {:#x} came back as {:#x}", cookie, back);
  }
}

/// No image's crash-log queue keeps as many unread words.
constexpr unsigned kMostUnread = 1024;

/// A word on the crash-log endpoint that names none of its commands.
uint64_t NoCommand(fuzz::Generator& generator) {
  for (;;) {
    const uint64_t word = generator.random().Next();
    const uint64_t command = crashlog::kCommand.Get(word);
    if (command != crashlog::kCommandCrash && command != crashlog::kCommandSnapshot &&
        command != crashlog::kCommandClear) {
      return word;
    }
  }
}

/// Words on the crash-log endpoint that name no command, one after another, each followed by an
/// echo, until the image stops: it keeps them unread, for the host's next buffer grant, and one
/// more than its queue holds is its queue overflow. The stop leaves none of them for a grant.
void FillCrashLogQueue(fuzz::Generator& generator, fuzz::Message& message, UlmexHost& host) {
  message.where = "kernel endpoint 1: words that name no command";
  message.bytes.clear();
  message.refused = true;
  for (unsigned sent = 0; sent <= kMostUnread; ++sent) {
    const uint64_t word = NoCommand(generator);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
    message.bytes.insert(message.bytes.end(), bytes, bytes + sizeof word);
    host.Send(ULX_EP_CRASHLOG, word);
    if (host.chip().TryRunUntil([&] { return host.HasCrashed(); }, kApWait)) {
      return;
    }
    Echo(generator, host);
  }
  Fail("the image kept more than {} unread words on its crash-log endpoint", kMostUnread);
}

/// Words for the trace endpoint: read indices in the ring and past it, resets, recording stopped
/// and started, requests to be told, and filter changes. The host sets the ring up the first time.
void SendTrace(fuzz::Generator& generator, UlmexHost& host,
               std::vector<std::pair<uint32_t, uint64_t>>& words) {
  namespace ambrel = ulmex::ambrel;
  using ambrel::HostType;
  if (host.ambrel.entries() == 0) {
    host.ambrel.Start();
  }
  const auto word = [](HostType type, uint64_t value = 0) {
    return std::pair{ULX_EP_AMBREL, ambrel::kType(type) | ambrel::kValue(value)};
  };
  const uint32_t entries = host.ambrel.entries();
  switch (generator.Below(6)) {
    case 0: {
      const uint64_t index = generator.Chance(0.5)
                                 ? generator.Index(entries)
                                 : generator.random().Next() & ambrel::kValue.Mask();
      words.push_back(word(HostType::kReadIndex, index));
      break;
    }
    case 1:
      words.push_back(word(HostType::kReset));
      break;
    case 2:
      words.push_back(word(HostType::kStop));
      words.push_back(word(HostType::kStart));
      break;
    case 3:
      words.push_back(word(HostType::kNotifyMe));
      break;
    case 4:
      words.push_back(word(HostType::kFilterChanged));
      break;
    default:
      // A type that the endpoint has no meaning for.
      words.push_back(
          word(static_cast<HostType>(10 + generator.Below(240)), generator.random().Next()));
      break;
  }
}

}  // namespace

void KernelWords::Send(fuzz::Generator& generator, fuzz::Message& message, UlmexHost& host,
                       bool sleeps) {
  const std::set<uint32_t>& endpoints = host.management.endpoints();
  std::vector<std::pair<uint32_t, uint64_t>> words;
  const double roll = static_cast<double>(generator.Below(1000)) / 10;
  if (roll >= 99.7) {
    // A type that the management protocol has no meaning for from the host.
    constexpr uint8_t kRefused[] = {4, 9, 12, 13, 14};
    const uint64_t word =
        ulmex::kMessageType(generator.Element(kRefused)) | (generator.random().Next() & kFieldBits);
    message.Record("management: a refused type", word);
    host.Send(ULX_EP_MANAGEMENT, word);
    if (!host.chip().TryRunUntil([&] { return host.HasCrashed(); }, Chip::kDefaultTimeout)) {
      Fail("the image went on after a management word of a type it must refuse");
    }
    message.refused = true;
    return;
  }
  // An image whose crash log is its own affair has no crash-log endpoint to send to.
  const bool crash_log = endpoints.contains(ULX_EP_CRASHLOG);
  if (roll >= 99.5 && !crash_log) {
    return Echo(generator, host);
  }
  if (roll >= 99.6) {
    // The host asks for a crash log and the stop that follows it.
    message.Record("crash log: stop", crashlog::kCommandCrash);
    host.Send(ULX_EP_CRASHLOG, crashlog::kCommandCrash);
    if (!host.chip().TryRunUntil([&] { return host.HasCrashed(); }, Chip::kDefaultTimeout)) {
      Fail("the image went on after the host asked it to stop");
    }
    message.refused = true;
    return;
  }
  if (roll >= 99.5) {
    return FillCrashLogQueue(generator, message, host);
  }
  if (roll >= 99.0) {
    // The AP's power state, as the host reports it: a state that the image already holds for the
    // AP stops it with kApStop, any other is taken (and acknowledged where a power thread runs).
    constexpr uint32_t kCodes[] = {0, 1, 2, 3, 16, 32};
    const uint64_t code =
        (generator.Chance(0.9) ? generator.Element(kCodes) : generator.Word() & 0xFF) |
        (generator.Chance(0.2) ? 0x200 : 0);
    message.Record("management: AP power", ulmex::kMessageType(Type::kApPower) | code);
    host.management.Send(Type::kApPower, code);
    if (host.chip().TryRunUntil([&] { return host.HasCrashed(); }, kApWait)) {
      message.refused = true;
      return;
    }
    return Echo(generator, host);
  }
  if (roll < 30) {
    // An echo with random fields beside its cookie, which alone comes back.
    const auto cookie = static_cast<uint32_t>(generator.Word());
    const uint64_t fields = generator.random().Next() & kFieldBits;
    message.Record("management: echo", ulmex::kMessageType(Type::kEcho) |
                                           (fields & ~management::kValue.Mask()) | cookie);
    if (const uint32_t back = host.management.Echo(cookie, fields); back != cookie) {
      Fail("the echo of {:#x} came back as {:#x}", cookie, back);
    }
    return;
  }
  if (roll < 50) {
    constexpr Type kIgnored[] = {Type::kNone, Type::kPowerAcknowledge, Type::kIgnored};
    const Type type = generator.Element(kIgnored);
    words.push_back(
        {ULX_EP_MANAGEMENT, ulmex::kMessageType(type) | (generator.random().Next() & kFieldBits)});
  } else if (roll < 58) {
    words.push_back({ULX_EP_MANAGEMENT,
                     ulmex::kMessageType(Type::kHello) | (generator.random().Next() & kFieldBits)});
  } else if (roll < 66) {
    // A hold taken and dropped again: the value of a drop is any word but 0.
    words.push_back({ULX_EP_MANAGEMENT, ulmex::kMessageType(Type::kPowerHold)});
    words.push_back(
        {ULX_EP_MANAGEMENT, ulmex::kMessageType(Type::kPowerHold) | (generator.Word() | 1)});
  } else if (roll < 74) {
    // The log or the report endpoint stopped, and started again.
    const uint32_t endpoint = generator.Chance(0.5) ? ULX_EP_SYSLOG : ULX_EP_ZORVIK;
    if (!endpoints.contains(endpoint)) {
      return Echo(generator, host);
    }
    for (const auto command :
         {management::EndpointCommand::kStop, management::EndpointCommand::kStart}) {
      words.push_back({ULX_EP_MANAGEMENT, ulmex::kMessageType(Type::kEndpointControl) |
                                              management::kControlledEndpoint(endpoint) |
                                              management::kValue(base::ToUnderlying(command))});
    }
  } else if (roll < 88) {
    if (!endpoints.contains(ULX_EP_SYSLOG)) {
      return Echo(generator, host);
    }
    namespace syslog = ulmex::syslog;
    const uint64_t kind = generator.Below(3);
    if (kind == 0) {
      const uint32_t index = generator.Chance(0.5)
                                 ? kLogEntries + static_cast<uint32_t>(generator.Below(4))
                                 : generator.Word() | kLogEntries;
      words.push_back(
          {ULX_EP_SYSLOG, ClassWord(base::ToUnderlying(syslog::HostClass::kEntryRead), index)});
    } else if (kind == 1) {
      words.push_back({ULX_EP_SYSLOG, ClassWord(base::ToUnderlying(syslog::HostClass::kSettings),
                                                generator.random().Next())});
    } else {
      words.push_back({ULX_EP_SYSLOG, ClassWord(3, generator.random().Next())});
    }
  } else if (roll >= 98.0) {
    if (!sleeps) {
      return Echo(generator, host);
    }
    // Down to a state that keeps the host's buffers, and on again: the image must answer as
    // before.
    const uint32_t state = generator.Element(kPowerStates);
    message.Record("management: set power", ulmex::kMessageType(Type::kSetPower) | state);
    host.Sleep(state);
    host.Wake();
    message.refused = true;
    return Echo(generator, host);
  } else if (roll >= 96.5) {
    if (!crash_log) {
      return Echo(generator, host);
    }
    // A snapshot, which the image writes and runs on after, or the log cleared.
    if (generator.Chance(0.3)) {
      message.Record("crash log: snapshot", crashlog::kCommandSnapshot);
      const CrashLog snapshot = host.Snapshot();
      if (snapshot.type != ULX_CRASH_SNAPSHOT || !snapshot.Says("Message Log")) {
        Fail("the snapshot came back as: {}", snapshot.Describe());
      }
      return Echo(generator, host);
    }
    words.push_back({ULX_EP_CRASHLOG, crashlog::kCommandClear});
  } else if (roll >= 93.0) {
    if (!endpoints.contains(ULX_EP_AMBREL)) {
      return Echo(generator, host);
    }
    SendTrace(generator, host, words);
  } else {
    if (!endpoints.contains(ULX_EP_ZORVIK)) {
      return Echo(generator, host);
    }
    namespace zorvik = ulmex::zorvik;
    if (generator.Chance(0.5)) {
      words.push_back({ULX_EP_ZORVIK, ClassWord(base::ToUnderlying(zorvik::HostClass::kRefresh),
                                                generator.random().Next())});
    } else {
      // Class 3 takes its type from bits 52-55: 12 to 15.
      words.push_back({ULX_EP_ZORVIK, ulmex::kMessageType(12 + generator.Below(4)) |
                                          (generator.random().Next() & kFieldBits)});
    }
  }
  message.where = fmt::format("kernel endpoint {}", words.front().first);
  message.bytes.clear();
  for (const auto& [endpoint, word] : words) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
    message.bytes.insert(message.bytes.end(), bytes, bytes + sizeof word);
    host.Send(endpoint, word);
  }
  message.refused = true;  // none of these has an answer of its own
  Echo(generator, host);
}

}  // namespace sim::cli
