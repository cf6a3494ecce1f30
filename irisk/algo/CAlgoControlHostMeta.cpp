// The algorithm-control part of a frame's host metadata, and the slave-record table that a
// master camera's buffer carries for its slaves. Every access goes through the host-metadata
// buffer's section accessor: a section that is absent, or too short in the buffer that the host
// gave, is skipped and nothing is written past it.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/records/tone_curve.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

namespace {

/// The sections as this filter names them, by header word.
constexpr unsigned Word(unsigned word) { return HostMetaSectionOfWord(word); }

// A null buffer or one without planes becomes an empty view with a null base and size zero, so
// callers can build the view first and test their pointers afterwards, as UpdateHostMetaData does.
CHostMetaBuffer HostMetaOf(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->PlaneCount() == 0) {
    return CHostMetaBuffer(nullptr, 0);
  }
  return CHostMetaBuffer(buffer->Data<uint8_t>(), buffer->Size());
}

// The template argument fixes how many bytes are written, so call sites name it and let the value
// convert. Put<uint16_t> of a 32-bit zero clears two bytes, while Put<uint32_t> clears two
// neighbouring 16-bit fields at once. The write's result is dropped, so a caller cannot tell that
// a field was skipped.
template <typename T>
void Put(const CHostMetaBuffer& meta, unsigned word, size_t offset, T value) {
  (void)meta.Write(Word(word), offset, &value, sizeof(value));
}

template <typename T>
T Get(const CHostMetaBuffer& meta, unsigned word, size_t offset) {
  // Starting from zero makes a read that delivers nothing look like a stored zero. Where that
  // difference matters, the caller must also use Locate, as FillSlaveMetaData does for its record
  // count.
  T value{};
  (void)meta.Read(Word(word), offset, &value, sizeof(value));
  return value;
}

/// Copies `size` bytes between two buffers' sections; nothing when either side is short.
bool Copy(const CHostMetaBuffer& to, unsigned toWord, size_t toOffset, const CHostMetaBuffer& from,
          unsigned fromWord, size_t fromOffset, size_t size) {
  // Both ends are located before a byte moves, so a failure on either side leaves the target as it
  // was.
  const uint8_t* source = from.Locate(Word(fromWord), fromOffset, size);
  uint8_t* target = to.Locate(Word(toWord), toOffset, size);
  if (source == nullptr || target == nullptr) {
    return false;
  }
  // The two views may stand for the same buffer, where the ranges could overlap; memmove allows
  // that and memcpy does not.
  std::memmove(target, source, size);
  return true;
}

constexpr unsigned kSlaveRecordBytes = 416;
constexpr unsigned kSlaveRecords = 4;
constexpr unsigned kSlaveCountByte = 1248;
constexpr size_t kDepthAidBlockByte = 1437700;

/// The sensor block, unless the input section already holds one.
void SensorBlockMetaWrite(const sMetaAlgoInputs& a, const CHostMetaBuffer& meta) {
  // Entry i of the sensor block goes to the i-th byte offset here, and the offsets are not in
  // ascending order. Entry 0 lands on byte 428, the very word that the test below reads, so a
  // second call finds it set and leaves the block alone.
  constexpr uint16_t kSensorBlockBytes[11] = {428, 424, 420, 464, 456, 448,
                                              452, 484, 488, 612, 616};
  // Both sides count zero in the first word as "no block", so a block whose entry 0 is zero is not
  // written even if its other entries are set.
  if (Get<uint32_t>(meta, 5, 428) == 0 && a.sensorBlock[0] != 0) {
    for (unsigned i = 0; i < 11; ++i) {
      Put<uint32_t>(meta, 5, kSensorBlockBytes[i], a.sensorBlock[i]);
    }
  }
}

/// The keypoint section: the detector's configuration, its grid over the vision resizer's second
/// output, and that output's window in the raw frame.
void KeypointMetaWrite(uint64_t channel, const sAlgoControlChDescr& d, const sMetaData& m,
                       const CHostMetaBuffer& meta) {
  CProcWindowService* windows = CProcWindowService::instance;
  // The size stays 0 by 0 when there is no window service or the channel is out of its range. The
  // grid arithmetic below has to cope with that.
  sRectSize size = {};
  if (windows != nullptr && channel < CProcWindowService::kMaxChannels) {
    windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel),
                                     PROC_WINDOW_SIZE_VISION_RAW_RESIZE2, &size, m.frameCount);
  }
  const uint32_t n = size.width, o = size.height;
  const uint16_t* k = d.params.keyPointCfg;  // P, S, U, V
  // The pointer is used without a test: the caller must already have located these 182 bytes, as
  // UpdateHostMetaData does. The figure covers the last field, two bytes at 180.
  uint8_t* s = meta.Locate(Word(32), 0, 182);
  // Clears bytes 24 to 88 inclusive, 65 in all, so nothing from the buffer's earlier use stays in
  // that range.
  std::memset(s + 24, 0, 88 - 24 + 1);
  Put<uint32_t>(meta, 32, 0, 1);
  Put<uint8_t>(meta, 32, 4, d.keyPointEn);
  Put<uint16_t>(meta, 32, 170, k[0]);
  Put<uint16_t>(meta, 32, 172, k[1]);
  Put<uint16_t>(meta, 32, 178, k[2]);
  Put<uint16_t>(meta, 32, 180, k[3]);
  Put<uint16_t>(meta, 32, 158, 4);
  Put<uint16_t>(meta, 32, 160, 4);
  // The sizes are unsigned, so anything under 8 must give 0 instead of wrapping round. A width of
  // 648 gives (648 - 8) / 5 = 128.
  Put<uint16_t>(meta, 32, 162, static_cast<uint16_t>(n >= 8 ? (n - 8) / 5 : 0));
  Put<uint16_t>(meta, 32, 164, static_cast<uint16_t>(o >= 8 ? (o - 8) / 5 : 0));
  Put<uint16_t>(meta, 32, 166, static_cast<uint16_t>(n));
  Put<uint16_t>(meta, 32, 168, static_cast<uint16_t>(o));
  // Signed 64-bit arithmetic lets a margin larger than half the output show up as a negative span,
  // which the test below turns into 0.
  const int64_t spanX = int64_t{n} - 2 * int64_t{k[0]};
  const int64_t spanY = int64_t{o} - 2 * int64_t{k[1]};
  // A zero divisor or an empty span reports 0. With a width of 640, a margin of 16 and a divisor
  // of 32, the span is 608 and the result 19.
  Put<uint16_t>(meta, 32, 174, static_cast<uint16_t>(k[2] != 0 && spanX > 0 ? spanX / k[2] : 0));
  Put<uint16_t>(meta, 32, 176, static_cast<uint16_t>(k[3] != 0 && spanY > 0 ? spanY / k[3] : 0));
  // Stays all zero when the mapping cannot run, and is written in either case, so the section does
  // not keep an older window.
  sBTRect mapped = {};
  const sBTRect whole = {0, 0, n, o};
  if (windows != nullptr && channel < CProcWindowService::kMaxChannels) {
    windows->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE2,
                             PROC_WINDOW_DOMAIN_RAW, &whole, &mapped, m.frameCount,
                             d.stillFrame != 0, false, false);
  }
  (void)meta.Write(Word(32), 8, &mapped, sizeof(mapped));
}

