// How many local streaming buffers a channel's capture needs: its own, and those that a
// synchronised group's members keep for one another at their stream decimation.

#include <bit>
#include <cmath>

#include "irisk/controller/gen12/CDSControllerWexa.h"

namespace irisk {
namespace {

constexpr uint16_t k120Fps = 120 << 8;  // 8.8
constexpr uint32_t kSyncGroups = 3;

}  // namespace

uint64_t CDSControllerWexa::LocalStreamingBufferCountGet(const sDSCChannelInfo* info, bool synced,
                                                         uint64_t* outLocal,
                                                         uint64_t* outSifr) const {
  const uint64_t extra = info->extraStreamingBuffers;
  const uint64_t base = info->bSifr == 0 ? 6 : (info->sifrMode == 1 ? 4 : 5);
  const uint64_t own = extra + base + (info->maxFrameRate >= k120Fps ? 4 : 0);
  uint64_t local = 0;
  uint64_t sifr = extra + 3;
  if (synced) {
    const uint64_t channel = info->channel;
    const uint32_t group = channel < kMaxChannels ? syncGroupOfChannel[channel] : kSyncGroups;
    const uint32_t mask = group < kSyncGroups ? syncGroupMask[group] : 0;
    const bool decimated = info->streamDecimation > 1;
    uint64_t members = 2;  // an empty group counts as a pair
    uint64_t lent = decimated ? 0 : 1;
    uint64_t outputs = decimated ? 1 : 2;
    if (mask != 0) {
      members = static_cast<uint64_t>(std::popcount(mask));
      lent = decimated ? info->flowWord : members - 1;
      outputs = decimated ? (info->localRawMode > 1 ? info->localRawMode : 1) : members;
    }
    // A decimation of 0 is taken as none, which also keeps the division defined.
    const uint64_t decimation = info->streamDecimation > 1 ? info->streamDecimation : 1;
    const auto perMember = static_cast<uint64_t>(
        std::ceil(static_cast<double>(own + decimation - 1) / static_cast<double>(decimation)));
    // More lent buffers than members leave no member without its own share, not a wrapped count.
    const uint64_t sharing = members > lent + 1 ? members - lent - 1 : 0;
    local = perMember * sharing + extra * (outputs - 1) + (lent != 0 ? base * lent : 0);
    sifr = extra + 2;
    if (info->localRawMode != 1) {
      sifr += extra * (outputs - 1) + 2 * lent;
    }
  }
  if (outLocal != nullptr) {
    *outLocal = local;
  }
  if (outSifr != nullptr && info->bSifr != 0) {
    *outSifr = sifr;
  }
  return local + own;
}

}  // namespace irisk
