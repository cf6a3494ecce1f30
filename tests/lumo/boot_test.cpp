#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string>

#include "lumo/abi/loader_tags.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/sensor.h"
#include "lumo/board.h"
#include "sim/devices/pmgr/power_manager.h"
#include "tests/lumo/lumo_test.h"
#include "ulmex/drivers/gpio/dev_gpio.h"
#include "ulmex/drivers/gpio/gpio_registers.h"
#include "ulmex/drivers/pmgr/pmgr_registers.h"

namespace sim {
namespace {

using namespace lumo::mailbox;

TEST_F(Lumo, EveryEndpointGetsItsQueuesAndTheLogIsReadFromTheImage) {
  host.Boot();
  struct Expected {
    uint32_t endpoint;
    uint64_t size;  // of all its queues
    bool historical;
  };
  // A historical queue only where the sizes give one; "accel" and "lumo-audio" are built for one.
  const Expected cases[] = {{kMisc, 0x8000, false},  {kAudio, 0x54000, false},
                            {kAccel, 0x8000, false}, {kWistra, 0x68000, true},
                            {kTtw, 0x18000, true},   {kAggregate2, 0x8000, false}};
  for (uint32_t number = kFirstEndpoint; number <= kLastEndpoint; ++number) {
    EXPECT_TRUE(host.endpoint(number).started) << number;
  }
  for (const Expected& expected : cases) {
    const LumoHost::Endpoint& endpoint = host.endpoint(expected.endpoint);
    EXPECT_EQ(endpoint.size, expected.size) << expected.endpoint;
    EXPECT_EQ(endpoint.historical.placed(), expected.historical) << expected.endpoint;
    // Historical, command and report queues lie in that order, end to end.
    const uint64_t commands =
        endpoint.memory + (expected.historical ? endpoint.historical.size() : 0);
    EXPECT_EQ(endpoint.commands.address(), commands);
    EXPECT_EQ(endpoint.reports.address(), commands + endpoint.commands.size());
    EXPECT_EQ(endpoint.reports.address() + endpoint.reports.size(),
              endpoint.memory + endpoint.size);
    EXPECT_EQ(endpoint.reports.data_size(), endpoint.reports.size() - 192);
  }

  // Each service on a mailbox endpoint says who it is, three of them on "misc": first the others
  // in registry order, then the system services, which share endpoints more.
  host.RunUntil("the announcements", [&] { return host.announcements().size() == 17; });
  std::vector<std::pair<std::string, uint32_t>> announced;
  for (const LumoHost::Announcement& service : host.announcements()) {
    announced.emplace_back(service.name, service.endpoint);
  }
  const auto system = announced.begin() + 11;
  EXPECT_THAT(std::vector(announced.begin(), system),
              testing::ElementsAre(
                  testing::Pair("wakehint", kAggregate1), testing::Pair("accel", kAccel),
                  testing::Pair("gyro", kGyro), testing::Pair("compass", kCompass),
                  testing::Pair("pressure", kPressure), testing::Pair("devmotion6", kDevMotion6),
                  testing::Pair("wistra", kWistra), testing::Pair("gesture", kAggregate1),
                  testing::Pair("orientation", kAggregate1), testing::Pair("devmotion", kDevMotion),
                  testing::Pair("devmotion10", kDevMotion10)));
  EXPECT_THAT(
      std::vector(system, announced.end()),
      testing::UnorderedElementsAre(
          testing::Pair("KalpApp", kMisc), testing::Pair("profile", kProfile),
          testing::Pair("torvicontrol", kMisc), testing::Pair("baseband", kMisc),
          testing::Pair("lumo-voicetrigger", kVoiceTrigger), testing::Pair("lumo-audio", kAudio)));

  // The boot's records stay in the image until the host has been up a while.
  EXPECT_TRUE(host.bruvo.records().empty());
  host.RunUntil(
      "the boot log", [&] { return !host.bruvo.records().empty(); }, 40 * kSecond);
  std::vector<std::string> texts;
  for (const BruvoReader::Record& record : host.bruvo.records()) {
    texts.push_back(record.text);
  }
  EXPECT_THAT(texts, testing::Contains("===( LUMO IS READY )==="));
  EXPECT_THAT(texts, testing::Contains("LUMO platform dram client initialized"));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(LumoBoot, TheLoaderGivesTheAccelerometerAHistoricalQueueInWholeUnits) {
  struct Case {
    uint32_t asked;
    uint64_t placed;
  };
  // The size words count 64-byte units: a size between two of them is taken down to the lower.
  const Case cases[] = {{0x8000, 0x8000}, {0x8020, 0x8000}};
  for (const Case& c : cases) {
    Chip chip;
    LumoBoard board(chip);
    LumoHost host(board);
    host.loader.SetParameter(lumo::tag::kAccelHistory, c.asked);
    host.Boot();
    const LumoHost::Endpoint& accel = host.endpoint(lumo::mailbox::kAccel);
    EXPECT_EQ(accel.size, c.placed + 0x8000) << c.asked;
    ASSERT_TRUE(accel.historical.placed()) << c.asked;
    EXPECT_EQ(accel.historical.address(), accel.memory);
    EXPECT_EQ(accel.historical.size(), c.placed);
    // Host and hub agree on where the other two queues lie: a request is read and answered.
    EXPECT_EQ(host.Request(lumo::mailbox::kAccel, 0, lumo::KALP_OP_GET_PROPERTY,
                           Pack(lumo::sensor::kInterval))
                  .status,
              lumo::KALP_ST_OK)
        << c.asked;
  }
}

TEST(LumoBoot, AHistoricalQueueTooLargeToAskTheHostForStopsTheHub) {
  Chip chip;
  LumoBoard board(chip);
  LumoHost host(board);
  // With the two other queues this needs more than the 0xffff units that a size word carries.
  host.loader.SetParameter(lumo::tag::kAccelHistory, 0x400000);
  host.ExpectCrash();
  host.UlmexHost::Boot();
  EXPECT_TRUE(host.WaitForCrash(5 * kSecond).Says("mailbox_endpoint.cpp"));
  EXPECT_EQ(host.endpoint(lumo::mailbox::kAccel).size, 0u);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST_F(Lumo, TheLogFollowsTheHostsPowerState) {
  host.Boot();
  host.RunUntil(
      "the boot log", [&] { return !host.bruvo.records().empty(); }, 40 * kSecond);
  const auto logged = [&](std::string_view text) {
    return std::ranges::any_of(host.bruvo.records(), [&](const BruvoReader::Record& record) {
      return record.text == text;
    });
  };
  host.management.SetApPower(ULX_POWER_SUSPEND);
  chip.RunFor(10 * kMillisecond);
  // Flushing is paused while the host sleeps; the record of the change waits for its waking.
  EXPECT_FALSE(logged("LUMO log power transition sleep, new level = 7"));
  host.management.SetApPower(ULX_POWER_ON);
  host.RunUntil("the records of both changes", [&] {
    return logged("LUMO log power transition sleep, new level = 7") &&
           logged("LUMO log power transition awake, new level = 7");
  });
  // The hub still answers, and its endpoints are as they were.
  EXPECT_EQ(AskApp(0, Pack(3u)).data, Pack(3u));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// A host that goes to sleep while the boot log is still kept gets it at its wake, and not before,
// however long it sleeps; each change of its state is logged at its own level.
TEST_F(Lumo, ABootLogKeptWhileTheHostSleepsGoesOutAtItsWake) {
  constexpr uint32_t kLogLevels = 224;  // of the app service: awake, then asleep
  host.Boot();
  ASSERT_EQ(AskApp(lumo::KALP_OP_SET_PROPERTY, Pack(kLogLevels, uint8_t{5}, uint8_t{7})).status,
            lumo::KALP_ST_OK);
  host.management.SetApPower(ULX_POWER_SUSPEND);
  chip.RunFor(35 * kSecond);
  EXPECT_TRUE(host.bruvo.records().empty());

  host.management.SetApPower(ULX_POWER_ON);
  const auto logged = [&](std::string_view text) {
    return std::ranges::any_of(host.bruvo.records(), [&](const BruvoReader::Record& record) {
      return record.text == text;
    });
  };
  host.RunUntil("the boot log", [&] { return logged("===( LUMO IS READY )==="); });
  host.RunUntil("the records of both changes", [&] {
    return logged("LUMO log power transition sleep, new level = 7") &&
           logged("LUMO log power transition awake, new level = 5");
  });
}

// The host tells whose records it reads by their pair of tags, which the identifier that it asks
// for ties to the image: 0x0102, low byte first.
TEST_F(Lumo, TheLogsRecordsAndItsIdentifierCarryTheSameTags) {
  host.Boot();
  host.RunUntil(
      "the boot log", [&] { return !host.bruvo.records().empty(); }, 40 * kSecond);
  for (const BruvoReader::Record& record : host.bruvo.records()) {
    EXPECT_EQ(record.tag1, 0x02) << record.text;
    EXPECT_EQ(record.tag2, 0x01) << record.text;
  }
  host.bruvo.RequestIdentifiers();
  host.RunUntil("the identifier", [&] { return !host.bruvo.identifiers().empty(); });
  ASSERT_EQ(host.bruvo.identifiers().size(), 1u);
  EXPECT_EQ(host.bruvo.identifiers()[0].tag1, 0x02);
  EXPECT_EQ(host.bruvo.identifiers()[0].tag2, 0x01);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

using base::Register32;

TEST_F(Lumo, TheBringUpSetsTheChipsRegistersPinsAndPads) {
  // What the registers hold from reset, where that shows which bits a setting keeps.
  board.tunable_windows[0].Set(Register32{0x000}, 0xabcd1234);
  board.tunable_windows[1].Set(Register32{0x100}, 0x0000ff00);
  board.tunable_windows[2].Set(Register32{0x020}, 0xffffffff);
  board.config_windows[0].Set(Register32{0x40}, 0xffffffff);
  board.config_windows[1].Set(Register32{0x0}, 0xffffffff);
  host.Boot();

  struct Expected {
    RegisterFile& window;
    uint32_t offset;
    uint32_t value;
  };
  const Expected cases[] = {
      // Register settings: the kept bits, with the value added unmasked.
      {board.tunable_windows[0], 0x000, 0xabcd012c},
      {board.tunable_windows[0], 0x010, 0x00000003},
      {board.tunable_windows[1], 0x100, 0x80000001},
      {board.tunable_windows[2], 0x020, 0xff42ffff},
      {board.tunable_windows[2], 0x024, 0x00010000},
      {board.tunable_windows[3], 0x200, 0x00000001},
      // The always-on block: the pin words, then the power domains' fields, each within its mask.
      {board.config_windows[0], 0x00, 0x7dc3f020},
      {board.config_windows[0], 0x04, 0xe0003c00},
      {board.config_windows[0], 0x08, 0xffffffef},
      {board.config_windows[0], 0x40, 0xffffff35},
      {board.config_windows[0], 0x44, 0x00000102},
      {board.config_windows[0], 0x48, 0x00001200},
      {board.config_windows[0], 0x4c, 0x00000001},
      // Two bits a pad, sixteen pads a word.
      {board.config_windows[1], 0x0, 0xfffffd7f},
      {board.config_windows[1], 0x4, 0x00000f28},
      {board.config_windows[1], 0x8, 0x00021100},
  };
  for (const Expected& expected : cases) {
    EXPECT_EQ(expected.window.Get(Register32{expected.offset}), expected.value)
        << std::hex << expected.offset;
  }
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST_F(Lumo, TheLoadersBootPinsAreSetInItsOrderAndUnsafeOnesSkipped) {
  using ulmex::gpio::pin::kMode;
  constexpr uint32_t kOutputHigh = ULX_GPIO_OUTPUT | ulx_gpio_config::kInitialLevel(1);
  constexpr uint16_t kSecond = lumo::board::kSecondGpio;
  lumo::BootPins list{};
  const lumo::BootPin pins[] = {
      {52, kOutputHigh},
      {kSecond | 60, ULX_GPIO_OUTPUT},
      {53, ULX_GPIO_INTERRUPT_RISING},  // no handler: skipped
      {0x0fff, ULX_GPIO_OUTPUT},        // no such pin: skipped
      {52, ULX_GPIO_OUTPUT},            // a later entry wins
      {54, kOutputHigh},
  };
  list.count = std::size(pins);
  std::copy(std::begin(pins), std::end(pins), list.pins);
  host.loader.SetParameter(lumo::tag::kBootPins,
                           std::span(reinterpret_cast<const uint8_t*>(&list), sizeof list));
  GpioBlock& first = board.peripherals.gpio[0];
  const uint32_t untouched = first.Get(ulmex::gpio::kPin[53]);
  host.Boot();

  EXPECT_EQ(kMode.Get(first.Get(ulmex::gpio::kPin[52])), ulmex::gpio::pin::kOutput);
  EXPECT_FALSE(first.output(52).IsRaised());
  EXPECT_TRUE(first.output(54).IsRaised());
  EXPECT_EQ(kMode.Get(board.peripherals.gpio[1].Get(ulmex::gpio::kPin[60])),
            ulmex::gpio::pin::kOutput);
  EXPECT_EQ(first.Get(ulmex::gpio::kPin[53]), untouched);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The hub goes on only once the host has started the structured log's endpoint and every one of
// its own; until then it asks again each second, and the boot finishes as soon as the host starts
// the one that it left stopped.
TEST(LumoBoot, TheBootWaitsForTheHostOnTheLogsEndpointAndOnEachOfTheHubs) {
  std::vector<uint32_t> endpoints = {ULX_EP_BRUVO};
  for (uint32_t number = lumo::mailbox::kFirstEndpoint; number <= lumo::mailbox::kLastEndpoint;
       ++number) {
    endpoints.push_back(number);
  }
  for (const uint32_t endpoint : endpoints) {
    SCOPED_TRACE(endpoint);
    Chip chip;
    LumoBoard board(chip);
    LumoHost host(board);
    host.management.endpoints_left_stopped = {endpoint};
    host.UlmexHost::Boot();
    chip.RunFor(3 * kSecond);
    // The log's endpoint is named by its number, the hub's by their handles on route 0, which are
    // the same numbers.
    const std::string waiting =
        fmt::format("waiting for endpoint enable, {}={:x}",
                    endpoint == ULX_EP_BRUVO ? "routing" : "_routing", endpoint);
    const auto& lines = board.core.log();
    EXPECT_GE(std::ranges::count_if(
                  lines, [&](const std::string& line) { return line.ends_with(waiting); }),
              2);
    EXPECT_FALSE(board.core.HasLogged("===( LUMO IS READY )==="));
    if (endpoint != ULX_EP_BRUVO) {
      EXPECT_FALSE(host.endpoint(endpoint).started);
    }

    host.management.ControlEndpoint(endpoint, ulmex::management::EndpointCommand::kStart);
    host.RunUntil(
        "lumo to be ready", [&] { return board.core.HasLogged("===( LUMO IS READY )==="); },
        2 * kSecond);
    for (uint32_t number = lumo::mailbox::kFirstEndpoint; number <= lumo::mailbox::kLastEndpoint;
         ++number) {
      EXPECT_TRUE(host.endpoint(number).started) << number;
    }
  }
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The service registry as a debugger reads it from the hub's memory, the services without an
// endpoint among them: after the boot none is marked failed, and every one has started.
TEST_F(Lumo, NoServiceFailsABootPass) {
  host.Boot();
  struct Entry {
    uint64_t name;
    uint32_t flags;
    uint32_t reserved;
    uint64_t object;
    uint16_t probeScore;
    uint16_t firstCallback;
    uint32_t instance;
    uint32_t serviceWord;
    uint32_t reserved2;
  };
  static_assert(sizeof(Entry) == 40);
  const Firmware::Section* registry = board.core.firmware().FindSection("_kalp_service");
  ASSERT_NE(registry, nullptr);
  ASSERT_EQ(registry->size % sizeof(Entry), 0u);
  const auto text = [&](uint64_t link_address) {
    std::string name;
    for (uint64_t at = host.loader.PhysicalAddress(link_address); name.size() < 32; ++at) {
      const char c = host.memory().Load<char>(at);
      if (c == '\0') {
        break;
      }
      name.push_back(c);
    }
    return name;
  };
  std::vector<std::string> names;
  for (uint64_t at = 0; at < registry->size; at += sizeof(Entry)) {
    const auto entry =
        host.memory().Load<Entry>(host.loader.PhysicalAddress(registry->address + at));
    names.push_back(text(entry.name));
    EXPECT_EQ(entry.flags & lumo::KALP_SERVICE_FAILED, 0u) << names.back();
    EXPECT_NE(entry.flags & lumo::KALP_SERVICE_STARTED, 0u) << names.back();
  }
  // The seventeen that announce themselves, and the three that have no endpoint.
  EXPECT_GE(names.size(), 20u);
  EXPECT_THAT(names, testing::IsSupersetOf(
                         {"accel", "KalpApp", "lumo-audio", "bmi262", "systick", "torvi"}));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The kernel's per-thread report groups have the hub's 64 slots: the last three stand for the
// interrupt, supervisor and pause contexts, and a thread's slot carries its name in the time
// groups and its stack in the stack groups.
TEST_F(Lumo, EveryThreadIsReportedOnItsOwnSlotOfSixtyFour) {
  host.Boot();
  chip.RunFor(100 * kMillisecond);
  const Report report = host.UlmexHost::reports.Refresh();
  for (const char* name : {"Thread time", "IRQ disabled time", "Used stack", "Total stack"}) {
    ASSERT_EQ(report[name].channels.size(), 64u) << name;
    EXPECT_EQ(report[name].channels[63].name, "IRQ") << name;
  }
  const ReportGroup& times = report["Thread time"];
  EXPECT_EQ(times.channels[62].name, "SVC");
  EXPECT_EQ(report["IRQ disabled time"].channels[62].name, "SVC");
  EXPECT_GT(times.channels[61].value, 0u);  // the pause context: the core idles
  EXPECT_EQ(report["Total stack"].channels[63].value, 4096u);

  // Stack sizes as the image lists them.
  const std::pair<std::string, uint64_t> threads[] = {{"main", 8192},     {"wistra", 12288},
                                                      {"power", 2048},    {"audio", 4096},
                                                      {"bruvo_wl", 2048}, {"voicetri", 6144}};
  for (const auto& [thread, stack] : threads) {
    const auto slot = std::ranges::find(times.channels, thread, &ReportGroup::Channel::name);
    ASSERT_NE(slot, times.channels.end()) << thread;
    const size_t i = slot - times.channels.begin();
    EXPECT_LT(i, 61u) << thread;
    EXPECT_EQ(report["Total stack"].channels[i].value, stack) << thread;
    EXPECT_GT(report["Used stack"].channels[i].value, 0u) << thread;
    EXPECT_LT(report["Used stack"].channels[i].value, stack) << thread;
  }
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The bring-up powers block 0x62, and the block's start-up setting, applied later, leaves it on.
TEST_F(Lumo, TheBringUpPowersBlock0x62) {
  using namespace ulmex::pmgr::power_state;
  PowerManager& pmgr = board.peripherals.pmgr;
  const base::Register32 block = pmgr.PowerState(0x62);
  EXPECT_EQ(block.offset, 0x84080u);
  EXPECT_EQ(pmgr.Get(block, kActual), kOff);
  host.Boot();
  EXPECT_EQ(pmgr.Get(block, kRequested), kOn);
  EXPECT_EQ(pmgr.Get(block, kActual), kOn);
  EXPECT_EQ(pmgr.Get(block, kFlag28), 1u);
}

}  // namespace
}  // namespace sim
