// fwsim enrik fuzz: random words of every type on endpoint 32, random requests from the peers that
// the host has registered and from the hardware's request inputs, now and then a boot with random
// loader records, and between them pings, parameter writes and mode requests whose answers are
// checked.
//
// enrik deals with the words on endpoint 32 in turn, so a ping after a word is answered only once
// the word has been dealt with. Every word that enrik's table answers at once must have its reply
// by then: one that has not fails the run. The words that the table leaves without a reply are
// not waited for, nor are requests, which are answered when they have been served.
//
// enrik takes a block from its heap for each sampler slot that runs, and gives it back when the
// slot stops. While none runs, as far as the host's sampler words and their replies tell, each
// message ends at a quiet point: enrik's heap holds no more than once it had booted, or than at
// the first such point after a performance request, which may attach a driver's interrupt for good
// and with it a record that enrik keeps.
//
// enrik keeps each energy buffer that it takes until the host detaches it, and an attach's reply
// says nothing of whether it took the buffer. So after each attach and detach the host reads
// enrik's own table of buffers: a buffer that has come into it is lent by that message. After
// every so many messages, and after the last, the host detaches every buffer that the table holds,
// and the table must then be empty: a buffer still in it fails the run, naming the message that
// lent it, which `--from` sends again alone.

#include "sim/cli/enrik/fuzz_target/enrik_fuzz.h"

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/fourcc.h"
#include "enrik/abi/loader_tags.h"
#include "sim/cli/ulmex/fuzz_rig.h"
#include "sim/cli/ulmex/kernel_words.h"
#include "sim/cli/ulmex/planted_faults.h"
#include "sim/fuzz/quiet_points.h"
#include "sim/host/enrik/enrik_host.h"

namespace sim::cli {
namespace {

using namespace enrik::abi;
namespace soc = enrik::board;

/// The host's energy buffers lie in one block, so that every page and count that a word names is
/// memory that the host has given.
constexpr uint64_t kEnergyBytes = 0x10000 * sizeof(EnergySample) + 0x10000;

/// The only stops that a host's word may lead to: the kernel's own, whose words KernelWords gives.
constexpr std::string_view kStops[] = {KernelWords::kStop, KernelWords::kApStop,
                                       KernelWords::kHostStop, KernelWords::kCrashLogFull};

/// The parameter that the good requests write, and the bits of it that enrik keeps.
constexpr std::string_view kGoodParameter = "pm-device-sampling-mask";
constexpr uint32_t kGoodParameterMask = 0x7fff;

/// The loader's records that enrik reads at boot, and only then.
constexpr uint32_t kLoaderRecords[] = {
    base::FourCc("DBUG"), tag::kHostDeviceBases,   tag::kDockLevel,      tag::kPowerGating,
    base::FourCc("CLKG"), tag::kDramTelemetry,     base::FourCc("NRGS"), tag::kPowerMonitor,
    tag::kPmuTelemetry,   tag::kSampler,           tag::kTraceCapacity,  tag::kAccessoryType,
    tag::kBoardId,        tag::kBattery,           base::FourCc("FSTD"), base::FourCc("SCHT"),
    tag::kNodeMask,       tag::kDeviceEnergy,      tag::kSamplingMask,   tag::kCounterMask,
    base::FourCc("DENP"), tag::kStopOnLostRequest, tag::kPmuAccessCode,
};
/// Of the messages, the share that boots enrik again with some of its records random. A boot
/// takes as long as hundreds of other messages.
constexpr double kBootShare = 0.0005;

/// The low halves of the kinds that the host sends, for each type; other types are control words.
constexpr uint32_t kControlKinds[] = {0x0, 0x1, 0x2, 0x3, 0x5};
constexpr uint32_t kEnergyKinds[] = {0x0, 0x2, 0x4, 0x6};
constexpr uint32_t kBatteryKinds[] = {0x0, 0x2};
/// The sampler's modes: a start with any other is refused and leaves its slot as it was.
constexpr uint64_t kUnknownMode = 3;

/// The host takes back every energy buffer that enrik holds after each message whose index plus
/// one is a multiple of this, and after the last message. Not a multiple of a good request's
/// period, so that the point falls on a random message.
constexpr uint64_t kDetachEvery = 1024;

/// The kind of the reply that enrik sends at once to a word from the host, by its table of the
/// host's words; none for the words that it ignores, for requests, whose replies come when they
/// have been served, for pings, which the barrier after each word takes, and for the PMU lists'
/// words, which have no reply on a board without lists ("no reply while there are no lists").
std::optional<uint32_t> ImmediateReply(uint64_t word) {
  const auto subtype = static_cast<uint32_t>(kSubtype.Get(word));
  switch (static_cast<Type>(kType.Get(word))) {
    case Type::kEnergy:
      // Enable, disable, attach and detach: "0x11", "0x13", "0x15", "0x17"; every other subtype
      // is "the word echoed unchanged".
      return 0x10 | (subtype <= 6 && subtype % 2 == 0 ? subtype + 1 : subtype);
    case Type::kPerformance:
    case Type::kPmuList:
      return std::nullopt;
    case Type::kSampler:
      return 0x50;
    case Type::kBattery:
      // Subtype 0 switches the battery's telemetry, "0x61 with bit 32 echoed"; "1-15: ignored".
      return subtype == 0 ? std::optional<uint32_t>(0x61) : std::nullopt;
    default:
      // Types 0, 3 and 7-15 alike: the set-up is answered with 0x02 and a parameter set with
      // 0x04; "other: ignored".
      if (subtype == base::ToUnderlying(Kind::kSetup) ||
          subtype == base::ToUnderlying(Kind::kSetParameter)) {
        return subtype + 1;
      }
      return std::nullopt;
  }
}

class EnrikFuzz final : public fuzz::Target {
 public:
  EnrikFuzz(Chip& chip, EnrikFuzzOptions options)
      : options_(std::move(options)),
        buffers_(chip, "enrik", [] { return fuzz::Levels{}; }),
        rig_(
            chip, [this](EnrikBoard& board, EnrikHost& host) { SetUp(board, host); }, kStops) {}

