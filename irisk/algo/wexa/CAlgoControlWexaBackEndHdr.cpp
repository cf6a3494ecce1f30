// The two steps of a video-HDR frame and the fusion block that joins them, the radial noise gain
// of the raw-processing block, and the white-balance gains of the HR stage.
//
// Step 0 passes the first exposure unchanged through BES scaler 0 into the auxiliary pyramid and
// the M3 warp; step 1 reads it back through the pyramid for the fusion.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/wexa/CAlgoControlWexaBackEnd.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPFuseProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

namespace {

using BackEnd = CAlgoControlWexaBackEnd;

// Stands in for the inter-frame transform when the frame has no metadata or no valid M3 matrix, so
// that step 0 still fills a warp buffer, with a transform that moves nothing.
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

/// The frame's input size, which both steps keep.
sSize16 InputSize(const sAlgoControlChDescr& d) { return d.size.inputFrameSize; }

}  // namespace

// Runs once for each step of the frame, with the step taken from the descriptor. Step 0 has to
// come first: it picks the pyramid level count that step 1 and the fusion then read. Returns -1
// without a channel, otherwise the result of FuseSetup.
int CAlgoControlWexa::VHDRSetup(uint64_t channel, sEntry* entry) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr) {
    return -1;
  }
  CISPBESProcDrvWexa* bes = d->besDrv;
  // Through the blocks' interfaces, which are all that these set-ups use of them.
  CISPCLRProcDrv* clr = d->clrProcDrv;
  const sSize16 in = InputSize(*d);
  const uint32_t w = in.width;
  const uint32_t h = in.height;
  const uint32_t step = d->stepId;
  sWexaBackEndState& b = ch->backEnd;

  // Cleared before the branches, so that only a step 1 with a scaler block leaves the HDR output
  // switched on.
  ch->dma[wexa_dma::kHdrOutput] = 0;
  if (step == 0) {
    // Worked out in step 0 alone and kept in the descriptor, so both steps use the same number of
    // levels.
    d->params.auxPyrLevels = static_cast<uint8_t>(wexa::VhdrPyramidLevels(w, h));
  }
  const uint32_t levels = d->params.auxPyrLevels;
  if (d->auxPyrEn != 0) {
    BackEnd::PyramidLevels(*ch, true, true, levels, 1, true);
    b.pyramidFormat = 1;
    b.pyramidDmaFormat = 1;
    b.pyramidSize[0] = in.width;
    b.pyramidSize[1] = in.height;
    if (bes != nullptr) {
      bes->SetAuxPyrProcConfig(true, true, levels, true);
    }
  } else {
    BackEnd::PyramidLevels(*ch, false, false, 0, 0, false);
  }

  if (step == 1 && bes != nullptr) {
    if (clr != nullptr) {
      clr->BEHDRConfig(1, false);
      clr->BECSC1Bypass(true);
    }
    // With the switch on, the pyramid reads a source of half the size but keeps the full size as
    // its target: a 3840x2160 input is read as 1920x1080. The two input flags below are opposites,
    // so exactly one of them is set.
    const bool half = ch->multiScaleSwitch != 0;
    if (half) {
      bes->SetAuxPyrProcSrcSize(w / 2, h / 2, w, h);
    } else {
      bes->SetAuxPyrProcSrcSize(w, h, w, h);
    }
    bes->AuxPyrProcInputConfig(half, !half, 1);
    bes->AuxPyrProcSBMEnable(true);
    bes->AuxPyrProcHDRMaskEnable(false);
    ch->dma[wexa_dma::kHdrOutput] = b.altDestination;
  } else if (step == 0 && bes != nullptr) {
    bes->EnableScaler(true, 0);
    bes->SetScalerCropStart(0, 0, 0);
    // The input and output sizes are equal, which is what keeps the exposure unscaled on its way
    // to the pyramid and the warp.
    bes->SetOutputPictureSizeFormat(static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                    static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 4, 0, 0,
                                    0, true, 0, 20, false);
    bes->SetBesProcTileConfig(0, true, true, false);
    const uint32_t sizeClass = wexa::WarpSizeClass(w);
    // Stays 0 when no buffer is to be had or the driver writes nothing into it; both cases then
    // take the failure path below.
    uint32_t size = 0;
    if (vrm::CBuffer* buffer = BackEnd::M3BufferRenew(*this, *d, *ch, 0)) {
      const sMetaData* m = Frame().meta;
      const float* matrix =
          m != nullptr && m->backEnd.m3Valid != 0 ? m->geometry.interFrameTransform : kIdentity;
      // The matrix is kept in the channel's state, and the driver is given that copy rather than
      // the frame's metadata.
      std::memcpy(b.m3Matrix, matrix, sizeof(b.m3Matrix));
      // The first height is rounded up to a multiple of 32, so 1080 becomes 1088; the other
      // heights stay exact.
      bes->SetWarperM3DmaBuffer(b.m3Matrix, 1, (h + 31) & ~31u, w, h, w, h, 0, 0, 1, buffer->Data(),
                                BackEnd::Words(buffer), &size);
    }
    if (size != 0) {
      ch->dma[wexa_dma::kM3Ready] = 1;
      b.m3Size[0] = size;
      bes->SetupWarpConfig(0, 0, 0, 7, sizeClass, 0, 0, 0, 1, 0, 3, 0);
    } else {
      // Without a filled buffer the warp is still configured, differing only in the eleventh
      // argument (0 in place of 3). The buffer goes back and the ready flag is cleared, so no
      // stale table is announced for this frame.
      BackEnd::M3BufferRelease(*d, *ch, 0);
      ch->dma[wexa_dma::kM3Ready] = 0;
      bes->SetupWarpConfig(0, 0, 0, 7, sizeClass, 0, 0, 0, 1, 0, 0, 0);
    }
    if (clr != nullptr) {
      // The reverse of the step 1 settings. Both steps write both values, since each would
      // otherwise inherit what the other left in the block.
      clr->BEHDRConfig(0, true);
      clr->BECSC1Bypass(false);
    }
    const bool alt = b.altDestination != 0;
    bes->SetAuxPyrProcSrcSize(w, h, w, h);
    bes->AuxPyrProcInputConfig(alt, !alt, 0);
    bes->AuxPyrProcSBMEnable(false);
    bes->AuxPyrProcHDRMaskEnable(true);
  }
  // Called in step 0 as well, because that is where the fusion gets bypassed.
  return FuseSetup(channel, entry);
}

