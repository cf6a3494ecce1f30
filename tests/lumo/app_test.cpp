// The host's records through "misc" to the app service, and back.

#include <string>

#include "lumo/abi/operations.h"
#include "lumo/abi/record.h"
#include "lumo/board.h"
#include "sim/core/random.h"
#include "tests/lumo/lumo_test.h"
#include "ulmex/drivers/scm/scm_registers.h"

namespace sim {
namespace {

using namespace lumo;
using mailbox::kMisc;

// Drives the app service of the simulated hub from the host's side: a test boots the host, sends
// an operation through AskApp or a hand-built buffer through PostBuffer, and checks the status and
// bytes that return. Other tests look past the answer at the simulated hardware, such as executed
// instructions, GPIO outputs, sequencer registers and force-wake signals. Host, board and chip
// come from the fixture, and delayed effects need simulated time to be run before they are
// checked. A test that provokes a crash calls ExpectCrash before the trigger and reads the log
// from WaitForCrash afterwards.
constexpr uint16_t kEcho = 0;
constexpr uint16_t kScheduleWake = 33;
constexpr uint16_t kCallInstance = 39;
constexpr uint16_t kUserPanic = 121;
// The property ids are 32 bits wide on purpose: Pack puts them into the request body at the width
// of their type, and an id of three bytes is refused below. The 16-bit constants are operation
// numbers, which travel in the record's header instead.
constexpr uint32_t kVersion = 20;
constexpr uint32_t kProcessorHold = 44;
constexpr uint32_t kLogLevels = 224;
constexpr uint32_t kServiceTimes = 71;
constexpr uint32_t kRadioLines = 222;
constexpr uint16_t kDrivePin = 35;

// Keeps the full length, zero bytes included, so the EndsWith check on the version text would also
// fail on a trailing terminator.
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(Lumo, TheAppAnnouncesItselfAndAnswers) {
  host.Boot();
  const auto announced = [&] {
    // Searches afresh on each call, because the list of announcements can grow while RunUntil
    // waits and an iterator kept from before might no longer hold.
    return std::ranges::find(host.announcements(), "KalpApp", &LumoHost::Announcement::name);
  };
  host.RunUntil("the announcement", [&] { return announced() != host.announcements().end(); });
  const LumoHost::Announcement& app = *announced();
  EXPECT_EQ(app.endpoint, kMisc);
  EXPECT_EQ(app.name, "KalpApp");
  EXPECT_EQ(app.instance, 0x10000000u);
  // Compares the whole flag word, so an additional flag fails the test just as a missing one does.
  EXPECT_EQ(app.flags, KALP_SERVICE_SYSTEM | KALP_SERVICE_STARTED);

  const std::vector<uint8_t> hello = Pack(0x6f6c6c6568u);
  EXPECT_EQ(AskApp(kEcho, hello).data, hello);
  const LumoHost::Response version = AskApp(KALP_OP_GET_PROPERTY, Pack(kVersion));
  EXPECT_EQ(version.status, KALP_ST_OK);
  EXPECT_THAT(Text(version.data), testing::StartsWith("Ulmex: Ulmex_"));
  EXPECT_THAT(Text(version.data), testing::HasSubstr("Modules:\n    lumo sensor hub\n\n"));
  EXPECT_THAT(Text(version.data), testing::EndsWith("\n\nlumo sensor hub"));

  // The service word, and a property that nobody has.
  EXPECT_EQ(AskApp(KALP_OP_GET_PROPERTY, Pack(48u)).data, Pack(0u));
  EXPECT_EQ(AskApp(KALP_OP_GET_PROPERTY, Pack(999u)).status, KALP_ST_UNSUPPORTED);
  // A level pair is read back as it was set.
  EXPECT_EQ(AskApp(KALP_OP_SET_PROPERTY, Pack(kLogLevels, uint8_t{4}, uint8_t{6})).status,
            KALP_ST_OK);
  EXPECT_EQ(AskApp(KALP_OP_GET_PROPERTY, Pack(kLogLevels)).data, Pack(uint8_t{4}, uint8_t{6}));
}

// Reads the measured clock first, then uses executed instructions as the yardstick for how much of
// the core a stall takes.
TEST_F(Lumo, TheClockIsMeasuredAndAStallTakesItsShareOfTheTime) {
  host.Boot();
  // The simulator's core runs 20 instructions a tick of the 24 MHz timebase.
  const LumoHost::Response clock = AskApp(40);
  ASSERT_EQ(clock.data.size(), sizeof(uint64_t));
  // 20 instructions a tick times 24 million ticks a second gives 480 million; the tolerance of 24
  // million is 5 percent of that.
  EXPECT_NEAR(static_cast<double>(base::LoadUnaligned<uint64_t>(clock.data.data())), 480e6, 24e6);

  // Counts instructions over a tenth of a second and multiplies by ten, which gives a rate per
  // second that compares directly with the clock above.
  const auto busy = [&] {
    const uint64_t before = board.core.instructions();
    chip.RunFor(100 * kMillisecond);
    return (board.core.instructions() - before) * 10;
  };
  // The stall names the service it applies to, and an unknown name has to fail before the real one
  // is tried, so that the load measured below comes from the second request alone.
  EXPECT_EQ(AskApp(41, Pack(10'000u, 5000u, 1u, 'n', 'o', 'b', 'o', 'd', 'y', '\0')).status,
            KALP_ST_NOT_FOUND);
  ASSERT_EQ(AskApp(41, Pack(10'000u, 5000u, 1u, 'K', 'a', 'l', 'p', 'A', 'p', 'p', '\0')).status,
            KALP_ST_OK);
  // 5000 out of every 10'000 is half the time, so half of 480 million instructions is expected.
  EXPECT_NEAR(static_cast<double>(busy()), 240e6, 30e6);
  // All zeros and no name end the stall. The rate must then fall to about one percent of the clock
  // or less, which shows that the load really stopped.
  ASSERT_EQ(AskApp(41, Pack(0u, 0u, 0u)).status, KALP_ST_OK);
  EXPECT_LT(busy(), 5'000'000u);
}

TEST_F(Lumo, MalformedRequestsGetAnErrorStatus) {
  host.Boot();
  struct Case {
    const char* what;
    uint16_t operation;
    std::vector<uint8_t> input;
    KalpStatus status;
  };
  // Each row is sent to the same booted hub, one after another, so a row also depends on the
  // earlier ones having left the service able to answer.
  const Case cases[] = {
      {"a property id of 3 bytes", KALP_OP_GET_PROPERTY, {1, 2, 3}, KALP_ST_BAD_ARGUMENT},
      {"a write of an id alone", KALP_OP_SET_PROPERTY, Pack(kProcessorHold), KALP_ST_BAD_ARGUMENT},
      {"a hold of 3", KALP_OP_SET_PROPERTY, Pack(kProcessorHold, 3u), KALP_ST_BAD_ARGUMENT},
      {"levels the wrong way round", KALP_OP_SET_PROPERTY, Pack(kLogLevels, uint8_t{5}, uint8_t{4}),
       KALP_ST_BAD_ARGUMENT},
      {"a name longer than the input", KALP_OP_SET_PROPERTY_BY_NAME,
       Pack(uint64_t{0}, 200u, 'a', 'b'), KALP_ST_BAD_ARGUMENT},
      {"a by-name read without its buffer id",
       KALP_OP_GET_PROPERTY_BY_NAME,
       {1, 2},
       KALP_ST_BAD_ARGUMENT},
      {"a short buffer attachment", KALP_OP_BUFFER_ATTACH, Pack(uint64_t{1}), KALP_ST_BAD_ARGUMENT},
      {"a detach without an id", KALP_OP_BUFFER_DETACH, {1}, KALP_ST_BAD_ARGUMENT},
      {"the init pass, whose input is a pointer", KALP_OP_INIT, Pack(uint64_t{0x1000}),
       KALP_ST_UNSUPPORTED},
      {"a registry overwrite", KALP_OP_ENDPOINT_ATTACH, Pack(uint64_t{0}, 0u), KALP_ST_UNSUPPORTED},
      {"a stream of a firmware buffer", KALP_OP_STREAM_BUFFER, Pack(uint64_t{0}),
       KALP_ST_UNSUPPORTED},
      {"the same through command 39", kCallInstance, Pack(0x10000001u, 2u, 257u),
       KALP_ST_UNSUPPORTED},
      {"command 39 on nobody", kCallInstance, Pack(0x20000000u, 0u, 20u), KALP_ST_ABSENT},
      {"command 39 that is short", kCallInstance, Pack(0x10000000u), KALP_ST_BAD_ARGUMENT},
      {"a wake without its time", kScheduleWake, {}, KALP_ST_BAD_ARGUMENT},
      {"service times with a record cut short", KALP_OP_SET_PROPERTY,
       Pack(kServiceTimes, 0x10000001u, uint64_t{5}, uint8_t{1}), KALP_ST_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    const LumoHost::Response response = AskApp(c.operation, c.input);
    EXPECT_EQ(response.status, c.status) << c.what;
    // A refusal carries its status alone; leftover or partial output beside an error would fail
    // here.
    EXPECT_TRUE(response.data.empty()) << c.what;
  }
  // The one plain value among the internal operations passes.
  EXPECT_EQ(AskApp(KALP_OP_SET_VALUE, Pack(7u)).status, KALP_ST_OK);
}

// Five records share one buffer, and their tags 1 to 5 tell which of them were answered.
TEST_F(Lumo, RecordsOfOneBufferRunInOrderAndAnOverlongOneEndsIt) {
  host.Boot();
  // An echo, a kind that nobody reads, an echo whose body is too short for its status word, an
  // echo that claims more than the buffer holds, and one that would follow it.
  const auto record = [](RecordKind kind, uint16_t tag, std::vector<uint8_t> body,
                         uint32_t claimed) {
    RecordHeader header{};
    // The claimed length is kept apart from the real body size, which lets a record lie about
    // itself: tag 4 claims 100 bytes and brings five.
    header.length = claimed;
    header.version = kRecordVersion;
    // The kind shares its byte with other bits, so it has to be shifted into place; kind 9 is cast
    // from a plain number because it only needs to be one that gets no answer.
    header.kindBits = static_cast<uint8_t>(base::ToUnderlying(kind) << RecordHeader::kKindShift);
    header.type = kEcho;
    header.tag = tag;
    std::vector<uint8_t> bytes = Pack(header);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  // A request body opens with a 32-bit word, and the echo returns what follows it: a zero word and
  // 'a' go in, 'a' alone comes back.
  std::vector<uint8_t> buffer = host.MakeBuffer(RecordKind::kRequest, kEcho, 1, Pack(0u, 'a'));
  for (const std::vector<uint8_t>& more : {record(static_cast<RecordKind>(9), 2, {0, 0, 0, 0}, 4),
                                           record(RecordKind::kRequest, 3, {1, 2}, 2),
                                           record(RecordKind::kRequest, 4, Pack(0u, 'b'), 100),
                                           record(RecordKind::kRequest, 5, Pack(0u, 'c'), 5)}) {
    buffer.insert(buffer.end(), more.begin(), more.end());
  }
  host.PostBuffer(kMisc, 0, buffer);
  EXPECT_EQ(host.AwaitResponse(kMisc, kEcho, 1).data, std::vector<uint8_t>{'a'});
  EXPECT_EQ(host.AwaitResponse(kMisc, kEcho, 3).status, KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(host.AwaitResponse(kMisc, kEcho, 4).status, KALP_ST_BAD_ARGUMENT);
  // Absence can only be checked after waiting: without this run, a late answer to tag 2 or 5 would
  // arrive after the loop and go unnoticed.
  chip.RunFor(10 * kMillisecond);
  for (const LumoHost::Record& left : host.reports(kMisc)) {
    EXPECT_NE(left.header.tag, 2) << "a record of kind 9 was answered";
    EXPECT_NE(left.header.tag, 5) << "a record behind an overlong one was read";
  }
}

TEST_F(Lumo, RequestsWithHostBuffersAnswerIntoThem) {
  host.Boot();
  const uint64_t input = host.AllocatePages(0x4000);
  const uint64_t output = host.AllocatePages(0x4000);
  const std::string text = "from a page of the host";
  host.memory().CopyIn(input, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  // Output comes before input, in the addresses as in the sizes: the answer may fill 0x4000 bytes,
  // while the input is just the 23 bytes of the text.
  const BufferRequest request{0, output, input, 0x4000, static_cast<uint32_t>(text.size())};
  host.PostBuffer(kMisc, 0, host.MakeBuffer(RecordKind::kBufferRequest, kEcho, 7, Pack(request)));
  const LumoHost::Response response = host.AwaitResponse(kMisc, kEcho, 7);
  ASSERT_EQ(response.status, KALP_ST_OK);
  ASSERT_EQ(response.data.size(), sizeof(BufferResponse));
  const auto descriptor = base::LoadUnaligned<BufferResponse>(response.data.data());
  EXPECT_EQ(descriptor.address, output);
  EXPECT_EQ(descriptor.length, text.size());
  // The response holds only a descriptor, so the echoed bytes themselves have to be looked up in
  // the host's output page.
  const std::span<const uint8_t> answer = host.memory().Bytes(output, text.size());
  EXPECT_EQ(std::string(answer.begin(), answer.end()), text);

  // Without buffers nothing is mapped, and the descriptor is all zero.
  host.PostBuffer(kMisc, 0,
                  host.MakeBuffer(RecordKind::kBufferRequest, kEcho, 8, Pack(BufferRequest{})));
  EXPECT_EQ(host.AwaitResponse(kMisc, kEcho, 8).data, Pack(BufferResponse{}));

  // A descriptor that stops short of its last field is refused with the zero descriptor, and
  // nothing is written.
  std::vector<uint8_t> short_request = Pack(request);
  short_request.resize(sizeof(BufferRequest) - 4);
  // The first echo left its text in this page. Clearing it makes the zero check below meaningful,
  // since the old first byte, 'f', would otherwise look like a fresh write.
  host.memory().CopyIn(output, std::vector<uint8_t>(text.size(), 0));
  host.PostBuffer(kMisc, 0, host.MakeBuffer(RecordKind::kBufferRequest, kEcho, 9, short_request));
  const LumoHost::Response short_body = host.AwaitResponse(kMisc, kEcho, 9);
  EXPECT_EQ(short_body.status, KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(short_body.data, Pack(BufferResponse{}));
  EXPECT_EQ(host.memory().Bytes(output, 1)[0], 0);
  // So is an operation whose input is a firmware pointer.
  host.PostBuffer(kMisc, 0,
                  host.MakeBuffer(RecordKind::kBufferRequest, KALP_OP_INIT, 10, Pack(request)));
  const LumoHost::Response internal = host.AwaitResponse(kMisc, KALP_OP_INIT, 10);
  EXPECT_EQ(internal.status, KALP_ST_UNSUPPORTED);
  EXPECT_EQ(internal.data, Pack(BufferResponse{}));
}

// Sends 400 semi-random records to three services and passes if the hub can still answer an
// ordinary echo at the end.
TEST_F(Lumo, RandomRecordsNeverFault) {
  host.Boot();
  const uint64_t page = host.AllocatePages(0x8000);
  // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
  // Adding or reordering a draw changes all the rounds after it.
  Random random(11);
  // Not the test commands that stop or stall on purpose (32, 37, 41, 121).
  const uint16_t operations[] = {0,   1,   4,   6,   7,   10,  16,  17,  20,  25,  26,
                                 33,  36,  38,  39,  44,  45,  220, 256, 257, 261, 265,
                                 266, 274, 275, 277, 279, 288, 289, 300, 999};
  // The app, "wakehint" and "profile", each on its endpoint and under its key ("profile" has its
  // endpoint alone, and so its instance number, as the registry's fifth entry).
  const std::pair<uint32_t, uint32_t> services[] = {
      {kMisc, 0}, {mailbox::kAggregate1, 2}, {mailbox::kProfile, 0x10000004}};
  for (int round = 0; round < 400; ++round) {
    // Four times in five the kind is drawn from 0 to 3, otherwise from 0 to 15, so most records
    // get past the kind check while unknown kinds still turn up.
    const auto kind = static_cast<RecordKind>(random.Below(random.Chance(0.8) ? 4 : 16));
    const uint16_t operation = operations[random.Below(std::size(operations))];
    std::vector<uint8_t> body(random.Below(48));
    for (uint8_t& byte : body) {
      // About half the bytes are 0, 1 or 2, since small values are likelier to form plausible ids,
      // counts and flags than bytes drawn from the full range.
      byte = static_cast<uint8_t>(random.Below(random.Chance(0.5) ? 3 : 256));
    }
    if (kind == RecordKind::kBufferRequest) {
      // Output uses the first half of the 0x8000 bytes and input the second. Sizes run from 0 to
      // 0x4000 inclusive, so a buffer can fill its half but not cross it, and an address of zero
      // may come with a nonzero size.
      const BufferRequest buffers{
          0, random.Chance(0.7) ? page : 0, random.Chance(0.7) ? page + 0x4000 : 0,
          static_cast<uint32_t>(random.Below(0x4001)), static_cast<uint32_t>(random.Below(0x4001))};
      body = Pack(buffers);
    }
    const auto [endpoint, key] = services[random.Below(std::size(services))];
    host.PostBuffer(endpoint, key, host.MakeBuffer(kind, operation, 1000 + round, body));
    // Gives the hub time to work through this record before the next is posted, so a fault shows
    // up close to the round that caused it.
    chip.RunFor(2 * kMillisecond);
  }
  // The closing echo is the proof of survival: the app must still take a request and return its
  // bytes unchanged.
  EXPECT_EQ(AskApp(kEcho, Pack(5u)).data, Pack(5u));
}

TEST_F(Lumo, APanicLeavesACrashLogWithTheSequencers) {
  host.Boot();
  host.ExpectCrash();
  const std::string text = "boom";
  host.PostBuffer(
      kMisc, 0,
      host.MakeBuffer(RecordKind::kRequest, kUserPanic, 1, Pack(0u, 'b', 'o', 'o', 'm', '\0')));
  const CrashLog& log = host.WaitForCrash();
  EXPECT_TRUE(log.Says("user panic: boom"));

  // One section a sequencer, in the order that the bring-up registers them: its name, how many of
  // its channels follow, and its registers as they stood, the global ones first. What the hub
  // set each channel up with is there as the sequencer holds it.
  struct SequencerSection {
    char name[16];
    uint32_t channels;
    uint32_t globalBytes;
    uint32_t channelBytes;
    uint32_t errorChannel;
    uint32_t flags;
  };
  static_assert(sizeof(SequencerSection) == 36);
  namespace channel = ulmex::scm::channel;
  constexpr base::Register32 kSetUp[] = {
      channel::kSources,        channel::kConfig1, channel::kSpiConfig, channel::kSequence,
      channel::kSequenceLength, channel::kRing,    channel::kRingWords};
  // The order matters: the nth matching section is compared with the nth model, so this list has
  // to follow the order of the names expected at the end.
  const RegisterFile* models[] = {&board.peripherals.spi_sequencer,
                                  &board.peripherals.i2c_sequencers[0],
                                  &board.peripherals.i2c_sequencers[1]};
  std::vector<std::string> names;
  unsigned programmed = 0;
  for (const CrashLog::Section& section : log.sections) {
    if (section.tag != base::FourCc("Cscm")) {
      continue;
    }
    // Checked before the name is added, because the new count less one becomes the index into the
    // models; a fourth section would read past the array.
    ASSERT_LT(names.size(), std::size(models));
    ASSERT_GE(section.payload.size(), sizeof(SequencerSection));
    const auto header = base::LoadUnaligned<SequencerSection>(section.payload.data());
    names.push_back(FieldText(header.name, sizeof header.name));
    ASSERT_GE(section.payload.size(),
              sizeof header + header.globalBytes + header.channels * header.channelBytes);
    const RegisterFile& model = *models[names.size() - 1];
    for (uint32_t index = 0; index < header.channels; ++index) {
      // Channel blocks lie back to back after the header and the global registers: channel 2
      // starts at 36 + globalBytes + 2 * channelBytes.
      const uint8_t* dumped =
          section.payload.data() + sizeof header + header.globalBytes + index * header.channelBytes;
      // The model is addressed by the block's place in the register map, the dump by its place in
      // the payload; the register's offset within the block is the same in both.
      const uint64_t block = ulmex::scm::ChannelBlock(index);
      for (const base::Register32 reg : kSetUp) {
        ASSERT_LT(reg.offset, header.channelBytes);
        EXPECT_EQ(base::LoadUnaligned<uint32_t>(dumped + reg.offset),
                  model.Get(base::Register32{block + reg.offset}))
            << names.back() << " channel " << index << " register " << reg.offset;
      }
      // Counts channels with a nonzero sequence register. Without this count the comparison above
      // could pass on blocks that are zero on both sides.
      programmed += model.Get(base::Register32{block + channel::kSequence.offset}) != 0 ? 1 : 0;
    }
  }
  EXPECT_THAT(names, testing::ElementsAre("spi0", "i2cm0", "i2cm1"));
  // The IMU, the barometer and the compass each read through a channel of their own at least.
  EXPECT_GE(programmed, 3u);
}

TEST_F(Lumo, APanicWithAnEmptyTextSaysItIsUnknown) {
  host.Boot();
  host.ExpectCrash();
  // The body is the leading word and a lone terminator, so the text is present but has no
  // characters, and the log must show the placeholder instead of nothing.
  host.PostBuffer(kMisc, 0, host.MakeBuffer(RecordKind::kRequest, kUserPanic, 1, Pack(0u, '\0')));
  EXPECT_TRUE(host.WaitForCrash().Says("user panic: <unknown>"));
}

TEST_F(Lumo, PinsThatTheAppDrivesAreOutputsThatReadBack) {
  host.Boot();
  GpioBlock& pins = board.peripherals.gpio[0];
  // A level alone does not prove that the pin is driven, so the pin's register must also show
  // output mode with its function enabled.
  const auto configured = [&](uint16_t pin) {
    const uint32_t value = pins.Get(ulmex::gpio::kPin[pin]);
    return ulmex::gpio::pin::kMode.Get(value) == ulmex::gpio::pin::kOutput &&
           ulmex::gpio::pin::kFunctionEnable.Get(value) == 1;
  };
  // The value 2 leaves line A low and raises line B, so swapped or ignored lines would be caught.
  ASSERT_EQ(AskApp(KALP_OP_SET_PROPERTY, Pack(kRadioLines, 2u)).status, KALP_ST_OK);
  EXPECT_FALSE(pins.output(board::kRadioLineA).IsRaised());
  EXPECT_TRUE(pins.output(board::kRadioLineB).IsRaised());
  EXPECT_TRUE(configured(board::kRadioLineA));
  EXPECT_TRUE(configured(board::kRadioLineB));

  constexpr uint8_t kTestPin = 50;  // nobody else's
  const LumoHost::Response driven = AskApp(kDrivePin, Pack(kTestPin, uint8_t{1}));
  ASSERT_EQ(driven.status, KALP_ST_OK);
  EXPECT_EQ(driven.data.size(), 2 * sizeof(uint64_t));
  EXPECT_TRUE(pins.output(kTestPin).IsRaised());
  EXPECT_TRUE(configured(kTestPin));
}

// The hub keeps a sequencer's error for the crash's reader, but an error is never its to forgive.
TEST_F(Lumo, ASequencerErrorStopsTheHubWithItsStatus) {
  host.Boot();
  host.ExpectCrash();
  // The error is raised in the simulated sequencer itself, with no request from the host, and the
  // same number has to appear in the crash text.
  board.peripherals.spi_sequencer.ReportError(0x12340001);
  const CrashLog& log = host.WaitForCrash();
  EXPECT_TRUE(log.Says("SCMErr:0x12340001")) << log.Describe();
}

TEST_F(Lumo, AScheduledWakeWakesASleepingHostAndArrivesFlagged) {
  host.Boot();
  // The wake is scheduled while the host is still awake, because AskApp needs the host to receive
  // the answer. Only then is the endpoint put to sleep.
  ASSERT_EQ(AskApp(kScheduleWake, Pack(1u)).status, KALP_ST_OK);
  host.SetEndpointAsleep(kMisc, true);
  // Empties what has already arrived, so that the later check for no report is about the wake
  // alone; the doorbell count is taken as a baseline for the same reason.
  host.Take(kMisc);
  const unsigned doorbells = host.endpoint(kMisc).doorbells;
  chip.RunFor(1100 * kMillisecond);
  // One doorbell, with the wake's code, and no report yet.
  EXPECT_EQ(host.endpoint(kMisc).doorbells, doorbells + 1);
  EXPECT_EQ(host.endpoint(kMisc).last_doorbell, 1u);
  EXPECT_TRUE(host.Take(kMisc).empty());
  // The hub holds the host awake until the host says that it is.
  Signal& host_awake = board.peripherals.force_wake.request(lumo::board::kWakeAp);
  EXPECT_TRUE(host_awake.IsRaised());

  host.SetEndpointAsleep(kMisc, false);
  EXPECT_FALSE(host_awake.IsRaised());
  host.RunUntil("the held report", [&] { return !host.reports(kMisc).empty(); });
  const LumoHost::Record report = host.Take(kMisc).at(0);
  EXPECT_EQ(report.header.type, kRecordScheduledWake);
  // Masks the flag before comparing, so other flags in the header do not matter.
  EXPECT_EQ(report.header.flags & kRecordWokeHost, kRecordWokeHost);
  // The text is framed by a zero byte on both sides: 1 + 14 + 1 gives a body of 16 bytes.
  const std::vector<uint8_t> expected =
      Pack('\0', 's', 'c', 'h', 'e', 'd', 'u', 'l', 'e', 'd', ' ', 'w', 'a', 'k', 'e', '\0');
  EXPECT_EQ(report.body, expected);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST_F(Lumo, ADramHoldKeepsDramPoweredForItsSecondsWhileTheHostSleeps) {
  constexpr uint16_t kHoldDram = 34;
  host.Boot();
  Signal& dram = board.peripherals.force_wake.request(lumo::board::kWakeDram);
  // The host is suspended and given time to settle first, and the assertion below confirms that
  // nothing else keeps DRAM up; otherwise the signal would prove nothing about the hold.
  host.management.SetApPower(ULX_POWER_SUSPEND);
  chip.RunFor(10 * kMillisecond);
  ASSERT_FALSE(dram.IsRaised());

  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 1u)).status, lumo::KALP_ST_OK);
  // A second request while the first holds changes nothing.
  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 1u)).status, lumo::KALP_ST_OK);
  EXPECT_TRUE(dram.IsRaised());
  // 900 ms falls inside the hold of one second, and another 200 ms takes the total to 1100 ms,
  // past its end. Had the second request added its own second, the signal would still be raised
  // then.
  chip.RunFor(900 * kMillisecond);
  EXPECT_TRUE(dram.IsRaised());
  chip.RunFor(200 * kMillisecond);
  EXPECT_FALSE(dram.IsRaised());

  // A hold longer than nine seconds is refused.
  EXPECT_EQ(AskApp(kHoldDram, Pack(0u, 10u)).status, lumo::KALP_ST_BAD_ARGUMENT);
}

}  // namespace
}  // namespace sim
