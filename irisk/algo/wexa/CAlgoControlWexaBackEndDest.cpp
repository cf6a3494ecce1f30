// Which outputs of the main processing pipe a frame writes to memory (the destination word of the
// flow that runs it, which the engine request turns into DMA enables), the variant for frames
// whose pedestal is preserved, and the back-end window published to the processing-window
// service for the vision and statistics consumers.
#include <cstring>

#include "irisk/algo/wexa/CAlgoControlWexaBackEnd.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"

namespace irisk {

namespace {

using BackEnd = CAlgoControlWexaBackEnd;
using namespace wexa_dma;

// Bits of the destination word.
constexpr uint32_t kMinimal = 0x1;
// RawCapture also sets this bit, so it can appear in a word even when secondOutput is 0.
constexpr uint32_t kSecondOutput = 0x2;
constexpr uint32_t kBesOutput = 0x80;
constexpr uint32_t kAltDestination = 0x1800;
constexpr uint32_t kPedestalBits = 0x30;
// Shares no bit with the 0x300 of the vision bits, so adding them gives the same result as an OR.
constexpr uint32_t kBaseWithBes = 0x80FD;  // the main outputs, bit 15 and the BES output
// Equals kBaseWithBes with bit 7 cleared: 0x80FD without 0x80 is 0x807D.
constexpr uint32_t kBaseMode2 = 0x807D;    // the same for pipeline mode 2 without BES output 2

/// The further DMA switches that the face detector's maps use.
constexpr unsigned kFdMapSwitches = 7;

void Clear(sAlgoControlWexaCh& ch, std::initializer_list<unsigned> switches) {
  for (const unsigned s : switches) {
    ch.dma[s] = 0;
  }
}

// Both ends are included, so 9 to 14 clears six switches.
void ClearRange(sAlgoControlWexaCh& ch, unsigned first, unsigned last) {
  for (unsigned s = first; s <= last; ++s) {
    ch.dma[s] = 0;
  }
}

// The detector's ran mark is dropped together with its map switches, so it does not claim a run on
// a frame whose maps are off.
void ClearFdMaps(sAlgoControlWexaCh& ch) {
  std::memset(ch.furtherDma, 0, kFdMapSwitches);
  ch.backEnd.fd.ran = 0;
}

/// The vision, PDE and DPM bits.
uint32_t VisionBits(const sAlgoControlWexaCh& ch) {
  // The vision flag alone gives both bits. Otherwise PDE gives 0x100 and DPM gives 0x300, which
  // already contains the PDE bit.
  const sWexaPdeState& p = ch.backEnd.pde;
  if (p.visionFlag != 0) {
    return 0x300;
  }
  return (p.pdeFlag != 0 ? 0x100 : 0) | (p.dpmFlag != 0 ? 0x300 : 0);
}

/// Applies the raw-capture condition: DMA switch 21 and bit 1 when it holds.
void RawCapture(sAlgoControlWexaCh& ch, const sAlgoControlChDescr& d, const sMetaData* m,
                bool countFormat1, uint32_t* word) {
  bool holds = false;
  // Metadata, exposure phase 1 and no inhibit are all required; after that any one of the four
  // conditions below is enough. Format code 1 counts only for callers that pass countFormat1.
  if (m != nullptr && m->flash.aePhase == 1 && ch.backEnd.rawCaptureInhibit == 0) {
    const int32_t code = d.misc.rawFormatCode;
    holds = code == -1 || (code == 1 && countFormat1) || m->captureKind == 13 ||
            ch.backEnd.rawOverride != 0;
  }
  // The switch is written either way, but the word only gains a bit: when the condition fails, a
  // bit 1 that was set before stays.
  ch.dma[kAuxRaw] = holds ? 1 : 0;
  if (holds) {
    *word |= kSecondOutput;
  }
}

/// The pedestal-preserving step: no HITH, local-histogram or LTM-curve output, and no bits 4 and
/// 5 in the flow type's word.
void PreservePedestal(sAlgoControlWexaCh& ch, unsigned flowType) {
  // Works on the stored word, not on a caller's local one. A caller therefore stores its word
  // first and reads it back afterwards, or the cleared bits are lost.
  Clear(ch, {9, 10, 11});
  ch.backEnd.destWord[flowType] &= ~kPedestalBits;
  BackEnd::DestCodeSet(ch, kDestCode2, ch.backEnd.altDestination != 0 ? 45 : 0x10016);
}

// The index into destWord: 1 for a frame of the still flow, 0 for the others, so the two flows
// keep separate words.
unsigned FlowTypeOf(const sAlgoControlChDescr& d) { return StillFlowFrame(d) ? 1 : 0; }

/// The word of a multi-pass frame, by its mode and pass.
uint32_t MultiPassDest(const sAlgoControlChDescr& d, sAlgoControlWexaCh& ch, const sMetaData* m,
                       uint32_t word, uint32_t v) {
  const unsigned flowType = FlowTypeOf(d);
  // A first pass turns off switches 9 to 14, 16, 17 and the fourth stream, and is the one case
  // that raises kFirstPass.
  auto firstPass = [&ch](uint32_t value) {
    ch.dma[kFirstPass] = 1;
    ClearRange(ch, 9, 14);
    Clear(ch, {16, 17, kFourthStream});
    return value;
  };
  auto laterPass = [&ch](uint32_t value) {
    ch.dma[9] = 1;
    ch.dma[10] = 1;
    ch.dma[kFourthStream] = 0;
    return value;
  };
  // Cleared up front, so that the mark of an earlier pass does not stay on when this pass takes
  // another branch.
  ch.dma[kFirstPass] = 0;
  const bool markedFirst = m != nullptr && (m->gen12.multiPass & 1) != 0;
  // The metadata's mark takes precedence over the mode: pass 0 is then a first pass in all modes.
  if (markedFirst && d.passId == 0) {
    return firstPass(0x5);
  }
  const uint32_t pass = d.passId;
  switch (d.mpMode) {
    case 1:
      // A pass that a mode does not list returns the word it was given, which is the flow's stored
      // word.
      return pass == 1 ? kBaseWithBes + v : word;
    case 2:
      // Pass 1 is the reduced first pass, passes 2 and 3 write the main outputs without the BES
      // output, and pass 4 adds the BES output and the vision bits.
      if (pass == 1) {
        return firstPass(0x6001);
      }
      if (pass == 4) {
        return kBaseWithBes + v;
      }
      return pass == 2 || pass == 3 ? laterPass(kBaseMode2) : word;
    case 3:
      // Here pass 1 is the complete one, and pass 2 writes nothing through the word.
      if (pass == 2) {
        ch.dma[kFourthStream] = 0;
        return 0;
      }
      if (pass == 1) {
        uint32_t w = kBaseWithBes + v;
        ch.dma[9] = 1;
        ch.dma[10] = 1;
        RawCapture(ch, d, m, false, &w);
        return w;
      }
      return word;
    case 4:
      if (pass == 2) {
        // The base has to be stored before the pedestal step, which edits the stored word: 0x80FD
        // becomes 0x80CD. The vision bits and the raw-capture bit are added to the local copy
        // afterwards.
        ch.backEnd.destWord[flowType] = kBaseWithBes;
        PreservePedestal(ch, flowType);
        uint32_t w = ch.backEnd.destWord[flowType] | v;
        RawCapture(ch, d, m, false, &w);
        return w;
      }
      return pass == 1 ? laterPass(kBaseMode2) : word;
    default:
      return word;
  }
}

}  // namespace

int CAlgoControlWexa::DestSetupForPreservePedestal(uint64_t channel, sEntry* /*entry*/) {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr) {
    return -1;
  }
  // A channel without its own state is not an error: nothing changes and 0 is returned.
  if (sAlgoControlWexaCh* ch = WexaChannelGet(channel)) {
    PreservePedestal(*ch, FlowTypeOf(*d));
  }
  return 0;
}

