// The host's side of a channel's buffers: which pools the channel needs, the layout of a pool's
// buffers and of a back-end output, buffers of the host's memory lent to a pool on "BUF_H2T", and
// the frames that come back on "BUF_T2H" with their host metadata.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "irisk/abi/buffer_pool_commands.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "sim/host/channels/buffer_lender.h"
#include "sim/host/channels/channel_host.h"

namespace sim {

class IriskStreams {
 public:
  /// A pool id as the firmware numbers them: the channel's 32 kinds one after the other.
  static constexpr uint32_t PoolId(uint32_t channel, uint32_t kind) { return channel * 32 + kind; }
  static constexpr uint32_t KindOf(uint32_t pool) { return pool % 32; }
  static constexpr uint32_t kMetaDataKind = 0;  // the host metadata of each frame
  static constexpr uint32_t kPreviewKind = 1;   // back-end output 0
  static constexpr uint32_t kSceneKind = 2;     // the scene detector's result of a frame
  /// The ISP's time code, which the metadata's frame times count, as the firmware runs it.
  static constexpr uint64_t kTimeCodeTicksPerUs = 6;

  /// One buffer that came back: what the firmware wrote in its descriptor.
  struct Returned {
    uint32_t pool;
    uint64_t tag;
    std::vector<uint32_t> planes;   // addresses
    std::vector<uint32_t> lengths;  // bytes, as the firmware gave them
    /// The planes that the host lent under the tag, by its own account; none for a stray.
    std::vector<uint32_t> lent_planes;
  };
  /// The buffers of one frame, as one record brought them.
  struct Frame {
    uint32_t pin;
    /// The firmware gave these buffers back unused: they hold no frame.
    bool returned = false;
    std::vector<Returned> buffers;
    /// The header of the frame's host metadata, when one of its buffers holds it.
    std::optional<irisk::sCIspMetaDataShared> meta;
    /// Its exposure section, when the header lists one inside the buffer.
    std::optional<irisk::sCIspMetaDataSharedAE> exposure;
    /// Its white-balance and colour-calibration section, likewise.
    std::optional<irisk::sCIspMetaDataSharedAWB> colour;
    Time arrived;

    /// The frame's start as its metadata gives it, on the ISP's time code; none without metadata.
    std::optional<uint64_t> StartCode() const {
      if (!meta) {
        return std::nullopt;
      }
      return uint64_t{meta->frameTimeHigh} << 32 | meta->frameTimeLow;
    }
  };

  /// Make it after the handshake; it answers "BUF_H2T" and "BUF_T2H" until it goes.
  explicit IriskStreams(ChannelHost& channels);
  ~IriskStreams();

  /// The pools that the channel needs, as many as the reply's room holds.
  std::vector<irisk::sCIspBufferPoolInfoEntry> Pools(uint32_t channel, uint16_t* status = nullptr);
  /// The layout of the buffers that the host will lend to one pool: plain planes, each a size and a
  /// stride.
  uint16_t ConfigurePool(uint32_t channel, uint16_t kind, std::span<const uint32_t> sizes,
                         std::span<const uint32_t> strides);
  /// Back-end output 0 (CISP_CMD_CH_OUTPUT_CONFIG_SET) or 1 (its second scaler), or the capture
  /// output 2. The payload's head and channel are filled in.
  uint16_t ConfigureOutput(uint32_t channel, uint32_t output,
                           irisk::sCIspCmdChOutputConfigSet config);
  /// The same for a picture of two planes, luma and then interleaved chroma, in a buffer of its
  /// own size whose lines are as long as its width.
  uint16_t ConfigureTwoPlaneOutput(uint32_t channel, uint32_t output, uint32_t width,
                                   uint32_t height);

  /// Lays out the channel's host-metadata pool with buffers of `meta_bytes`, configures its
  /// preview (back-end output 0) as NV12 of `width` x `height`, lends `count` buffers to each and
  /// runs the chip until the channel has taken them; the first refusal's status, or done.
  uint16_t PreparePreview(uint32_t channel, uint32_t meta_bytes, uint32_t width, uint32_t height,
                          uint32_t count);

  /// Lends a new buffer of the host's memory with planes of these sizes, and returns its tag.
  uint64_t Lend(uint32_t pool, std::span<const uint32_t> sizes);
  /// Lends a buffer that came back to its pool again, under a new tag, which it returns.
  uint64_t Relend(const Returned& buffer);
  /// Runs the chip until every slot that was lent has been taken.
  void AwaitTaken();

  /// Frames in the order they came, taken off by the caller.
  std::deque<Frame>& frames();
  /// Runs the chip until `count` records are waiting, or `timeout` has passed. Buffers that the
  /// firmware gave back unused are among them and count, so that they can go out again at once:
  /// a caller that waits for frames skips them (`Frame::returned`) and keeps its own deadline.
  bool AwaitFrames(size_t count, Time timeout);
  /// Buffers lent and not yet back, by tag.
  size_t Outstanding();
  /// Tags that came back without being out: each is a buffer returned twice or never lent.
  const std::vector<uint64_t>& strays();
  /// Fails, naming the buffer, when one came back without being out or one is still out: what a
  /// host checks once its channels have stopped and given every buffer back.
  void CheckAllBack();
  /// For slots and records that the host makes itself, sound or not.
  BufferLender& lender() { return lender_; }

  /// A buffer lent and not yet back.
  struct Lent {
    uint32_t pool;
    std::vector<uint32_t> planes;
    std::vector<uint32_t> sizes;
    /// The host allocator's mark when the buffer was lent, which a fuzz run sets to the index of
    /// the message that it sends, plus one.
    uint64_t mark = 0;
  };
  /// The buffers lent and not yet back, by tag.
  const std::map<uint64_t, Lent>& Out();

  /// Sees each lent buffer that comes back, by its pool; true makes the host miss its return, so
  /// that the buffer stays out as though the firmware had kept it. For tests, which plant faults
  /// with it.
  std::function<bool(uint32_t pool)> misses;

 private:
  void Collect();
  void ReadMetaData(uint32_t address, Frame& frame);
  uint64_t LendPlanes(uint32_t pool, std::vector<uint32_t> planes, std::vector<uint32_t> sizes);

  ChannelHost& channels_;
  BufferLender lender_;
  std::map<uint64_t, Lent> lent_;
  std::map<uint32_t, uint32_t> sizes_;  // of every plane lent, by address
  std::deque<Frame> frames_;
  std::vector<uint64_t> strays_;
  std::vector<uint32_t> stray_pools_;  // the pool of each stray, as its descriptor named it
  uint64_t next_tag_ = 1;
};

}  // namespace sim