// Sets up the fusion from the level count and radius scale in the descriptor. A channel without a
// fusion block is no error and returns 0; a missing channel returns -1.
int CAlgoControlWexa::FuseSetup(uint64_t channel, sEntry* /*entry*/) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr) {
    return -1;
  }
  CISPFuseProcDrv* fuse = ch->fuseProcDrv;
  if (fuse == nullptr) {
    return 0;
  }
  sWexaBackEndState& b = ch->backEnd;
  sFuseProcParam param = {};
  std::memcpy(param.s, b.fuseParams, sizeof(param.s));
  // Done once, until the flag in the channel's state is cleared. It stands before the step test,
  // so a step that bypasses the fusion can still initialise it.
  if (b.fuseInitialised == 0) {
    fuse->FuseProcInit(&param);
    b.fuseInitialised = 1;
  }
  if (d->stepId != 1) {
    fuse->MsFuseBypass(true);
    fuse->FuseBypass(true);
    fuse->SBSBypass(true);
    return 0;
  }
  const sSize16 in = InputSize(*d);
  const sMetaData* m = Frame().meta;
  fuse->MsFuseBypass(false);
  fuse->FuseBypass(false);
  fuse->SBSBypass(false);
  fuse->SetSrcSize(in.width, in.height);
  fuse->FuseProcConfig(0);
  const uint32_t levels = d->params.auxPyrLevels;
  // The block takes the level count less one; a count of 0 is held at 0, as it would otherwise
  // wrap to 255.
  fuse->MsFuseScaleNumSet(static_cast<uint8_t>(levels != 0 ? levels - 1 : 0));

  // The radial steps: 128 pixels along a binned direction, 64 along one that is not.
  const uint8_t mode0 = m != nullptr ? m->algo.binning[0] : 0;
  const uint8_t mode1 = m != nullptr ? m->algo.binning[1] : 0;
  const uint32_t shift = d->params.rnfRadiusScale;
  uint32_t u = 0;
  uint32_t c = 0;
  // The horizontal step follows the first binning flag in both branches; what differs is the
  // radius scale, which drops by one only when both directions are binned. With a scale of 3, both
  // binned gives steps 128 and 128 with scale 2; only the first binned gives 128 and 64 with scale
  // 3.
  if (mode1 == 0 || mode0 == 0) {
    u = mode0 != 0 ? 128 : 64;
    c = shift;
  } else {
    u = 128;
    c = shift != 0 ? shift - 1 : 0;
  }
  uint32_t v = mode1 == 0 ? 64 : 128;
  if (d->fscl != 0) {
    const uint64_t cropW = d->params.fsclCrop.width;
    const uint64_t cropH = d->params.fsclCrop.height;
    const uint64_t outW = d->params.fsclOutputSize[0];
    const uint64_t outH = d->params.fsclOutputSize[1];
    // Rounded to nearest; an output size of 0 keeps the step as it is.
    if (outW != 0) {
      // A step of 64 with a crop of 2000 and an output of 1500 gives (64 * 2000 * 2 + 1500) / 3000
      // = 85. The operands are 64 bits wide so that the product cannot overflow.
      u = static_cast<uint32_t>((u * cropW * 2 + outW) / (2 * outW));
    }
    if (outH != 0) {
      v = static_cast<uint32_t>((v * cropH * 2 + outH) / (2 * outH));
    }
  }
  // The gain set-ups take a step less one in a byte: 128 is sent as 127 and 0 stays 0. A step must
  // not exceed 256 to fit.
  auto less1 = [](uint32_t x) { return static_cast<uint8_t>(x != 0 ? x - 1 : 0); };
  fuse->FuseRadGainconfig(static_cast<uint16_t>(in.width / 2), static_cast<uint16_t>(in.height / 2),
                          less1(u), less1(v), static_cast<uint8_t>(c));
  // The same steps around a centre at a quarter of the input, with the radius scale one lower, as
  // suits a picture of half the width and height. For 1920x1080 the centres are (960, 540) above
  // and (480, 270) here.
  fuse->MsFuseRadGainconfig(static_cast<uint16_t>(in.width / 4),
                            static_cast<uint16_t>(in.height / 4), less1(u), less1(v), less1(c));
  fuse->FuseProcProcess(Frame().meta, &param);
  return 0;
}