/// Reprocessing passes report the whole frame crop.
void ReprocessCropMetaWrite(const sMetaAlgoInputs& a, const CHostMetaBuffer& meta) {
  // The crop is reported in 16-bit fields, so larger sizes would lose their upper bits.
  const auto w = static_cast<uint16_t>(a.frameCrop.width);
  const auto h = static_cast<uint16_t>(a.frameCrop.height);
  // One 32-bit zero clears bytes 404 to 407, directly before the first width and height pair at
  // 408; the one at 492 does the same for the pair at 496.
  Put<uint32_t>(meta, 5, 404, 0);
  Put<uint32_t>(meta, 5, 492, 0);
  for (size_t at : {408u, 412u, 496u}) {
    Put<uint16_t>(meta, 5, at, w);
    Put<uint16_t>(meta, 5, at + 2, h);
  }
}

/// Depth aid: the second value for outputs wider than 1.4.
void DepthAidMetaWrite(const sAlgoControlChDescr& d, const CHostMetaBuffer& meta) {
  const sBesOutput& o = d.bes[0];
  // A zero height gives an aspect of 0, which picks the narrow value below. 1920 by 1080 is 1.78
  // and takes depthAid[2]; 1440 by 1080 is 1.33 and takes depthAid[1].
  const float aspect = o.outH != 0 ? static_cast<float>(o.outW) / o.outH : 0;
  Put<uint16_t>(meta, 37, 0, d.misc.depthAid[0]);
  Put<uint16_t>(meta, 37, 2, aspect > 1.4f ? d.misc.depthAid[2] : d.misc.depthAid[1]);
  // Without valid data the block is overwritten with zeros so that old contents do not stay. The
  // size of this array is also the length copied from depthAidBlock, so the two must agree.
  static const uint8_t kZeros[512] = {};
  (void)meta.Write(Word(37), kDepthAidBlockByte,
                   d.misc.depthAidValid != 0 ? d.misc.depthAidBlock : kZeros, sizeof(kZeros));
}

/// The still's tone-mapping block in the reference's scale, and the tone-mapping region and grid.
void LtmGeometryMetaWrite(const sAlgoControlChDescr& d, const sMetaAlgoInputs& a,
                          const CHostMetaBuffer& meta) {
  // Resets the first word of the tone-mapping section. LtmMetaWrite sets it again when it fills
  // the section, so this function has to run before it; UpdateHostMetaData keeps that order.
  if (a.sceneKind != 5) {
    Put<uint32_t>(meta, 24, 0, 0);
  }
  const sAlgoControlImageSize& s = d.size;
  if (d.stillFrame != 0) {
    // With sbsActive set, the block size is doubled before it is scaled.
    const uint32_t scale = d.sbsActive != 0 ? 2 : 1;
    const uint64_t k = uint64_t{s.ltmBlockSize.width} * scale;
    const uint64_t l = uint64_t{s.ltmBlockSize.height} * scale;
    // The block is scaled by reference size over output size. A block 256 wide, a reference 4000
    // wide and an output 2000 wide give 256 * 4000 / 2000 = 512. The product is formed in 64 bits,
    // and an output size of zero yields 0.
    Put<uint16_t>(meta, 24, 35878,
                  static_cast<uint16_t>(
                      base::DivideOrZero<uint64_t>(k * s.stillReferenceRect.width, d.bes[2].outW)));
    Put<uint16_t>(meta, 24, 35880,
                  static_cast<uint16_t>(base::DivideOrZero<uint64_t>(
                      l * s.stillReferenceRect.height, d.bes[2].outH)));
  } else {
    // A frame that is not a still writes zeros, so a reused buffer does not keep the block size of
    // an earlier still.
    Put<uint16_t>(meta, 24, 35878, 0);
    Put<uint16_t>(meta, 24, 35880, 0);
  }
  if (d.params.ltmMetaDataEn != 0) {
    // The order is both x bounds, then both y bounds: x1 goes to byte 2 and y0 to byte 4.
    Put<uint16_t>(meta, 11, 0, static_cast<uint16_t>(s.ltmRegion.x0));
    Put<uint16_t>(meta, 11, 2, static_cast<uint16_t>(s.ltmRegion.x1));
    Put<uint16_t>(meta, 11, 4, static_cast<uint16_t>(s.ltmRegion.y0));
    Put<uint16_t>(meta, 11, 6, static_cast<uint16_t>(s.ltmRegion.y1));
    Put<uint16_t>(meta, 11, 8, s.ltmBlockSize.width);
    Put<uint16_t>(meta, 11, 10, s.ltmBlockSize.height);
    Put<int32_t>(meta, 11, 12, s.ltmGridStart[0]);
    Put<int32_t>(meta, 11, 16, s.ltmGridStart[1]);
  }
}

/// With the RGB tone curve of the tone-mapping result, the tone-curve section is cleared;
/// otherwise the tone-curve filter's record gives the section and the colour histograms. A camera
/// under multi-sensor control takes them only on its master frame: no record is shared with the
/// others.
void ToneCurveMetaWrite(const sAlgoControlChDescr& d, const sMetaAlgoInputs& a,
                        const CHostMetaBuffer& meta) {
  if (d.reprocessFrame == 0 && d.bUseLtmRgbGTC != 0) {
    static const uint8_t kZeros[24] = {};
    (void)meta.Write(Word(10), 0, kZeros, sizeof(kZeros));
    // Byte 12 lies inside the 24 bytes just cleared, so this write has to follow the clearing.
    Put<uint8_t>(meta, 10, 12, (d.tfConfigBits >> 3) & 1);
  } else if (d.reprocessFrame == 0 && (d.msControlled == 0 || a.masterFrame != 0) &&
             d.toneCurveBuf != nullptr && d.toneCurveBuf->PlaneCount() != 0 &&
             d.toneCurveBuf->Size() >= sizeof(sToneCurveMetaData)) {
    // The cast relies on the size test in the condition above; a shorter buffer must not be read
    // as this record.
    const auto& curve = *d.toneCurveBuf->Data<const sToneCurveMetaData>();
    // The curve and the histograms carry separate validity marks, so either can be written without
    // the other. An invalid part leaves its section as it was, while the frame tag below is
    // written regardless.
    if (curve.hostCurveValid != 0) {
      (void)meta.Write(Word(10), 0, &curve.host, sizeof(curve.host));
    }
    if (curve.histogram.tag != 0) {
      (void)meta.Write(Word(6), 8, &curve.histogram, sizeof(curve.histogram));
    }
    Put<uint32_t>(meta, 13, 560, curve.frameTag);
  }
}

