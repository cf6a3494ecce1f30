// The keypoint filter's frame: from the detector's report to the next configuration, the host's
// copy of the keys and the overlay of the strongest.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/keypoint/CKeypoint.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/keypoint_records.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// The detector's shifts, and what the loop aims at.
constexpr uint8_t kMaxResponseShift = 15;
constexpr uint8_t kMaxKeyOutShift = 7;
constexpr uint32_t kQuietMagnitude = 100;  // below it, without clipping, the response is too low
// Counts from 200 to 500 inclusive form a dead band in which a block's threshold is not stepped.
constexpr uint16_t kFewKeys = 200;         // per block: lower the threshold
constexpr uint16_t kManyKeys = 500;        // per block: raise it
constexpr int kThresholdStep = 100;
constexpr uint16_t kDefaultThreshold = 400;
constexpr uint8_t kResetResponseShift = 9;
constexpr uint8_t kResetKeyOutShift = 5;
constexpr uint32_t kMaxMagnitude = 511;
constexpr unsigned kDumpKeys = 25;
constexpr uint64_t kOverlayKeys = 32;
constexpr uint32_t kKeyBoxSide = 16;
constexpr uint8_t kProcessingKindTwo = 2;
constexpr uint32_t kOverlayColour = 5;

// Position of each buffer in the frame's message. A shorter message lacks the later ones, which
// then read as null.
enum eInput : uint64_t { kMeta = 0, kHost = 1, kKeys = 2 };

// Every path out of `BufferProcessor` ends here once, so that the message's buffers are given back
// whether or not the frame was used. Null entries are skipped.
void Release(uint64_t count, vrm::CBuffer** buffers) {
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

// The numbers come out as crop width and height, output width and height, then crop x and y.
// Without a window service all six print as zero.
void RectPrint(const char* format, uint8_t camera, eProcWindowCrop crop, eProcWindowSize size,
               uint32_t frame) {
  sBTRect r{};
  sRectSize s{};
  if (CProcWindowService* service = CProcWindowService::instance) {
    service->ProcWindowAbsoluteCropGet(camera, crop, &r, frame);
    service->ProcWindowOutputSizeGet(camera, size, &s, frame);
  }
  vrm::CLogger::Print(format, static_cast<int>(r.width), static_cast<int>(r.height),
                      static_cast<int>(s.width), static_cast<int>(s.height), static_cast<int>(r.x),
                      static_cast<int>(r.y));
}

}  // namespace

/// One frame's inputs, as the filter may read them.
struct CKeypointWexa::sFrame {
  uint64_t channel;
  // Null when the buffer is absent or shorter than `sMetaData`; the overlay is then skipped and
  // the dump falls back to camera 0, frame 0.
  const sMetaData* meta;
  vrm::CBuffer* host;
  sVisionKeypointOutput* output;  // null without a detector report
  // Points into the detector's own buffer, not at a copy, and is writable because the overlay
  // sorts it in place. Null goes together with a `keyCount` of 0.
  uint32_t* keys;                 // the keys that lie inside the detector's report
  uint32_t keyCount;
  // Stays 0 until `ConfigurationMake` has scanned the keys.
  uint32_t maxMagnitude;
  uint8_t nextResponseShift;
  uint8_t nextKeyOutShift;
};

