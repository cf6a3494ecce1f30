// fwsim grenn fuzz: random control records and submission records in the host's rings, commands
// of every kind in the channels that those records name, random short commands on endpoint 33 and
// words on endpoint 32, and between them stamp-only commands on a channel of the host's own, each
// of which must complete in its turn.
//
// Every address in a record is one that the host has given: a channel that it built, or its own
// scratch memory. The host's addresses are trusted; what lies behind them and every index, count
// and kind beside them is not.
//
// A control record has no reply, but several write into host memory as they are taken, and those
// writes are judged once grenn has taken the record: the sample ring and scratch area of type 4,
// the capture mode of type 5 (both clear the sample ring's offsets), the host word of types 19
// and 24, the initialisation words of type 20, a DM's latency histogram of type 30 and a queue's
// multiplier in its status block of type 32. The other types change only grenn's own state.
//
// grenn takes from its heap only as it starts, so each message ends at a quiet point: its heap
// holds no more than once it had booted, and it has taken every control and submission record
// that the host put in its rings.

#include "sim/cli/grenn/fuzz_target/grenn_fuzz.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/bits.h"
#include "grenn/abi/commands.h"
#include "grenn/abi/messages.h"
#include "sim/cli/ulmex/fuzz_rig.h"
#include "sim/cli/ulmex/kernel_words.h"
#include "sim/cli/ulmex/planted_faults.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim::cli {
namespace {

namespace abi = grenn::abi;

constexpr uint32_t kControlTypes[] = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 23, 24, 25, 26, 27, 30, 32, 35};
/// Control records whose body carries an address at this offset of the record; 0 for none.
struct AddressField {
  uint32_t type;
  uint32_t offset;
};
constexpr AddressField kAddressFields[] = {
    {4, offsetof(abi::ControlSampleRing, ring)},
    {4, offsetof(abi::ControlSampleRing, scratch)},
    {9, offsetof(abi::ControlCpmsSetup, controls)},
    {9, offsetof(abi::ControlCpmsSetup, entries)},
    {14, offsetof(abi::ControlUnblock, channel)},
    {19, offsetof(abi::ControlTracked, host_word)},
    {24, offsetof(abi::ControlTracked, host_word)},
    {23, offsetof(abi::ControlQueue, status_block)},
    {32, offsetof(abi::ControlQueue, status_block)},
    {26, offsetof(abi::ControlAddress, address)},
    {27, offsetof(abi::ControlAddress, address)},
};

/// The words of the configuration block that the firmware copies at a copy point, with their
/// widths.
struct ConfigField {
  uint32_t offset;
  uint32_t bytes;
};
#define GRENN_CONFIG_FIELD(name) \
  ConfigField { offsetof(abi::ConfigBlock, name), sizeof(abi::ConfigBlock::name) }
constexpr ConfigField kConfigFields[] = {
    GRENN_CONFIG_FIELD(trace_flags),         GRENN_CONFIG_FIELD(stop_tests),
    GRENN_CONFIG_FIELD(refresh_a),           GRENN_CONFIG_FIELD(mode_select),
    GRENN_CONFIG_FIELD(option_word),         GRENN_CONFIG_FIELD(exclusion),
    GRENN_CONFIG_FIELD(compute_preemption),  GRENN_CONFIG_FIELD(fixed_off_time),
    GRENN_CONFIG_FIELD(power_management),    GRENN_CONFIG_FIELD(arbitration_off),
    GRENN_CONFIG_FIELD(arbitration_program), GRENN_CONFIG_FIELD(gating_explicit),
    GRENN_CONFIG_FIELD(gating_shares),       GRENN_CONFIG_FIELD(gating_groups),
    GRENN_CONFIG_FIELD(gating_delay),        GRENN_CONFIG_FIELD(gating_delay2),
    GRENN_CONFIG_FIELD(gating_delay1),       GRENN_CONFIG_FIELD(register_trace),
    GRENN_CONFIG_FIELD(stop_test_period),    GRENN_CONFIG_FIELD(dm1_divisor),
    GRENN_CONFIG_FIELD(dm0_divisor),         GRENN_CONFIG_FIELD(dm2_divisor),
    GRENN_CONFIG_FIELD(time_slicing),        GRENN_CONFIG_FIELD(idle_threshold),
    GRENN_CONFIG_FIELD(release_delay),       GRENN_CONFIG_FIELD(long_idle_threshold),
    GRENN_CONFIG_FIELD(compute_limit),
};
#undef GRENN_CONFIG_FIELD

/// The stops that the host's words may rightly lead to, each with the words that give it.
constexpr std::string_view kNamedStops[] = {
    // "An endpoint-33 word of an unknown type stops the firmware with "Unknown msg type!"".
    "abort: Unknown msg type!",
    // "A ninth unread message on an endpoint with queue length 8 stops the firmware with "MBI
    // queue overflow:%s"": the words on endpoint 32, which grenn reads only at boot, and those on
    // the crash-log endpoint that name no command.
    "abort: MBI queue overflow:",
    // A stamp-only command whose stamp value skips its channel's next entry: "When the channel's
    // write index is not e, stop with "DAG: Non Sequential Stamp Updates seen ..."". A command
    // that grenn skips leaves its entry unfilled, so the channel's next command meets it too.
    "abort: DAG: Non Sequential Stamp Updates",
    // A pre-action in no context, or in one that the host has not set up: its pages go into the
    // buffer's list in the context's address space, and "All misuse is fatal ...: context id 0,
    // ... a failed base switch".
    "abort: Attempting to map GPU VA for context ID 0!",
    "abort: Failed to switch TTBR0 for context ID ",
    KernelWords::kStop,
    KernelWords::kApStop,
    KernelWords::kHostStop,
};

