/*
 * Plays the host's side of enrik: it shares a buffer with the firmware, sends it words and picks
 * the answers out of inbox_. Each word that arrives is queued there, and Await runs the chip until
 * one matches a mask, leaving the others for later calls. Larger data goes through the shared
 * buffer, which is filled in before the word that has enrik use it. Boot is Greet and then SetUp,
 * which hands over that buffer and learns where the energy page is. HeldBuffers differs from the
 * rest: it sends nothing and reads the firmware's own table from memory.
 */
#include "sim/host/enrik/enrik_host.h"

#include <algorithm>

#include "sim/core/error.h"
#include "sim/host/ulmex/image_memory.h"

namespace sim {
namespace {

using namespace enrik::abi;
namespace soc = enrik::board;

/// The first two request registers are the CPU clusters'.
constexpr uint32_t kFirstInputRegister = 8;

/// Milliwatts of a plausible part, the same at every operating point.
constexpr DramTable::Point kDram{.activate = 60,
                                 .self_refresh = 1,
                                 .standby = 20,
                                 .column_access = 30,
                                 .refresh = 40,
                                 .read = 200,
                                 .write = 220,
                                 .active = 30,
                                 .power_down = 2,
                                 .clock = 800};

}  // namespace

EnrikHost::EnrikHost(EnrikBoard& board)
    : UlmexHost(board), shared_address_(AllocatePages(kSharedBufferSize)) {
  Attach(kEndpoint, [this](uint64_t word) { inbox_.push_back(word); });
  // Filled in here because SetUp gives enrik the address of this buffer, and the tables should be
  // complete by then.
  std::ranges::fill(shared().dram.points, kDram);
  shared().device_bases[soc::kSensorsEntry] = soc::kSensors.base;
}

uint64_t EnrikHost::Greet() {
  UlmexHost::Boot();
  return Await(kKind.Mask(), kKind(Kind::kHello));
}

void EnrikHost::SetUp() {
  // The answer carries a page number, which the shift turns back into an address.
  energy_address_ = setup_done::kEnergyPage.Get(Call(Kind::kSetup, shared_address_)) << kPageShift;
  Request(request::kRegisterOffsets, 0, kFirstInputRegister);
}

void EnrikHost::Boot() {
  Greet();
  SetUp();
  // The answers to the setup do not end the boot; the firmware's own log line does.
  RunUntil("enrik to start", [this] { return core().HasLogged("Enrik started"); });
}

uint64_t EnrikHost::Await(uint64_t mask, uint64_t bits, Time timeout) {
  auto found = inbox_.end();
  RunUntil(
      fmt::format("enrik's word {:#x}", bits),
      [&] {
        // Searched afresh on each check, since a word that arrives in between may invalidate an
        // earlier iterator. The oldest match wins, so a leftover word with the same bits is taken
        // for the answer; clear such words with Take or TakeAll first.
        found = std::ranges::find_if(inbox_, [&](uint64_t word) { return (word & mask) == bits; });
        return found != inbox_.end();
      },
      timeout);
  const uint64_t word = *found;
  inbox_.erase(found);
  return word;
}

uint64_t EnrikHost::Call(Kind kind, uint64_t payload) {
  // The payload is merged as it is, so it must leave the bits of the kind clear. The answer's kind
  // is one above the request's.
  Post(kKind(kind) | payload);
  return Await(kKind.Mask(), kKind(base::ToUnderlying(kind) + 1));
}

uint64_t EnrikHost::Call(Type type, uint64_t payload) {
  // Here the answer has the same type as the request, and any word of that type will do.
  Post(kType(type) | payload);
  return Await(kType.Mask(), kType(type));
}

std::vector<uint64_t> EnrikHost::Take(Kind kind) {
  // Moves the words of this kind to the end, with both groups still in order of arrival, so that
  // the rest of inbox_ reads as if they had never come.
  const auto taken = std::ranges::stable_partition(
      inbox_, [kind](uint64_t word) { return static_cast<Kind>(kKind.Get(word)) != kind; });
  std::vector<uint64_t> words(taken.begin(), taken.end());
  inbox_.erase(taken.begin(), taken.end());
  return words;
}

std::vector<uint64_t> EnrikHost::TakeAll() {
  std::vector<uint64_t> words(inbox_.begin(), inbox_.end());
  inbox_.clear();
  return words;
}

uint32_t EnrikHost::ParameterIndex(std::string_view name) {
  for (uint32_t index = 0; const ParameterTable::Parameter& each : shared().parameters.parameters) {
    if (FieldText(each.name, sizeof each.name) == name) {
      return index;
    }
    ++index;
  }
  Fail("enrik has no parameter {}", name);
}

uint32_t EnrikHost::SetParameter(std::string_view name, uint32_t value) {
  // Returns the value in enrik's answer, not the one that was sent.
  return parameter::kValue.Get(
      Call(Kind::kSetParameter, parameter::kIndex(ParameterIndex(name)) | value));
}

void EnrikHost::PostRequest(RequestId id, uint32_t a, uint32_t b, uint32_t cluster,
                            uint32_t driver) {
  using namespace request;
  // Nothing waits here, so the answer stays in inbox_ until somebody takes it.
  Post(kType(Type::kPerformance) | kId(id) | kValueA(a) | kValueB(b) | kCluster(cluster) |
       kDriver(driver));
}

void EnrikHost::Request(RequestId id, uint32_t a, uint32_t b, uint32_t cluster) {
  using namespace request;
  PostRequest(id, a, b, cluster);
  // The answer has the next id and the same cluster. Comparing the cluster keeps apart answers to
  // the same request for different clusters; the values are not compared.
  Await(kType.Mask() | kId.Mask() | kCluster.Mask(),
        kType(Type::kPerformance) | kId(id + 1) | kCluster(cluster));
}

void EnrikHost::SwitchDriver(soc::DriverIndex driver, bool on) {
  Request(request::kSwitchDriver, soc::kDriverIds[driver], on);
}

RequestRegister EnrikHost::RegisterPeer(soc::DriverIndex driver, RequestKind kind, uint32_t input) {
  // The first unnamed entry is looked up before the request, because enrik gives it a name when it
  // registers the input. Afterwards the same search would find the next entry.
  const auto entry = std::ranges::find_if(
      shared().names.requests, [](const RequestRegister& each) { return each.name[0] == '\0'; });
  Request(kind == RequestKind::kClock ? request::kRegisterClock : request::kRegisterBandwidth,
          soc::kDriverIds[driver], input);
  // The name is read again from shared memory. If it is still empty, or the table was full from
  // the start, nothing was registered.
  if (entry == std::end(shared().names.requests) || entry->name[0] == '\0') {
    Fail("enrik did not register input {}", input);
  }
  return *entry;
}

void EnrikHost::WriteAsPeer(const RequestRegister& where, uint32_t request) {
  core().bus.Write(where.address, sizeof request, request);
  // The doorbell comes last, so that the request is already in place when enrik is told to look.
  core().bus.Write(where.doorbell_address, sizeof(uint32_t), where.doorbell_bit);
}

uint32_t EnrikHost::CounterIndex(std::string_view name) {
  // Looks through all the places for a name, not just those in use, and returns the first match.
  for (uint32_t index = 0; index < kMaxEnergyCounters; ++index) {
    if (FieldText(energy().names[index], sizeof energy().names[index]) == name) {
      return index;
    }
  }
  Fail("enrik has no energy counter {}", name);
}

std::span<EnergySample> EnrikHost::AttachBuffer(uint32_t counter, uint32_t entries) {
  const uint64_t address = AllocatePages(entries * sizeof(EnergySample));
  // Sent as a page number, which loses nothing because the memory starts on a page.
  Call(Kind::kAttachBuffer, buffer::kCounter(counter) | buffer::kPage(address >> kPageShift) |
                                buffer::kEntries(entries));
  return memory().Array<EnergySample>(address, entries);
}

uint32_t EnrikHost::DetachBuffer(uint32_t counter, std::span<EnergySample> samples) {
  const Ram& ram = chip().host_memory();
  // Turns the host's pointer back into a chip address: samples that begin 0x8000 bytes into the
  // RAM are at its base plus 0x8000. They must begin where AttachBuffer's span does, as the shift
  // drops the offset within a page.
  const uint64_t address = ram.base() + (reinterpret_cast<uint8_t*>(samples.data()) - ram.data());
  return buffer::kEntries.Get(
      Call(Kind::kDetachBuffer, buffer::kCounter(counter) | buffer::kPage(address >> kPageShift)));
}

namespace {

/// enrik's table of energy buffers as it lays it out: a span of its counters, each with four slots
/// of a host page, a span of entries (empty while the slot is free), the next entry and a cookie.
constexpr uint64_t kSlotsPerCounter = 4;
constexpr uint64_t kSlotBytes = 40;
constexpr uint64_t kFirstSlot = 8;
// 8 + 4 * 40 = 168 bytes. HeldBuffers compares the size of the firmware's storage with this before
// it trusts the layout.
constexpr uint64_t kCounterBytes = kFirstSlot + kSlotsPerCounter * kSlotBytes;
constexpr uint64_t kSlotPage = 0;
// The span of entries starts at 8, behind the page, and its count is the second word, at 16.
constexpr uint64_t kSlotEntryCount = 16;
constexpr uint64_t kSpanSize = 8;

}  // namespace

std::vector<EnrikHost::HeldBuffer> EnrikHost::HeldBuffers() {
  const Firmware& firmware = core().firmware();
  // The symbols are looked up and checked once; zero means that this is still to be done.
  if (counters_ == 0) {
    const Firmware::Symbol* counters = firmware.FindSymbol("enrik::counters");
    const Firmware::Symbol* storage = firmware.FindSymbol("enrik::counter_storage");
    if (counters == nullptr || storage == nullptr ||
        storage->size != kMaxEnergyCounters * kCounterBytes) {
      Fail("{}'s table of energy buffers is not where or as the host reads it", core().name());
    }
    counters_ = counters->address;
  }
  const ImageMemory image(memory(), loader, firmware);
  const uint64_t first = image.Word(counters_);
  const uint64_t count = image.Word(counters_ + kSpanSize);
  // A count beyond the table would send the loop past the storage whose size was checked.
  if (count > kMaxEnergyCounters) {
    Fail("{} has {} energy counters, more than its table holds", core().name(), count);
  }
  std::vector<HeldBuffer> held;
  for (uint32_t counter = 0; counter < count; ++counter) {
    for (uint64_t index = 0; index < kSlotsPerCounter; ++index) {
      // Slot 2 of counter 1 is at first + 168 + 8 + 2 * 40, which is first + 256.
      const uint64_t slot = first + counter * kCounterBytes + kFirstSlot + index * kSlotBytes;
      if (const uint64_t entries = image.Word(slot + kSlotEntryCount); entries != 0) {
        held.push_back(
            {counter, image.Word(slot + kSlotPage), static_cast<uint32_t>(entries), slot});
      }
    }
  }
  return held;
}

uint32_t EnrikHost::StartSampler(uint32_t slot, uint32_t period_us, uint32_t source,
                                 std::span<const SamplerField> fields, uint64_t options) {
  using namespace sampler;
  SamplerTable& table = shared().sampler;
  // Blanked first, so that a shorter list leaves no fields of an earlier one behind. The fields
  // must fit the source's row.
  std::ranges::fill(table.sources[source], SamplerField{});
  std::ranges::copy(fields, table.sources[source]);
  // Replaces the slot's whole mask, so the slot samples this one source: source 3 gives 0b1000.
  table.source_masks[slot] = base::Bit(source);
  // The tables must be written by now, since this word has enrik use them. The options are merged
  // as they are and must leave the other fields clear. The period returned is the one in enrik's
  // answer.
  return kPeriod.Get(
      Call(Type::kSampler, kConfigure(true) | kSlot(slot) | kPeriod(period_us) | options));
}

}  // namespace sim
