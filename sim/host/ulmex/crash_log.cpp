/*
 * Decodes a finished crash log into a CrashLog and prints it for a person. Decode checks the
 * header and footer, then walks the sections between them, keeping the raw payload of each and
 * passing it to Interpret, which fills in the fields for the tags it knows. Sections are
 * interpreted in the order they were written, and that matters: the call stack is read differently
 * once a register frame has been seen. Damage that makes a read run past its bytes fails in
 * ByteReader. Summary and Describe work only from the decoded fields.
 */
#include "sim/host/ulmex/crash_log.h"

#include <algorithm>
#include <cstring>

#include "sim/core/clock.h"
#include "sim/host/ulmex/byte_reader.h"
#include "sim/host/ulmex/link.h"
#include "ulmex/abi/thread_section.h"

namespace sim {

using namespace ulmex::crashlog;

namespace {

constexpr size_t kBuildIdSize = 16;
constexpr size_t kMessagesShown = 8;

constexpr std::pair<uint32_t, const char*> kTypeNames[] = {
    {ULX_CRASH_UNDEFINED, "undefined instruction"},
    {ULX_CRASH_SUPERVISOR_CALL, "supervisor call"},
    {ULX_CRASH_INSTRUCTION_ABORT, "instruction abort"},
    {ULX_CRASH_DATA_ABORT, "data abort"},
    {ULX_CRASH_OTHER_EXCEPTION, "exception"},
    {ULX_CRASH_SERROR, "system error"},
    {ULX_CRASH_ABORT, "abort"},
    {ULX_CRASH_REQUESTED, "stopped by the host's FIQ"},
    {ULX_CRASH_HOST_MESSAGE, "stopped by the host's message"},
    {ULX_CRASH_SNAPSHOT, "snapshot"},
};

constexpr const char* kThreadStates[] = {"runnable",       "suspended", "blocked",
                                         "on a semaphore", "on a lock", "stopped"};

// A type without a row still gets a text with its number, so newer logs remain readable.
std::string TypeName(uint32_t type) {
  const auto* row = std::ranges::find(kTypeNames, type, [](const auto& r) { return r.first; });
  return row != std::end(kTypeNames) ? row->second : fmt::format("crash of type {}", type);
}

// Uses up the reader. The text ends at the first zero byte, which also cuts off zero padding.
std::string RestAsText(ByteReader& reader) {
  const std::span<const uint8_t> bytes = reader.Take(reader.left());
  return FieldText(bytes.data(), bytes.size());
}

/// The exception entries, whose frame record links a handler's chain to the interrupted
/// instruction itself rather than to a return address.
constexpr std::string_view kExceptionEntries[] = {"ulx_arch_enter_from_thread+",
                                                  "ulx_arch_enter_on_stack+"};

bool IsExceptionEntry(std::string_view name) {
  return std::ranges::any_of(kExceptionEntries,
                             [&](std::string_view entry) { return name.starts_with(entry); });
}

/// A return address may be the first byte past its function, so the call itself is named. A
/// program counter is exact: the first word when there is a frame, and the word after a return
/// into an exception entry.
std::vector<std::string> ReadCallStack(ByteReader& reader, size_t count, bool first_is_pc,
                                       const Firmware& firmware) {
  constexpr uint64_t kInstructionBytes = 4;
  std::vector<std::string> names;
  bool exact = first_is_pc;
  for (size_t i = 0; i < count; ++i) {
    const auto address = reader.Read<uint64_t>();
    // A zero return address is only an unused word or the end of a chain. A zero program counter
    // is kept, as a jump to null is then the very thing to show.
    if (address == 0 && !exact) {
      continue;
    }
    // If a call is the last instruction of its function, at 0x1000, its return address 0x1004
    // already belongs to the next function. Going back one instruction names the caller.
    names.push_back(firmware.Describe(exact ? address : address - kInstructionBytes));
    // An exact word is always followed by a return address. After a return address, the next word
    // is exact only if that name was an exception entry, so the order of the words must be kept.
    exact = !exact && IsExceptionEntry(names.back());
  }
  return names;
}

/// Without an exception frame the stack is the section writer's own, and begins inside the dump.
void DropTheDumpsOwnFrames(std::vector<std::string>& call_stack) {
  const auto dump = std::ranges::find_if(
      call_stack, [](const std::string& name) { return name.starts_with("ulx_crashlog_dump+"); });
  if (dump != call_stack.end()) {
    // The dump's own frame goes too, so the list then begins with its caller. If the dump is not
    // found, the stack is left as it was.
    call_stack.erase(call_stack.begin(), dump + 1);
  }
}

void ReadThreads(ByteReader& reader, const Firmware& firmware, CrashLog& log) {
  // Each entry is followed at once by its backtrace words, which ReadCallStack takes, so the
  // reader then stands at the next entry. A remainder shorter than an entry is ignored as padding.
  while (reader.left() >= sizeof(ULX_thread_section_entry)) {
    const auto entry = reader.Read<ULX_thread_section_entry>();
    log.threads.push_back({
        .id = entry.id & ~ULX_THREAD_ENTRY_RUNNING,
        .running = (entry.id & ULX_THREAD_ENTRY_RUNNING) != 0,
        .name = FieldText(entry.name, sizeof entry.name),
        .priority = entry.effective_priority,
        .state = entry.state,
        .stack_size = entry.stack_size,
        .stack_used = entry.stack_used,
        .call_stack = ReadCallStack(reader, entry.backtrace_words, true, firmware),
    });
  }
}

// Fills in the log from one section. A tag without a case adds nothing here, but its raw payload
// is still in the log's sections.
void Interpret(const CrashLog::Section& section, const Firmware& firmware, CrashLog& log) {
  ByteReader reader(section.payload, "a crash-log section");
  switch (section.tag) {
    case kMessageSection.tag:
      reader.Take(sizeof kMessageMark);
      log.texts.push_back(RestAsText(reader));
      break;
    case kVersionSection.tag:
      reader.Take(kBuildIdSize);
      log.version = RestAsText(reader);
      break;
    case kTimeSection.tag:
      log.ticks = reader.Read<uint64_t>();
      break;
    case kRegistersSection.tag:
      reader.Read<RegistersHeader>();
      // The optional is filled first and the bytes are then copied over it. From here on the log
      // has a frame, which the call stack's case relies on.
      std::memcpy(&log.frame.emplace(), reader.Take(ULX_REGISTER_FRAME_SIZE).data(),
                  ULX_REGISTER_FRAME_SIZE);
      break;
    case kCallStackSection.tag:
      log.in_handler = (reader.Read<CallStackHeader>().flags & kCallStackInHandler) != 0;
      // With a frame, the first word is the program counter. Without one, every word starts out as
      // a return address, and the frames of the dump itself have to go.
      log.call_stack =
          ReadCallStack(reader, reader.left() / sizeof(uint64_t), log.frame.has_value(), firmware);
      if (!log.frame) {
        DropTheDumpsOwnFrames(log.call_stack);
      }
      break;
    case kMailboxSection.tag:
      for (uint32_t count = reader.Read<MailboxHeader>().messages_here; count > 0; --count) {
        log.messages.push_back(reader.Read<MailboxMessage>());
      }
      break;
    case ULX_THREAD_SECTION_TAG:
      ReadThreads(reader, firmware, log);
      break;
  }
}

std::string DescribeThread(const CrashLog::Thread& thread) {
  // The running flag wins over the stored state, and a state past the end of the table gets a
  // general text instead of an index out of range.
  const char* state = thread.running                            ? "running"
                      : thread.state < std::size(kThreadStates) ? kThreadStates[thread.state]
                                                                : "in an unknown state";
  return fmt::format("  {:2} {:<20} priority {:2}  stack {:5} of {:5}  {}\n", thread.id,
                     thread.name, thread.priority, thread.stack_used, thread.stack_size, state);
}

}  // namespace

// Never fails, so it can be asked about memory where a log may still be missing or half written.
bool CrashLog::IsComplete(std::span<const uint8_t> bytes) {
  if (bytes.size() < sizeof(Header)) {
    return false;
  }
  const auto header = base::LoadUnaligned<Header>(bytes.data());
  return header.magic == kMagic && header.version == kLayoutVersion && header.incomplete == 0;
}

CrashLog CrashLog::Decode(std::span<const uint8_t> bytes, const Firmware& firmware) {
  ByteReader whole(bytes, "the crash log");
  const auto header = whole.Read<Header>();
  // The used size counts the header and the footer, so anything below two headers would make the
  // subtraction below wrap.
  if (!IsComplete(bytes) || header.used < 2 * sizeof header) {
    Fail("the crash log's header is not that of a finished log");
  }
  // Bytes past the used size are never looked at, so the caller may pass a whole buffer.
  ByteReader body(whole.Take(header.used - 2 * sizeof header), "the crash log");
  if (const auto footer = whole.Read<Header>();
      footer.magic != kMagic || footer.used != header.used) {
    Fail("the crash log's footer does not match its header");
  }

  CrashLog log;
  log.type = kCrashType.Get(header.flags);
  log.truncated = (header.flags & kTruncated) != 0;
  if ((header.flags & kSecondCrash) != 0) {
    log.second_type = header.second_type;
  }
  while (body.left() > 0) {
    const auto section = body.Read<SectionHeader>();
    // The length includes the section's own header. A smaller length wraps to a huge count, which
    // Take refuses.
    const std::span<const uint8_t> payload = body.Take(section.length - sizeof section);
    // The payload is stored first, and Interpret then reads the stored copy. It must not add to
    // the sections, as that could move the one it is reading.
    log.sections.push_back({section.tag, section.version, {payload.begin(), payload.end()}});
    Interpret(log.sections.back(), firmware, log);
  }
  return log;
}

// The pointer leads into the sections, and is good until that vector changes.
const CrashLog::Section* CrashLog::Find(uint32_t tag) const {
  const auto section = std::ranges::find(sections, tag, &Section::tag);
  return section != sections.end() ? &*section : nullptr;
}

bool CrashLog::Says(std::string_view wanted) const {
  return std::ranges::any_of(
      texts, [&](const std::string& text) { return text.find(wanted) != std::string::npos; });
}

// Matches any part of a name, so a short function name also finds longer ones that contain it.
bool CrashLog::CallStackHas(std::string_view function) const {
  return std::ranges::any_of(call_stack, [&](const std::string& name) {
    return name.find(function) != std::string::npos;
  });
}

std::string CrashLog::Summary() const {
  // With a frame, the first name is that of the faulting instruction itself.
  if (frame && !call_stack.empty()) {
    return fmt::format("{} in {}, address {:#x}", TypeName(type), call_stack[0], frame->far);
  }
  if (type == ULX_CRASH_ABORT && !texts.empty()) {
    // Cuts newlines off the end: for "oops\n" the last other letter is at 3, so 4 are kept. A text
    // of newlines alone gives npos + 1, which is 0, and so an empty message.
    return fmt::format("abort: {}", texts[0].substr(0, texts[0].find_last_not_of('\n') + 1));
  }
  return TypeName(type);
}

std::string CrashLog::Describe() const {
  std::string text =
      fmt::format("{}\nat {:.6f} s; {}\n", Summary(), ToSeconds(ticks * kTick), version);
  if (second_type) {
    text += fmt::format("then, while writing this log: {}\n", TypeName(*second_type));
  }
  if (frame) {
    text += fmt::format("pc {:#x}  lr {:#x}  sp {:#x}  esr {:#x}\n", frame->pc, frame->lr,
                        frame->sp, frame->esr);
  }
  text += "call stack:\n";
  for (const std::string& name : call_stack) {
    text += "  " + name + "\n";
  }
  text += "threads:\n";
  for (const Thread& thread : threads) {
    text += DescribeThread(thread);
  }
  text += messages.empty() ? "" : "last messages:\n";
  // Of 20 messages, this shows the 13th to the 20th.
  for (const MailboxMessage& message :
       std::span(messages).last(std::min(messages.size(), kMessagesShown))) {
    text += fmt::format("  {} endpoint {:2}: {:016x}\n",
                        kMessageWasReceived.Get(message.stamp) ? "  to" : "from", message.endpoint,
                        message.message);
  }
  text += "sections:";
  for (const Section& section : sections) {
    text += fmt::format(" {}", base::FourCcText(section.tag).text);
  }
  return text + (truncated ? " (truncated)" : "");
}

}  // namespace sim