/// The named stops of a command's GPU mapping, which name no channel.
constexpr std::string_view kMappingStops[] = {
    "abort: Attempting to map GPU VA for context ID 0!",
    "abort: Failed to switch TTBR0 for context ID ",
};

/// Of the quiesce words, the share that carries the host's own sequence and starts a handover.
constexpr double kHandOverShare = 0.002;

/// Host memory that addresses in random records name. Sizes beside them are kept within it.
constexpr uint64_t kScratchBytes = 64 * 1024;

/// The good requests' channel, and the channels that random submissions name.
constexpr GrennChannel::Options kGoodChannel{.number = 7, .dm = 2, .priority = 1};
/// The first three carry stamp-only commands, the others vertex and pixel work mixed with
/// stamp-only commands, barriers and pre-actions. Compute work is left out: under it grenn stopped
/// taking the host's rings.
constexpr GrennChannel::Options kFuzzChannels[] = {
    {.number = 10, .dm = 0},
    {.number = 11, .dm = 1},
    {.number = 12, .dm = 2, .priority = 2},
    {.number = 13, .dm = 0, .priority = 1, .context = 1},
    {.number = 14, .dm = 1, .priority = 1, .context = 2},
    {.number = 15, .dm = 2, .priority = 2, .context = 3}};
constexpr size_t kStampOnlyChannels = 3;
constexpr uint32_t kCommandSlots = 64;
constexpr uint32_t kRingSize = GrennChannel::Options{}.ring_size;
/// The memory of the command at each ring index: the record, its notice, its stream and what the
/// stream points to. It is used again only once the firmware has moved its read index past.
constexpr uint64_t kSlotBytes = 16 * 1024;

/// Parameter buffers that the fuzz channels' vertex commands and pre-actions name. The host keeps
/// each for as long as grenn may have it bound, with a page list of room for every page that the
/// host's ring may give it, and gives pages only while the list has room.
constexpr uint32_t kBuffers = 4;
constexpr uint32_t kBufferRing = 8;     // entries of the host's ring
constexpr uint32_t kListPages = 1024;   // words of the page list
constexpr uint32_t kPagesPerEntry = 4;  // at most, whatever the granule
constexpr uint32_t kGranules[] = {0x8000, 0x10000, 0x20000};
constexpr uint64_t kPageBytes = 0x8000;  // of the page numbers in a buffer's list

/// The fields of each work command that carry no address, with their widths: the firmware takes
/// them as they come. A pixel command's request for the host's assistance is left out: it blocks
/// the channel until the host answers, which this host does not.
struct WorkField {
  uint32_t offset;
  uint32_t bytes;
};
#define GRENN_WORK_FIELD(type, name) \
  WorkField { offsetof(abi::type, name), sizeof(abi::type::name) }
constexpr WorkField kVertexFields[] = {
    GRENN_WORK_FIELD(VertexCommand, enforce_budget), GRENN_WORK_FIELD(VertexCommand, elapsed_ms),
    GRENN_WORK_FIELD(VertexCommand, sample_word),    GRENN_WORK_FIELD(VertexCommand, filter_low),
    GRENN_WORK_FIELD(VertexCommand, filter_high),    GRENN_WORK_FIELD(VertexCommand, entry_index),
    GRENN_WORK_FIELD(VertexCommand, notice_mask),    GRENN_WORK_FIELD(VertexCommand, cost),
    GRENN_WORK_FIELD(VertexCommand, stop_latency),
};
constexpr WorkField kComputeFields[] = {
    GRENN_WORK_FIELD(ComputeCommand, id),          GRENN_WORK_FIELD(ComputeCommand, enforce_budget),
    GRENN_WORK_FIELD(ComputeCommand, elapsed_ms),  GRENN_WORK_FIELD(ComputeCommand, filter_low),
    GRENN_WORK_FIELD(ComputeCommand, filter_high), GRENN_WORK_FIELD(ComputeCommand, affinity_flag),
    GRENN_WORK_FIELD(ComputeCommand, entry_index), GRENN_WORK_FIELD(ComputeCommand, notice_mask),
    GRENN_WORK_FIELD(ComputeCommand, cost),        GRENN_WORK_FIELD(ComputeCommand, stop_latency),
};
constexpr WorkField kPixelFields[] = {
    GRENN_WORK_FIELD(PixelCommand, id),
    GRENN_WORK_FIELD(PixelCommand, enforce_budget),
    GRENN_WORK_FIELD(PixelCommand, elapsed_ms),
    GRENN_WORK_FIELD(PixelCommand, resume_flag_a),
    GRENN_WORK_FIELD(PixelCommand, resume_flag_b),
    GRENN_WORK_FIELD(PixelCommand, first_kick),
    GRENN_WORK_FIELD(PixelCommand, partial_control),
    GRENN_WORK_FIELD(PixelCommand, partial),
    GRENN_WORK_FIELD(PixelCommand, partial_renders),
    GRENN_WORK_FIELD(PixelCommand, filter_low),
    GRENN_WORK_FIELD(PixelCommand, filter_high),
    GRENN_WORK_FIELD(PixelCommand, first_kick_b),
    GRENN_WORK_FIELD(PixelCommand, visibility_bit),
    GRENN_WORK_FIELD(PixelCommand, entry_index),
    GRENN_WORK_FIELD(PixelCommand, notice_mask),
    GRENN_WORK_FIELD(PixelCommand, cost),
    GRENN_WORK_FIELD(PixelCommand, stop_latency),
};
#undef GRENN_WORK_FIELD