/// The colour output's crop in the sensor's grid, and the still's crop in its source.
void ColourAndStillCropMetaWrite(uint64_t channel, const sAlgoControlChDescr& d, const sMetaData& m,
                                 const CHostMetaBuffer& meta) {
  const sMetaAlgoInputs& a = m.algo;
  const sCIspRect& fc = a.frameCrop;
  const sBTRect& clr = d.size.clrProcFrameCrop;
  CProcWindowService* windows = CProcWindowService::instance;
  // MiscSetup sets the mode to 0, 2 or 3, with 0 for a disabled colour output. Each 32-bit zero
  // here clears a pair of 16-bit fields.
  if (a.colourOutputMode != 2 && a.colourOutputMode != 3) {
    Put<uint32_t>(meta, 5, 716, 0);
    Put<uint32_t>(meta, 5, 720, 0);
  } else if (d.stillFrame != 0) {
    // A still's crop is relative to the frame crop, so adding the origin is enough: a frame crop
    // at x 100 and a colour crop at x 20 give 120. No window mapping is involved.
    Put<uint16_t>(meta, 5, 716, static_cast<uint16_t>(fc.x + clr.x));
    Put<uint16_t>(meta, 5, 718, static_cast<uint16_t>(fc.y + clr.y));
    Put<uint16_t>(meta, 5, 720, static_cast<uint16_t>(clr.width));
    Put<uint16_t>(meta, 5, 722, static_cast<uint16_t>(clr.height));
  } else {
    // The rectangle stays zero when the mapping cannot run, and zeros are then reported.
    sBTRect mapped = {};
    if (windows != nullptr && channel < CProcWindowService::kMaxChannels) {
      windows->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_FSCL_OUTPUT,
                               PROC_WINDOW_DOMAIN_SENSOR, &clr, &mapped, m.frameCount, false, false,
                               false);
    }
    Put<uint16_t>(meta, 5, 716, static_cast<uint16_t>(mapped.x));
    Put<uint16_t>(meta, 5, 718, static_cast<uint16_t>(mapped.y));
    // The mapped size is limited to the frame crop's size; the origin is left as mapped.
    Put<uint16_t>(meta, 5, 720, static_cast<uint16_t>(std::min(mapped.width, fc.width)));
    Put<uint16_t>(meta, 5, 722, static_cast<uint16_t>(std::min(mapped.height, fc.height)));
  }
  Put<uint32_t>(meta, 5, 724, 0);
  // Here the colour crop's size is reported as it stands, neither mapped nor limited, unlike the
  // fields at 720 and 722.
  Put<uint16_t>(meta, 5, 728, static_cast<uint16_t>(clr.width));
  Put<uint16_t>(meta, 5, 730, static_cast<uint16_t>(clr.height));
  Put<uint32_t>(meta, 5, 740, 0);
  const sBTRect& sc = d.size.stillCropInSrc;
  if (d.stillFrame != 0) {
    // The still's size is stored twice, here and at 736 and 738; keep the two pairs equal.
    Put<uint16_t>(meta, 5, 744, static_cast<uint16_t>(sc.width));
    Put<uint16_t>(meta, 5, 746, static_cast<uint16_t>(sc.height));
    Put<uint16_t>(meta, 5, 732, static_cast<uint16_t>(fc.x + sc.x));
    Put<uint16_t>(meta, 5, 734, static_cast<uint16_t>(fc.y + sc.y));
    Put<uint16_t>(meta, 5, 736, static_cast<uint16_t>(sc.width));
    Put<uint16_t>(meta, 5, 738, static_cast<uint16_t>(sc.height));
  } else {
    Put<uint32_t>(meta, 5, 744, 0);
    // A single 64-bit zero clears the four 16-bit fields at 732 to 739 that the still branch
    // fills.
    Put<uint64_t>(meta, 5, 732, 0);
  }
}

}  // namespace