  void Send(fuzz::Generator& generator, fuzz::Message& message) override {
    // Now and then a word on one of the kernel's own endpoints.
    if (generator.Chance(KernelWords::kShare)) {
      KernelWords::Send(generator, message, rig_.host());
      message.refused = rig_.Stopped(message) || message.refused;
      DetachAtItsPoint();
      JudgeQuiet();
      return;
    }
    if (generator.Chance(kBootShare)) {
      BootWithRecords(generator, message);
      DetachAtItsPoint();
      return;
    }
    bool is_buffer_word = false;
    const uint64_t kind = generator.Below(100);
    if (kind < 85) {
      const uint64_t word = RandomWord(generator);
      message.Record("endpoint 32", word);
      host().Post(word);
      std::vector<uint64_t> answers = Barrier(IsPing(word) ? 1 : 0);
      if (options_.lose) {
        std::erase_if(answers, options_.lose);
      }
      if (options_.doubles) {
        answers = Doubled(answers);
      }
      const std::optional<uint32_t> reply = ImmediateReply(word);
      const auto replies =
          reply ? std::ranges::count_if(
                      answers, [&](uint64_t answer) { return kKind.Get(answer) == *reply; })
                : 0;
      if (reply && !host().HasCrashed() && replies == 0) {
        message.silence = fmt::format("the reply {:#04x} to the word {:#018x}", *reply, word);
      }
      // enrik answers a word once: the ping behind it keeps the next word's reply out of these.
      if (replies > 1) {
        message.late.push_back(
            fmt::format("a second reply {:#04x} to the word {:#018x}", *reply, word));
      }
      message.refused = Refused(word, answers);
      TrackSampler(word, answers);
      attached_ = attached_ || static_cast<Type>(kType.Get(word)) == Type::kPerformance;
      is_buffer_word = static_cast<Kind>(kKind.Get(word)) == Kind::kAttachBuffer ||
                       static_cast<Kind>(kKind.Get(word)) == Kind::kDetachBuffer;
    } else if (kind < 95) {
      WriteAsPeer(generator, message);
      Barrier();
    } else {
      const auto driver = static_cast<soc::DriverIndex>(soc::kEcpu + generator.Below(3));
      const uint32_t state = generator.Chance(0.8) ? generator.Below(20) : generator.Word();
      message.Record(fmt::format("request input of driver {}", base::ToUnderlying(driver)), state);
      rig_.board().RequestState(driver, state);
      Barrier();
    }
    message.refused = rig_.Stopped(message) || message.refused;
    if (is_buffer_word) {
      ReadBuffers();
    }
    DetachAtItsPoint();
    JudgeQuiet();
  }

  void SendGood(fuzz::Generator& generator, fuzz::Message& message) override {
    SendGoodRequest(generator, message);
    DetachAtItsPoint();
  }

