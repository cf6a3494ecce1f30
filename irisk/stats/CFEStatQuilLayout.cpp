// The statistics filter's buffer layout, its per-frame colour set-up and its output messages.

#include <algorithm>
#include <cstring>

#include "arch/cache.h"
#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/stats/CFEStatQuil.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceCollectedLSC = 307;
constexpr uint32_t kTraceCollectedHR = 308;

// The value is 4736 + 63: adding it and clearing the low six bits rounds up to 64 bytes and leaves
// at least 4736 bytes free. A main area whose room ends at 10000 puts the thumbnails at 14799 &
// ~63 = 14784.
constexpr uint32_t kThumbnailGap = 4799;  // between the main area's room and the thumbnails
// A flat allowance for the AE, AWB and AF elements, whichever are enabled. It keeps the thumbnails
// and what follows in place when single windows go on or off.
constexpr uint32_t kMainRoomExtra = 5120;
constexpr uint32_t kHistogramBytes = 3072;
constexpr uint32_t kHistogram1Bytes = 4096;
constexpr uint32_t kAEAWBElement = 64;
constexpr uint32_t kAEAWBElementExtended = 96;
constexpr uint32_t kAFElement = 128;
constexpr uint32_t kAFPartA = 48;
constexpr uint32_t kAFPartB = 48;
constexpr uint32_t kAFCount = 24;

// The statistics path's black level: the sensor pedestal of 33 in 289 (7483 in 16 bits) comes off
// before the gains, which are in units of 256/289 to give the full range back.
constexpr int32_t kPedestal = 7483;
constexpr double kInversePedestalGain = 0.8858132;  // 256 / 289
constexpr double kPedestalGain = 1.12890625;        // 289 / 256
constexpr uint32_t kUnityMatrixGain = 8192;
// A channel gain of 4096 taken through kPedestalGain: 4096 * 289 / 256 = 4624.
constexpr uint16_t kProcessingOffGain = 4624;
// With a matrix gain of 8192, a digital gain of 256 and a factor of 256, this value gives a column
// gain of 8192 * 16384 >> 13 = 16384. The final shift by 14 makes that 1, so the CCM coefficients
// pass unchanged.
constexpr int16_t kUnityMatrixValue = 0x4000;
// Upper bound of a column gain; over 16384 it comes to just under 8.
constexpr uint32_t kMatrixLimit = 0x1FFFC;

// Takes 64 bits so that a sum is rounded before it is narrowed. 64 stays 64 and 65 becomes 128.
constexpr uint32_t Align64(uint64_t value) { return static_cast<uint32_t>((value + 63) & ~63ull); }

// A size word holds the width in its high half and the height in its low half: 0x02800168 is 640 x
// 360.
uint32_t Width(uint32_t sizeWord) { return sizeWord >> 16; }
uint32_t Height(uint32_t sizeWord) { return sizeWord & 0xFFFF; }

/// The built-in linearisation table: from 0 to 65535 in 257 nearly even steps of about 256. The
/// first six entries and the last two are the hardware's; those between are ours, on the line that
/// joins them.
struct sBuiltInLinearisation {
  uint32_t entry[kFEStatSlinEntries];
  // The entry() initialiser is needed: before C++20 a constexpr constructor must initialise every
  // member, even one it goes on to assign.
  constexpr sBuiltInLinearisation() : entry() {
    constexpr uint32_t kHead[6] = {0, 256, 512, 768, 1012, 1265};
    for (unsigned i = 0; i < 6; ++i) {
      entry[i] = kHead[i];
    }
    constexpr uint32_t kLast = 65296;
    for (unsigned i = 6; i < 256; ++i) {
      // Integer interpolation between entry 5 and entry 255, which are 250 steps apart: entry 6 is
      // 1265 + 64031 / 250 = 1521. The largest product is about 16 million, well within 32 bits.
      entry[i] = kHead[5] + (kLast - kHead[5]) * (i - 5) / 250;
    }
    entry[255] = kLast;
    entry[256] = 65535;
  }
};
constexpr sBuiltInLinearisation kBuiltInLinearisation;

}  // namespace