// The cases are tried in the order throttled, multi-step, multi-pass, ordinary, and the first that
// applies builds the word. The alternative destination and BES bits are settled after that for all
// of them, and the result is stored for the frame's flow type.
int CAlgoControlWexa::MainProcessingDestSetup(uint64_t channel, sEntry* /*entry*/) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr) {
    return -1;
  }
  sWexaBackEndState& be = ch->backEnd;
  const sMetaData* m = Frame().meta;
  const bool still = d->stillFrame != 0;
  const unsigned flowType = FlowTypeOf(*d);
  const bool out2On = d->bes[2].outEn != 0;
  const bool mode2 = m != nullptr && m->algo.processingMode == 2;
  const uint32_t s = be.secondOutput != 0 ? kSecondOutput : 0;
  const uint32_t v = VisionBits(*ch);
  const uint32_t b = !mode2 || out2On ? kBaseWithBes : kBaseMode2;
  const bool captureMarked = m != nullptr && m->backEnd.captureMark != 0;
  // Starting from the stored word means that a step or pass without a value of its own repeats the
  // flow's previous destinations.
  uint32_t word = be.destWord[flowType];

  // Set again before the cases below, since several of them clear it.
  ch->dma[kFourthStream] = ch->fourthStream;
  // Stills and frames marked for capture are exempt from throttling.
  if (be.throttledMode != 0 && !still && !captureMarked) {
    switch (be.throttledStats) {
      case 2:
        word = 0;
        std::memset(ch->dma, 0, sizeof(ch->dma));
        ClearFdMaps(*ch);
        break;
      case 1:
        // When the LTM is due, its inputs are still needed, so the main outputs stay on; otherwise
        // the frame is cut down to the minimal word and more switches go off.
        if (be.ltmDue != 0) {
          word = kBaseMode2 | s;
        } else {
          word = kMinimal | s;
          Clear(*ch, {8, 9, 10, 11, 14, 16});
        }
        Clear(*ch, {12, 13, 17, 19});
        ClearFdMaps(*ch);
        break;
      case 0:
        word = ((mode2 ? kBaseMode2 : kBaseWithBes) + v) | s;
        break;
      default:
        word = mode2 ? kBaseMode2 : kBaseWithBes;
        break;
    }
    // Runs after the switch on purpose of order: even a frame whose word was set to 0 can get the
    // raw output and bit 1 back here.
    RawCapture(*ch, *d, m, true, &word);
  } else if (d->multiStepActive != 0 && d->msMode >= 2 && d->msMode <= 5) {
    const bool alt = be.altDestination != 0;
    if (d->msMode == 4) {
      if (d->stepId == 1) {
        BackEnd::DestCodeSet(*ch, kDestCode1, 57);
        BackEnd::DestCodeSet(*ch, kDestCode2, alt ? 0x20031 : 0x10016);
        if (alt) {
          BackEnd::DestCodeSet(*ch, kDestPyramidSource, 45);
        }
        // The base word plus bit 16, with bit 1 added when the second output is on.
        word = s != 0 ? 0x180FF : 0x180FD;
      } else if (d->stepId == 0) {
        BackEnd::DestCodeSet(*ch, kDestCode2, alt ? 45 : 0x10016);
        BackEnd::DestCodeSet(*ch, kDestPyramidSource, 47);
        // The base word without the two pedestal bits, 0x80CD, again with bit 1 for the second
        // output.
        word = s != 0 ? 0x80CF : 0x80CD;
      }
    } else if (d->stepId == 2) {
      // In modes 2, 3 and 5, step 0 writes 0x400 alone, step 1 the main outputs, and step 2 the
      // BES output alone.
      word = kBesOutput;
    } else if (d->stepId == 1) {
      word = (mode2 && !out2On ? kBaseMode2 : kBaseWithBes) | s;
      // Stored early because PreservePedestal edits destWord; the word is then read back before
      // the vision bits are added.
      be.destWord[flowType] = word;
      if (ch->preservePedestal != 0) {
        PreservePedestal(*ch, flowType);
        word = be.destWord[flowType];
      }
      word |= v;
    } else if (d->stepId == 0) {
      word = 0x400;
      ch->dma[kFourthStream] = 0;
    }
  } else if (d->multiPassActive != 0) {
    word = MultiPassDest(*d, *ch, m, word, v);
  } else {
    switch (d->camProcMode) {
      case 2:
        word = 0;
        std::memset(ch->dma, 0, sizeof(ch->dma));
        ClearFdMaps(*ch);
        break;
      case 1:
        word = kMinimal;
        ClearRange(*ch, 8, 14);
        Clear(*ch, {16, 17, 19});
        ClearFdMaps(*ch);
        break;
      default:
        // A replay keeps the BES output and leaves out the main outputs, though the vision and
        // raw-capture bits can still be added.
        word = d->bVIOReplay != 0 ? kBesOutput : b | s;
        word |= v;
        RawCapture(*ch, *d, m, true, &word);
        be.destWord[flowType] = word;
        if (ch->preservePedestal != 0 && still) {
          PreservePedestal(*ch, flowType);
          word = be.destWord[flowType];
        }
        break;
    }
  }

  // Applied after all cases, so it overrides whatever they left in these two bits; a replay never
  // carries them.
  if (be.altDestination != 0 && d->bVIOReplay == 0) {
    word |= kAltDestination;
  } else {
    word &= ~kAltDestination;
  }
  // The BES bit survives only if an output of this kind of frame is on: output 2 for a still,
  // output 0 or 1 otherwise. With none on, 0x80FD becomes 0x807D.
  const bool besOn = still ? out2On : (d->bes[0].outEn != 0 || d->bes[1].outEn != 0);
  if (!besOn) {
    word &= ~kBesOutput;
  }
  be.destWord[flowType] = word;
  return 0;
}

