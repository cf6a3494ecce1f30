/*
 * Lends planes of host memory to the firmware's pools and keeps account of them by tag. Lend and
 * Relend both end in LendPlanes, which enters the buffer in lent_; deliveries wait in lender_
 * until Collect matches them against lent_ and turns each record into a frame. The accessors call
 * Collect first, so what they report includes the deliveries so far. sizes_ keeps a plane's size
 * after its buffer has left lent_, which Relend and ReadMetaData depend on.
 */
#include "sim/host/irisk/irisk_streams.h"

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/commands.h"

namespace sim {
namespace {

/// The ids of the three back-end outputs' configuration commands.
constexpr uint16_t kOutputCommands[] = {irisk::CISP_CMD_CH_OUTPUT_CONFIG_SET,
                                        irisk::CISP_CMD_CH_OUTPUT_CONFIG_SCL1_SET,
                                        irisk::CISP_CMD_CH_CAPTURE_OUTPUT_CONFIG_SET};

// Record must begin with the channel head, which itself contains the command head; hence the
// doubled header. Both are filled in here, so callers set only the payload.
template <typename Record>
Record OnChannel(ChannelHost& channels, uint16_t id, uint32_t channel, Record record) {
  record.header.header.id = static_cast<irisk::eCIspCmdID>(id);
  record.header.channel = channel;
  return channels.Command(record);
}

}  // namespace

IriskStreams::IriskStreams(ChannelHost& channels) : channels_(channels), lender_(channels) {}

IriskStreams::~IriskStreams() {
  for (const auto& [tag, buffer] : lent_) {
    for (const uint32_t plane : buffer.planes) {
      channels_.chip().host_allocator().Free(plane);
    }
  }
}

std::vector<irisk::sCIspBufferPoolInfoEntry> IriskStreams::Pools(uint32_t channel,
                                                                 uint16_t* status) {
  irisk::sCIspCmdChBufferPoolInfoGet request{};
  request.count = irisk::kBufferPoolInfoEntries;
  const auto answer =
      OnChannel(channels_, irisk::CISP_CMD_CH_BUFFER_POOL_CONFIG_GET, channel, request);
  if (status != nullptr) {
    *status = answer.header.header.status;
  }
  // The count comes from the firmware, so it is held to the array's length before it serves as an
  // end pointer.
  const uint32_t count = std::min(answer.count, irisk::kBufferPoolInfoEntries);
  return {answer.entries, answer.entries + count};
}

uint16_t IriskStreams::ConfigurePool(uint32_t channel, uint16_t kind,
                                     std::span<const uint32_t> sizes,
                                     std::span<const uint32_t> strides) {
  // Sizes and strides pair up by index, and the loop below writes one entry of request.planes for
  // each, so both limits must hold before it runs.
  if (sizes.size() > irisk::kBufferPoolPlanes || strides.size() != sizes.size()) {
    Fail("a pool has at most {} planes, each with a size and a stride", irisk::kBufferPoolPlanes);
  }
  irisk::sCIspCmdChBufferPoolInfoSet request{};
  request.kind = kind;
  for (size_t plane = 0; plane < sizes.size(); ++plane) {
    request.planes[plane].plain = {.size = sizes[plane], .stride = strides[plane]};
  }
  request.alignment = 64;
  request.planeCount = static_cast<uint16_t>(sizes.size());
  request.compressionType = irisk::CISP_COMPRESS_TYPE_NONCOMP;
  return OnChannel(channels_, irisk::CISP_CMD_CH_BUFFER_POOL_CONFIG_SET, channel, request)
      .header.header.status;
}

// Both layouts are set before anything is lent, so a refusal returns with no buffer out. The
// buffers go out in pairs, one for metadata and one for the picture: a count of 3 lends six.
uint16_t IriskStreams::PreparePreview(uint32_t channel, uint32_t meta_bytes, uint32_t width,
                                      uint32_t height, uint32_t count) {
  const uint32_t meta[] = {meta_bytes};
  if (const uint16_t status = ConfigurePool(channel, kMetaDataKind, meta, meta);
      status != irisk::kCIspCmdStatusDone) {
    return status;
  }
  if (const uint16_t status = ConfigureTwoPlaneOutput(channel, 0, width, height);
      status != irisk::kCIspCmdStatusDone) {
    return status;
  }
  // One byte a pixel for luma and half as much for chroma: 1920 x 1080 gives planes of 2073600 and
  // 1036800 bytes. This matches the strides and height that ConfigureTwoPlaneOutput sets.
  const uint32_t planes[] = {width * height, width * height / 2};
  for (uint32_t n = 0; n < count; ++n) {
    Lend(PoolId(channel, kMetaDataKind), meta);
    Lend(PoolId(channel, kPreviewKind), planes);
  }
  AwaitTaken();
  return irisk::kCIspCmdStatusDone;
}

uint16_t IriskStreams::ConfigureTwoPlaneOutput(uint32_t channel, uint32_t output, uint32_t width,
                                               uint32_t height) {
  irisk::sCIspCmdChOutputConfigSet config{};
  config.width = width;
  config.height = height;
  config.format = 0;  // two planes: luma, then interleaved chroma
  // Chroma has half as many samples across, but two interleaved bytes for each, so its lines are
  // as long as luma's.
  config.strides[0] = config.strides[1] = width;
  config.bufferHeight = height;
  return ConfigureOutput(channel, output, config);
}

uint16_t IriskStreams::ConfigureOutput(uint32_t channel, uint32_t output,
                                       irisk::sCIspCmdChOutputConfigSet config) {
  if (output >= std::size(kOutputCommands)) {
    Fail("there is no back-end output {}", output);
  }
  return OnChannel(channels_, kOutputCommands[output], channel, config).header.header.status;
}

uint64_t IriskStreams::Lend(uint32_t pool, std::span<const uint32_t> sizes) {
  std::vector<uint32_t> planes;
  for (const uint32_t size : sizes) {
    planes.push_back(static_cast<uint32_t>(channels_.chip().host_allocator().Allocate(size)));
  }
  return LendPlanes(pool, std::move(planes), {sizes.begin(), sizes.end()});
}

uint64_t IriskStreams::Relend(const Returned& buffer) {
  // The sizes are the host's own, kept from when it first lent the planes.
  std::vector<uint32_t> sizes;
  for (const uint32_t plane : buffer.planes) {
    const auto found = sizes_.find(plane);
    // An address that this host has not lent, as a stray may carry, gets size 0. The lengths in
    // the returned descriptor are not used.
    sizes.push_back(found != sizes_.end() ? found->second : 0);
  }
  return LendPlanes(buffer.pool, buffer.planes, std::move(sizes));
}

uint64_t IriskStreams::LendPlanes(uint32_t pool, std::vector<uint32_t> planes,
                                  std::vector<uint32_t> sizes) {
  if (planes.empty() || planes.size() > vrm::kMaxPlanes) {
    Fail("a buffer has 1 to {} planes", vrm::kMaxPlanes);
  }
  // Tags count up from 1 and a relent buffer gets a fresh one, so a late second return under the
  // old tag shows up as a stray instead of matching the new loan.
  const uint64_t tag = next_tag_++;
  vrm::vrmInterProcBuffDescr descriptor{.planeCount = static_cast<uint32_t>(planes.size()),
                                        .poolIndex = pool,
                                        .tagLow = base::Low32(tag),
                                        .tagHigh = base::High32(tag)};
  for (size_t plane = 0; plane < planes.size(); ++plane) {
    descriptor.address[plane] = planes[plane];
    descriptor.length[plane] = sizes[plane];
    sizes_[planes[plane]] = sizes[plane];
  }
  lender_.Lend(std::span(&descriptor, 1));
  // The vectors are moved from here, so the descriptor and sizes_ must be filled in before this.
  lent_[tag] = {pool, std::move(planes), std::move(sizes),
                channels_.chip().host_allocator().mark()};
  return tag;
}

void IriskStreams::AwaitTaken() {
  channels_.chip().RunUntil("the firmware to take the lent buffers",
                            [this] { return lender_.unacknowledged() == 0; });
}

void IriskStreams::ReadMetaData(uint32_t address, Frame& frame) {
  const auto meta = channels_.memory().Load<irisk::sCIspMetaDataShared>(address);
  frame.meta = meta;
  // The host's own room for the buffer, not the firmware's word, bounds what it reads.
  const auto lent = sizes_.find(address);
  const uint64_t room = lent != sizes_.end() ? lent->second : 0;
  const auto section = [&]<typename Section>(uint32_t index, std::optional<Section>& out) {
    // Offset 0 means that the section is absent. The sum is taken in 64 bits so that a huge offset
    // cannot wrap: 0xFFFFFFF0 plus 0x40 is 0x100000030, beyond the room, where 32 bits would give
    // 0x30. An address missing from sizes_ has room 0, so no section is read.
    const uint32_t offset = meta.sectionOffset[index];
    if (offset != 0 && offset + uint64_t{sizeof(Section)} <= room) {
      out = channels_.memory().Load<Section>(address + offset);
    }
  };
  section(irisk::kHostMetaExposure, frame.exposure);
  section(irisk::kHostMetaColour, frame.colour);
}

void IriskStreams::Collect() {
  // The delivery is popped only after the body, because record refers into the front element.
  for (; !lender_.deliveries.empty(); lender_.deliveries.pop_front()) {
    const auto& [record, pin, returned] = lender_.deliveries.front();
    // The stamp is the time of this call, not of the delivery. A caller that polls, as AwaitFrames
    // does each millisecond, keeps the difference small.
    Frame frame{.pin = pin, .returned = returned, .arrived = channels_.chip().Now()};
    // The counts of descriptors and planes are the firmware's words, so each is clamped to its
    // array before it bounds a loop.
    const uint32_t count = std::min(record.message.count, vrm::kMaxMessageDescriptors);
    for (uint32_t i = 0; i < count; ++i) {
      const vrm::vrmInterProcBuffDescr& d = record.message.descriptors[i];
      Returned buffer{.pool = d.poolIndex, .tag = base::Join32(d.tagHigh, d.tagLow)};
      for (uint32_t plane = 0; plane < std::min(d.planeCount, vrm::kMaxPlanes); ++plane) {
        buffer.planes.push_back(d.address[plane]);
        buffer.lengths.push_back(d.length[plane] & vrm::kPlaneLengthMask);
      }
      if (const auto lent = lent_.find(buffer.tag); lent != lent_.end()) {
        // A missed buffer stays in lent_ and joins neither the frame nor the strays, so
        // CheckAllBack reports it as still out.
        if (misses != nullptr && misses(buffer.pool)) {
          continue;
        }
        buffer.lent_planes = std::move(lent->second.planes);
        // Erasing the entry is what exposes a double return: the first return of tag 7 removes it,
        // and the second finds nothing and is recorded as a stray.
        lent_.erase(lent);
      } else {
        // The two vectors grow together, so the same index in each describes one stray. The buffer
        // still joins the frame below.
        strays_.push_back(buffer.tag);
        stray_pools_.push_back(buffer.pool);
      }
      // The first metadata buffer of the record fills in the frame. One given back unused holds no
      // frame, so its contents are not read.
      if (KindOf(buffer.pool) == kMetaDataKind && !buffer.planes.empty() && !frame.meta &&
          !returned) {
        ReadMetaData(buffer.planes[0], frame);
      }
      frame.buffers.push_back(std::move(buffer));
    }
    // A record is kept even if it ends up with no buffers, so AwaitFrames counts records, not
    // pictures.
    frames_.push_back(std::move(frame));
  }
}

std::deque<IriskStreams::Frame>& IriskStreams::frames() {
  Collect();
  return frames_;
}

size_t IriskStreams::Outstanding() {
  Collect();
  return lent_.size();
}

const std::map<uint64_t, IriskStreams::Lent>& IriskStreams::Out() {
  Collect();
  return lent_;
}

const std::vector<uint64_t>& IriskStreams::strays() {
  Collect();
  return strays_;
}

void IriskStreams::CheckAllBack() {
  Collect();
  // Strays are checked before missing buffers, and the first one recorded is named. Of the buffers
  // still out, the map's order picks the lowest tag, which is the one lent longest ago.
  if (!strays_.empty()) {
    Fail("buffer {} of pool {} came back without being out: returned twice, or never lent",
         strays_.front(), stray_pools_.front());
  }
  if (!lent_.empty()) {
    const auto& [tag, buffer] = *lent_.begin();
    Fail("buffer {} of pool {} never came back ({} of the buffers lent are still out)", tag,
         buffer.pool, lent_.size());
  }
}

bool IriskStreams::AwaitFrames(size_t count, Time timeout) {
  const Time end = channels_.chip().Now() + timeout;
  while (frames().size() < count && channels_.chip().Now() < end) {
    // The last step is cut to the time that remains: a timeout of 2.5 ms runs 1, 1 and 0.5 ms.
    // With a timeout of 0 the chip does not run, and only what has already come is counted.
    channels_.chip().RunFor(std::min<Time>(kMillisecond, end - channels_.chip().Now()));
  }
  // The loop's condition has just collected, so frames_ can be read directly.
  return frames_.size() >= count;
}

}  // namespace sim