/// A good request's deadline, which is also how long grenn may take to drain a ring; and the time
/// that an abort takes to leave its crash log.
constexpr Time kDeadline = 20 * kMillisecond;
constexpr Time kSettleTime = 2 * kMillisecond;
/// Handovers of grenn's own that one wait of the host's may meet before it gives up.
constexpr unsigned kHandOversInAWait = 8;

/// Bytes of host memory that a control record writes as it is taken, and what they must then hold.
struct Effect {
  std::string what;
  uint8_t* at;
  std::vector<uint8_t> bytes;
};

template <typename Value>
void Expect(std::vector<Effect>& effects, std::string what, void* block, size_t offset,
            Value value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  effects.push_back(
      {std::move(what), static_cast<uint8_t*>(block) + offset, {bytes, bytes + sizeof value}});
}

template <typename Record>
Record As(const abi::ControlRecord& record) {
  static_assert(sizeof(Record) == sizeof record);
  Record typed;
  std::memcpy(&typed, &record, sizeof typed);
  return typed;
}

class GrennFuzz final : public fuzz::Target {
 public:
  GrennFuzz(Chip& chip, GrennFuzzOptions options)
      : options_(std::move(options)),
        rig_(
            chip, [this](GrennBoard& board, GrennHost& host) { SetUp(board, host); }, kNamedStops) {
  }

