// The generation-12 algorithm control: construction, the channel records, the parameter reset and
// the frame context that every set-up of a frame reads.
#include "irisk/algo/wexa/CAlgoControlWexa.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPFuseProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPMSProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {
// Builds and tears down what this layer adds to the base controller: per-channel arrays for the
// register pairs, the channel records and the drivers made here, and a pool for lens-shading
// tables. The made_ array records ownership: teardown deletes what it lists and clears pointers in
// the other records that equal a listed driver. FrameBegin gathers an entry's buffers, metadata
// and tuning into the single frame_, so a new frame's context replaces the last. It fetches
// buffers through this helper, which answers null for a null entry or a slot past the entry's
// buffer count.
vrm::CBuffer* EntryBuffer(sEntry* entry, unsigned index) {
  return entry != nullptr && index < entry->bufferCount ? entry->buffers[index] : nullptr;
}

/// Clears `held` when it is the driver that this controller made, which it deletes.
template <typename Held, typename Made>
void DropMade(Held*& held, Made*& made) {
  // A held pointer to some other driver is left as it is, since only the one in `made` is owned
  // here.
  if (held == made) {
    held = nullptr;
  }
  // `made` becomes null along with the delete, so a second pass over the same record deletes
  // nothing.
  delete std::exchange(made, nullptr);
}
}  // namespace

CAlgoControlWexa::CAlgoControlWexa(const char* name, vrm::CObject* parent, int priority,
                                   uint64_t queueDepth, uint64_t channelCount)
    : CAlgoControl(name, parent, priority, queueDepth, channelCount) {
  // The trailing parentheses zero the arrays. Teardown depends on it: a driver that was never made
  // must read as null.
  pairs_ = new sRegConfigPair[channelCount]();
  wexa_ = new sAlgoControlWexaCh[channelCount]();
  made_ = new sMadeDrivers[channelCount]();
  const uint64_t tableBytes[1] = {kLSBlockTableBytes};
  const uint64_t tableAlignment[1] = {64};
  lscTablePool_ =
      new vrm::CBufferPoolStatic("LSCTable", this, 2 * channelCount, 1, tableBytes, tableAlignment);
  // While the base's constructor runs, a virtual call cannot reach this class's ParamReset, so
  // this layer's start values are set here.
  for (uint64_t channel = 0; channel < channelCount; ++channel) {
    ParamResetWexa(channel);
  }
}

CAlgoControlWexa::~CAlgoControlWexa() {
  // The task calls this layer's operations: it ends before this layer's records go.
  CmdTaskDie();
  // The drivers that CreateHWDriver made go with the controller.
  for (uint64_t channel = 0; channel < channelCount_; ++channel) {
    RegisterDriversDelete(channel);
    sAlgoControlChDescr& d = descriptors_[channel];
    sAlgoControlWexaCh& w = wexa_[channel];
    sMadeDrivers& made = made_[channel];
    DropMade(d.lensShading, made.lensShading);
    DropMade(d.adaptiveLS, made.adaptiveLS);
    DropMade(d.fdDrv, made.fd);
    for (vrm::CBuffer* table : made.lscTables) {
      if (table != nullptr) {
        // The channel record may still name this table, so that pointer is cleared before the
        // reference is given up.
        if (w.bayer.lscTable == table) {
          w.bayer.lscTable = nullptr;
        }
        table->Release();
      }
    }
  }
  // The pool goes only after the loop above has released the tables that came from it.
  delete lscTablePool_;
  delete[] made_;
  delete[] wexa_;
  delete[] pairs_;
}

void CAlgoControlWexa::RegisterDriversDelete(uint64_t channel) {
  sAlgoControlChDescr& d = descriptors_[channel];
  sAlgoControlWexaCh& w = wexa_[channel];
  sMadeDrivers& made = made_[channel];
  // The hue map and the other cached sub-drivers belong to these drivers and go with them.
  if (made.visStats != nullptr && w.hueMap == made.visStats->HueMapGet()) {
    w.hueMap = nullptr;
  }
  for (unsigned i = 0; i < kStatBlocks; ++i) {
    // The base descriptor holds a second pointer to the same driver. It is compared first because
    // DropMade nulls made.feStats[i], after which the match would be lost.
    if (d.feStatDrv[i] == made.feStats[i]) {
      d.feStatDrv[i] = nullptr;
    }
    DropMade(w.feStatsDrv[i], made.feStats[i]);
    w.feStatsSub[i] = {};
  }
  DropMade(w.visStatsDrv, made.visStats);
  w.procPipe0Res = nullptr;
  w.procKeyRes = nullptr;
  w.detKey = nullptr;
  DropMade(w.fuseProcDrv, made.fuseProc);
  DropMade(d.besDrv, made.bes);
  DropMade(d.clrProcDrv, made.clrProc);
  // DropMade below clears only the pointer in `w`, so the descriptor's copy has to be matched
  // while `w` still holds the driver. The noise driver's copy is handled the same way.
  if (d.msProcDrv == w.msProcDrv) {
    d.msProcDrv = nullptr;
  }
  if (d.noiProcDrv == w.noiProcDrv) {
    d.noiProcDrv = nullptr;
  }
  DropMade(w.noiProcDrv, made.noiProc);
  DropMade(w.msProcDrv, made.msProc);
  DropMade(d.rawProcDrv, made.rawProc);
  std::fill(std::begin(w.blc), std::end(w.blc), nullptr);
  std::fill(std::begin(w.rscl), std::end(w.rscl), nullptr);
  w.lsc = nullptr;
  w.wbg = nullptr;
}

sAlgoControlWexaCh* CAlgoControlWexa::WexaChannelGet(uint64_t channel) {
  return channel < channelCount_ ? &wexa_[channel] : nullptr;
}