// Publishes one window per frame, taken from the first active source: the auxiliary output, the
// main output, then the colour-processing crop. Stills and channels beyond the service's limit
// publish nothing.
void CAlgoControlWexa::UpdateProcWindow(uint64_t channel, sEntry* /*entry*/) {
  CProcWindowService* windows = CProcWindowService::instance;
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (windows == nullptr || d == nullptr || ch == nullptr || d->stillFrame != 0 ||
      channel >= CProcWindowService::kMaxChannels) {
    return;
  }
  const sMetaData* m = Frame().meta;
  const uint32_t frame = m != nullptr ? m->frameCount : 0;
  const uint8_t c = static_cast<uint8_t>(channel);
  const bool virtualCrop = d->params.besVirtualCropEn != 0;
  // Sent before a source is looked for, so the service learns the virtual crop state even when no
  // window follows.
  windows->BESVirtualCropEn(c, virtualCrop, frame);
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sBTRect window = {};
  if (d->bes[1].outEn != 0) {
    window = d->bes[1].scalerCrop;
  } else if (d->bes[0].outEn != 0) {
    // The virtual crop stands in for the scaler crop on the main output alone, and so does the M3
    // margin below.
    window = virtualCrop ? d->params.besVirtualCrop : d->bes[0].scalerCrop;
    if (ch->backEnd.m3Active != 0) {
      window = wexa::ShrinkBy11(window);  // the M3 warp's margin
    }
  } else if (d->YCCEn != 0) {
    window = d->params.clrProcCrop[0];
  } else {
    return;
  }
  crops[PROC_WINDOW_CROP_SCL4] = window;
  // The size that goes with the window is the pyramid's, not the size of the output that supplied
  // the crop.
  sizes[PROC_WINDOW_SIZE_SCL4] = {ch->backEnd.pyramidSize[0], ch->backEnd.pyramidSize[1]};
  windows->ProcWindowSet(c, frame, crops, sizes, true, 1024, 512, eVisionPipe0Config{1},
                         ePDEPipelineConfig{1}, ch->multiScaleSwitch != 0,
                         d->params.dualRsclEnable != 0, false, false);
}

}  // namespace irisk