  void Send(fuzz::Generator& generator, fuzz::Message& message) override {
    // Now and then a word on one of the kernel's own endpoints.
    if (generator.Chance(KernelWords::kShare)) {
      KernelWords::Send(generator, message, rig_.host());
      message.refused = rig_.Stopped(message) || message.refused;
      rig_.quiet().Check();
      return;
    }
    const uint64_t kind = generator.Below(100'000);
    if (kind < 40'000) {
      SendControl(generator, message);
    } else if (kind < 65'000) {
      SendSubmission(generator, message);
    } else if (kind < 70'000) {
      SendConfig(generator, message);
    } else if (kind < 99'950) {
      SendCommand(generator, message);
    } else {
      // Rarely: grenn reads no word there after the init word, and the ninth stops it, after which
      // the host boots it again, which takes longer than thousands of other messages.
      const uint64_t word = (uint64_t{generator.Word()} << 32) | generator.Word();
      message.Record("endpoint 32", word);
      host().Send(abi::kInitEndpoint, word);
      Settle(/*may_stop=*/true);
      message.refused = true;  // the host sends only its init word there
    }
    message.refused = rig_.Stopped(message) || message.refused;
    rig_.quiet().Check();
    if (++sent_ % 64 == 0) {
      host().TakeEvents();
      host().TakeStatistics();
    }
  }

  void SendGood(fuzz::Generator& /*generator*/, fuzz::Message& message) override {
    if (AnswersGood(message)) {
      rig_.quiet().Check();
      return;
    }
    // The good request's kick can be the one that lets grenn take a fuzzed command that waited in
    // its channel, behind a barrier or a hold. A named stop that blames one of the fuzzed
    // channels is grenn's answer to that command: the host boots it again and asks once more.
    if (!BlamesAFuzzedChannel(host().WaitForCrash().Summary())) {
      Fail("grenn stopped on a good request: {}", host().WaitForCrash().Summary());
    }
    rig_.Stopped(message);
    if (!AnswersGood(message)) {
      Fail("grenn stopped on a good request after a restart: {}", host().WaitForCrash().Summary());
    }
    rig_.quiet().Check();
  }

  std::span<const std::string_view> StopsByDesign() const override { return rig_.stops(); }

  void Finish() override { rig_.Shutdown(); }

 private:
  GrennHost& host() { return rig_.host(); }

  /// Sends a stamp-only command on the good channel; false when grenn stops before its stamp. A
  /// restart on the way forgets the channel, and the request goes again on the one that the host
  /// opens after it.
  bool AnswersGood(fuzz::Message& message) {
    for (;;) {
      const uint32_t n = good_->commands();
      GrennArena arena(host(), good_slots_ + (n % kCommandSlots) * kSlotBytes, kSlotBytes);
      const uint64_t command = good_->StampOnly(arena);
      message.Record("stamp-only command", host().At<abi::StampOnlyCommand>(command));
      good_->Push(command);
      good_->Submit(kGoodChannel.priority);
      const uint32_t value = GrennChannel::StampValue(n);
      const GrennChannel* channel = good_.get();
      const bool lost = Lose("the good stamp");
      if (!RunUntil("the good channel's stamp",
                    [&] { return !lost && channel->Stamp(n) == value; })) {
        return !host().HasCrashed();
      }
    }
  }

  bool HandedOver() { return host().handoff().handed_over == 1; }

  bool Lose(std::string_view what) const { return options_.lose && options_.lose(what); }

  /// Runs until `done` or a stop, giving control back each time grenn hands it over on its own on
  /// the way; true when one of those was a restart, which forgot the channels.
  template <typename Done>
  bool RunUntil(std::string_view what, Done done) {
    bool restarted = false;
    for (unsigned handovers = 0;; ++handovers) {
      host().RunUntil(
          what, [&] { return done() || host().HasCrashed() || HandedOver(); }, kDeadline);
      if (!HandedOver() || host().HasCrashed()) {
        return restarted;
      }
      if (handovers == kHandOversInAWait) {
        Fail("grenn handed over {} times while the host waited for {}", handovers, what);
      }
      restarted = GiveBack() || restarted;
    }
  }

  /// grenn hands over by itself when a compute slot's stop request stays unanswered, and waits
  /// for the host without a time limit. Its driver gives control back once it has read the report;
  /// after a restart, which the host answers as it answers its own, it opens its channels anew.
  bool GiveBack() {
    const bool restart = host().handoff().full_restart == 1;
    host().AnswerHandover([&] {
      if (restart) {
        host().board().gpu.LosePower();
        host().config().reregister = 1;
      }
    });
    if (restart) {
      OpenChannels(host());
    }
    return restart;
  }

  /// Whether the crash summary is one of the named stops and names a fuzzed channel's record, or
  /// is one that only a fuzzed command can lead to: the good requests map no GPU memory.
  bool BlamesAFuzzedChannel(const std::string& summary) const {
    if (std::ranges::none_of(kNamedStops,
                             [&](std::string_view stop) { return summary.starts_with(stop); })) {
      return false;
    }
    if (std::ranges::any_of(kMappingStops,
                            [&](std::string_view stop) { return summary.starts_with(stop); })) {
      return true;
    }
    constexpr std::string_view kOfChannel = " channel ";
    const size_t at = summary.rfind(kOfChannel);
    if (at == std::string::npos) {
      return false;
    }
    const uint64_t named = std::strtoull(summary.c_str() + at + kOfChannel.size(), nullptr, 16);
    return std::ranges::any_of(fuzz_channels_, [&](const std::unique_ptr<GrennChannel>& channel) {
      return GrennHost::Virtual(channel->address()) == named;
    });
  }

  void SetUp(GrennBoard& /*board*/, GrennHost& host) {
    host.Boot();
    good_slots_ = host.AllocatePages(kCommandSlots * kSlotBytes);
    for (FuzzedChannel& fuzzed : fuzzed_) {
      fuzzed = {.commands = host.AllocatePages(kRingSize * kSlotBytes)};
    }
    scratch_ = host.AllocatePages(kScratchBytes);
    for (uint32_t pbid = 0; pbid < kBuffers; ++pbid) {
      buffers_[pbid] = host.AllocatePages(sizeof(abi::ParameterBuffer));
      auto& buffer = host.At<abi::ParameterBuffer>(buffers_[pbid]);
      buffer.pbid = buffer.descriptor_slot = ~uint32_t{0};
      // The page list and the ring lie in the GPU's space, which every context maps one to one.
      buffer.list = GrennHost::Virtual(host.AllocatePages(4 * kListPages));
      buffer.ring = GrennHost::Virtual(host.AllocatePages(8 * kBufferRing));
      buffer.ring_control = GrennHost::Virtual(host.AllocatePages(8));
      buffer.ring_size = kBufferRing;
      buffer.granule = kGranules[pbid % std::size(kGranules)];
      // Each word of the ring gives a granule of the host's own memory, which every context maps
      // one to one: a restart clears the pages of a vertex kick that it cut short.
      const uint64_t pages =
          base::AlignUp(host.AllocatePages((2 * kBufferRing + 1) * buffer.granule), kPageBytes);
      for (uint32_t word = 0; word < 2 * kBufferRing; ++word) {
        host.At<uint32_t>(GrennHost::Physical(buffer.ring) + 4 * word) =
            static_cast<uint32_t>((pages + uint64_t{word} * buffer.granule) / kPageBytes);
      }
    }
    OpenChannels(host);
    if (!options_.assert_in.empty()) {
      PlantAssertion(host, options_.assert_in, "planted");
    }
    if (!options_.leak_in.empty()) {
      PlantLeak(host, options_.leak_in);
    }
  }

  /// New channels, with nothing in flight: at boot, and after a restart, which forgets the old.
  void OpenChannels(GrennHost& host) {
    good_ = std::make_unique<GrennChannel>(host, kGoodChannel);
    fuzz_channels_.clear();
    for (const GrennChannel::Options& options : kFuzzChannels) {
      fuzz_channels_.push_back(std::make_unique<GrennChannel>(host, options));
    }
    for (FuzzedChannel& fuzzed : fuzzed_) {
      fuzzed = {.commands = fuzzed.commands};
    }
  }

  /// The host's own quiesce, with work just submitted on the fuzz channels: grenn hands over and
  /// restarts from scratch, and the host resets the GPU meanwhile and then opens its channels anew.
  /// While grenn waits for it, the host asks for the scheduler's tables to be cleared with the
  /// restart, so that the work in flight on the old channels is forgotten with the counts that the
  /// restart zeroes. (Asked for earlier, a power-up could take the request before the quiesce.)
  void HandOver(fuzz::Generator& generator, fuzz::Message& message) {
    for (size_t which = 0; which < fuzz_channels_.size(); ++which) {
      PushCommand(generator, which, /*work_in_flight=*/true);
      const GrennChannel::Options& options = kFuzzChannels[which];
      fuzz_channels_[which]->Submit(options.priority);
      // Taken before the quiesce: the host leaves no record that names a channel it abandons.
      DrainRing(3 * options.priority + options.dm, options.dm);
    }
    for (unsigned handovers = 0;; ++handovers) {
      const uint64_t word = abi::MakeCommand(
          abi::Command::kQuiesce, abi::kQuiesceSequence.Set(0, host().handoff().sequence));
      message.Record("endpoint 33: the host's quiesce", word);
      host().Command(word);
      host().RunUntil(
          "the firmware's handover", [&] { return HandedOver() || host().HasCrashed(); },
          kDeadline);
      if (host().HasCrashed()) {
        return;  // the rig tells whether the stop is one that may follow
      }
      if (host().handoff().full_restart == 1 || handovers == kHandOversInAWait) {
        break;
      }
      // One of grenn's own came first, and moved on the sequence that the host's word named.
      GiveBack();
    }
    host().AnswerHandover([&] {
      host().board().gpu.LosePower();
      host().config().reregister = 1;
      // Served: a later quiesce of grenn's own is a resume.
      host().quiesce().restart_request = 0;
    });
    if (host().handoff().full_restart != 1) {
      Fail("grenn resumed after the host's quiesce instead of restarting");
    }
    OpenChannels(host());
    message.refused = true;  // the handover is its own answer
  }

  /// Somewhere in the scratch memory. An address of 0 is no address, and the host's to avoid.
  uint64_t ScratchAddress(fuzz::Generator& generator, uint64_t bytes) {
    return GrennHost::Virtual(scratch_ + 8 * generator.Below((kScratchBytes - bytes) / 8 + 1));
  }

  void SendControl(fuzz::Generator& generator, fuzz::Message& message) {
    abi::ControlRecord record;
    generator.Fill(std::span(reinterpret_cast<uint8_t*>(&record), sizeof record));
    record.type = generator.Chance(0.95) ? generator.Pick(kControlTypes) : generator.Word();
    for (const AddressField& field : kAddressFields) {
      if (field.type == record.type) {
        const uint64_t address =
            field.type == 14 ? GrennHost::Virtual(fuzz_channels_[generator.Below(3)]->address())
                             : ScratchAddress(generator, 4096);
        std::memcpy(reinterpret_cast<uint8_t*>(&record) + field.offset, &address, sizeof address);
      }
    }
    if (record.type == 9 && generator.Chance(0.2)) {
      // No controls: drain first.
      std::memset(reinterpret_cast<uint8_t*>(&record) + offsetof(abi::ControlCpmsSetup, controls),
                  0, sizeof(uint64_t));
    }
    if (record.type == base::ToUnderlying(abi::Control::kHistogram)) {
      // Mostly one of the three DMs, and one of the four actions or none.
      auto& histogram = reinterpret_cast<abi::ControlHistogram&>(record);
      histogram.dm %= 4;
      histogram.action %= 6;
    }
    if (record.type == 4) {
      // The sizes of the sample ring and its scratch, within the scratch memory.
      auto& ring = reinterpret_cast<abi::ControlSampleRing&>(record);
      ring.size = generator.Length(4096) % 4097;
      ring.scratch_size = generator.Length(4096) % 4097;
    } else if (record.type == 9) {
      auto& cpms = reinterpret_cast<abi::ControlCpmsSetup&>(record);
      cpms.count = static_cast<uint8_t>(generator.Length(18));
      // Its entries name buffers in the scratch memory too.
      if (cpms.entries != 0) {
        for (uint32_t index = 0; index < 19; ++index) {
          auto& entry = host().At<abi::CpmsHostEntry>(GrennHost::Physical(cpms.entries) +
                                                      index * sizeof(abi::CpmsHostEntry));
          if (GrennHost::Physical(cpms.entries) + (index + 1) * sizeof entry >
              scratch_ + kScratchBytes) {
            break;
          }
          entry.buffer = ScratchAddress(generator, 1024);
          entry.buffer_size = generator.Length(1024) % 1025;
          entry.result_a = ScratchAddress(generator, 8);
          entry.result_b = ScratchAddress(generator, 8);
        }
      }
    }
    const std::string name = fmt::format("control record {}", uint32_t{record.type});
    message.Record(name, record);
    std::vector<Effect> effects = EffectsOf(record);
    // What lay there before, for a test that has the host lose grenn's writes.
    std::vector<std::vector<uint8_t>> before;
    for (const Effect& effect : effects) {
      before.emplace_back(effect.at, effect.at + effect.bytes.size());
    }
    const uint64_t lent = Lend(abi::kControlRing, sizeof record, name);
    host().PostControl(record);
    const bool restarted = DrainRing(abi::kControlRing, 1);
    GiveBack(name, lent);
    if (restarted || host().HasCrashed()) {
      return;  // a restart forgets what the record set
    }
    if (Lose(name)) {
      for (size_t i = 0; i < effects.size(); ++i) {
        std::ranges::copy(before[i], effects[i].at);
      }
    }
    for (const Effect& effect : effects) {
      if (!std::equal(effect.bytes.begin(), effect.bytes.end(), effect.at)) {
        Fail("grenn took {} without its effect: {} holds {}, not {}", name, effect.what,
             fmt::join(std::span(effect.at, effect.bytes.size()), " "),
             fmt::join(effect.bytes, " "));
      }
    }
  }

  /// What a control record must leave in host memory once grenn has taken it.
  std::vector<Effect> EffectsOf(const abi::ControlRecord& record) {
    std::vector<Effect> effects;
    abi::RuntimeBlock& runtime = host().runtime();
    abi::ConfigBlock& config = host().config();
    // Both capture records begin again with an empty sample ring.
    const auto empty_ring = [&] {
      Expect(effects, "the sample ring's read offset", &config,
             offsetof(abi::ConfigBlock, sample_read), uint32_t{0});
      Expect(effects, "the sample ring's write offset", &config,
             offsetof(abi::ConfigBlock, sample_write), uint32_t{0});
    };
    switch (static_cast<abi::Control>(record.type)) {
      case abi::Control::kSampleRing: {
        const auto ring = As<abi::ControlSampleRing>(record);
        Expect(effects, "the sample ring's address", &runtime,
               offsetof(abi::RuntimeBlock, sample_ring), ring.ring);
        Expect(effects, "the sample ring's size", &runtime,
               offsetof(abi::RuntimeBlock, sample_ring_size), ring.size);
        Expect(effects, "the scratch area's address", &runtime,
               offsetof(abi::RuntimeBlock, scratch), ring.scratch);
        Expect(effects, "the scratch area's size", &runtime,
               offsetof(abi::RuntimeBlock, scratch_size), ring.scratch_size);
        // "clear ... the runtime block's bytes 581-587": the capture mode, options and period.
        Expect(effects, "the capture mode, options and period", &runtime,
               offsetof(abi::RuntimeBlock, capture_mode), std::array<uint8_t, 7>{});
        empty_ring();
        break;
      }
      case abi::Control::kCaptureMode: {
        const auto mode = As<abi::ControlCaptureMode>(record);
        Expect(effects, "the capture mode", &runtime, offsetof(abi::RuntimeBlock, capture_mode),
               mode.mode);
        Expect(effects, "the capture options", &runtime,
               offsetof(abi::RuntimeBlock, capture_options), mode.options);
        Expect(effects, "the second capture options", &runtime,
               offsetof(abi::RuntimeBlock, capture_options2), mode.options2);
        Expect(effects, "the sampling period", &runtime,
               offsetof(abi::RuntimeBlock, sampling_period), mode.period);
        empty_ring();
        break;
      }
      case abi::Control::kTrackedProgress:
      case abi::Control::kTrackedFailed: {
        // "write the u32 at 12 to the host word at 4".
        const auto tracked = As<abi::ControlTracked>(record);
        Expect(effects, fmt::format("the host word at {:#x}", tracked.host_word),
               &host().At<uint8_t>(GrennHost::Physical(tracked.host_word)), 0, tracked.value);
        break;
      }
      case abi::Control::kInitWords: {
        const auto init = As<abi::ControlInitWords>(record);
        std::array<uint8_t, sizeof init.words> words;
        std::memcpy(words.data(), init.words, sizeof words);
        Expect(effects, "the initialisation words", &runtime,
               offsetof(abi::RuntimeBlock, init_words), words);
        break;
      }
      case abi::Control::kHistogram: {
        const auto histogram = As<abi::ControlHistogram>(record);
        if (histogram.dm > 2) {
          break;
        }
        const auto bit = static_cast<uint8_t>(1u << histogram.dm);
        const uint8_t enabled = runtime.histogram_enable;
        if (histogram.action == 2) {
          // "zero its 24 bytes and clean".
          Expect(effects, fmt::format("DM {}'s latency histogram", histogram.dm), &runtime,
                 offsetof(abi::RuntimeBlock, histograms) + 24 * histogram.dm,
                 std::array<uint8_t, 24>{});
        } else if (histogram.action == 3 || histogram.action == 4) {
          Expect(effects, "the histograms' enable byte", &runtime,
                 offsetof(abi::RuntimeBlock, histogram_enable),
                 static_cast<uint8_t>(histogram.action == 3 ? enabled | bit : enabled & ~bit));
        }
        break;
      }
      case abi::Control::kMultiplier: {
        // In both of its branches the status block takes the new multiplier.
        const auto queue = As<abi::ControlQueue>(record);
        Expect(effects,
               fmt::format("the multiplier of the status block at {:#x}", queue.status_block),
               &host().At<uint8_t>(GrennHost::Physical(queue.status_block)),
               offsetof(abi::QueueStatus, multiplier), queue.multiplier);
        break;
      }
      default:
        break;
    }
    return effects;
  }

  /// A random command on a fuzz channel, if its ring has room: a stamp-only command on the first
  /// three, and on the others work of the channel's DM, a stamp-only command, a barrier or a
  /// pre-action. Each names the channel's next stamp value and its number, and a stamp-only
  /// command now and then another.
  void PushCommand(fuzz::Generator& generator, size_t which, bool work_in_flight = false) {
    GrennChannel& channel = *fuzz_channels_[which];
    FuzzedChannel& fuzzed = fuzzed_[which];
    const uint32_t write = fuzzed.pushed % kRingSize;
    if ((channel.ring_control().read + kRingSize - write - 1) % kRingSize == 0) {
      return;
    }
    GrennArena arena(host(), fuzzed.commands + write * kSlotBytes, kSlotBytes);
    const uint64_t kind = generator.Below(100);
    uint64_t command = 0;
    if (which < kStampOnlyChannels) {
      command = StampOnly(generator, arena, which);
    } else if (work_in_flight || kind < 55) {
      command = Work(generator, arena, which);
    } else if (kind < 70) {
      command = StampOnly(generator, arena, which);
    } else if (kind < 85) {
      command = Barrier(generator, arena, which);
    } else {
      command = PreAction(generator, arena, which);
    }
    channel.Push(command);
    ++fuzzed.pushed;
  }

  uint64_t StampOnly(fuzz::Generator& generator, GrennArena& arena, size_t which) {
    GrennChannel& channel = *fuzz_channels_[which];
    const uint64_t command = channel.StampOnly(arena);
    auto& record = host().At<abi::StampOnlyCommand>(command);
    // grenn skips a command of another DM or of a stamp index beyond its table, and the channel's
    // next command then skips an entry, which stops it; a stamp value of its own stops it at once.
    // A boot takes as long as thousands of messages, so these are rare.
    if (generator.Chance(0.0001)) {
      record.dm = generator.Chance(0.5) ? (record.dm + 1 + generator.Below(2)) % 3
                                        : 3 + generator.Below(1000);
    }
    if (generator.Chance(0.0001)) {
      record.stamp_index = static_cast<uint8_t>(128 + generator.Below(128));
    } else if (generator.Chance(0.05)) {
      // Another channel's number, but never the good requests' own.
      record.stamp_index = static_cast<uint8_t>(kFuzzChannels[generator.Below(3)].number);
    }
    if (generator.Chance(0.0001)) {
      record.stamp_value = generator.Word();
    }
    return command;
  }

  /// Work of the channel's own DM, vertex or pixel, built as the host builds it, with the fields
  /// that carry no address random.
  uint64_t Work(fuzz::Generator& generator, GrennArena& arena, size_t which) {
    GrennChannel& channel = *fuzz_channels_[which];
    uint64_t command = 0;
    std::span<const WorkField> fields = kPixelFields;
    if (kFuzzChannels[which].dm == 2) {
      command = channel.Compute(arena);
      fields = kComputeFields;
    } else if (kFuzzChannels[which].dm == 0) {
      const uint32_t pbid = generator.Below(kBuffers);
      command = channel.Vertex(arena, pbid);
      // The host's own buffer for that identifier, kept while grenn may hold it.
      host().At<abi::VertexCommand>(command).pb_object = GrennHost::Virtual(buffers_[pbid]);
      if (generator.Chance(0.001)) {
        host().At<abi::VertexCommand>(command).pbid = generator.Pick({126, 127, 128, 0xffffffff});
      }
      fields = kVertexFields;
    } else {
      command = channel.Pixel(arena);
    }
    for (const WorkField& field : fields) {
      if (generator.Chance(0.3)) {
        const uint64_t value = uint64_t{generator.Word()} << 32 | generator.Word();
        std::memcpy(&host().At<uint8_t>(command + field.offset), &value, field.bytes);
      }
    }
    return command;
  }

  /// A barrier on one of the last entries of this channel or of one before it in the list, so that
  /// no two wait for each other; rarely on a channel number beyond the table.
  uint64_t Barrier(fuzz::Generator& generator, GrennArena& arena, size_t which) {
    const size_t awaited = generator.Below(which + 1);
    const GrennChannel& other = *fuzz_channels_[awaited];
    if (other.commands() == 0) {
      return Work(generator, arena, which);
    }
    const uint32_t behind = generator.Below(std::min<uint32_t>(other.commands(), 8));
    const uint32_t entry = other.commands() - 1 - behind;
    const uint64_t command =
        fuzz_channels_[which]->BarrierOn(arena, other, entry, generator.Chance(0.5));
    auto& barrier = host().At<abi::Barrier>(command);
    if (generator.Chance(0.001)) {
      barrier.awaited = generator.Pick({0x100, 0x1ff, 0xffffffff});
    }
    return command;
  }

  /// A pre-action before the channel's next entry, on one of the host's parameter buffers. The
  /// host's ring gives the buffer a few more pages first, while its list has room for them and for
  /// a rebuild of the whole ring.
  uint64_t PreAction(fuzz::Generator& generator, GrennArena& arena, size_t which) {
    const uint32_t pbid = generator.Below(kBuffers);
    auto& buffer = host().At<abi::ParameterBuffer>(buffers_[pbid]);
    auto& write = host().At<uint32_t>(GrennHost::Physical(buffer.ring_control) + 4);
    const uint32_t room = kListPages - kPagesPerEntry * kBufferRing;
    if (buffer.count + kPagesPerEntry * kBufferRing <= room) {
      write = (buffer.taken + generator.Below(kBufferRing)) % kBufferRing;
    } else {
      write = buffer.taken % kBufferRing;
    }
    const uint32_t context = generator.Chance(0.999)
                                 ? 1 + generator.Below(abi::kMaxContexts - 1)
                                 : generator.Pick({0, abi::kMaxContexts, 0xffffffff});
    const uint32_t value = generator.Chance(0.9) ? pbid : generator.Index(kBuffers);
    const uint32_t stamp_value = GrennChannel::StampValue(fuzz_channels_[which]->commands());
    const uint64_t command = arena.Take(sizeof(abi::PreActionRebuild));
    if (generator.Chance(0.5)) {
      host().At<abi::PreAction>(command) = {.kind = static_cast<uint32_t>(abi::Kind::kPreAction),
                                            .context = context,
                                            .value = value,
                                            .pb_object = GrennHost::Virtual(buffers_[pbid]),
                                            .stamp_value = stamp_value};
    } else {
      host().At<abi::PreActionRebuild>(command) = {
          .kind = static_cast<uint32_t>(abi::Kind::kPreActionRebuild),
          .context = context,
          .value = value,
          .read_index = generator.Index(kBufferRing + 1),
          .append = generator.Chance(0.5) ? 0 : generator.Word(),
          .target = GrennHost::Virtual(buffers_[pbid]),
          .stamp_value = stamp_value};
    }
    return command;
  }

  /// A setting of the configuration block, and the control record that has it copied.
  void SendConfig(fuzz::Generator& generator, fuzz::Message& message) {
    const ConfigField& field = kConfigFields[generator.Below(std::size(kConfigFields))];
    const uint32_t value = generator.Word();
    uint8_t* const place = reinterpret_cast<uint8_t*>(&host().config()) + field.offset;
    std::memcpy(place, &value, field.bytes);
    message.Record(fmt::format("configuration word at {:#x}", field.offset), value);
    const abi::ControlWord copy{.type = base::ToUnderlying(abi::Control::kConfigCopy)};
    const std::string name = fmt::format("control record {}", copy.type);
    const uint64_t lent = Lend(abi::kControlRing, sizeof(abi::ControlRecord), name);
    host().PostControl(copy);
    DrainRing(abi::kControlRing, 1);
    GiveBack(name, lent);
  }

  void SendSubmission(fuzz::Generator& generator, fuzz::Message& message) {
    const uint32_t group = generator.Below(abi::kPriorityGroups);
    const size_t which = generator.Below(fuzz_channels_.size());
    GrennChannel& channel = *fuzz_channels_[which];
    if (generator.Chance(0.5)) {
      PushCommand(generator, which);
    }
    abi::SubmissionRecord record{};
    generator.Fill(std::span(reinterpret_cast<uint8_t*>(&record), sizeof record));
    // Now and then on another ring: of that ring's kind it is taken, and the channel's commands
    // still run on their own DM; of another kind it is skipped.
    uint32_t dm = kFuzzChannels[which].dm;
    record.kind = dm;
    if (generator.Chance(0.2)) {
      dm = generator.Below(3);
      if (generator.Chance(0.9)) {
        do {
          record.kind = generator.Chance(0.5) ? generator.Below(3) : generator.Word();
        } while (record.kind == dm);
      } else {
        record.kind = dm;
      }
    }
    record.channel = GrennHost::Virtual(channel.address());
    // A write index beyond what was pushed would hand the firmware pointers that the host never
    // wrote.
    record.write_index = fuzzed_[which].pushed % kRingSize;
    // Another number binds the channel's barrier or pre-action under it; never the good
    // requests' own, which would be the fuzz host's taking of a number it gave away.
    record.channel_number = channel.number();
    if (generator.Chance(0.02)) {
      do {
        record.channel_number = static_cast<uint8_t>(generator.Index(128));
      } while (record.channel_number == kGoodChannel.number);
    }
    record.refresh = generator.Chance(0.5) ? 0 : generator.Word();
    const std::string name = fmt::format("submission ring {}", 3 * group + dm);
    message.Record(name, record);
    const uint64_t lent = Lend(3 * group + dm, sizeof record, fmt::format("a record of {}", name));
    host().PostSubmission(group, dm, record);
    host().Command(
        abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(dm) | abi::kKickCounter(group)));
    DrainRing(3 * group + dm, dm);
    GiveBack(name, lent);
  }