// Works out two sizes from the header. mainStatsRoom is what the layout reserves; mainStatsBytes
// is what the enabled blocks and windows add up to. The enables and region sizes must be current
// in the header when this runs.
void CFEStatQuil::UpdateMiscStatDMASize() {
  _FE_3A_Stats_Wexa& h = *header_;
  uint32_t base = 0;
  base += h.lumaRowSumEnable != 0 ? h.lumaRowSumHeight : 0;
  base += h.lumaColSumEnable != 0 ? h.lumaColSumWidth : 0;
  base += h.colorHistEnable != 0 ? kColorHistogramBytes : 0;
  base += h.histEnable != 0 ? kHistogramBytes : 0;
  base += h.hist0BEnable != 0 ? kHistogramBytes : 0;
  base += h.hist1Enable != 0 ? kHistogram1Bytes : 0;
  h.mainStatsRoom = base + kMainRoomExtra;
  uint32_t packed = base;
  for (unsigned i = 0; i < kFEStatAeAwbWindows; ++i) {
    // AE and AWB share one element per index, so a window enabled for both counts once. An
    // extended element takes 96 bytes in place of the 64, not on top of them.
    if (h.aeWindowEnable[i] != 0 || h.awbWindowEnable[i] != 0) {
      packed += (h.aeAwbExtendedMask >> i & 1) != 0 ? kAEAWBElementExtended : kAEAWBElement;
    }
  }
  for (unsigned i = 0; i < kFEStatAfWindows; ++i) {
    if (h.afWindowEnable[i] != 0) {
      // An enabled AF window costs 128 bytes and up to 120 more (48 + 48 + 24), each part chosen
      // by its own mask bit.
      packed += kAFElement;
      packed += (h.afPartAMask >> i & 1) != 0 ? kAFPartA : 0;
      packed += (h.afPartBMask >> i & 1) != 0 ? kAFPartB : 0;
      packed += (h.afCountMask >> i & 1) != 0 ? kAFCount : 0;
    }
  }
  h.mainStatsBytes = packed;
}

// Reads the tile origin back from the driver, so the header shows what the driver reports and not
// what was asked for. ComponentRegionApply calls this after it sets the tile region, or the header
// would keep the old origin.
void CFEStatQuil::StatHdrTileOffsetUpdate() {
  if (statsDrv_ == nullptr) {
    return;
  }
  sBTRect region{};
  statsDrv_->RegionGet(kFEStatTiles, &region);
  header_->tileOffsetX = static_cast<uint16_t>(region.x);
  header_->tileOffsetY = static_cast<uint16_t>(region.y);
}