// Builds a record of the slave's frame in local memory and appends it to the table in the master's
// buffer. MiscSetup calls it with the held master buffer, once per slave channel until the hold
// ends. The master must stay retained during the call, because both buffers are written.
void CAlgoControl::FillSlaveMetaData(vrm::CBuffer* masterBuffer, vrm::CBuffer* slaveBuffer,
                                     const sFrameExtraInfo* extra, uint64_t slaveChannel) {
  const sAlgoControlChDescr* sd = DescriptorGet(slaveChannel);
  const CHostMetaBuffer master = HostMetaOf(masterBuffer);
  const CHostMetaBuffer slave = HostMetaOf(slaveBuffer);
  // Locating zero bytes asks just whether the table's section exists. Without it nothing is
  // exchanged in either direction, not even the lock byte.
  if (sd == nullptr || masterBuffer == nullptr || slaveBuffer == nullptr ||
      master.Locate(Word(39), 0, 0) == nullptr) {
    return;
  }
  // A master that is not the reference camera takes the slave's marker and exposure words.
  if (masterChannel_ != referenceChannel_) {
    Copy(master, 5, 40, slave, 5, 40, 2);
    Copy(master, 5, 42, slave, 5, 42, 1);
    // Byte 16 of the master's section 7 is read back into record byte 76 further down. This copy
    // must come first, so that in this case the record carries the slave's value there.
    Copy(master, 7, 16, slave, 7, 16, 4);
    Copy(master, 7, 32, slave, 7, 32, 4);
  }
  // The slave takes the master's temporal-filter lock.
  Copy(slave, 13, 553, master, 13, 553, 1);

  // One record per slave, four at most; the count comes from the buffer itself.
  const auto count = Get<uint32_t>(master, 39, kSlaveCountByte);
  // The count is also the index of the next record. Get returns 0 for a missing count as well as
  // for an empty table, so Locate is needed to tell the two apart.
  if (count >= kSlaveRecords ||
      master.Locate(Word(39), kSlaveCountByte, sizeof(uint32_t)) == nullptr) {
    return;
  }
  // Zeroed so that a field whose source cannot be read is reported as 0, and so that the gaps
  // between fields hold no stack contents.
  uint8_t record[kSlaveRecordBytes] = {};
  auto field = [&](size_t at, unsigned word, size_t offset, size_t size) {
    (void)slave.Read(Word(word), offset, record + at, size);
  };
  // Copies the low 16 bits through memcpy, since the byte array gives no promise of alignment for
  // a 16-bit store.
  auto put16 = [&](size_t at, uint32_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(record + at, &w, 2);
  };
  put16(0, 1);
  field(2, 5, 388, 2);
  field(4, 5, 520, 4);
  field(8, 5, 592, 4);
  // Each pair is the byte in the record, then the byte in the slave's section 5; four bytes are
  // copied per pair. The first pair moves section byte 360 to record byte 12.
  constexpr uint16_t kInputWords[][2] = {{12, 360},  {16, 348},  {20, 352},  {24, 356},  {28, 420},
                                         {32, 24},   {36, 364},  {116, 524}, {120, 528}, {124, 612},
                                         {128, 616}, {132, 428}, {172, 636}, {408, 608}};
  for (const auto& w : kInputWords) {
    field(w[0], 5, w[1], 4);
  }
  // A still pass reports the size of output 2, other passes that of output 0. Without extra
  // information the pass counts as not a still.
  const bool stillPass = extra != nullptr && extra->flowKind == 2;
  const sBesOutput& out = sd->bes[stillPass ? 2 : 0];
  put16(40, out.outW);
  put16(42, out.outH);
  field(44, 7, 4, 2);
  field(46, 7, 5252, 2);
  field(48, 7, 8, 2);
  // The sense is inverted: the byte is 1 when the slave-camera mode is 0.
  record[50] = sd->slaveCameraMode == 0 ? 1 : 0;
  field(51, 5, 40, 1);
  field(52, 7, 0, 4);
  field(56, 7, 1716, 2);
  field(58, 7, 588, 2);
  field(60, 7, 28, 4);
  field(64, 7, 584, 4);
  field(68, 7, 36, 4);
  field(72, 8, 2728, 4);
  (void)master.Read(Word(7), 16, record + 76, 4);
  field(80, 8, 26, 2);
  field(84, 8, 2736, 4);
  field(88, 8, 3360, 4);
  field(92, 8, 3364, 24);
  field(138, 8, 440, 32);
  field(176, 8, 3390, 2);
  field(180, 8, 2748, 4);
  // Optional sections: when absent, the byte that marks them valid stays 0.
  field(184, 56, 0, 100);
  // The four optional blocks lie back to back: 184 + 100 = 284, 284 + 44 = 328, 328 + 32 = 360 and
  // 360 + 40 = 400. Changing one length would run into its neighbour.
  field(284, 55, 0, 44);
  field(328, 54, 0, 32);
  field(360, 59, 0, 40);
  field(400, 5, 749, 1);
  field(401, 5, 748, 1);
  // The record names its channel, because its place in the table depends on the order in which the
  // slaves arrived.
  put16(402, static_cast<uint32_t>(slaveChannel));
  field(404, 7, 5252, 4);
  field(412, 5, 756, 1);
  if (master.Write(Word(39), kSlaveRecordBytes * count, record, sizeof(record)) ==
      eHostMetaAccess::kDone) {
    // The count goes up only after the record's write reports success, so a reader is not pointed
    // at a record that was not stored. With a count of 1, the record starts at byte 416 and the
    // count becomes 2.
    Put<uint32_t>(master, 39, kSlaveCountByte, count + 1);
  }
}

// Runs the section writers in a fixed order, and some depend on it. LtmGeometryMetaWrite and
// ProcessStateMetaWrite reset fields that LtmMetaWrite then fills, and OutputCropsMetaWrite reads
// crops already present in section 5. Keep the order when adding a step.
void CAlgoControl::UpdateHostMetaData(uint64_t channel, vrm::CBuffer* input,
                                      vrm::CBuffer* hostMetaBuffer, const sFrameExtraInfo* extra) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sMetaData* m = MetaOf(input);
  const CHostMetaBuffer meta = HostMetaOf(hostMetaBuffer);
  if (dp == nullptr || m == nullptr || hostMetaBuffer == nullptr) {
    return;
  }
  sAlgoControlChDescr& d = *dp;
  const sMetaAlgoInputs& a = m->algo;

  SensorBlockMetaWrite(a, meta);
  // Keypoints, for frames that are not reprocessed.
  if (d.reprocessFrame == 0 && meta.Locate(Word(32), 0, 182) != nullptr) {
    // The 182 bytes located in the condition are what lets the callee use its pointer untested.
    KeypointMetaWrite(channel, d, *m, meta);
  }
  if (d.reprocessFrame == 0) {
    RawAndNoiseMetaWrite(d, *m, meta);
  }
  OcclusionMetaWrite(d, a, meta);
  Put<uint8_t>(meta, 5, 605, d.sbsActive);
  Put<uint16_t>(meta, 59, 2, a.extraGainFlag);
  if (extra != nullptr && (extra->flowKind == 2 || extra->flowKind == 3)) {
    ReprocessCropMetaWrite(a, meta);
  }
  // The four bytes cover the two leading values. The large block lies far behind them and is
  // bounds-checked by its own write.
  if (meta.Locate(Word(37), 0, 4) != nullptr) {
    DepthAidMetaWrite(d, meta);
  }
  LtmGeometryMetaWrite(d, a, meta);
  ProcessStateMetaWrite(d, *m, meta);
  LtmMetaWrite(d, meta);
  ToneCurveMetaWrite(d, a, meta);
  OutputCropsMetaWrite(d, *m, meta);
  LtmOutputRegionsMetaWrite(channel, d, *m, meta);
  ColourAndStillCropMetaWrite(channel, d, *m, meta);
  // The distortion correction's strength limit of the frame.
  Put<float>(meta, 6, 4276, d.analysis.maxGdcStrength);
  // The descriptor's record.
  (void)meta.Write(Word(63), 0, d.misc.hostRecord, sizeof(d.misc.hostRecord));
}

void CAlgoControl::OcclusionMetaWrite(sAlgoControlChDescr& d, const sMetaAlgoInputs& a,
                                      const CHostMetaBuffer& meta) {
  // MiscSetup uses the low four bits of multiSensorStats as a count, so the mask 0xE asks for at
  // least two. Otherwise the result stays pending for a later frame, and zeros are reported
  // meanwhile.
  if (d.fodPending != 0 && (a.multiSensorStats & 0xE) != 0) {
    Put<uint32_t>(meta, 5, 596, fodValue_);
    // The score is stored with 16 fractional bits: 0.5 becomes 32768.
    Put<uint32_t>(meta, 5, 600, base::SaturatingCast<uint32_t>(fodScore_ * 65536.0f));
    Put<uint8_t>(meta, 5, 604, fodFlag_);
    // Clearing the flag makes the report one-shot: the next frame writes zeros unless a new result
    // is pending. This is why the descriptor is not const here.
    d.fodPending = 0;
  } else {
    Put<uint32_t>(meta, 5, 596, 0);
    Put<uint32_t>(meta, 5, 600, 0);
    Put<uint8_t>(meta, 5, 604, 0);
  }
}