void CKeypointWexa::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                    uint64_t /*length*/, void* payload) {
  const uint64_t channel = PinChannelGet(input);
  // The buffer request stands last, so that a frame turned away by an earlier test has taken no
  // record from the pool. When no record can be had the whole frame is dropped, with its host copy
  // and overlay, because the filter does not wait for one.
  if (input != PinIndexGet(channel, 0, 0) || channel >= channelCount_ ||
      Output(OutputIndexGet(channel, 0, 0)) == nullptr || !RequestOutputBuffer(channel)) {
    Release(count, buffers);
    return;
  }
  const auto buffer = [&](eInput which) { return which < count ? buffers[which] : nullptr; };
  sFrame frame{.channel = channel,
               .meta = nullptr,
               .host = buffer(kHost),
               .output = nullptr,
               .keys = nullptr,
               .keyCount = 0,
               .maxMagnitude = 0,
               .nextResponseShift = 0,
               .nextKeyOutShift = 0};
  if (vrm::CBuffer* m = buffer(kMeta); m != nullptr && m->Size() >= sizeof(sMetaData)) {
    frame.meta = m->Data<sMetaData>();
  }
  if (vrm::CBuffer* k = buffer(kKeys); k != nullptr && k->Size() >= sizeof(sVisionKeypointOutput)) {
    frame.output = k->Data<sVisionKeypointOutput>();
    // Only the keys that lie inside the detector's report, and at most as many as it can hold.
    const uint32_t offset = frame.output->keyArrayOffset;
    const uint64_t room = k->Size() - sizeof(sVisionKeypointOutput);
    // Testing the offset against `room` first keeps `room - offset` below from wrapping. With
    // 16448 bytes behind the header and an offset of 16000, 448 bytes remain, so at most 112 keys
    // are taken even if the detector says 4096. A larger offset leaves `keys` null and the count
    // 0, and the frame still goes on.
    if (offset <= kKeypointMaxKeyOffset && offset <= room) {
      frame.keys =
          reinterpret_cast<uint32_t*>(k->Data<uint8_t>() + sizeof(sVisionKeypointOutput) + offset);
      frame.keyCount = static_cast<uint32_t>(std::min<uint64_t>(
          {frame.output->keyCount, kKeypointMaxKeys, (room - offset) / sizeof(uint32_t)}));
    }
  }
  sChannelRecord& record = records_[channel];
  // `ConfigurationMake` raises `configSequence` with each record, so a second report made with the
  // same configuration no longer matches and cannot step the shifts and thresholds twice. After a
  // start the number is 0, which lets a first report with sequence 0 through.
  if (frame.output != nullptr && frame.output->sequence == record.configSequence) {
    ConfigurationMake(record, frame);
    if (Deliver(OutputIndexGet(channel, 0, 0),
                vrm::vrmMsg::Buffers(std::span<vrm::CBuffer* const>(&heldBuffer_, 1)),
                vrm::kNoWait) != 0) {
      VRM_ERROR("%s: CH%llu: configuration %u not sent\n", Name(),
                static_cast<unsigned long long>(channel), heldRecord_->sequence);
    }
  }
  // Runs after `ConfigurationMake` because it reorders the keys: the host's copy is taken in the
  // detector's order, before the sort.
  if (frame.output != nullptr && frame.meta != nullptr) {
    UpdateKeyROI(frame.meta, frame, payload);
  }
  // Ends the filter's hold on the record on all paths that got one: delivered, not delivered, or
  // left unused because the sequence did not match.
  ReleaseOutputBuffer();
  Release(count, buffers);
}