// Lays out the statistics buffer from front to back: tiles, main area, thumbnails, local
// histograms, then fpnsBytes. Each offset builds on the area before it, so the steps cannot be
// reordered. Without a driver the header and statsBufferBytes_ stay as they were.
void CFEStatQuil::StatHdrBufferFill() {
  if (statsDrv_ == nullptr) {
    VRM_WARNING("StatsFEDrv not ready yet");
    return;
  }
  _FE_3A_Stats_Wexa& h = *header_;
  // The driver gets the header first, because the sizes below are read from its fields.
  statsDrv_->StatsHdrGet(&h);
  h.tileStatsOffset = kTileAreaOffset;
  // A tile takes 64 bytes: 32 x 24 tiles make 49152.
  h.tileStatsBytes = uint32_t{h.tileColumns} * h.tileRows * 64;
  h.mainStatsOffset = h.tileStatsOffset + h.tileStatsBytes;
  UpdateMiscStatDMASize();
  // Starts from the reserved room, not from mainStatsBytes, so the offset does not depend on which
  // windows are enabled.
  h.thumbnailOffset = (h.mainStatsOffset + h.mainStatsRoom + kThumbnailGap) & ~63u;
  h.thumbnailBytes = 0;
  if (h.thumbnailCount > 0) {
    // A down-sampling factor that is still zero gives a thumbnail of zero bytes instead of a
    // division by zero.
    const uint32_t across = base::DivideOrZero(Width(h.thumbnailSize), uint32_t{h.thumbnailDsX});
    const uint32_t down = base::DivideOrZero(Height(h.thumbnailSize), uint32_t{h.thumbnailDsY});
    // Two bytes a sample: a 640 x 360 region down-sampled by 16 x 2 gives 40 x 180 samples, 14400
    // bytes for each thumbnail.
    h.thumbnailBytes = 2 * static_cast<uint32_t>(h.thumbnailCount) * across * down;
  }
  // thumbnailOffset is a multiple of 64, so | 63 adds 63 and the line rounds the thumbnails' end
  // up. Offset 14784 with 100 bytes gives 14947 & ~63 = 14912.
  h.localHistOffset = (h.thumbnailBytes + (h.thumbnailOffset | 63)) & ~63u;
  h.localHistBytes = 0;
  if (h.localHistEnable != 0) {
    const uint32_t across = base::DivideOrZero(Width(h.localHistSize), uint32_t{h.localHistBlockW});
    const uint32_t down = base::DivideOrZero(Height(h.localHistSize), uint32_t{h.localHistBlockH});
    // Each block has localHistBins counts of two bytes. Widening the first factor keeps the
    // product from wrapping before it is rounded.
    h.localHistBytes = Align64(uint64_t{across} * down * h.localHistBins * 2);
  }
  h.localHistEnd = h.localHistOffset + h.localHistBytes;
  h.fpnsBytes = fpnsBytes_;
  StatHdrTileOffsetUpdate();
  h.statsTotalSize = Align64(uint64_t{h.localHistEnd} + h.fpnsBytes);
  statsBufferBytes_ = h.statsTotalSize;
}

// Drops the references a buffer entry holds, then gives the entry back to the pool. Entries of
// another kind are left alone. The caller must not touch the entry afterwards, since the pool may
// hand it out again.
void CFEStatQuil::BuffRefFree(vrm::CMsgQueue::sEntry* entry) {
  if (entry == nullptr || entry->kind != vrm::eCListMsgCmdType::kBufferReference) {
    return;
  }
  // The cap keeps the loop within the entry's slots even if its count is larger.
  const uint64_t count = std::min<uint64_t>(entry->bufferCount, vrm::vrmMsg::kMaxBuffers);
  for (uint64_t i = 0; i < count; ++i) {
    if (entry->buffers[i] != nullptr) {
      // The slot is cleared before the release, so the entry goes back without a pointer to a
      // buffer that may be gone.
      std::exchange(entry->buffers[i], nullptr)->Release();
    }
  }
  bufferPool_.Return(entry);
}