void CAlgoControl::OutputCropsMetaWrite(const sAlgoControlChDescr& d, const sMetaData& m,
                                        const CHostMetaBuffer& meta) {
  const sMetaAlgoInputs& a = m.algo;
  const sCIspRect& fc = a.frameCrop;
  // In these two modes both output slots receive the same rectangle and the function ends, with no
  // virtual crop, shrinking or window mapping. Mode 1 moves the input rectangle by the frame
  // crop's origin: 100 and 16 give 116.
  if (d.camProcMode == 2 || d.camProcMode == 1) {
    const sCIspRect r = d.camProcMode == 2 ? fc
                                           : sCIspRect{fc.x + a.inputRect.x, fc.y + a.inputRect.y,
                                                       a.inputRect.width, a.inputRect.height};
    for (size_t at : {652u, 676u}) {
      Put<uint16_t>(meta, 5, at, static_cast<uint16_t>(r.x));
      Put<uint16_t>(meta, 5, at + 2, static_cast<uint16_t>(r.y));
      Put<uint16_t>(meta, 5, at + 4, static_cast<uint16_t>(r.width));
      Put<uint16_t>(meta, 5, at + 6, static_cast<uint16_t>(r.height));
    }
    return;
  }
  // Reads a crop already stored in the buffer's section 5. If it cannot be read, the result is an
  // empty rectangle at the origin.
  auto own = [&meta](size_t at) {
    uint16_t v[4] = {};
    (void)meta.Read(Word(5), at, v, sizeof(v));
    return sBTRect{v[0], v[1], v[2], v[3]};
  };
  sBTRect first = own(52);
  // The enabled virtual crop replaces the stored first crop entirely; the second crop below keeps
  // its own coordinates and is merely rescaled.
  if (d.params.besVirtualCropEn != 0 && d.stillFrame == 0) {
    first = VirtualCropScaled(d, d.params.besVirtualCrop);
  }
  // Shrinking applies to the first output alone and must follow the virtual crop, since it works
  // on the scaled rectangle.
  if (d.stillFrame == 0) {
    first = Shrunk(d, first);
  }
  sBTRect second = own(436);
  if (d.size.outputSizeMode == 1 && d.params.besVirtualCropEn != 0) {
    second = VirtualCropScaled(d, second);
  }
  const sBTRect mapped[2] = {ToSensor(d, m, first), ToSensor(d, m, second)};
  size_t at = 652;
  for (const sBTRect& r : mapped) {
    Put<uint16_t>(meta, 5, at, static_cast<uint16_t>(r.x));
    Put<uint16_t>(meta, 5, at + 2, static_cast<uint16_t>(r.y));
    Put<uint16_t>(meta, 5, at + 4, static_cast<uint16_t>(std::min(r.width, fc.width)));
    Put<uint16_t>(meta, 5, at + 6, static_cast<uint16_t>(std::min(r.height, fc.height)));
    // The first pass writes at 652 and the second at 676. The step works for two rectangles; a
    // third would overwrite the second.
    at = 676;
  }
}

void CAlgoControl::LtmOutputRegionsMetaWrite(uint64_t channel, const sAlgoControlChDescr& d,
                                             const sMetaData& m, const CHostMetaBuffer& meta) {
  const sCIspRect& fc = m.algo.frameCrop;
  CProcWindowService* windows = CProcWindowService::instance;
  const sBTRegion& g = d.size.ltmRegion;
  // Turns the region's corners into origin and size. An empty or reversed span gives size 0
  // instead of a wrapped difference.
  const sBTRect ltm = {g.x0, g.y0, g.x1 > g.x0 ? g.x1 - g.x0 : 0, g.y1 > g.y0 ? g.y1 - g.y0 : 0};
  sBTRect ltmSensor = {};
  if (windows != nullptr && channel < CProcWindowService::kMaxChannels) {
    windows->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS,
                             PROC_WINDOW_DOMAIN_SENSOR, &ltm, &ltmSensor, m.frameCount,
                             d.stillFrame != 0, false, false);
  }
  sBTRect aux = {};
  // An auxiliary crop with a zero side counts as absent, so it does not cut the regions down to
  // nothing.
  const bool useAux = d.size.auxCropFlag != 0 && d.size.auxCrop.width != 0 &&
                      d.size.auxCrop.height != 0 && windows != nullptr &&
                      channel < CProcWindowService::kMaxChannels;
  if (useAux) {
    windows->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_SCL0,
                             PROC_WINDOW_DOMAIN_SENSOR, &d.size.auxCrop, &aux, m.frameCount,
                             d.stillFrame != 0, false, false);
  }
  sBTRect outputs[3] = {};
  // A still turns the first output on even when its enable flag is 0, because its reference
  // rectangle takes that place.
  bool on[3] = {d.bes[0].outEn != 0 || d.stillFrame != 0, d.bes[1].outEn != 0, d.YCCEn != 0};
  if (d.stillFrame != 0) {
    FindCommonRect(d.size.stillReferenceRect, fc, &outputs[0]);
  } else {
    // Mirrors the choice that OutputCropsMetaWrite makes for the first output, except that the
    // rectangle without a virtual crop comes from the computed sizes, not from the buffer. Change
    // the two together.
    outputs[0] =
        Shrunk(d, d.params.besVirtualCropEn != 0 ? VirtualCropScaled(d, d.params.besVirtualCrop)
                                                 : d.size.output1Rect);
  }
  outputs[1] = d.size.outputSizeMode == 1 && d.params.besVirtualCropEn != 0
                   ? VirtualCropScaled(d, d.size.output2Rect)
                   : d.size.output2Rect;
  outputs[2] = d.size.clrProcFrameCrop;
  for (unsigned i = 0; i < 3; ++i) {
    // A disabled output still writes its all-zero rectangle, so a reused buffer does not show an
    // old region. The three go to bytes 4192, 4208 and 4224.
    sBTRect r = {};
    if (on[i]) {
      // Both rectangles have to be in the sensor's grid before they are intersected, so the output
      // is mapped first.
      FindCommonRect(ltmSensor, ToSensor(d, m, outputs[i]), &r);
      // The mapped crop is tested again: if the mapping produced nothing, the limit is ignored
      // instead of emptying the region.
      if (useAux && aux.width != 0 && aux.height != 0) {
        FindCommonRect(r, aux, &r);
      }
      r.width = std::min(r.width, fc.width);
      r.height = std::min(r.height, fc.height);
    }
    (void)meta.Write(Word(6), 4192 + 16 * i, &r, sizeof(r));
  }
  Put<uint8_t>(meta, 6, 4189, d.size.auxCropFlag);
}