  std::span<const std::string_view> StopsByDesign() const override { return rig_.stops(); }

  void Finish() override {
    JudgeQuiet();
    DetachEveryBuffer();
    rig_.Shutdown();
  }

 private:
  EnrikHost& host() { return rig_.host(); }

  void SendGoodRequest(fuzz::Generator& generator, fuzz::Message& message) {
    switch (good_++ % 3) {
      case 0:
        message.Record("ping", kKind(Kind::kPing));
        Barrier();
        JudgeQuiet();
        return;
      case 1: {
        const uint32_t value = generator.Word();
        message.Record("set parameter", value);
        if (const uint32_t kept = host().SetParameter(kGoodParameter, value);
            kept != (value & kGoodParameterMask) || host().Parameter(kGoodParameter) != kept) {
          Fail("enrik kept {:#x} of the parameter {:#x}", kept, value);
        }
        return;
      }
      default: {
        const Mode mode = generator.Chance(0.5) ? Mode::kOn : Mode::kOff;
        message.Record("set mode", mode);
        host().SetMode(mode);
        return;
      }
    }
  }

  /// Reads enrik's table of energy buffers: one that has come into a slot since the last reading
  /// is lent by the message being sent, and one that has gone from it is back.
  void ReadBuffers() {
    std::map<uint64_t, EnrikHost::HeldBuffer> now;
    for (const EnrikHost::HeldBuffer& buffer : host().HeldBuffers()) {
      now.emplace(buffer.slot, buffer);
    }
    const auto same = [](const EnrikHost::HeldBuffer& a, const EnrikHost::HeldBuffer& b) {
      return a.counter == b.counter && a.page == b.page && a.entries == b.entries;
    };
    for (const auto& [slot, buffer] : held_) {
      if (const auto still = now.find(slot); still == now.end() || !same(still->second, buffer)) {
        buffers_.GiveBack(slot);
      }
    }
    for (const auto& [slot, buffer] : now) {
      if (const auto was = held_.find(slot); was == held_.end() || !same(was->second, buffer)) {
        buffers_.Lend(slot, fmt::format("counter {}'s energy buffer of {} entries at {:#x}, in "
                                        "enrik's table",
                                        buffer.counter, buffer.entries, buffer.page << kPageShift));
      }
    }
    held_ = std::move(now);
  }

  void DetachAtItsPoint() {
    if (host().chip().host_allocator().mark() % kDetachEvery == 0) {
      DetachEveryBuffer();
    }
  }

  /// The host detaches every buffer that enrik's table holds, and then none may be left in it.
  void DetachEveryBuffer() {
    if (host().HasCrashed()) {
      return;  // the stop is the message's, and the boot after it takes every buffer back
    }
    ReadBuffers();
    for (const auto& [slot, held] : held_) {
      if (!options_.keeps || !options_.keeps(held.counter, held.page)) {
        host().Post(kKind(Kind::kDetachBuffer) | buffer::kCounter(held.counter) |
                    buffer::kPage(held.page));
      }
    }
    Barrier();
    if (rig_.Stopped()) {
      return;  // the boot has taken every buffer back
    }
    ReadBuffers();
    buffers_.Check();
  }

  /// The host loads enrik again with records of its own choosing: mostly the defaults, some set to
  /// the values that the records name (off, on, the small numbers) or to any word. Pings must be
  /// answered after the boot as before.
  void BootWithRecords(fuzz::Generator& generator, fuzz::Message& message) {
    records_.clear();
    for (const uint32_t record : kLoaderRecords) {
      if (generator.Chance(0.3)) {
        records_.push_back({record, generator.Chance(0.7) ? generator.Pick({0, 1, 2, 3, 4, 5})
                                                          : generator.Word()});
      }
    }
    message.where = "loader records";
    message.bytes.assign(reinterpret_cast<const uint8_t*>(records_.data()),
                         reinterpret_cast<const uint8_t*>(records_.data() + records_.size()));
    rig_.Restart();
    Barrier();
  }

