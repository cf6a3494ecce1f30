// The boards' camera channels, one record per channel, and their multi-camera groups. Columns of a
// row: channel, name, the buses of sensor, focus, strobe A and strobe B, the sensor interface, the
// MIPI receiver, the LPDP link (link, port, sideband unit and the two sideband lanes), the lanes
// and the extra lanes in link order, the lane polarity swaps, the AUX channel, the sensor probe
// table, the high-speed output level in mV, the link rate, the PHY settings, and the power alias,
// flag A and input clock select.

#include "irisk/drivers/board/channel_tables.h"

#include <array>
#include <iterator>

#include "irisk/drivers/board/probe_tables.h"

namespace irisk {
namespace {

constexpr uint64_t kGbit2_7 = 2'700'000'000;
constexpr uint64_t kGbit5_4 = 5'400'000'000;
constexpr uint64_t kGbit7_9 = 7'900'000'000;

struct sLink {
  int32_t link;
  int32_t port;
  int32_t sideband;
  int32_t lane0;
  int32_t lane1;
};

template <size_t N, typename... Lane>
constexpr std::array<int32_t, N> LaneList(Lane... lane) {
  std::array<int32_t, N> lanes{};
  lanes.fill(-1);
  size_t i = 0;
  ((lanes[i++] = lane), ...);
  return lanes;
}

template <typename... Lane>
constexpr std::array<int32_t, connectivity::kLanes> Lanes(Lane... lane) {
  return LaneList<connectivity::kLanes>(lane...);
}

template <typename... Lane>
constexpr std::array<int32_t, connectivity::kExtraLanes> ExtraLanes(Lane... lane) {
  return LaneList<connectivity::kExtraLanes>(lane...);
}

constexpr sVirtualChannel Channel(uint32_t vc, const char* name, std::array<int32_t, 4> buses,
                                  int32_t sif, int32_t mipi, sLink link,
                                  std::array<int32_t, connectivity::kLanes> lanes,
                                  std::array<int32_t, connectivity::kExtraLanes> extraLanes,
                                  uint32_t swaps, int32_t aux, const sSensorProbe* probes,
                                  uint32_t hsOutput, uint64_t rate, std::array<uint32_t, 4> phy,
                                  std::array<uint32_t, 3> aliasFlagClock) {
  sVirtualChannel channel{};
  channel.VC = vc;
  channel.MultiC = -1;
  connectivity& c = channel.connectivity;
  c.sensorI2C = buses[0];
  c.focusI2C = buses[1];
  c.strobeAI2C = buses[2];
  c.strobeBI2C = buses[3];
  c.SIF = sif;
  c.MIPI = mipi;
  c.lpdpLink = link.link;
  c.lpdpPort = link.port;
  c.sideband = link.sideband;
  c.sidebandLane[0] = link.lane0;
  c.sidebandLane[1] = link.lane1;
  for (size_t i = 0; i < lanes.size(); ++i) {
    c.lanes[i] = lanes[i];
  }
  for (size_t i = 0; i < extraLanes.size(); ++i) {
    c.extraLanes[i] = extraLanes[i];
  }
  c.polaritySwapMask = swaps;
  c.AUX = aux;
  c.sensorArray = probes;
  c.hsOutputLevel = hsOutput;
  c.linkRate = rate;
  for (size_t i = 0; i < phy.size(); ++i) {
    c.phySettings[i] = phy[i];
  }
  for (size_t i = 0; name[i] != 0 && i + 1 < sizeof c.name; ++i) {
    c.name[i] = name[i];
  }
  c.powerAlias = aliasFlagClock[0];
  c.flagA = aliasFlagClock[1];
  c.inputClockSelect = aliasFlagClock[2];
  return channel;
}

constexpr sVirtualChannel kChannelsYq746[] = {
    Channel(0, "BackWide", {0, 0, 3, -1}, 0, 0, {0, 0, 0, -1, -1}, Lanes(9, 10), ExtraLanes(), 0,
            -2, _sensorArrayKq8xFront, 300, kGbit5_4, {1, 15, 13, 7}, {0, 1, 1}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 2, 0, {1, 2, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 300, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {2, -1, -1, -1}, 2, 0, {2, 2, 2, -1, -1}, Lanes(4, 5), ExtraLanes(), 0,
            -2, _sensorArrayKq8xFront, 300, kGbit5_4, {1, 15, 13, 7}, {0, 1, 1}),
    Channel(3, "FrontIR", {-1, -1, -1, -1}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 3, -1,
            _sensorArrayWq218Cavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {-1, -1, -1, -1}, 4, 0, {3, 4, 0, -1, -1}, Lanes(), ExtraLanes(), 7, 2,
            _sensorArrayWq218SWide, 300, kGbit7_9, {3, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 1, 1, {4, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, 8,
            _sensorArrayKq8xIvek, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsWq218[] = {
    Channel(0, "BackWide", {4, 4, 3, 3}, 0, 0, {0, 0, 0, 0, -1}, Lanes(7, 10, 9), ExtraLanes(), 7,
            9, _sensorArrayWq218Wide, 300, kGbit7_9, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 2, 0, {1, 2, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 300, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {6, -1, -1, -1}, 2, 0, {2, 2, 1, -1, -1}, Lanes(1, 0), ExtraLanes(), 0,
            0, _sensorArrayWq218Front, 300, kGbit5_4, {3, 15, 12, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 3, -1,
            _sensorArrayWq218Cavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 3, 3}, 4, 0, {3, 4, 0, -1, -1}, Lanes(3, 4, 5), ExtraLanes(), 7,
            2, _sensorArrayWq218SWide, 300, kGbit7_9, {3, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 1, 1, {4, 1, 1, -1, -1}, Lanes(8), ExtraLanes(), 0, 8,
            _sensorArrayKq8xIvek, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsKq8x[] = {
    Channel(0, "BackWide", {4, 4, 5, 5}, 0, 0, {0, 0, 0, 0, -1}, Lanes(2, 4, 3), ExtraLanes(), 2, 9,
            _sensorArrayKq8xWide, 300, kGbit7_9, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {6, 6, 5, 5}, 1, 0, {1, 1, 1, -1, -1}, Lanes(10, 9, 11), ExtraLanes(), 1,
            5, _sensorArrayKq8xTele, 300, kGbit7_9, {3, 15, 12, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {2, -1, -1, -1}, 2, 0, {2, 2, 2, -1, -1}, Lanes(0, 1), ExtraLanes(), 3,
            0, _sensorArrayKq8xFront, 300, kGbit5_4, {3, 15, 12, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArrayKq8xCavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 5, 5}, 4, 0, {4, 4, 4, -1, -1}, Lanes(7, 6, 5), ExtraLanes(), 7,
            2, _sensorArrayKq8xSWide, 300, kGbit5_4, {3, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 3, 0, {4, 3, 3, -1, -1}, Lanes(8), ExtraLanes(), 1, 8,
            _sensorArrayKq8xIvek, 350, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsYq759[] = {
    Channel(0, "BackWide", {5, -1, -1, -1}, 0, 0, {0, 0, 0, -1, -1}, Lanes(2, 4, 3), ExtraLanes(),
            2, 9, _sensorArrayKq8xSWide, 450, kGbit7_9, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 4, 0, {1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            nullptr, 300, kGbit5_4, {3, 15, 12, 7}, {0, 0, 0}),
    Channel(2, "ECAML", {2, -1, -1, -1}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArrayEcams, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(3, "ECAMR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArrayEcams, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {4, -1, -1, -1}, 4, 0, {4, 4, 4, -1, -1}, Lanes(7, 6, 5), ExtraLanes(),
            7, 2, _sensorArrayKq8xSWide, 300, kGbit5_4, {3, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {6, 6, -1, -1}, -1, 0, {3, 3, 3, 0, -1}, Lanes(10), ExtraLanes(), 1, 5,
            _sensorArrayKq8xIvek, 350, kGbit2_7, {1, 12, 15, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsKq57[] = {
    Channel(0, "BackWide", {0, 0, 3, 3}, 0, 0, {0, 0, 0, 0, 1}, Lanes(9, 10, 11), ExtraLanes(), 0,
            11, _sensorArrayKq57Wide, 300, kGbit7_9, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 2, 0, {1, 2, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            nullptr, 300, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {2, -1, -1, -1}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArrayKq57FCAM, 450, kGbit5_4, {3, 15, 12, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {3, -1, -1, -1}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            nullptr, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {-1, -1, -1, -1}, 4, 0, {4, 4, 4, -1, -1}, Lanes(7, 6, 5), ExtraLanes(),
            7, 2, nullptr, 300, kGbit5_4, {3, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 3, 0, {4, 3, 3, -1, -1}, Lanes(8), ExtraLanes(), 1, 8,
            nullptr, 350, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsVq918[] = {
    Channel(0, "BackWide", {-1, -1, -1, -1}, 0, 0, {-1, 0, 0, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            nullptr, 0, 0, {1, 14, 15, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 0, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 1, -1,
            nullptr, 300, kGbit7_9, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(2, "FrontSWide", {0, -1, -1, -1}, 1, -1, {1, 1, 1, -1, -1}, Lanes(0, 1), ExtraLanes(),
            0, -2, _sensorArrayVq918Front, 300, kGbit5_4, {3, 14, 15, 7}, {0, 1, 1}),
    Channel(3, "FrontIR", {-1, -1, -1, -1}, 0, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            nullptr, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {-1, -1, -1, -1}, 0, 0, {-1, 4, 4, -1, -1}, Lanes(), ExtraLanes(), 7,
            -1, nullptr, 300, kGbit5_4, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 0, 0, {-1, 3, 3, -1, -1}, Lanes(), ExtraLanes(), 1, -1,
            nullptr, 350, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsVq57x[] = {
    Channel(0, "BackWide", {4, 4, -1, -1}, 0, 0, {0, 0, 0, -1, -1}, Lanes(0, 1),
            ExtraLanes(0, 1, 2, 3), 0, -1, _sensorArrayVq57xWide, 450, kGbit7_9, {1, 15, 12, 7},
            {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 0, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 1, -1,
            nullptr, 300, kGbit7_9, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(2, "FrontSWide", {5, -1, -1, -1}, 1, -1, {1, 1, 1, -1, -1}, Lanes(0, 1), ExtraLanes(),
            0, -2, _sensorArrayVq57xFront, 300, kGbit5_4, {3, 7, 15, 7}, {0, 1, 1}),
    Channel(3, "FrontIR", {-1, -1, -1, -1}, 0, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            nullptr, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {-1, -1, -1, -1}, 0, 0, {-1, 4, 4, -1, -1}, Lanes(), ExtraLanes(), 7,
            -1, nullptr, 300, kGbit5_4, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 0, 0, {-1, 3, 3, -1, -1}, Lanes(), ExtraLanes(), 1, -1,
            nullptr, 350, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsWq218Dev01[] = {
    Channel(0, "BackWide", {4, 4, 3, 3}, 0, 0, {0, 0, 0, 0, -1}, Lanes(9, 10, 7), ExtraLanes(), 7,
            9, _sensorArrayWq218Wide, 450, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 2, 0, {1, 2, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {6, -1, -1, -1}, 2, 0, {2, 2, 1, -1, -1}, Lanes(1, 0), ExtraLanes(), 0,
            0, _sensorArrayWq218Front, 325, kGbit5_4, {1, 15, 14, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 3, -1,
            _sensorArray, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 3, 3}, 4, 0, {3, 4, 0, -1, -1}, Lanes(3, 4, 5), ExtraLanes(), 7,
            2, _sensorArrayWq218SWide, 300, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 1, 1, {4, 1, 1, -1, -1}, Lanes(8), ExtraLanes(), 0, 8,
            _sensorArrayKq8xIvek, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsWq218Dev02[] = {
    Channel(0, "BackWide", {4, 4, 3, 3}, 0, 0, {0, 0, 0, 0, -1}, Lanes(7, 10, 9), ExtraLanes(), 7,
            9, _sensorArrayWq218Wide, 450, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 2, 0, {1, 2, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {6, -1, -1, -1}, 2, 0, {2, 2, 1, -1, -1}, Lanes(1, 0), ExtraLanes(), 0,
            0, _sensorArrayWq218Front, 325, kGbit5_4, {1, 15, 14, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 3, -1,
            _sensorArray, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 3, 3}, 4, 0, {3, 4, 0, -1, -1}, Lanes(3, 4, 5), ExtraLanes(), 7,
            2, _sensorArrayWq218SWide, 300, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 1, 1, {4, 1, 1, -1, -1}, Lanes(8), ExtraLanes(), 0, 8,
            _sensorArrayKq8xIvek, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsWq218P1[] = {
    Channel(0, "BackWide", {4, 4, 3, 3}, 0, 0, {0, 0, 0, 0, -1}, Lanes(9, 10, 7), ExtraLanes(), 7,
            9, _sensorArrayWq218Wide, 450, kGbit7_9, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 2, 0, {1, 2, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 300, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {6, -1, -1, -1}, 2, 0, {2, 2, 1, -1, -1}, Lanes(1, 0), ExtraLanes(), 0,
            0, _sensorArrayWq218Front, 325, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 3, -1,
            _sensorArrayWq218Cavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 3, 3}, 4, 0, {3, 4, 0, -1, -1}, Lanes(3, 4, 5), ExtraLanes(), 7,
            2, _sensorArrayWq218SWide, 300, kGbit7_9, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 1, 1, {4, 1, 1, -1, -1}, Lanes(8), ExtraLanes(), 0, 8,
            _sensorArrayKq8xIvek, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsWq218P2[] = {
    Channel(0, "BackWide", {4, 4, 3, 3}, 0, 0, {0, 0, 0, 0, -1}, Lanes(7, 10, 9), ExtraLanes(), 7,
            9, _sensorArrayWq218Wide, 300, kGbit7_9, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {-1, -1, -1, -1}, 2, 0, {1, 2, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 300, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {6, -1, -1, -1}, 2, 0, {2, 2, 1, -1, -1}, Lanes(1, 0), ExtraLanes(), 0,
            0, _sensorArrayWq218Front, 300, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 3, -1,
            _sensorArrayWq218Cavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 3, 3}, 4, 0, {3, 4, 0, -1, -1}, Lanes(3, 4, 5), ExtraLanes(), 7,
            2, _sensorArrayWq218SWide, 300, kGbit7_9, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 1, 1, {4, 1, 1, -1, -1}, Lanes(8), ExtraLanes(), 0, 8,
            _sensorArrayKq8xIvek, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsKq8xDev02[] = {
    Channel(0, "BackWide", {4, 4, 5, 5}, 0, 0, {0, 0, 0, 0, -1}, Lanes(2, 4, 3), ExtraLanes(), 6, 9,
            _sensorArrayKq8xWide, 300, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {8, 8, 5, 5}, 1, 0, {1, 1, 1, -1, -1}, Lanes(11, 10, 9), ExtraLanes(), 7,
            5, _sensorArrayKq8xTele, 450, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {6, -1, -1, -1}, 2, 0, {2, 2, 2, -1, -1}, Lanes(0, 1), ExtraLanes(), 3,
            0, _sensorArrayKq8xFront, 325, kGbit5_4, {1, 15, 14, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, -1}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 5, 5}, 4, 0, {4, 4, 4, -1, -1}, Lanes(7, 6, 5), ExtraLanes(), 7,
            2, _sensorArrayKq8xSWide, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {9, -1, 9, -1}, 4, 0, {4, 4, 4, 2, -1}, Lanes(8), ExtraLanes(), 0, 8,
            _sensorArrayKq8xIvek, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsKq8xDev03[] = {
    Channel(0, "BackWide", {4, 4, 5, 5}, 0, 0, {0, 0, 0, 0, -1}, Lanes(2, 4, 3), ExtraLanes(), 2, 9,
            _sensorArrayKq8xWide, 300, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {8, 8, 5, 5}, 1, 0, {1, 1, 1, -1, -1}, Lanes(10, 9, 11), ExtraLanes(), 1,
            5, _sensorArrayKq8xTele, 450, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {6, -1, -1, -1}, 2, 0, {2, 2, 2, -1, -1}, Lanes(0, 1), ExtraLanes(), 3,
            0, _sensorArrayKq8xFront, 325, kGbit5_4, {1, 15, 14, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 11, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArrayKq8xCavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 5, 5}, 4, 0, {4, 4, 4, -1, -1}, Lanes(7, 6, 5), ExtraLanes(), 7,
            2, _sensorArrayKq8xSWide, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {9, -1, -1, -1}, 3, 0, {4, 3, 3, 0, 1}, Lanes(8), ExtraLanes(), 1, 8,
            _sensorArrayKq8xIvek, 350, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsKq8xP1[] = {
    Channel(0, "BackWide", {4, 4, 5, 5}, 0, 0, {0, 0, 0, 0, -1}, Lanes(2, 4, 3), ExtraLanes(), 2, 9,
            _sensorArrayKq8xWide, 300, kGbit7_9, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {8, 8, 5, 5}, 1, 0, {1, 1, 1, -1, -1}, Lanes(10, 9, 11), ExtraLanes(), 1,
            5, _sensorArrayKq8xTele, 450, kGbit7_9, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {6, -1, -1, -1}, 2, 0, {2, 2, 2, -1, -1}, Lanes(0, 1), ExtraLanes(), 3,
            0, _sensorArrayKq8xFront, 325, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 11, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArrayKq8xCavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 5, 5}, 4, 0, {4, 4, 4, -1, -1}, Lanes(7, 6, 5), ExtraLanes(), 7,
            2, _sensorArrayKq8xSWide, 300, kGbit5_4, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {9, -1, -1, -1}, 3, 0, {4, 3, 3, -1, -1}, Lanes(8), ExtraLanes(), 1, 8,
            _sensorArrayKq8xIvek, 350, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsKq8xP2[] = {
    Channel(0, "BackWide", {4, 4, 5, 5}, 0, 0, {0, 0, 0, 0, -1}, Lanes(2, 4, 3), ExtraLanes(), 2, 9,
            _sensorArrayKq8xWide, 300, kGbit7_9, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {6, 6, 5, 5}, 1, 0, {1, 1, 1, -1, -1}, Lanes(10, 9, 11), ExtraLanes(), 1,
            5, _sensorArrayKq8xTele, 300, kGbit7_9, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {2, -1, -1, -1}, 2, 0, {2, 2, 2, -1, -1}, Lanes(0, 1), ExtraLanes(), 3,
            0, _sensorArrayKq8xFront, 300, kGbit5_4, {1, 15, 12, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArrayKq8xCavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 5, 5}, 4, 0, {4, 4, 4, -1, -1}, Lanes(7, 6, 5), ExtraLanes(), 7,
            2, _sensorArrayKq8xSWide, 300, kGbit5_4, {1, 15, 9, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {-1, -1, -1, -1}, 3, 0, {4, 3, 3, -1, -1}, Lanes(8), ExtraLanes(), 1, 8,
            _sensorArrayKq8xIvek, 350, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

constexpr sVirtualChannel kChannelsKq8xDev04[] = {
    Channel(0, "BackWide", {4, 4, 5, 5}, 0, 0, {0, 0, 0, 0, -1}, Lanes(2, 4, 3), ExtraLanes(), 2, 9,
            _sensorArrayKq8xWide, 300, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(1, "BackTele", {6, 6, 5, 5}, 1, 0, {1, 1, 1, -1, -1}, Lanes(10, 9, 11), ExtraLanes(), 1,
            5, _sensorArrayKq8xTele, 450, kGbit7_9, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(2, "FrontRGB", {2, -1, -1, -1}, 2, 0, {2, 2, 2, -1, -1}, Lanes(0, 1), ExtraLanes(), 3,
            0, _sensorArrayKq8xFront, 325, kGbit5_4, {1, 15, 14, 7}, {0, 0, 0}),
    Channel(3, "FrontIR", {7, -1, 0, 7}, 3, 0, {-1, 1, 1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArrayKq8xCavrel, 400, kGbit5_4, {1, 12, 10, 7}, {0, 0, 0}),
    Channel(4, "BackSWide", {5, -1, 5, 5}, 4, 0, {4, 4, 4, -1, -1}, Lanes(7, 6, 5), ExtraLanes(), 7,
            2, _sensorArrayKq8xSWide, 300, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
    Channel(5, "BackIvek", {9, -1, -1, -1}, 3, 0, {4, 3, 3, -1, -1}, Lanes(8), ExtraLanes(), 1, 8,
            _sensorArrayKq8xIvek, 350, kGbit5_4, {1, 15, 13, 7}, {0, 0, 0}),
};

// Channel 0's camera streams on MIPI CSI-2 through receiver 0; the others name no receiver.
constexpr sVirtualChannel kChannelsDefault[] = {
    Channel(0, "", {0, 0, 0, 0}, 0, 0, {-1, -1, -1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 0, 0, {0, 0, 0, 0}, {0, 0, 0}),
    Channel(1, "", {2, 2, 2, 2}, 1, -1, {-1, -1, -1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 0, 0, {0, 0, 0, 0}, {0, 0, 0}),
    Channel(2, "", {2, 2, 2, 2}, 0, -1, {-1, -1, -1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 0, 0, {0, 0, 0, 0}, {0, 0, 0}),
    Channel(3, "", {3, 3, 3, 3}, 0, -1, {-1, -1, -1, -1, -1}, Lanes(), ExtraLanes(), 0, -1,
            _sensorArray, 0, 0, {0, 0, 0, 0}, {0, 0, 0}),
};

template <typename... Member>
constexpr sMultiChannel Group(Member... member) {
  sMultiChannel group{.master = -1, .master3A = -1, .memberCount = sizeof...(member), .member = {}};
  size_t i = 0;
  ((group.member[i++] = member), ...);
  return group;
}

constexpr sMultiChannel kGroupsDefault[] = {Group(0, 1)};
constexpr sMultiChannel kGroupsKq8x[] = {Group(0, 1, 4), Group(2, 3)};
constexpr sMultiChannel kGroupsWq218[] = {Group(0, 4), Group(2, 3)};
constexpr sMultiChannel kGroupsKq57[] = {Group(0, 1), Group(2, 3)};
constexpr sMultiChannel kGroupsEmpty[] = {Group(), Group()};

template <size_t N>
constexpr sChannelTable Table(const sVirtualChannel (&channels)[N]) {
  return {channels, N};
}

template <size_t N>
constexpr sGroupTable Table(const sMultiChannel (&groups)[N]) {
  return {groups, N};
}

/// In the order of eChannelTable.
constexpr sChannelTable kChannelTables[] = {
    Table(kChannelsDefault),   Table(kChannelsYq746),      Table(kChannelsVq57x),
    Table(kChannelsVq918),     Table(kChannelsYq759),      Table(kChannelsKq57),
    Table(kChannelsWq218),     Table(kChannelsWq218Dev01), Table(kChannelsWq218Dev02),
    Table(kChannelsWq218P1),   Table(kChannelsWq218P2),    Table(kChannelsKq8x),
    Table(kChannelsKq8xDev02), Table(kChannelsKq8xDev03),  Table(kChannelsKq8xDev04),
    Table(kChannelsKq8xP1),    Table(kChannelsKq8xP2),
};
static_assert(std::size(kChannelTables) == static_cast<size_t>(eChannelTable::kKq8xP2) + 1);

/// In the order of eGroupTable.
constexpr sGroupTable kGroupTables[] = {Table(kGroupsDefault), Table(kGroupsKq8x),
                                        Table(kGroupsWq218), Table(kGroupsKq57),
                                        Table(kGroupsEmpty)};

}  // namespace

sChannelTable ChannelTableGet(eChannelTable table) {
  return kChannelTables[static_cast<size_t>(table)];
}

sGroupTable GroupTableGet(eGroupTable table) { return kGroupTables[static_cast<size_t>(table)]; }

}  // namespace irisk