// Builds the frame's four messages and stores them; handlers such as LTMStatsProcess post them
// later, so this must run for a frame before they do. current_ must be set.
void CFEStatQuil::OutputPrepare() {
  sProcessingFrameDescr* descr = current_;
  vrm::CBuffer* stats = descr->statsBuffer;
  vrm::CBuffer* host = BufferOf(descr, kBufferHostMetaData);
  // Without an input entry the messages are built with a null payload of length zero.
  const void* payload = descr->entry != nullptr ? descr->entry->Payload() : nullptr;
  const uint64_t length = descr->entry != nullptr ? descr->entry->length : 0;
  const auto message = [&](std::initializer_list<vrm::CBuffer*> buffers) {
    vrm::vrmMsg built =
        vrm::vrmMsg::Buffers({buffers.begin(), buffers.size()}, payload, length, outputCounter_);
    return built;
  };
  vrm::CBuffer* metadata = BufferOf(descr, kBufferMetaData);
  vrm::CBuffer* shading = BufferOf(descr, kBufferShading);
  mainMessage_ = message({stats, metadata, host, shading, BufferOf(descr, kBufferPassed)});
  // The host record goes along when there is no statistics buffer, or when flag[0] asks for it.
  // The LSC message below has the first case only.
  awbMessage_ = message(
      {stats, metadata, stats == nullptr || outConfig_.flag[0] != 0 ? host : nullptr, shading});
  lscMessage_ = message({stats, metadata, stats == nullptr ? host : nullptr});
  fodMessage_ = message({stats, metadata});
  // Stepped after all four, so the messages of one frame carry the same counter value.
  ++outputCounter_;
  // The header goes in front of this frame's statistics.
  if (stats != nullptr) {
    std::memcpy(stats->Data(), header_, kHeaderBytes);
    stats->PayloadSet(kHeaderBytes);
    // The CPU wrote these bytes, so they are cleaned out of its cache; a reader that goes straight
    // to memory could otherwise see old ones.
    arch::CleanDataCache(stats->Data(), kHeaderBytes);
    stats->PayloadSet(stats->Size());
  } else if (descr->statsAddress != nullptr && descr->statsRoom >= kHeaderBytes) {
    // The frame has a bare address instead of a buffer. The header is copied only if the room
    // holds all of it.
    std::memcpy(descr->statsAddress, header_, kHeaderBytes);
    arch::CleanDataCache(descr->statsAddress, kHeaderBytes);
  }
}

// The set and the count are updated whether or not the LSC output is connected, so Info can still
// compare them with what was expected.
void CFEStatQuil::LTMStatsProcess() {
  collectedSet |= kCollectedLTM;
  ++collectedCount_[3];
  if (Output(kOutputLSC) != nullptr) {
    Trace(kTraceCollectedLSC);
    Post(kOutputLSC, lscMessage_);
  }
}

// Works as LTMStatsProcess does, with counter 4, but posts the message that has the full set of
// buffers.
void CFEStatQuil::HDRStatsProcess() {
  collectedSet |= kCollectedHR;
  ++collectedCount_[4];
  if (Output(kOutputHDR) != nullptr) {
    Trace(kTraceCollectedHR);
    Post(kOutputHDR, mainMessage_);
  }
}

// Copies the local histograms from the frame's statistics into its host metadata. It does nothing
// unless the host record has the section, the copy is switched on, the block is enabled and the
// area lies within the frame's statistics.
void CFEStatQuil::UpdateLocalHistogram() {
  const sProcessingFrameDescr* descr = current_;
  vrm::CBuffer* buffer = BufferOf(descr, kBufferHostMetaData);
  const sCIspMetaDataShared* host = HostMetaDataOf(descr);
  const _FE_3A_Stats_Wexa& h = *header_;
  if (host == nullptr || host->sectionOffset[kHostMetaLocalHistogram] == 0 || !localHistMetaData_ ||
      h.localHistEnable == 0 || descr->statsAddress == nullptr ||
      !StatsAreaFits(descr, h.localHistOffset, h.localHistBytes)) {
    return;
  }
  // The last two fields come from the same divisions as in StatHdrBufferFill, so the grid a reader
  // sees matches the area that was laid out.
  const uint16_t fields[6] = {
      h.localHistEnable,
      h.localHistBins,
      h.localHistBlockW,
      h.localHistBlockH,
      static_cast<uint16_t>(
          base::DivideOrZero(Width(h.localHistSize), uint32_t{h.localHistBlockW})),
      static_cast<uint16_t>(
          base::DivideOrZero(Height(h.localHistSize), uint32_t{h.localHistBlockH})),
  };
  // The lookup returns a const record, but this method writes to it. The buffer's size is handed
  // over as the bound for those writes.
  const CHostMetaBuffer record(const_cast<sCIspMetaDataShared*>(host), buffer->Size());
  // The area goes in whole or not at all: a section too small for it gets only its fields.
  static_cast<void>(record.Write(kHostMetaLocalHistogram, 0, fields, sizeof fields));
  static_cast<void>(record.Write(kHostMetaLocalHistogram,
                                 offsetof(sCIspMetaDataSharedLocalHistogram, data),
                                 descr->statsAddress + h.localHistOffset, h.localHistBytes));
}