// Scales a rectangle from the virtual crop's coordinates to the scaler output's. The virtual frame
// is taken as the crop plus an equal margin on both sides: x 240 and width 1440 give a span of
// 1920. With an output 3840 wide, x 240 then becomes 480 and width 1440 becomes 2880.
sBTRect CAlgoControl::VirtualCropScaled(const sAlgoControlChDescr& d, const sBTRect& r) {
  const sCIspRect& v = d.params.besVirtualCrop;
  const uint64_t spanX = uint64_t{v.width} + 2 * uint64_t{v.x};
  const uint64_t spanY = uint64_t{v.height} + 2 * uint64_t{v.y};
  const uint64_t fw = d.size.fsclOutputSize.width, fh = d.size.fsclOutputSize.height;
  // The product is formed in 64 bits before dividing, which keeps precision. A span of zero yields
  // 0.
  auto scale = [](uint64_t value, uint64_t size, uint64_t span) {
    return static_cast<uint32_t>(base::DivideOrZero<uint64_t>(value * size, span));
  };
  return {scale(r.x, fw, spanX), scale(r.y, fh, spanY), scale(r.width, fw, spanX),
          scale(r.height, fh, spanY)};
}

// Divides the size by 1.1 about the same centre when shrink11 is set. A width of 1100 becomes 1000
// and x moves right by 50; an odd difference loses half a pixel in the integer division.
sBTRect CAlgoControl::Shrunk(const sAlgoControlChDescr& d, const sBTRect& r) {
  if (d.size.shrink11 == 0) {
    return r;
  }
  // Adding 0.5 before truncation rounds to nearest: width 5 gives 4.55, then 5, so very small
  // sizes do not shrink.
  const auto w = static_cast<uint32_t>(static_cast<float>(r.width) / 1.1f + 0.5f);
  const auto h = static_cast<uint32_t>(static_cast<float>(r.height) / 1.1f + 0.5f);
  return {r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h};
}

sBTRect CAlgoControl::ToSensor(const sAlgoControlChDescr& d, const sMetaData& m, const sBTRect& r) {
  // Without a window service, or with a channel beyond its range, callers get an empty rectangle
  // at the origin and report that.
  sBTRect out = {};
  CProcWindowService* windows = CProcWindowService::instance;
  if (windows != nullptr && d.channel < CProcWindowService::kMaxChannels) {
    windows->MapAbsoluteRect(static_cast<uint8_t>(d.channel), PROC_WINDOW_DOMAIN_FSCL_OUTPUT,
                             PROC_WINDOW_DOMAIN_SENSOR, &r, &out, m.frameCount, d.stillFrame != 0,
                             false, false);
  }
  return out;
}

void CAlgoControl::RawAndNoiseMetaWrite(sAlgoControlChDescr& d, const sMetaData& m,
                                        const CHostMetaBuffer& meta) {
  const sMetaAlgoInputs& a = m.algo;
  // Raw processing: the three use cases' noise-reduction records, the one of a bracketed still
  // refreshed from its bracket's entry.
  sMbnrUseCase records[3];
  // The records are copied byte for byte into the section, three of 16 bytes, so a change to the
  // structure must stop the build.
  static_assert(sizeof(records) == 48);
  // Works on a copy, so the bracket's values below reach this frame's metadata and leave the
  // descriptor's own records unchanged.
  std::memcpy(records, d.mbnr, sizeof(records));
  const sCIspBracketingTuningInfo& b = d.bracketingTuning;
  const uint8_t bracket = m.algoControl.bracketIndex;
  const bool bracketed = a.algoCaptureKind == 15 || a.algoCaptureKind == 16 ||
                         a.algoCaptureKind == 17 || a.markerFlag != 0 || m.flashFrame != 0;
  // The index comes from the frame's metadata, so it is checked against the table size before use.
  if (b.bracketCount != 0 && bracketed && bracket < kBracketEntries) {
    // Record 2 serves alternative processing, which wins over a still; record 1 is the still's and
    // record 0 serves the rest. Byte 243 below reports the same choice and has to stay in step
    // with it.
    sMbnrUseCase& r = records[a.altProcessing != 0 ? 2 : (d.stillFrame != 0 ? 1 : 0)];
    std::memcpy(r.lumaStrength, d.tuning.mbnrStrength, sizeof(r.lumaStrength));
    r.mbnrMode = b.bracket[bracket].mbnrMode;
    r.chEn = b.bracket[bracket].mbnr;
  }
  (void)meta.Write(Word(12), 244, records, sizeof(records));
  Put<uint8_t>(meta, 12, 243, a.altProcessing != 0 ? 2 : d.stillFrame);
  Put<uint16_t>(meta, 12, 168, d.params.zeroBias);
  Put<uint8_t>(meta, 12, 66, d.params.rnfKnob);
  // The metadata's gains, and the gains and matrix that manual control chooses.
  Put<uint16_t>(meta, 12, 88, m.wbGain[0]);
  Put<uint16_t>(meta, 12, 90, m.wbGain[1]);
  // The third field takes gain 3, and gain 2 is not reported; the manual gains below follow the
  // same pattern.
  Put<uint16_t>(meta, 12, 92, m.wbGain[3]);
  const sAlgoControlManual& manual = d.params.paramManual;
  // Mode 2 selects the manual gains, with separate sets for stills and other frames. The fields at
  // 88 to 92 keep the metadata's gains either way, so both can be compared.
  const uint16_t* gains = manual.mode[0] == 2 ? manual.wbGain[d.stillFrame != 0 ? 1 : 0] : m.wbGain;
  Put<uint16_t>(meta, 12, 116, gains[0]);
  Put<uint16_t>(meta, 12, 118, gains[1]);
  Put<uint16_t>(meta, 12, 120, gains[3]);
  // Without a manual matrix nothing is written, and the buffer's existing matrix bytes stay.
  if (manual.mode[1] == 2) {
    (void)meta.Write(Word(12), 94, manual.ccm, sizeof(manual.ccm));
  }
  // The result is 1 when the flag is set and bits 8 to 11 of the pass word are not 1: 0x0200 gives
  // 1, 0x0100 gives 0.
  Put<uint8_t>(meta, 12, 128, a.extraGainFlag != 0 && ((a.passWord >> 8) & 0xF) != 1);
  Put<uint8_t>(meta, 12, 69, 0);
  constexpr uint16_t kCalibrationBytes[4] = {312, 348, 364, 380};
  for (unsigned i = 0; i < 4; ++i) {
    (void)meta.Write(Word(12), kCalibrationBytes[i], a.calibration[i], sizeof(a.calibration[i]));
  }
  // Noise.
  Put<uint8_t>(meta, 14, 5, d.analysis.luxKnob);
  Put<uint8_t>(meta, 14, 162, d.params.nfKnob);
  // Histogram: the lux level and scale.
  if (d.luxCtrl != nullptr) {
    uint16_t level = 0;
    eLuxScale scale{};
    d.luxCtrl->GetLuxLevel(level);
    d.luxCtrl->GetLuxScale(&scale);
    Put<uint32_t>(meta, 6, 4108, level);
    Put<uint8_t>(meta, 6, 4112, scale != 0 ? 1 : 0);
  }
  Put<uint8_t>(meta, 6, 4188, d.stillFrame);
}