// Fills the held record from the detector's report. The caller must have a report and a held
// record. The order matters: the largest magnitude decides the response shift, that shift moves
// the thresholds and decides whether the key-out shift may move, and a reset and then the forced
// shifts override the result.
void CKeypointWexa::ConfigurationMake(sChannelRecord& record, sFrame& frame) {
  const sVisionKeypointOutput& k = *frame.output;
  sKeypointConfigRecord& config = *heldRecord_;
  // Without keys the maximum stays 0, which the tests below treat like any other quiet response.
  for (uint32_t i = 0; i < frame.keyCount; ++i) {
    frame.maxMagnitude = std::max(frame.maxMagnitude, keypoint_word::Magnitude(frame.keys[i]));
  }
  const uint8_t f = k.responseShift;
  const uint8_t e = k.keyOutShift;
  // The response shift follows clipping up, and a quiet response with room to grow down.
  int m = 0;
  if (record.adaptiveThresholds != 0) {
    // The limits on `f` also keep `f + m` within 0 to 15 whenever a step is taken. A report with
    // clipping at shift 15 changes nothing, and neither does a quiet one when either shift is
    // already 0.
    if (k.clipCount != 0 && f < kMaxResponseShift) {
      m = 1;
    } else if (k.clipCount == 0 && f != 0 && e != 0 && frame.maxMagnitude < kQuietMagnitude) {
      m = -1;
    }
  }
  uint8_t h = static_cast<uint8_t>(f + m);
  // The thresholds the detector used travel beside the new ones, taken from its report and not
  // from the last record sent.
  std::memcpy(config.previousThresholds, k.blockThresholds, sizeof config.previousThresholds);
  for (unsigned b = 0; b < kKeypointBlocks; ++b) {
    uint16_t t = kDefaultThreshold;
    // A fixed threshold wins over adaptation. With neither set, each block gets the default of
    // 400, whatever the detector reported.
    if (record.adaptiveThresholds != 0 && record.fixedThresholdSet == 0) {
      // The threshold moves with the response shift, then by the block's count of keys.
      t = k.blockThresholds[b];
      if (m == 1) {
        t = static_cast<uint16_t>(t << 1);
      } else if (m == -1) {
        t = static_cast<uint16_t>(t >> 1);
      }
      // The step is worked out in `int`, so the clamps see the true result: 80 with 150 keys gives
      // -20 and becomes 0, and 65500 with 600 keys gives 65600 and becomes 65535. Doubling comes
      // first: 1000 with clipping and 600 keys in the block becomes 2000, then 2100.
      if (k.blockKeyCounts[b] < kFewKeys) {
        t = static_cast<uint16_t>(std::max(t - kThresholdStep, 0));
      } else if (k.blockKeyCounts[b] > kManyKeys) {
        t = static_cast<uint16_t>(std::min(t + kThresholdStep, int{UINT16_MAX}));
      }
    } else if (record.fixedThresholdSet != 0) {
      t = static_cast<uint16_t>(record.fixedThreshold);
    }
    config.thresholds[b] = t;
  }
  uint8_t d = e;
  // The key-out shift moves only when the response shift stays, since the magnitudes just measured
  // belong to the old response shift. With the default limits of 200 and 450, a maximum of 150
  // takes a shift of 5 to 4 and one of 500 takes it to 6; at 0 and 7 it stops.
  if (record.adaptiveShift != 0 && h == f) {
    if (frame.maxMagnitude < record.lowMagnitude) {
      d = e != 0 ? static_cast<uint8_t>(e - 1) : 0;
    } else if (frame.maxMagnitude > record.highMagnitude && e < kMaxKeyOutShift) {
      d = static_cast<uint8_t>(e + 1);
    }
  }
  // Placed after the threshold loop because the dump prints the new thresholds. Clearing the
  // request makes it a single dump.
  if (record.dumpRequest != 0) {
    record.dumpRequest = 0;
    Dump(frame, config);
  }
  // The reset replaces the two shifts only; the thresholds in this record stay as computed above.
  if (record.resetThresholdRequest != 0) {
    vrm::CLogger::Print("resetThresh %d\n", 1);
    record.resetThresholdRequest = 0;
    h = kResetResponseShift;
    d = kResetKeyOutShift;
  }
  // A forced shift beats both adaptation and a reset, and is cut to its low 8 bits.
  config.nextResponseShift =
      record.forcedResponseShift != -1 ? static_cast<uint8_t>(record.forcedResponseShift) : h;
  config.nextKeyOutShift =
      record.forcedKeyOutShift != -1 ? static_cast<uint8_t>(record.forcedKeyOutShift) : d;
  config.currentResponseShift = f;
  config.currentKeyOutShift = e;
  HostSectionWrite(frame);
  // The new number goes into the record and is what the next report must carry to be accepted. The
  // write-back comes last so that it covers every field set above.
  record.configSequence += 1;
  config.sequence = record.configSequence;
  heldBuffer_->WriteBack();
}

// Reached only through `ConfigurationMake`, so `frame.output` is set and a frame of an older
// configuration leaves the host's section as it was.
void CKeypointWexa::HostSectionWrite(const sFrame& frame) const {
  if (frame.host == nullptr) {
    return;
  }
  // The section must lie whole inside the host's buffer; a host that names it elsewhere gets none.
  const CHostMetaBuffer host(frame.host->Data(), frame.host->Size());
  auto* section = host.SectionAs<sCIspMetaDataSharedKeypoints>(kHostMetaKeypoints);
  if (section == nullptr) {
    return;
  }
  section->clipCount = frame.output->clipCount;
  // The number of keys actually readable, which can be lower than the detector's own count.
  section->keyCount = frame.keyCount;
  // Runs over the whole array, not just the keys present, so that entries past the count are
  // zeroed and not left with old contents.
  for (uint32_t i = 0; i < kKeypointMaxKeys; ++i) {
    auto& entry = section->keys[i];
    if (i < frame.keyCount) {
      const uint32_t key = frame.keys[i];
      // Made signed before the negation: a negative key of magnitude 12 must reach the host as
      // -12, not as a wrapped unsigned number.
      const auto magnitude = static_cast<int32_t>(keypoint_word::Magnitude(key));
      entry = {.x = static_cast<uint16_t>(keypoint_word::X(key)),
               .y = static_cast<uint16_t>(keypoint_word::Y(key)),
               .magnitude = keypoint_word::Negative(key) ? -magnitude : magnitude};
    } else {
      entry = {};
    }
  }
  std::memcpy(section->blockKeyCounts, frame.output->blockKeyCounts,
              sizeof section->blockKeyCounts);
  frame.host->WriteBack();
}