int CAlgoControlWexa::ComputeRNFRadialGain(uint64_t channel, sEntry* /*entry*/) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr) {
    return -1;
  }
  const sSize16 raw = d->size.rawProcSize;
  // Without a raw size (or with one too small for a radius) the table keeps its last values,
  // unity from the channel's reset on.
  wexa::RadialGainTable(d->params.rnfRadialGain, d->params.rnfRadiusScale, raw.width, raw.height,
                        ch->rnfRadialGain);
  // The table lives in the channel's state and is brought up to date even without a raw block.
  // With one, it is sent on every call, including when it kept its earlier values.
  if (CISPRawProcDrv* raw = d->rawProcDrv) {
    raw->RNFRadialGainsInit(ch->rnfRadialGain);
  }
  return 0;
}

void CAlgoControlWexa::AdjustAWBForHR(uint64_t channel, vrm::CBuffer* metadata) {
  AdjustAWBForHR(channel, MetaOf(metadata));
}

void CAlgoControlWexa::AdjustAWBForHR(uint64_t /*channel*/, sMetaData* m) {
  if (m == nullptr) {
    return;
  }
  const uint64_t normaliser = m->backEndWords.wbNormaliser;
  // With a valid HDR ratio the gains are rescaled so that the normaliser maps to 4096: a gain of
  // 6144 over a normaliser of 8192 becomes 3072. Results above 65535 are clamped, not wrapped. The
  // reference is written only in the other branch, which copies the gains unchanged.
  if (m->tone.hdrRatioValid != 0) {
    for (unsigned i = 0; i < 4; ++i) {
      const uint64_t gain = base::DivideOrZero<uint64_t>(uint64_t{m->wbGain[i]} * 4096, normaliser);
      m->hr.gain[i] = static_cast<uint16_t>(std::min<uint64_t>(gain, 0xFFFF));
    }
  } else {
    std::memcpy(m->hr.gain, m->wbGain, sizeof(m->hr.gain));
    m->hr.reference = m->backEndWords.ratioGain;
  }
}

}  // namespace irisk