// Sets up the blocks for one frame from its metadata. The inverse black level comes before the
// matrices, because gain that does not fit its register is passed on to them through f. A frame
// without metadata changes nothing.
void CFEStatQuil::MetaDataProcess(sProcessingFrameDescr* descr) {
  sMetaData* metadata = MetaDataOf(descr);
  if (metadata == nullptr) {
    return;
  }
  ProcessAWBFDInput(metadata);
  uint32_t f = 256;
  InverseBlackLevelSetup(metadata, &f);

  const sCIspMetaDataShared* host = HostMetaDataOf(descr);
  vrm::CBuffer* hostBuffer = BufferOf(descr, kBufferHostMetaData);
  bool processingOff = false;
  if (descr->inputMode == 5 && host != nullptr) {
    uint8_t secondPdp = 0;
    const CHostMetaBuffer record(const_cast<sCIspMetaDataShared*>(host), hostBuffer->Size());
    // A read that fails leaves processingOff false, so the metadata's own gains apply.
    processingOff = record.Read(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, secondPdp),
                                &secondPdp, 1) == eHostMetaAccess::kDone &&
                    secondPdp != 0;
  }
  uint32_t gains[3];
  uint32_t matrixGain = metadata->calValue[0];
  int32_t v = metadata->stats.matrixValue[0];
  int32_t u = metadata->stats.matrixValue[1];
  // The shading and black-level blocks are switched off and neutral values replace the metadata's
  // gains.
  if (processingOff) {
    if (lsc_ != nullptr) {
      lsc_->Enable(false);
    }
    if (blc_ != nullptr) {
      blc_->Enable(false);
    }
    std::fill(std::begin(gains), std::end(gains), kProcessingOffGain);
    matrixGain = kUnityMatrixGain;
    v = u = kUnityMatrixValue;
  } else {
    for (unsigned i = 0; i < 3; ++i) {
      // Adding 0.5 rounds to the nearest: 4097 becomes 4625.13 and is stored as 4625.
      gains[i] = static_cast<uint32_t>(metadata->stats.channelGain[i] * kPedestalGain + 0.5);
    }
  }
  // The face rectangle, the inverse black level and the metadata's second gain have been brought
  // up to date by now, even without a driver.
  if (statsDrv_ == nullptr) {
    return;
  }
  // Only the diagonal is filled: each channel gets its own gain and none is mixed into another.
  const int diagonal[9] = {static_cast<int>(gains[0]), 0, 0, 0, static_cast<int>(gains[1]), 0, 0, 0,
                           static_cast<int>(gains[2])};
  statsDrv_->LocalStatCCMSet(diagonal);
  const int pre[3] = {-kPedestal, -kPedestal, -kPedestal};
  const int post[3] = {0, 0, 0};
  statsDrv_->LocalStatOffsetSet(pre, post);
  LumaWeightsSetup(metadata);
  if (!LinearisationSetup(metadata, processingOff)) {
    return;  // another channel's frame keeps this channel's matrices
  }
  ColourMatricesSetup(metadata, matrixGain, f, v, u);
  UpdateHostMetaAFWindow(descr);
}