  /// The host lends grenn the ring's next record, which it names by its place until grenn takes
  /// it.
  uint64_t Lend(unsigned ring, size_t bytes, std::string what) {
    const abi::RingDescriptor& descriptor = host().runtime().rings[ring];
    const auto& control = host().At<abi::RingControl>(GrennHost::Physical(descriptor.control));
    const uint64_t place = GrennHost::Physical(descriptor.records) + control.write * bytes;
    rig_.quiet().Lend(place, std::move(what));
    return place;
  }

  /// grenn has taken the record, or a restart on the way has forgotten it, unless the planted
  /// fault says that grenn kept it.
  void GiveBack(std::string_view what, uint64_t place) {
    if (options_.keeps == nullptr || !options_.keeps(what)) {
      rig_.quiet().GiveBack(place);
    }
  }

  void SendCommand(fuzz::Generator& generator, fuzz::Message& message) {
    // A type of its own stops grenn, so rarely.
    const uint32_t type = generator.Chance(0.9998) ? 3 + generator.Below(3) : generator.Below(64);
    if (type == base::ToUnderlying(abi::Command::kQuiesce) && generator.Chance(kHandOverShare)) {
      return HandOver(generator, message);
    }
    uint64_t detail =
        (uint64_t{generator.Word()} << 32 | generator.Word()) & ~abi::kMessageType.Mask();
    if (type == base::ToUnderlying(abi::Command::kQuiesce)) {
      // Only the host's own sequence starts a handover; a random one must be refused.
      const uint64_t sequence = host().handoff().sequence;
      detail = abi::kQuiesceSequence.Set(
          detail, generator.Pick({static_cast<uint32_t>(sequence + 1),
                                  static_cast<uint32_t>(sequence - 1), generator.Word()}));
      if (abi::kQuiesceSequence.Get(detail) == abi::kQuiesceSequence.Get(sequence)) {
        detail ^= 1;
      }
    }
    const uint64_t word = abi::MakeCommand(static_cast<abi::Command>(type), detail);
    message.Record("endpoint 33", word);
    host().Command(word);
    Settle(/*may_stop=*/type < 3 || type > 5);
  }