void CKeypointWexa::Dump(const sFrame& frame, const sKeypointConfigRecord& config) const {
  const sVisionKeypointOutput& k = *frame.output;
  const uint8_t camera = frame.meta != nullptr ? frame.meta->channel : 0;
  const uint32_t number = frame.meta != nullptr ? frame.meta->frameCount : 0;
  RectPrint("Keypoint Rect  %4d %4d %4d %4d  %4d %4d\n", camera,
            PROC_WINDOW_CROP_VISION_RAW_RESIZE2, PROC_WINDOW_SIZE_VISION_RAW_RESIZE2, number);
  RectPrint("VisPipe0Res Rect  %4d %4d %4d %4d  %4d %4d\n", camera,
            PROC_WINDOW_CROP_VISION_RAW_RESIZE, PROC_WINDOW_SIZE_VISION_RAW_RESIZE, number);
  RectPrint("sensor crop Rect  %4d %4d %4d %4d  %4d %4d\n", camera, PROC_WINDOW_CROP_RAW,
            PROC_WINDOW_SIZE_SENSOR, number);
  vrm::CLogger::Print(
      "CKeypointWexa::%s keyCount = %d clipCount = %d keyOut %p keyOutOffset %d maxMag %d\n",
      "BufferProcessor", static_cast<int>(k.keyCount), static_cast<int>(k.clipCount),
      static_cast<const void*>(frame.keys), static_cast<int>(k.keyArrayOffset),
      static_cast<int>(frame.maxMagnitude));
  vrm::CLogger::Print("responseShift %d keyOutShift %d startX %d startY %d blkX %d blkY %d\n",
                      k.responseShift, k.keyOutShift, k.startX, k.startY, k.blockWidth,
                      k.blockHeight);
  vrm::CLogger::Print("keyCountTotal = %d dmaCount = %d\n", 0, static_cast<int>(frame.keyCount));
  // Block numbers run row by row: block 7 prints as row 1, column 2.
  for (unsigned b = 0; b < kKeypointBlocks; ++b) {
    vrm::CLogger::Print("thresh[%2d %2d] = %d\n", static_cast<int>(b / kKeypointGrid),
                        static_cast<int>(b % kKeypointGrid), config.thresholds[b]);
  }
  uint32_t zero = 0;
  uint32_t full = 0;
  for (uint32_t i = 0; i < frame.keyCount; ++i) {
    const uint32_t key = frame.keys[i];
    const uint32_t magnitude = keypoint_word::Magnitude(key);
    // Only the first 25 keys are listed, but the two counts below cover all of them.
    if (i < kDumpKeys) {
      vrm::CLogger::Print("%5d %08x (%5d, %5d) = %8d sign = %1d\n", static_cast<int>(i), key,
                          static_cast<int>(keypoint_word::X(key)),
                          static_cast<int>(keypoint_word::Y(key)), static_cast<int>(magnitude),
                          keypoint_word::Negative(key) ? 1 : 0);
    }
    zero += magnitude == 0;
    full += magnitude == kMaxMagnitude;
  }
  vrm::CLogger::Print("mag zero count %d out of %d\n", static_cast<int>(zero),
                      static_cast<int>(frame.keyCount));
  vrm::CLogger::Print("mag max  count %d out of %d\n", static_cast<int>(full),
                      static_cast<int>(frame.keyCount));
}