  void SetUp(EnrikBoard& /*board*/, EnrikHost& host) {
    sampling_.reset();
    attached_ = false;
    held_.clear();
    buffers_.Baseline();
    host.loader.SetParameter(tag::kSampler, 1);
    for (const auto& [record, value] : records_) {
      host.loader.SetParameter(record, value);
    }
    host.Boot();
    energy_ = host.AllocatePages(kEnergyBytes);
    // Fields that name the fabric's counters, as a host's would.
    Random random(1);
    for (auto& source : host.shared().sampler.sources) {
      for (SamplerField& field : std::span(source).first(5)) {
        const uint32_t kind = random.Below(5);
        const uint32_t offset = soc::kFabricCounters - soc::kSoc.base + 8 * random.Below(30);
        field = {kind | offset / (kind == 1 ? 8 : 4) << 3, static_cast<uint32_t>(random.Next())};
      }
    }
    std::ranges::fill(host.shared().sampler.source_masks, 0xff);
    if (!options_.assert_in.empty()) {
      PlantAssertion(host, options_.assert_in, "planted");
    }
    if (!options_.leak_in.empty()) {
      PlantLeak(host, options_.leak_in);
    }
  }

  /// Every word that the host may send, with the fields that would name memory kept inside the
  /// host's blocks: those addresses are the host's to give.
  uint64_t RandomWord(fuzz::Generator& generator) {
    uint64_t word = (uint64_t{generator.Word()} << 32) | generator.Word();
    word = kType.Set(
        word, generator.Chance(0.9) ? generator.Pick({0, 1, 2, 4, 5, 6}) : generator.Below(16));
    const auto type = static_cast<Type>(kType.Get(word));
    switch (type) {
      case Type::kPerformance: {
        using namespace request;
        word = kId.Set(word, generator.Index(18));
        word = kCluster.Set(word, generator.Index(6));
        word = kDriver.Set(word, generator.Index(soc::kDrivers));
        if (generator.Chance(0.5)) {
          word = kValueA.Set(word, soc::kDriverIds[generator.Below(soc::kDrivers)]);
        } else if (generator.Chance(0.5)) {
          word = kValueA.Set(word, generator.Index(4));
        }
        if (generator.Chance(0.7)) {
          word = kValueB.Set(word, generator.Length(300));
        }
        return word;
      }
      case Type::kEnergy: {
        using namespace buffer;
        word = kSubtype.Set(
            word, generator.Chance(0.9) ? generator.Pick(kEnergyKinds) : generator.Below(16));
        const uint32_t entries = generator.Length(300) & 0xffff;
        const uint64_t room = kEnergyBytes - uint64_t{entries} * sizeof(EnergySample);
        word = kEntries.Set(word, entries);
        word = kPage.Set(word, (energy_ >> kPageShift) + generator.Below(room >> kPageShift));
        word = kCounter.Set(word, generator.Index(kMaxEnergyCounters));
        return word;
      }
      case Type::kPmuList:
      case Type::kSampler:
        return word;
      case Type::kBattery:
        return kSubtype.Set(
            word, generator.Chance(0.9) ? generator.Pick(kBatteryKinds) : generator.Below(16));
      default:
        word = kSubtype.Set(
            word, generator.Chance(0.9) ? generator.Pick(kControlKinds) : generator.Below(16));
        if (kSubtype.Get(word) == base::ToUnderlying(Kind::kSetup)) {
          // A set-up names the one shared buffer that the host has.
          word = kPayload.Set(word, setup_address());
        } else if (kSubtype.Get(word) == base::ToUnderlying(Kind::kSetParameter)) {
          word =
              parameter::kIndex.Set(word, generator.Index(std::size(ParameterTable{}.parameters)));
        }
        return word;
    }
  }

  uint64_t setup_address() {
    const Ram& ram = host().chip().host_memory();
    return ram.base() + (reinterpret_cast<uint8_t*>(&host().shared()) - ram.data());
  }

  void WriteAsPeer(fuzz::Generator& generator, fuzz::Message& message) {
    const auto& requests = host().shared().names.requests;
    std::vector<const RequestRegister*> registered;
    for (const RequestRegister& where : requests) {
      if (where.name[0] != '\0') {
        registered.push_back(&where);
      }
    }
    const uint32_t request =
        generator.Chance(0.7) ? generator.Word() & 0x0fff'03ff : generator.Word();
    message.Record("peer request", request);
    if (registered.empty()) {
      return;
    }
    host().WriteAsPeer(*registered[generator.Below(registered.size())], request);
  }

