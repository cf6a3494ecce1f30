// The version steps and the re-layout of older host metadata. The steps are the ones each older
// layout needs, keyed by the last version that lacked the field; the re-layout walks the section
// table as every producer lays it out, so that a buffer of another layout reads like a new one.

#include "irisk/records/host_metadata_upgrade.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "base/arithmetic.h"
#include "irisk/records/host_metadata_writer.h"

namespace irisk {

using base::DivideOrZero;
using base::ShiftLeft;

namespace {

constexpr uint16_t kUnity = 256;
constexpr uint16_t kInputTypeSensor = 5;

}  // namespace

uint8_t HostMetaPixelFormatOfInputKind(uint16_t kind) {
  static constexpr uint8_t kFormats[8] = {7, 11, 8, 12, 15, 3, 2, 1};
  return kind < 8 ? kFormats[kind] : 0;
}

bool HostMetaHeaderValid(const sCIspMetaDataShared* header, uint64_t length) {
  if (header == nullptr || length < kHostMetaHeaderBytes ||
      header->sectionCount > kHostMetaSections) {
    return false;
  }
  for (unsigned section = 0; section < header->sectionCount; ++section) {
    const uint32_t offset = header->sectionOffset[section];
    if (offset != 0 && (offset < kHostMetaHeaderBytes || offset > length)) {
      return false;
    }
  }
  return true;
}

void HostMetaUpgrade(sCIspMetaDataShared* header, uint64_t length) {
  if (!HostMetaHeaderValid(header, length)) {
    return;
  }
  const CHostMetaBuffer host(header, length);
  const uint32_t v = header->version;
  constexpr unsigned S0 = kHostMetaInput;
  constexpr unsigned S1 = kHostMetaGeometry;
  constexpr unsigned S2 = kHostMetaExposure;
  constexpr unsigned S7 = kHostMetaRawProcessing;
  constexpr unsigned S9 = kHostMetaNoise;
  constexpr unsigned S19 = kHostMetaLtmStatistics;
  uint16_t u = 0;
  uint16_t w = 0;
  uint16_t h = 0;
  if (v <= 256) {
    host.Put<uint16_t>(S0, 400, kInputTypeSensor);
  }
  if (v < 30) {
    host.Put<uint32_t>(S2, 1700, kUnity);
    host.Put<uint32_t>(S7, 140, kUnity);
    if (v <= 23) {
      for (size_t k = 0; k < 3; ++k) {
        if (host.Get(S7, 88 + 2 * k, &u)) {
          host.Put<uint16_t>(S7, 134 + 2 * k, u);
        }
      }
    }
  }
  if (v <= 30) {
    host.Put<uint32_t>(S7, 144, 0);
  }
  if (v <= 258 && host.Get(S0, 24, &w) && host.Get(S0, 26, &h)) {
    const uint16_t window[6] = {0, 0, w, h, w, h};
    static_cast<void>(host.Write(S0, 404, window, sizeof window));
  }
  if (v <= 259) {
    host.Put<uint32_t>(S7, 148, kUnity);
  }
  if (v <= 263) {
    if (host.Get(S2, 4, &u)) {
      host.Put<uint16_t>(S7, 152, u);
    }
    if (host.Get(S2, 8, &u)) {
      host.Put<uint16_t>(S7, 154, u);
    }
  }
  if (v <= 290) {
    host.Put<uint16_t>(S7, 80, 0);
    if (v <= 282) {
      host.Put<uint16_t>(S9, 160, kUnity);
    }
  }
  if (v <= 294 && host.Get(S1, 4, &w) && host.Get(S1, 6, &h)) {
    const uint16_t crop[4] = {0, 0, w, h};
    static_cast<void>(host.Write(S1, 4130, crop, sizeof crop));
  }
  if (v <= 513) {
    host.Put<uint16_t>(S1, 4138, 257);
  }
  if (v <= 773) {
    uint32_t limits[2] = {};
    if (host.Get(S2, 28, &limits)) {
      static_cast<void>(host.Write(S9, 176, limits, sizeof limits));
    }
  }
  uint32_t black = 0;
  uint8_t depth = 0;
  if (v <= 782 && host.Get(S0, 376, &black) && host.Get(S0, 45, &depth)) {
    const uint64_t shifted = ShiftLeft(uint64_t{black}, 16u - std::min<uint8_t>(depth, 16));
    const uint64_t divisor = shifted >= 0xFFFF ? 0 : 0xFFFF - shifted;
    host.Put<uint16_t>(S7, 216, static_cast<uint16_t>(DivideOrZero<uint64_t>(0xDEFF00, divisor)));
  }
  if (v <= 805 && host.Get(S19, 2, &w) && host.Get(S19, 4, &h)) {
    const uint16_t record[4] = {0, static_cast<uint16_t>(w + 3), static_cast<uint16_t>(h + 3),
                                static_cast<uint16_t>((uint32_t{w} * 66 + 261) & ~63u)};
    static_cast<void>(host.Write(S19, 35334, record, sizeof record));
  }
  uint32_t sensorId = 0;
  if (host.Get(S0, 0, &sensorId) && (sensorId == 583 || sensorId == 567)) {
    host.Put<uint8_t>(S7, 160, 0);
  }
  char release[32] = {};
  const bool namedRelease =
      host.Get(S0, 96, &release) && (std::strncmp(release, "TambISP-14.64.00", 32) == 0 ||
                                     std::strncmp(release, "TambISP-14.63.03", 32) == 0);
  if (v <= 1046 || (v == 1047 && namedRelease)) {
    uint8_t whole = 0;
    if (host.Get(S0, 43, &whole) && whole != 0) {
      uint16_t size[2] = {};
      if (host.Get(S0, 512, &size)) {
        const uint16_t window[6] = {0, 0, size[0], size[1], size[0], size[1]};
        static_cast<void>(host.Write(S0, 404, window, sizeof window));
        static_cast<void>(host.Write(S0, 496, size, sizeof size));
        static_cast<void>(host.Write(S0, 56, size, sizeof size));
        host.Put<uint32_t>(S0, 492, 0);
        host.Put<uint32_t>(S0, 52, 0);
      }
    } else {
      uint16_t reduce[2] = {};
      uint16_t origin[2] = {};
      if (host.Get(S0, 508, &reduce) && host.Get(S0, 404, &origin)) {
        origin[0] = static_cast<uint16_t>(origin[0] - reduce[0]);
        origin[1] = static_cast<uint16_t>(origin[1] - reduce[1]);
        static_cast<void>(host.Write(S0, 404, origin, sizeof origin));
      }
    }
  }
  if (v <= 2076) {
    const uint32_t zeros[4] = {};
    static_cast<void>(host.Write(S7, 312, zeros, sizeof zeros));
  }
}

int HostMetaRelayout(sCIspMetaDataShared* header, uint64_t length, uint64_t present,
                     const uint32_t (&bytes)[kHostMetaSections], uint32_t* end) {
  if (!HostMetaHeaderValid(header, length)) {
    return -1;
  }
  const unsigned listed = header->sectionCount;
  // The new layout: every section that the producer lists or the buffer lists.
  uint32_t offsets[kHostMetaSections] = {};
  uint32_t sizes[kHostMetaSections] = {};
  uint64_t running = kHostMetaHeaderBytes;
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    const bool inBuffer = section < listed && header->sectionOffset[section] != 0;
    if (((present >> section) & 1) == 0 && !inBuffer) {
      continue;
    }
    sizes[section] = (bytes[section] + 3) & ~3u;
    offsets[section] = static_cast<uint32_t>(running);
    running += sizes[section];
  }
  if (running > length) {
    return -1;
  }
  // Each listed section's old extent runs to the next listed offset above it, or to the end.
  uint32_t extent[kHostMetaSections] = {};
  for (unsigned section = 0; section < listed; ++section) {
    const uint32_t offset = header->sectionOffset[section];
    if (offset == 0) {
      continue;
    }
    uint64_t next = length;
    for (unsigned other = 0; other < listed; ++other) {
      const uint32_t candidate = header->sectionOffset[other];
      if (candidate > offset && candidate < next) {
        next = candidate;
      }
    }
    extent[section] = static_cast<uint32_t>(next - offset);
  }
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
  if (copy == nullptr) {
    return -1;
  }
  auto* buffer = reinterpret_cast<uint8_t*>(header);
  std::memcpy(copy.get(), buffer, length);
  const auto* old = reinterpret_cast<const sCIspMetaDataShared*>(copy.get());
  for (unsigned section = 0; section < listed; ++section) {
    const uint32_t from = old->sectionOffset[section];
    const uint32_t to = offsets[section];
    if (from != 0 && to != 0 && from != to) {
      std::memcpy(buffer + to, copy.get() + from, std::min(extent[section], sizes[section]));
    }
  }
  header->sectionCount = kHostMetaSections;
  std::copy(std::begin(offsets), std::end(offsets), header->sectionOffset);
  if (end != nullptr) {
    *end = static_cast<uint32_t>(running);
  }
  return 0;
}

}  // namespace irisk