void CKeypointWexa::UpdateKeyROI(const sMetaData* meta, sFrame& frame, const void* extra) {
  // Starts zeroed and is handed to the service even with the overlay off, so items not filled
  // below go out as zeros.
  sROIDisplayNode node{};
  node.timeStamp = meta->timestamp;
  node.count = std::min<uint64_t>(frame.output->keyCount, kOverlayKeys);
  const uint8_t camera = meta->channel;
  // The overlay setting is looked up by the channel in the metadata, not by the pin. A number out
  // of range gives null and draws nothing.
  const sChannelRecord* record = Channel(camera);
  CProcWindowService* windows = CProcWindowService::instance;
  if (record != nullptr && record->overlayEnable != 0) {
    // Strongest first, in the detector's own buffer.
    const auto stronger = [](uint32_t a, uint32_t b) {
      return keypoint_word::Magnitude(a) > keypoint_word::Magnitude(b);
    };
    // With `stronger` as the ordering, `sort_heap` leaves the largest magnitude first. Both calls
    // need the same comparison, and without keys the range is empty.
    std::make_heap(frame.keys, frame.keys + frame.keyCount, stronger);
    std::sort_heap(frame.keys, frame.keys + frame.keyCount, stronger);
    if (record->dumpRequest != 0) {
      RectPrint("Preview Rect %4d %4d %4d %4d  %4d %4d\n", camera, PROC_WINDOW_CROP_SCL0,
                PROC_WINDOW_SIZE_SCL0, meta->frameCount);
      RectPrint("Keypoint Rect  %4d %4d %4d %4d  %4d %4d\n", camera,
                PROC_WINDOW_CROP_VISION_RAW_RESIZE2, PROC_WINDOW_SIZE_VISION_RAW_RESIZE2,
                meta->frameCount);
      RectPrint("VisPipe0Res Rect  %4d %4d %4d %4d  %4d %4d\n", camera,
                PROC_WINDOW_CROP_VISION_RAW_RESIZE, PROC_WINDOW_SIZE_VISION_RAW_RESIZE,
                meta->frameCount);
    }
    uint8_t kind = 0;
    if (extra != nullptr) {
      kind = static_cast<const sFrameExtraInfo*>(extra)->flowKind;
    }
    const bool capture = meta->pdaf.overlayDomain != 0 || kind == kProcessingKindTwo;
    // Domain and size are chosen together because the mapped box is divided by the extent of the
    // same window below.
    const eProcWindowDomain target = capture ? PROC_WINDOW_DOMAIN_CAPTURE : PROC_WINDOW_DOMAIN_SCL0;
    const eProcWindowSize size = capture ? PROC_WINDOW_SIZE_CAPTURE : PROC_WINDOW_SIZE_SCL0;
    // The shift is the detector's byte: a box side of 16 >> shift, so that five and more make no
    // box at all (the processor's own shift would take 32-36 modulo the width and draw again).
    const uint8_t sizeShift = frame.output->keySizeShift;
    const uint32_t whole = sizeShift < 32 ? kKeyBoxSide >> sizeShift : 0;
    const auto side = static_cast<float>(whole);
    // `node.count` follows the detector's own count, so the loop is also held to the keys that can
    // be read.
    const uint64_t shown = std::min<uint64_t>(node.count, frame.keyCount);
    for (uint64_t i = 0; i < shown && windows != nullptr; ++i) {
      const uint32_t key = frame.keys[i];
      // Centres the box on the key and stops at the picture's edge: with a side of 16, a key at
      // 100 starts at 92 and one at 5 starts at 0. The box keeps its full side there.
      const auto corner = [&](uint32_t at) {
        return static_cast<uint32_t>(
            base::SaturatingCast<int32_t>(std::max(static_cast<float>(at) - side / 2, 0.0f)));
      };
      const sBTRect box = {corner(keypoint_word::X(key)), corner(keypoint_word::Y(key)), whole,
                           whole};
      sBTRect mapped{};
      sRectSize extent{};
      windows->MapAbsoluteRect(camera, PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE2, target, &box, &mapped,
                               meta->frameCount, false, false, false);
      windows->ProcWindowOutputSizeGet(camera, size, &extent, meta->frameCount);
      sROIDisplayItem& item = node.items[i];
      // Items hold fractions of the output window: a mapped x of 92 in a width of 640 becomes
      // 0.14375. An empty box or extent leaves the item zero, which also avoids dividing by zero.
      if (mapped.width != 0 && mapped.height != 0 && extent.width != 0 && extent.height != 0) {
        const auto w = static_cast<float>(extent.width);
        const auto h = static_cast<float>(extent.height);
        item.x = static_cast<float>(mapped.x) / w;
        item.y = static_cast<float>(mapped.y) / h;
        item.width = static_cast<float>(mapped.width) / w;
        item.height = static_cast<float>(mapped.height) / h;
      }
      item.colour = static_cast<_eColor>(kOverlayColour);
    }
  }
  if (CROIService::instance != nullptr) {
    CROIService::instance->DisplaySetNode(camera, DISPLAY_ID_KEYPOINTS, node);
  }
}

}  // namespace irisk