void CAlgoControl::ProcessStateMetaWrite(sAlgoControlChDescr& d, const sMetaData& m,
                                         const CHostMetaBuffer& meta) {
  const sMetaAlgoInputs& a = m.algo;
  // The temporal filter's motion parameters: the command's set, else the channel's tuning, both
  // packed as t0-t4, t6-t10, t12-t17.
  float t[16] = {};
  // The command's parameters take precedence over the tuning. If neither is available, t stays
  // zero and zeros are reported.
  if (d.params.ctfParamValid != 0) {
    std::memcpy(t, d.params.ctfParam, sizeof(t));
  } else if (CTuningParamService::instance != nullptr && a.sensorIndex < kAlgoControlMaxChannels) {
    CSensorTuningParam* tuning =
        CTuningParamService::instance->TuningParamsOfChannel(a.sensorIndex);
    const sCTFTuningParam* table = tuning != nullptr ? tuning->CTFTuningParamGet() : nullptr;
    if (table != nullptr) {
      // The tuning keeps the gaps t5 and t11, which the packed form leaves out.
      constexpr uint8_t kPacked[16] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17};
      for (unsigned i = 0; i < 16; ++i) {
        // Skipping the gaps shifts later entries: packed entry 5 is tuning entry 6, and packed
        // entry 10 is tuning entry 12.
        t[i] = table->t[kPacked[i]];
      }
    }
  }
  uint32_t words[14];
  for (unsigned i = 0; i < 14; ++i) {
    // Stored with 16 fractional bits, so 0.25 becomes 16384. The 14 words fill bytes 576 to 631,
    // and the last two follow directly at 632 and 636.
    words[i] = base::SaturatingCast<uint32_t>(t[i] * 65536.0f);
  }
  (void)meta.Write(Word(13), 576, words, sizeof(words));
  Put<uint32_t>(meta, 13, 632, base::SaturatingCast<uint32_t>(t[14] * 65536.0f));
  Put<uint32_t>(meta, 13, 636, base::SaturatingCast<uint32_t>(t[15] * 65536.0f));
  // A slave must not overwrite this byte, because FillSlaveMetaData copies the master's value into
  // it.
  if (!(d.msControlled != 0 && a.masterFrame == 0)) {
    Put<uint8_t>(meta, 13, 553, (d.tfConfigBits >> 3) & 1);
  }
  // Cleared first; LtmMetaWrite, which runs later, sets it when its result holds valid data.
  Put<uint8_t>(meta, 13, 641, 0);
  // The colour block's tone-mapping and colour look-up switches, and its gamma curve: none while
  // the block bypasses it. A reprocessed frame reports the tone curve that it came with.
  CISPCLRProcDrvWexa* clr = d.clrProcDrv;
  if (clr != nullptr) {
    // For scene kind 5, frames numbered 0 and 1 leave byte 552 as it is in the buffer.
    if (a.sceneKind != 5 || m.frameCount > 1) {
      Put<uint8_t>(meta, 13, 552, clr->IsLTMBypass() ? 0 : clr->IsLTCEnable());
    }
    Put<uint8_t>(meta, 13, 554, !clr->IsCLUTBypass());
  }
  constexpr size_t kGammaByte = 36;
  constexpr size_t kGammaBytes = 2 * kCurveEntries;
  // The table is written with this constant length, so the check keeps the copy from reading past
  // it if the table's size changes.
  static_assert(sizeof(d.params.gammaTable) == kGammaBytes);
  if (d.reprocessFrame == 0) {
    static const uint8_t kZeros[kGammaBytes] = {};
    // A missing colour driver counts as bypassed, so the curve is reported as zeros.
    const bool bypassed = clr == nullptr || clr->IsGammaBypass();
    (void)meta.Write(Word(13), kGammaByte,
                     bypassed ? static_cast<const void*>(kZeros) : d.params.gammaTable,
                     kGammaBytes);
  } else if (d.toneCurveBuf != nullptr && d.toneCurveBuf->PlaneCount() != 0 &&
             d.toneCurveBuf->Size() >= kGammaBytes) {
    (void)meta.Write(Word(13), kGammaByte, d.toneCurveBuf->Data<uint8_t>(), kGammaBytes);
  }
  // Frames since the reference frame: the master measures it, its slaves report the master's.
  if (a.masterFrame != 0) {
    d.misc.referenceFrameDelta = m.frameCount - d.misc.referenceFrameNumber;
    // Just the low eight bits are reported: a distance of 300 frames shows as 44. The full value
    // stays in the descriptor for the slaves.
    Put<uint8_t>(meta, 13, 564, static_cast<uint8_t>(d.misc.referenceFrameDelta));
  } else if (const sAlgoControlChDescr* md = DescriptorGet(masterChannel_)) {
    // This is the distance stored when the master's metadata was last written, so a slave handled
    // before its master reports the previous one.
    Put<uint8_t>(meta, 13, 564, static_cast<uint8_t>(md->misc.referenceFrameDelta));
  }
}