// Turns the sensor gain into the block's 16-bit gain: 256 gives 256 * 16 * 256 / 289, or 3628.
// What exceeds 16 bits goes into factor, in units of 1/256, and into secondGain. That field is
// scaled in place, so a second call on the same metadata would scale it again.
void CFEStatQuil::InverseBlackLevelSetup(sMetaData* metadata, uint32_t* factor) {
  const double d = metadata->sensorGain * 16 * kInversePedestalGain + 0.5;
  const auto e = base::SaturatingCast<uint32_t>(d);
  uint16_t gain = 0xFFFF;
  // Above the range the register stays at 0xFFFF and factor takes the rest: 131070 gives 131070 *
  // 256 / 65535 = 512, a further gain of 2.
  if (e < 65536) {
    gain = static_cast<uint16_t>(e);
    *factor = 256;
  } else {
    *factor = static_cast<uint32_t>(uint64_t{e} * 256 / 65535);
    const uint64_t scaled = uint64_t{metadata->stats.secondGain} * *factor / 256;
    metadata->stats.secondGain = static_cast<uint16_t>(std::min<uint64_t>(scaled, 0xFFFF));
  }
  if (iblc_ == nullptr) {
    return;
  }
  constexpr uint32_t kOrder[4] = {1, 2, 0, 3};
  for (uint32_t channel : kOrder) {
    iblc_->OffsetsSet(eColorChannel{channel}, 0, kPedestal);
  }
  for (uint32_t channel : kOrder) {
    iblc_->GainSet(eColorChannel{channel}, gain);
  }
}

// Takes the largest value of each triple and scales the three to a sum of at most 2048. Maxima of
// 300, 600 and 100 give 614, 1228 and 204, as the fractions are dropped; all zeros give zero
// weights. The caller has checked statsDrv_.
void CFEStatQuil::LumaWeightsSetup(const sMetaData* metadata) {
  uint32_t maxima[3];
  for (unsigned i = 0; i < 3; ++i) {
    const uint16_t* triple = metadata->stats.lumaWeight[i];
    maxima[i] = std::max({triple[0], triple[1], triple[2]});
  }
  const uint32_t sum = maxima[0] + maxima[1] + maxima[2];
  const auto weight = [&](unsigned i) {
    return static_cast<int16_t>(base::DivideOrZero(maxima[i] * 2048, sum));
  };
  statsDrv_->LTMCoeffAvgYSet(weight(0), weight(1), weight(2));
}

// The result tells the caller whether to go on to the colour matrices. It is false only for
// another channel's frame with crossChannelSwitch at zero.
bool CFEStatQuil::LinearisationSetup(const sMetaData* metadata, bool processingOff) {
  const auto load = [&](const uint16_t* table) {
    std::copy(table, table + kFEStatSlinEntries, slinTable_);
    statsDrv_->SLinMemAccess(eFEStatsChannel{4}, slinTable_, 0, kFEStatSlinEntries, true);
    statsDrv_->SlinEnable(true);
  };
  const bool switched =
      metadata->stats.linearisationSwitch[0] != 0 || metadata->stats.linearisationSwitch[1] != 0;
  // Loads the built-in table if both companding fields are set, and otherwise switches the
  // linearisation off.
  const auto builtIn = [&] {
    if (metadata->stats.compandingSwitch != 0 && metadata->stats.compandingWord != 0) {
      std::copy(std::begin(kBuiltInLinearisation.entry), std::end(kBuiltInLinearisation.entry),
                slinTable_);
      statsDrv_->SLinMemAccess(eFEStatsChannel{4}, slinTable_, 0, kFEStatSlinEntries, true);
      statsDrv_->SlinEnable(true);
    } else {
      statsDrv_->SlinEnable(false);
    }
  };
  if (metadata->channel == Channel()) {
    if (switched && !processingOff) {
      load(metadata->stats.linearisation[0]);
    } else {
      statsDrv_->SlinEnable(false);
    }
    builtIn();
    return true;
  }
  // Another channel's frame takes the second table of the metadata, where this channel's own frame
  // takes the first.
  if (metadata->stats.crossChannelSwitch == 0) {
    if (switched && !processingOff) {
      load(metadata->stats.linearisation[1]);
    } else {
      statsDrv_->SlinEnable(false);
    }
    return false;
  }
  builtIn();
  return true;
}