const sAlgoControlWexaCh* CAlgoControlWexa::WexaChannelGet(uint64_t channel) const {
  return channel < channelCount_ ? &wexa_[channel] : nullptr;
}

void CAlgoControlWexa::ParamReset(uint64_t channel) {
  CAlgoControl::ParamReset(channel);
  ParamResetWexa(channel);
}

// Kept apart from ParamReset so that the constructor can apply this layer's values without running
// the base's reset again.
void CAlgoControlWexa::ParamResetWexa(uint64_t channel) {
  if (wexa_ == nullptr || channel >= channelCount_) {
    return;  // the base's constructor resets its channels before this layer exists
  }
  // Fields are set one by one because the record also holds driver pointers, which zeroing the
  // whole record would lose.
  sAlgoControlWexaCh& w = wexa_[channel];
  w.tfBufferFormat = 3;
  w.tfConfigSwitch = 0;
  w.hrdStrength = 128;
  for (uint16_t& gain : w.rnfRadialGain) {
    gain = 4096;
  }
  w.imageSizeStart = 1;
  w.tileGdcStrength[0] = -1.0F;
  w.tileGdcStrength[1] = -1.0F;
  BayerStateReset(&w.bayer);
}

void CAlgoControlWexa::FrameBegin(uint64_t channel, sEntry* entry) {
  sWexaFrame& f = frame_;
  // Starting from an empty context keeps buffers or sections of the previous frame from showing
  // through where this entry has none.
  f = sWexaFrame{};
  f.channel = channel;
  f.entry = entry;
  f.frame = EntryBuffer(entry, kRequestSlotMetadata);
  f.meta = MetaOf(f.frame);
  f.hostMeta = EntryBuffer(entry, kRequestSlotParameters);
  f.buffer3 = EntryBuffer(entry, kRequestSlotHrB);
  f.buffer4 = EntryBuffer(entry, kRequestSlotCaptureCompanion);
  f.buffer7 = EntryBuffer(entry, kRequestSlotHrA);
  f.extra = entry != nullptr ? static_cast<const sFrameExtraInfo*>(entry->Payload()) : nullptr;
  // An entry without extra information counts as a video frame.
  f.flowKind = f.extra != nullptr ? f.extra->flowKind : uint8_t{kAlgoControlFlowVideo};
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  f.still = d != nullptr && d->stillFrame != 0;
  f.tuning =
      CTuningParamService::instance != nullptr && channel < kAlgoControlMaxChannels
          ? CTuningParamService::instance->TuningParamsOfChannel(static_cast<uint32_t>(channel))
          : nullptr;
  // Without a plane there is no data to wrap, and the sections stay as the empty context left
  // them.
  if (f.hostMeta != nullptr && f.hostMeta->PlaneCount() != 0) {
    f.hostMetaSections = CHostMetaBuffer(f.hostMeta->Data<uint8_t>(), f.hostMeta->Size());
  }
  // The engine reads the raw frame as the capture wrote it: the pixel format and packing of the
  // frame's format word. A format without a DMA form keeps the last one.
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (w != nullptr && f.meta != nullptr) {
    const uint64_t word = f.meta->formatWord;
    const int32_t format =
        RawFormatOf(static_cast<uint32_t>(word >> format_word::kPixelFormatShift) & 0xFF);
    // The three fields change together or not at all, so a kept format also keeps its own packing
    // and compression flag. Packing is the low four bits after the shift: a shifted value of 0x53
    // gives 3.
    if (format >= 0) {
      w->storedInput.dmaFormat = static_cast<uint32_t>(format);
      w->storedInput.packType = static_cast<uint32_t>(word >> format_word::kPackingShift) & 0xF;
      w->storedInput.compressed =
          static_cast<uint8_t>((word >> format_word::kRawFormatFlagShift) & 1);
    }
  }
}

// The third distinct name gets index 2 and so bit 4. Its first call on channel 1 sets that bit in
// absentLogged_[1] and logs; later calls there find it set and stay quiet, while channel 2 still
// logs once.
int CAlgoControlWexa::SetupAbsent(uint64_t channel, const char* name) {
  // One bit per name, by the order in which names are first met; names past 64 log every time.
  static const char* names[64] = {};
  unsigned index = 0;
  while (index < 64 && names[index] != nullptr && std::strcmp(names[index], name) != 0) {
    ++index;
  }
  if (index < 64 && names[index] == nullptr) {
    // The pointer is stored, not the text, so `name` must stay valid for the life of the program,
    // as a string literal does.
    names[index] = name;
  }
  // Shifting a 64-bit value by 64 is undefined, so a name without a place gets 0, which the test
  // below takes as always to be logged.
  const uint64_t bit = index < 64 ? uint64_t{1} << index : 0;
  // A channel past the limit shares channel 0's bits, which keeps the index inside the array; a
  // name already logged for channel 0 is then not logged for it.
  const uint64_t slot = channel < kAlgoControlMaxChannels ? channel : 0;
  if (bit == 0 || (absentLogged_[slot] & bit) == 0) {
    absentLogged_[slot] |= bit;
    VRM_ERROR_AT(DbgLevel(), "%s: ch %zu: %s is not built", Name(), static_cast<size_t>(channel),
                 name);
  }
  return -1;
}

CFlowControl* CAlgoControlWexa::VideoFlow(uint64_t channel) const {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  return d != nullptr ? d->videoFlow : nullptr;
}

CFlowControl* CAlgoControlWexa::StillFlow(uint64_t channel) const {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  return d != nullptr ? d->stillFlow : nullptr;
}

}  // namespace irisk
