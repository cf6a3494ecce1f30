/*
 * Small steps that act on the per-channel records Channel looks up; no state is kept here. The
 * held M3 buffer and its recorded size are changed together, and a renewal always passes through
 * the release. Rectangle mapping and the resizer lookup only read and answer empty or null when
 * their source is absent, while the pyramid table is written straight into the channel's DMA
 * switches.
 */
#include "irisk/algo/wexa/CAlgoControlWexaBackEnd.h"

#include <cstring>

#include "irisk/engine/blocks/CISPVisionResDrv.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {

CAlgoControlWexaBackEnd::sChannel CAlgoControlWexaBackEnd::Channel(CAlgoControlWexa& control,
                                                                   uint64_t channel) {
  return {control.DescriptorGet(channel), control.WexaChannelGet(channel)};
}

void CAlgoControlWexaBackEnd::M3BufferRelease(sAlgoControlChDescr& d, sAlgoControlWexaCh& ch,
                                              unsigned index) {
  // A reference to the channel's slot, so nulling it below prevents a second Release of the same
  // buffer.
  vrm::CBuffer*& held = M3Buffer(d, index);
  if (held != nullptr) {
    held->Release();
    held = nullptr;
  }
  ch.backEnd.m3Size[index] = 0;
}

vrm::CBuffer* CAlgoControlWexaBackEnd::M3BufferRenew(CAlgoControlWexa& control,
                                                     sAlgoControlChDescr& d, sAlgoControlWexaCh& ch,
                                                     unsigned index) {
  // Releasing first means a missing pool or failed Get leaves the slot null; the size stays 0 even
  // after a successful Get.
  M3BufferRelease(d, ch, index);
  if (control.warperM3Pool_ == nullptr) {
    return nullptr;
  }
  M3Buffer(d, index) = control.warperM3Pool_->Get(vrm::kNoWait);
  return M3Buffer(d, index);
}

sBTRect CAlgoControlWexaBackEnd::Mapped(uint64_t channel, eProcWindowDomain from,
                                        eProcWindowDomain to, const sBTRect& r, const sMetaData* m,
                                        bool still) {
  sBTRect out = {};
  CProcWindowService* windows = CProcWindowService::instance;
  // The range check must precede the narrowing cast, which would turn channel 256 into 0.
  if (windows != nullptr && channel < CProcWindowService::kMaxChannels) {
    windows->MapAbsoluteRect(static_cast<uint8_t>(channel), from, to, &r, &out,
                             m != nullptr ? m->frameCount : 0, still, false, false);
  }
  return out;
}

CISPVisionResDrv* CAlgoControlWexaBackEnd::Pipe0Resizer(const sAlgoControlWexaCh& ch) {
  const vrm::CObject* vision = static_cast<const CISPVisionStatsDrv*>(ch.visStatsDrv);
  if (vision == nullptr) {
    return nullptr;
  }
  // Found by its name among the driver's children, so that only the resizer's interface is used.
  for (int i = 0; i < vision->ChildTot(); ++i) {
    vrm::CObject* child = vision->Child(i);
    if (child != nullptr && std::strcmp(child->Name(), "ProcPipe0Res") == 0) {
      // These casts are unchecked at run time; the name match alone justifies them.
      return static_cast<CISPVisionResDrv*>(static_cast<CISPDriver*>(child));
    }
  }
  return nullptr;
}

uint32_t CAlgoControlWexaBackEnd::Words(const vrm::CBuffer* buffer) {
  // Division rounds down: 10 bytes give 2 words.
  return buffer != nullptr ? buffer->Size() / 4 : 0;
}

void CAlgoControlWexaBackEnd::PyramidLevels(sAlgoControlWexaCh& ch, bool level0, bool on,
                                            uint32_t levels, uint8_t second, bool secondOnLevel1) {
  using namespace wexa_dma;
  ch.dma[kPyramidLevel0] = level0 ? 1 : 0;
  ch.dma[kPyramidSecond0] = 0;
  for (uint32_t k = 1; k <= 5; ++k) {
    // With `on`, `levels` 3 and `secondOnLevel1` false, switches 30 to 32 become 1, 33 and 34
    // become 0, and only 37 and 38 receive `second`. Writing the zeros too clears an earlier
    // frame's levels.
    const bool level = on && levels >= k;
    ch.dma[kPyramidLevel0 + k] = level ? 1 : 0;
    ch.dma[kPyramidSecond0 + k] = level && (k > 1 || secondOnLevel1) ? second : 0;
  }
}

}  // namespace irisk