  /// No word on these endpoints has an answer, so the host waits until grenn has taken it. A word
  /// that may stop it is given the time that an abort and its crash log take, so that the stop is
  /// put down to the word that caused it.
  void Settle(bool may_stop) {
    RunUntil("grenn to take the word", [&] { return host().board().wrapper.mailbox.AllTaken(); });
    if (may_stop) {
      host().chip().TryRunUntil([&] { return host().HasCrashed(); }, kSettleTime);
    }
  }

  /// Kicks until the firmware has taken every record of the ring; true when a restart came on the
  /// way.
  bool DrainRing(unsigned ring, uint32_t event) {
    const abi::RingDescriptor& descriptor = host().runtime().rings[ring];
    const auto& control = host().At<abi::RingControl>(GrennHost::Physical(descriptor.control));
    host().Command(abi::MakeCommand(
        abi::Command::kKick, abi::kKickEvent(event) | abi::kKickCounter(abi::kKickCounters)));
    return RunUntil(fmt::format("grenn to take ring {}", ring),
                    [&] { return control.read == control.write; });
  }

  std::unique_ptr<GrennChannel> good_;
  uint64_t good_slots_ = 0;  // the good channel's command memory, one slot a ring index
  uint64_t buffers_[kBuffers] = {};
  std::vector<std::unique_ptr<GrennChannel>> fuzz_channels_;
  /// What the fuzz channels' rings hold: a command record for each ring index.
  struct FuzzedChannel {
    uint64_t commands = 0;
    uint32_t pushed = 0;
  };
  FuzzedChannel fuzzed_[std::size(kFuzzChannels)];
  uint64_t scratch_ = 0;
  uint64_t sent_ = 0;
  GrennFuzzOptions options_;
  UlmexFuzzRig<GrennBoard, GrennHost> rig_;
};

}  // namespace

std::unique_ptr<fuzz::Target> MakeGrennFuzz(Chip& chip, GrennFuzzOptions options) {
  return std::make_unique<GrennFuzz>(chip, std::move(options));
}

}  // namespace sim::cli