  /// Which sampler slots run after a sampler word, by its reply: a stop stops its slot, and so
  /// does a start that enrik refuses, as it stops the slot before it looks at the start's plan,
  /// unless the start names no mode that enrik knows.
  void TrackSampler(uint64_t word, const std::vector<uint64_t>& answers) {
    using namespace sampler;
    if (static_cast<Type>(kType.Get(word)) != Type::kSampler) {
      return;
    }
    const auto reply = std::ranges::find_if(answers, [](uint64_t answer) {
      return static_cast<Type>(kType.Get(answer)) == Type::kSampler;
    });
    const auto slot = static_cast<size_t>(kSlot.Get(word));
    if (reply == answers.end()) {
      // Nothing that the host can tell: the slot may run.
      sampling_.set(slot);
    } else if (kConfigure.Get(word) == 0) {
      sampling_.reset(slot);
    } else if (kPeriod.Get(*reply) != kRefused) {
      sampling_.set(slot);
    } else if (kMode.Get(word) != kUnknownMode) {
      sampling_.reset(slot);
    }
  }

  /// A quiet point while no sampler slot runs.
  void JudgeQuiet() {
    if (sampling_.any()) {
      return;
    }
    if (std::exchange(attached_, false)) {
      rig_.quiet().Baseline();
    } else {
      rig_.quiet().Check();
    }
  }

  /// The words as the host takes them in when it takes those that `doubles` picks twice.
  std::vector<uint64_t> Doubled(const std::vector<uint64_t>& words) const {
    std::vector<uint64_t> taken;
    for (const uint64_t word : words) {
      taken.insert(taken.end(), options_.doubles(word) ? 2 : 1, word);
    }
    return taken;
  }

  /// A ping after the word: once it is answered, enrik has dealt with everything before it. Returns
  /// the words that came meanwhile. `pings` counts those sent since the last barrier, since their
  /// answers look the same. A stop ends the wait too, for the rig to judge.
  std::vector<uint64_t> Barrier(unsigned pings = 0) {
    host().Post(kKind(Kind::kPing));
    const auto answer = static_cast<Kind>(base::ToUnderlying(Kind::kPing) + 1);
    std::vector<uint64_t> answers;
    host().RunUntil("the answer to a ping", [&] {
      std::ranges::copy(host().Take(answer), std::back_inserter(answers));
      return answers.size() > pings || host().HasCrashed();
    });
    std::vector<uint64_t> words = host().TakeAll();
    // Those beyond the barrier's own are answers to the word.
    words.insert(words.end(), answers.begin() + std::min<size_t>(answers.size(), pings + 1),
                 answers.end());
    return words;
  }

  static bool IsPing(uint64_t word) {
    constexpr uint32_t kOwnTypes = 0b111'0110;  // all others are control words
    return ((kOwnTypes >> kType.Get(word)) & 1) == 0 &&
           kSubtype.Get(word) == base::ToUnderlying(Kind::kPing);
  }

  /// As far as the host can tell: a word that nothing answered, or a parameter or sampler word
  /// whose answer says no.
  static bool Refused(uint64_t word, const std::vector<uint64_t>& answers) {
    const auto type = static_cast<Type>(kType.Get(word));
    if (type == Type::kPerformance) {
      return false;  // answered later, if at all
    }
    for (const uint64_t answer : answers) {
      if (kType.Get(answer) == base::ToUnderlying(Type::kSampler)) {
        return sampler::kPeriod.Get(answer) == sampler::kRefused;
      }
      if (kKind.Get(answer) == base::ToUnderlying(Kind::kSetParameter) + 1) {
        return parameter::kValue.Get(answer) == parameter::kRefused;
      }
    }
    return answers.empty();
  }

  EnrikFuzzOptions options_;
  uint64_t energy_ = 0;
  unsigned good_ = 0;
  /// The records of the last boot that the fuzz chose, as tag and value.
  struct LoaderRecord {
    uint32_t tag;
    uint32_t value;
  };
  std::vector<LoaderRecord> records_;
  /// The sampler slots that may run.
  std::bitset<kSamplerSlots> sampling_;
  /// Whether a performance request has come since the last quiet point.
  bool attached_ = false;
  /// The energy buffers that the host has lent enrik, as far as enrik's table shows them, and
  /// what the host last read of the table, by the slot's address in enrik.
  fuzz::QuietPoints buffers_;
  std::map<uint64_t, EnrikHost::HeldBuffer> held_;
  UlmexFuzzRig<EnrikBoard, EnrikHost> rig_;
};

}  // namespace

std::unique_ptr<fuzz::Target> MakeEnrikFuzz(Chip& chip, EnrikFuzzOptions options) {
  return std::make_unique<EnrikFuzz>(chip, std::move(options));
}

}  // namespace sim::cli