// Builds both matrices from one gain n. With a matrix gain of 8192 and a digital gain of 256, n is
// 8192; f = 256 and u = v = 0x4000 then make o, p and r 16384, which is a gain of one.
void CFEStatQuil::ColourMatricesSetup(const sMetaData* metadata, uint32_t matrixGain, uint32_t f,
                                      int32_t v, int32_t u) {
  const int64_t n = (int64_t{matrixGain} * metadata->stats.digitalGain) >> 8;
  int64_t o = n * (int64_t{f} * v / 256) >> 13;
  int64_t p = (int64_t{f} * n >> 7) & 0x7FFFF;
  int64_t r = (int64_t{f} * u / 256) * n >> 13;
  const int64_t largest = std::max({o, p, r});
  // One common scale, in units of 1/256, brings the largest gain down to the limit and keeps the
  // ratio of the three. A largest gain of 262136 gives a scale of 128, which halves them all.
  if (largest > kMatrixLimit) {
    const int64_t scale = (int64_t{0x1FFFC00} / largest);
    o = o * scale >> 8;
    p = p * scale >> 8;
    r = r * scale >> 8;
  }
  const int64_t column[3] = {r, p, o};
  int16_t ccm[9];
  for (unsigned i = 0; i < 9; ++i) {
    // i % 3 picks the matrix column, so a gain multiplies the coefficients of one input channel in
    // all three rows.
    ccm[i] = static_cast<int16_t>(ccmCoefficients_[i] * column[i % 3] >> 14);
  }
  statsDrv_->CCMCoefficientsSet(ccm);
  // This matrix also makes up for the pedestal taken off below: n = 8192 gives 9248, and 256 *
  // 9248 >> 13 = 289, which the later shift by 8 turns into 289/256. An input of 65535 thus comes
  // back to about 65535.
  const auto x = static_cast<int64_t>(f * base::SaturatingCast<uint32_t>(
                                              static_cast<double>(n) * kPedestalGain + 0.5)) >>
                 13;
  int16_t csc2[9];
  for (unsigned i = 0; i < 9; ++i) {
    csc2[i] = static_cast<int16_t>(csc2Coefficients_[i] * x >> 8);
  }
  statsDrv_->csc2CoefficientsSet(csc2);
  const int pre[3] = {-kPedestal, -kPedestal, -kPedestal};
  const int post[3] = {0, 0, 0};
  statsDrv_->CSC2OffsetSet(pre, post);
}