void CAlgoControl::LtmMetaWrite(sAlgoControlChDescr& d, const CHostMetaBuffer& meta) {
  static const uint8_t kZeros[130] = {};
  const sLTMMetaDataBuffer* ltm = nullptr;
  // The size is checked before the cast; a missing or short buffer leaves ltm null and is treated
  // as no result.
  if (d.ltmLatest != nullptr && d.ltmLatest->PlaneCount() != 0 &&
      d.ltmLatest->Size() >= sizeof(sLTMMetaDataBuffer)) {
    ltm = d.ltmLatest->Data<sLTMMetaDataBuffer>();
  }
  // Without a result, or in multi-pass modes 3 and 4, the mean curve is cleared and section 24
  // keeps the reset from LtmGeometryMetaWrite.
  if (ltm == nullptr || (d.multiPassActive != 0 && (d.mpMode == 3 || d.mpMode == 4))) {
    (void)meta.Write(Word(13), 642, kZeros, sizeof(kZeros));
    return;
  }
  const sAlgoControlManual& manual = d.params.paramManual;
  const bool manualLtm = manual.mode[3] == 2;
  const bool manualCurve = manual.mode[4] == 2;
  // The full grid is written just for reprocessed frames or when a manual grid or curve is in
  // force. Other frames skip to the summary fields at the end.
  if (meta.Locate(Word(24), 0, 4) != nullptr &&
      (d.reprocessFrame != 0 || manualLtm || manualCurve)) {
    const bool wide = ltm->spatialCcmPresent != 0;
    // The wide form holds 65 + 27 = 92 entries per cell; the two parts are reported separately at
    // 35866 and 35868.
    const uint16_t entries = wide ? 92 : 65;
    uint16_t columns, rows;
    uint32_t line;
    if (manualLtm) {
      columns = 8;
      rows = 6;
      line = manual.ltmCount;
      // On a little-endian target this puts 1 at byte 0 and 8 at byte 2, the same two fields that
      // the other branch writes one by one. The word at 35336 likewise holds 8 columns, then 6
      // rows.
      Put<uint32_t>(meta, 24, 0, 0x00080001);
      Put<uint16_t>(meta, 24, 4, 6);
      Put<uint32_t>(meta, 24, 35336, 0x00060008);
    } else {
      columns = ltm->gridColumns;
      rows = ltm->gridRows;
      line = ltm->rowPitchBytes;
      Put<uint8_t>(meta, 24, 0, ltm->dataValid);
      Put<uint16_t>(meta, 24, 2, columns);
      Put<uint16_t>(meta, 24, 35336, columns);
      Put<uint16_t>(meta, 24, 4, rows);
      Put<uint16_t>(meta, 24, 35338, rows);
    }
    Put<uint16_t>(meta, 24, 35340, static_cast<uint16_t>(line));
    Put<uint16_t>(meta, 24, 35342, entries);
    Put<uint16_t>(meta, 24, 35866, 65);
    Put<uint16_t>(meta, 24, 35868, wide ? 27 : 0);
    Put<uint16_t>(meta, 24, 35344, 0);
    Put<uint8_t>(meta, 24, 35334, d.ltmPackedGrid);
    Put<uint32_t>(meta, 24, 35348, 0);
    // Gains are stored with 8 fractional bits: 1.5 becomes 384.
    Put<uint32_t>(meta, 24, 35876, base::SaturatingCast<uint32_t>(ltm->curveGain * 256.0f));
    Put<uint64_t>(meta, 24, 35884, ltm->exposureIndex);
    Put<uint16_t>(meta, 24, 35892, ltm->sceneLevel);
    Put<uint8_t>(meta, 24, 35896, ltm->cameraIndex);
    Put<uint16_t>(meta, 24, 35894, base::SaturatingCast<uint16_t>(ltm->residualGain * 256.0f));
    // Manual data is written even when the result itself is not valid.
    if (ltm->dataValid != 0 || manualLtm) {
      Put<uint32_t>(meta, 24, 35872, ltm->frameNumber);
      // The grid goes to byte 6, as one block or row by row. The source is the manual data (never
      // read past what was stored) or the result's local table.
      const uint8_t* source =
          manualLtm ? manual.pLTMData : reinterpret_cast<const uint8_t*>(ltm->localTable);
      // A missing manual table gives a room of 0, so nothing is copied from the null pointer and
      // the grid is filled with zeros.
      const size_t room = manualLtm ? (manual.pLTMData != nullptr ? manual.ltmDataCapacity : 0)
                                    : sizeof(ltm->localTable);
      const size_t rowBytes = size_t{columns} * entries * 2;
      // Clearing the lowest bit keeps each source row on a 16-bit entry: a pitch of 1041 steps by
      // 1040.
      const size_t step = line & ~1u;
      const unsigned blocks = d.ltmPackedGrid != 0 ? 1 : rows;
      // A packed grid is copied as one block with its pitch kept. Otherwise the padding is
      // dropped: with 8 columns of 65 entries a row is 1040 bytes, so at a pitch of 1152 the
      // second row is read from 1152 and written at 6 + 1040.
      const size_t blockBytes = d.ltmPackedGrid != 0 ? size_t{rows} * line : rowBytes;
      for (unsigned r = 0; r < blocks; ++r) {
        uint8_t* target = meta.Locate(Word(24), 6 + r * blockBytes, blockBytes);
        if (target == nullptr) {
          // Rows already written stay when a later one does not fit in the section.
          break;
        }
        const size_t from = r * step;
        // Limits the copy to what the source holds. With 3000 bytes of room and a step of 1152,
        // row 2 starts at 2304, so 696 of its 1040 bytes are copied and the other 344 are zeroed.
        // A row starting beyond the room is all zeros.
        const size_t have = from < room ? std::min(blockBytes, room - from) : 0;
        if (have != 0) {
          std::memcpy(target, source + from, have);
        }
        std::memset(target + have, 0, blockBytes - have);
      }
      // The curve is chosen separately from the grid, so a manual grid may go with the result's
      // curve or the reverse. Its 514 bytes end at 35866, where the next field begins.
      const uint16_t* curve = manualCurve ? manual.ltmGtc : ltm->globalCurveTable;
      (void)meta.Write(Word(24), 35352, curve, 514);
    }
  }
  // These summary fields do not depend on section 24 and are written for ordinary frames too. With
  // manual data but an invalid result they are left out.
  if (ltm->dataValid != 0) {
    Put<uint32_t>(meta, 13, 556, ltm->frameTag);
    Put<uint8_t>(meta, 13, 641, ltm->headerValid);
    (void)meta.Write(Word(13), 642, ltm->meanCurveTable, sizeof(ltm->meanCurveTable));
    Put<uint16_t>(meta, 9, 6, ltm->exposureGainInt);
    if (d.params.ltmMetaDataEn != 0) {
      // Follows the region and grid start that LtmGeometryMetaWrite puts in the same section under
      // the same switch.
      Put<uint16_t>(meta, 11, 20, ltm->gamutBoundaryRatio);
    }
  }
}

}  // namespace irisk
