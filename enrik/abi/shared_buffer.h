// The buffer that the host hands over with its set-up word.
#pragma once

#include "base/bits.h"
#include "base/layout.h"

namespace enrik::abi {

inline constexpr unsigned kClusters = 4;
inline constexpr unsigned kLevels = 3;
inline constexpr unsigned kPmuLists = 2;
inline constexpr unsigned kPmuChannels = 42;
inline constexpr unsigned kSamplerSlots = 4;
inline constexpr unsigned kSamplerSources = 8;
inline constexpr unsigned kSamplerFields = 32;

/// Written at set-up. A parameter is set by its index here.
struct ParameterTable {
  struct Group {
    char name[20];
    uint32_t kind;
    uint32_t count;
    uint32_t first;
  };
  struct Parameter {
    uint32_t id;
    uint32_t value;
    char name[64];
  };

  Group groups[4];
  Parameter parameters[112];
};
ASSERT_SIZE(ParameterTable, 0x2000);

/// The host's figures for the DRAM that is fitted: currents in the ways that data sheets give them.
struct DramTable {
  struct Point {
    uint32_t activate;
    uint32_t self_refresh;
    uint32_t standby;
    uint32_t column_access;
    uint32_t refresh;
    uint32_t read;
    uint32_t write;
    uint32_t active;
    uint32_t power_down;
    uint32_t clock;
  };

  uint8_t header[8];
  Point points[kLevels];
};
ASSERT_SIZE(DramTable, 128);

enum class RequestKind : uint32_t { kBandwidth = 1, kClock = 2 };

/// Tells a peer where to put its requests. Free while its name is empty.
struct PACKED RequestRegister {
  char name[16];
  RequestKind kind;
  uint64_t address;
  uint64_t doorbell_address;
  uint32_t doorbell_bit;
};
ASSERT_SIZE(RequestRegister, 40);

struct NameTable {
  struct Cluster {
    struct Point {
      char name[8];
      uint32_t millivolts;
    };
    char name[8];
    Point points[kLevels];
  };
  struct Driver {
    char name[8];
    uint32_t clock_cluster;
    uint32_t clock_megahertz[kLevels];
  };

  Cluster clusters[kClusters];
  Driver drivers[32];
  RequestRegister requests[8];
  uint32_t floors[kClusters];  // the host's range, as it was accepted
  uint32_t top_offsets[kClusters];
};
ASSERT_OFFSET(NameTable, requests, 0x3b0);
ASSERT_OFFSET(NameTable, floors, 0x4f0);
ASSERT_SIZE(NameTable, 1296);

struct PmuTable {
  char names[kPmuLists][kPmuChannels][16];
  uint32_t event_codes[kPmuLists][kPmuChannels];
  // The host writes these before it starts a list.
  uint32_t sampling_period_us[kPmuLists];
  uint32_t report_interval_us[kPmuLists];
};
ASSERT_OFFSET(PmuTable, event_codes, 0x540);
ASSERT_SIZE(PmuTable, 0x6a0);

/// One field of a sampler record: see "enrik/abi/sampler.h". A code below 8 ends a list.
struct SamplerField {
  uint32_t code;
  uint32_t format;
};

struct SamplerTable {
  SamplerField sources[kSamplerSources][kSamplerFields];
  uint64_t source_masks[kSamplerSlots];
};
ASSERT_SIZE(SamplerTable, 0x820);

struct BatteryRecord {
  uint32_t gauge[3];
  uint32_t volts;  // this and the next are 16.16
  uint32_t amperes;
  uint32_t samples;
};
ASSERT_SIZE(BatteryRecord, 24);

struct SharedBuffer {
  ParameterTable parameters;
  DramTable dram;
  uint8_t after_dram[0x2000 - sizeof(DramTable)];
  NameTable names;
  uint8_t after_names[0x2000 - sizeof(NameTable)];
  PmuTable pmu;
  uint8_t after_pmu[0x2000 - sizeof(PmuTable)];
  SamplerTable sampler;
  uint8_t after_sampler[0x2000 - sizeof(SamplerTable)];
  BatteryRecord battery;
  uint8_t after_battery[0x4000 - sizeof(BatteryRecord)];
  uint64_t device_bases[128];  // physical, for the devices that the board marks as indirect
};
ASSERT_OFFSET(SharedBuffer, names, 0x4000);
ASSERT_OFFSET(SharedBuffer, sampler, 0x8000);
ASSERT_OFFSET(SharedBuffer, device_bases, 0xe000);

inline constexpr size_t kSharedBufferSize = 0xf000;

}  // namespace enrik::abi