void CFEStatQuil::Info() const {
  CFEStat::Info();
  if (fsm_ != nullptr) {
    vrm::CFSM::Log(fsm_, InfoOutputter());
  }
  using vrm::CLogger;
  CLogger::Print("  Frame %d, Mode = %d\n", static_cast<int>(frameCounter_),
                 static_cast<int>(filterMode_));
  CLogger::Print("  inputMode %d\n",
                 static_cast<int>(current_ != nullptr ? current_->inputMode : 0));
  CLogger::Print("  completedControl 0x%x, control 0x%x \n", collectedSet, expectedSet);
  // The 64-bit counters are printed as two 32-bit halves, the high one first.
  const auto high = [](uint64_t count) { return static_cast<unsigned>(count >> 32); };
  const auto low = [](uint64_t count) { return static_cast<unsigned>(count); };
  CLogger::Print("  Collected AE: %#08x%08x, expected %#08x%08x\n", high(collectedCount_[0]),
                 low(collectedCount_[0]), high(expectedCount_[0]), low(expectedCount_[0]));
  CLogger::Print("  Collected AF: %#08x%08x, expected %#08x%08x\n", high(collectedCount_[1]),
                 low(collectedCount_[1]), high(expectedCount_[1]), low(expectedCount_[1]));
  CLogger::Print("  Collected AWB: %#08x%08x, expected %#08x%08x\n", high(collectedCount_[2]),
                 low(collectedCount_[2]), high(expectedCount_[2]), low(expectedCount_[2]));
  CLogger::Print("  Collected LTM: %#08x%08x, expected %#08x%08x\n", high(collectedCount_[3]),
                 low(collectedCount_[3]), high(expectedCount_[3]), low(expectedCount_[3]));
  CLogger::Print("  Collected HR: %#08x%08x, expected %#08x%08x\n", high(collectedCount_[4]),
                 low(collectedCount_[4]), high(expectedCount_[4]), low(expectedCount_[4]));
  // Without a header the report ends here, so the buffer list further down is left out too.
  if (header_ == nullptr) {
    return;
  }
  const auto yes = [](uint8_t enable) { return enable != 0 ? "true" : "false"; };
  for (size_t i = 0; i < kFEStatAeAwbWindows; ++i) {
    CLogger::Print("  AE window [%zu]: w(%d), h(%d), enable (%s)\n", i,
                   static_cast<int>(Width(header_->aeWindowSize[i])),
                   static_cast<int>(Height(header_->aeWindowSize[i])),
                   yes(header_->aeWindowEnable[i]));
  }
  for (size_t i = 0; i < kFEStatAeAwbWindows; ++i) {
    CLogger::Print("  AWB window [%zu]: w(%d), h(%d), enable (%s) \n", i,
                   static_cast<int>(Width(header_->awbWindowSize[i])),
                   static_cast<int>(Height(header_->awbWindowSize[i])),
                   yes(header_->awbWindowEnable[i]));
  }
  for (size_t i = 0; i < kFEStatAfWindows; ++i) {
    CLogger::Print("  AF window [%zu]: w(%d), h(%d), enable (%s) \n", i,
                   static_cast<int>(Width(header_->afWindowSize[i])),
                   static_cast<int>(Height(header_->afWindowSize[i])),
                   yes(header_->afWindowEnable[i]));
  }
  CLogger::Print("  Tile window: w(%d), h(%d), [%d x %d] \n",
                 static_cast<int>(header_->tileRegionWidth),
                 static_cast<int>(header_->tileRegionHeight),
                 static_cast<int>(header_->tileColumns), static_cast<int>(header_->tileRows));
  CLogger::Print("  In use Buffers:\n");
  const auto poolName = [](const vrm::CBuffer* buffer) {
    return buffer->Pool() != nullptr ? buffer->Pool()->Name() : "none";
  };
  if (current_ != nullptr && current_->statsBuffer != nullptr) {
    CLogger::Print("    stats: %p, BP = %s [%p]\n", static_cast<void*>(current_->statsBuffer),
                   poolName(current_->statsBuffer),
                   static_cast<void*>(current_->statsBuffer->Pool()));
  } else {
    CLogger::Print("    stats: NONE\n");
  }
  const vrm::CMsgQueue::sEntry* entry = current_ != nullptr ? current_->entry : nullptr;
  if (entry == nullptr) {
    CLogger::Print("    Input buffers: NONE\n");
    return;
  }
  CLogger::Print("    Input buffers: %zu\n", static_cast<size_t>(entry->bufferCount));
  // Bounded by the array as well as by the count, as in BuffRefFree; empty slots are skipped but
  // keep their index in the log.
  for (size_t i = 0; i < entry->bufferCount && i < vrm::vrmMsg::kMaxBuffers; ++i) {
    if (const vrm::CBuffer* buffer = entry->buffers[i]) {
      CLogger::Print("      [%zu]: %p, BP = %s [%p]\n", i, static_cast<const void*>(buffer),
                     poolName(buffer), static_cast<void*>(buffer->Pool()));
    }
  }
}

}  // namespace irisk
