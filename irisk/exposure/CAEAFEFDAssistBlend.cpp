// The face-weighted exposure's blend: the face's status from frame to frame, the smoothed blend,
// the AE average and target it gives, the limit on their change, and the tone-mapping ratio.

#include <algorithm>
#include <cstring>

#include "irisk/exposure/CJolvekAETracking.h"
#include "irisk/exposure/fd_exposure_steps.h"

namespace irisk::fd_exposure {

namespace {

/// The face average while the face is away: the last one, followed by the exposure's change.
void EstimateFaceAverage(sFDFrame& f) {
  // Adding 0.5 before the cast rounds a non-negative product to the nearest integer. A last
  // average of 201 with a change of 1.5 gives 302, where plain truncation gives 301.
  f.faceAverage = static_cast<int32_t>(f.exposureChange * f.state->lastFaceAverage + 0.5f);
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Status=%d : estimated faceAverage=prev(%u)*expChg(%.2f)=%d\n", f.ch,
                  f.state->status, f.state->lastFaceAverage, f.exposureChange, f.faceAverage);
}

/// The status after this frame with `tracked` faces and bodies; the face average estimated or
/// cleared where the face is away.
void NextStatus(sFDFrame& f) {
  sCAEFDExposureState* state = f.state;
  const bool seen = f.tracked > 0;
  // A face goes from INIT to NEW to TRACKED, one step per frame. STABLE is not reached here:
  // changeLimit promotes to it after a long enough run of frames with faces.
  switch (state->status) {
    case FD_STATUS_INIT:
      if (seen) {
        state->status = FD_STATUS_NEW;
      } else {
        f.faceAverage = 0;
      }
      break;
    case FD_STATUS_NEW:
    case FD_STATUS_TRACKED:
    case FD_STATUS_STABLE:
      if (seen) {
        if (state->status == FD_STATUS_NEW) {
          state->status = FD_STATUS_TRACKED;
        }
      } else {
        // LOST is entered whatever the weight and lasts one frame. The next call moves on to NEW,
        // FADING or INIT.
        state->status = FD_STATUS_LOST;
        EstimateFaceAverage(f);
      }
      break;
    case FD_STATUS_LOST:
    case FD_STATUS_FADING:
      if (seen) {
        // A face that comes back starts again as NEW, so it has to earn STABLE a second time
        // before its changes are limited.
        state->status = FD_STATUS_NEW;
      } else if (state->faceSceneWeight != 0) {
        // Fading goes on for as long as smoothingTheBlend leaves some weight. With an intended
        // weight of 0 its truncating shift takes every weight down to 0 in the end (8 becomes 7, 1
        // becomes 0), so this state ends.
        state->status = FD_STATUS_FADING;
        EstimateFaceAverage(f);
      } else {
        state->status = FD_STATUS_INIT;
        f.faceAverage = 0;
      }
      break;
    default:
      // An unknown status value falls back to INIT. The face average is left alone here, but
      // smoothingTheBlend zeroes it for that status.
      state->status = FD_STATUS_INIT;
      break;
  }
}

/// A bright face weighs a little more in the blend, and its target comes down, by up to a fifth
/// and a ninth.
void BrightFaceInTheBlend(sFDFrame& f, int32_t* b) {
  const int32_t fa = f.faceAverage;
  const int32_t sa = f.sceneAverage;
  const int32_t ft = f.faceTarget;
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 8: BrightFace? blend, faceAverage=%d >? sceneAverage(%d) * "
                  "1.2f=%.1f && >0.9*ftgt=%f\n",
                  f.ch, fa, sa, sa * 1.2, 0.9 * ft);
  // The ft > 0 test also protects the division by ft in the next statement.
  if (*b != 0 && static_cast<float>(fa) > 1.2f * static_cast<float>(sa) &&
      static_cast<float>(fa) > 0.9f * static_cast<float>(ft) && ft > 0) {
    // This simplifies to (fa - 0.9 * ft) / ft, capped at 0.2, so it grows from 0 at 90 % of the
    // target to the cap at 110 %. With ft = 200, an average of 200 gives about 0.1 and one of 240
    // gives 0.2, which turns a blend of 500 into 600.
    const float inc = std::min(0.2f, 0.2f / (0.2f * ft) * (static_cast<float>(fa) - 0.9f * ft));
    *b = static_cast<int32_t>((1 + inc) * static_cast<float>(*b));
    // Dividing by 0.2 turns the increase into a share of its cap, and that share of a ninth of the
    // target is taken off. With ft = 200 the ninth truncates to 22, so the full increase gives a
    // target of 178.
    f.blendedFaceTarget = static_cast<int32_t>(
        static_cast<float>(ft) -
        inc * static_cast<float>(static_cast<int32_t>(ft * 0.11111111f)) / 0.2f);
    FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 8/BrightFace: blend old %d*(1+%.3f)=new %d\n", f.ch,
                    f.state->faceSceneWeight, inc, *b);
    FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 8/Brightface => increase %.4f => new faceTarget %d\n", f.ch,
                    inc, f.blendedFaceTarget);
  }
}

/// The blend that a flash uses: the unsmoothed weight over the unfiltered averages, with no
/// rounding term.
void UnfilteredBlend(const sFDFrame& f) {
  sNonFilterParameters* nonF = f.nonF;
  // The weight is in units of 1/1024, and holding it in 64 bits makes the products below 64-bit as
  // well. nonF must point to a valid structure, as it is used without a null test.
  const uint64_t w = nonF->faceWeight;
  nonF->aeAverage =
      static_cast<uint32_t>(((1024 - w) * nonF->sceneAverage + w * nonF->faceAverage) >> 10);
  nonF->aeTarget =
      static_cast<uint32_t>(((1024 - w) * nonF->sceneTarget + w * nonF->faceTarget) >> 10);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 8:Blend nonfiltered: blend=nonF->faceWeight=%d => tgt= "
                  "%.2f*scTgt=%d + %.2f*fcTgt=%d => aeAverage %d aeTarget %d\n",
                  f.ch, nonF->faceWeight, (1024 - w) / 1024.0, nonF->sceneTarget, w / 1024.0,
                  nonF->faceTarget, nonF->aeAverage, nonF->aeTarget);
}

}  // namespace

void faceStatus(sFDFrame& f) {
  sCAEFDExposureState* state = f.state;
  // Without a tracker the frame counts as having no faces, so a followed face goes through LOST,
  // and the two counts keep the values they had.
  f.tracked =
      f.tracker != nullptr ? f.tracker->getFaceAndBodyCounts(&f.faceCount, &f.bodyCount) : 0;
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:=== Step 5: determine state->status & estimate face average for "
                  "fading cases ===\n",
                  f.ch);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:REROVE2 tracker: faces.v2: faces(%d)+bodies(%d)=%d F+B, faces=%d / "
                  "faceAvg:prev=%d -> %d\n",
                  f.ch, f.faceCount, f.bodyCount, f.tracked, f.faceCount, state->lastFaceAverage,
                  f.faceAverage);
  NextStatus(f);
  f.Body(0, state->status);
  // Both counters measure unbroken runs. One frame without faces or bodies sets framesWithFaces
  // back to 0, and with it the count that changeLimit waits for.
  if (f.tracked > 0) {
    ++state->framesWithFaces;
    state->framesWithoutFaces = 0;
  } else {
    state->framesWithFaces = 0;
    ++state->framesWithoutFaces;
  }
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 6 === status %d state->faceSceneWeight = %d faceWeight %d faceCnt "
                  "%d bodyCnt %d\n",
                  f.ch, state->status, state->faceSceneWeight, f.faceWeight, f.faceCount,
                  f.bodyCount);
}

void smoothingTheBlend(sFDFrame& f, bool reset) {
  sCAEFDExposureState* state = f.state;
  if (!f.in.firstFrame && !reset) {
    const uint16_t previous = state->faceSceneWeight;
    // The new weight is seven eighths of the old one plus one eighth of the intended one: 800 with
    // an intended 0 becomes 700. Because the shift truncates, a rising weight stops slightly
    // short, for example at 1017 for an intended 1024.
    state->faceSceneWeight = static_cast<uint16_t>((7 * previous + f.intendedWeight) >> 3);
    FD_EXPOSURE_LOG(f, "BDAE[%d]:Step7: intendedWeight=%d / prev=%u => fW=%u\n", f.ch,
                    f.intendedWeight, previous, state->faceSceneWeight);
    // While the blend lasts, a face that has gone keeps the last face average, followed by the
    // exposure's change.
    if (state->faceSceneWeight != 0 && f.faceAverage == 0) {
      f.faceAverage = static_cast<int32_t>(f.exposureChange * state->lastFaceAverage);
      FD_EXPOSURE_LOG(f,
                      "BDAE[%d]:Step7: smoothing face weight (prev=%u)=>extr. "
                      "faceAverage=prev(%u)*chg(%.3f)=%d\n",
                      f.ch, previous, state->lastFaceAverage, f.exposureChange, f.faceAverage);
    }
  } else {
    // With no usable history the intended weight is taken at once, without smoothing.
    state->faceSceneWeight = static_cast<uint16_t>(f.intendedWeight);
  }
  if (state->status == FD_STATUS_INIT) {
    FD_EXPOSURE_LOG(f, "REROVE2[%d]:FD_STATUS_INIT: force faceAverage = 0 (instead of %d x %d)\n",
                    f.ch, f.faceAverage, state->faceSceneWeight);
    // This has to come before the store below, so that no old face average is left for a later
    // estimate to build on.
    f.faceAverage = 0;
  }
  // An estimated average is stored like a measured one, so estimates chain from frame to frame:
  // 200 with a change of 1.5 gives 300, and the next estimate starts from 300. The clamp keeps the
  // value within the 16-bit field.
  state->lastFaceAverage = static_cast<uint16_t>(std::clamp(f.faceAverage, 0, 0xFFFF));
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 7 ==> status %d state->faceSceneWeight = %d faceWeight %d "
                  "faceCnt %d bodyCnt %d\n",
                  f.ch, state->status, state->faceSceneWeight, f.faceWeight, f.faceCount,
                  f.bodyCount);
  if (f.debug != nullptr) {
    f.debug->histLowBin = static_cast<uint32_t>(f.lowBin);
    f.debug->histCenterBin = static_cast<uint32_t>(f.centerBin);
    f.debug->histHighBin = static_cast<uint32_t>(f.highBin);
  }
  for (unsigned r = 0; r < kSide; ++r) {
    // The size comes from the destination row, so each input row must hold at least that many
    // bytes.
    std::memcpy(state->tileLumaCopy[r], f.in.tileLuma[r], sizeof state->tileLumaCopy[r]);
  }
}

void blend(sFDFrame& f) {
  // The work is done on a local copy, so the raise for a bright face and the cap do not feed back
  // into the smoothed weight of the next frame.
  int32_t b = f.state->faceSceneWeight;
  // This default must be set before the call below, which replaces it only for a bright face.
  f.blendedFaceTarget = f.faceTarget;
  BrightFaceInTheBlend(f, &b);
  // The cap comes after the raise, so a bright face cannot push the blend past maxBlend. That
  // parameter should not exceed 1024, or the scene's share below turns negative.
  f.blend = std::min(b, static_cast<int32_t>(f.params->maxBlend));
  if (f.blend != b) {
    FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 8: Clip blend=%d to %d\n", f.ch, b, f.blend);
  }
  const int32_t blend = f.blend;
  // Adding 512, half of 1024, rounds to nearest. A blend of 512 between a scene of 101 and a face
  // of 200 gives 151, while UnfilteredBlend gives 150 for the same numbers.
  f.aeAverage = ((1024 - blend) * f.sceneAverage + blend * f.faceAverage + 512) >> 10;
  f.aeTarget = ((1024 - blend) * f.sceneTarget + blend * f.blendedFaceTarget + 512) >> 10;
  f.Body(35, static_cast<uint32_t>(blend));
  f.Body(37, static_cast<uint32_t>(f.faceAverage));
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 8:Blend filtered: %.3f * face - (1-blend)*scene => aeAverage %d "
                  "aeTarget %d\n",
                  f.ch, blend / 1024.0, f.aeAverage, f.aeTarget);
  FD_EXPOSURE_LOG(
      f, "BDAE[%d]:   from sceneAverage %d faceAverage %d sceneTarget %d faceTarget %d blend %d\n",
      f.ch, f.sceneAverage, f.faceAverage, f.sceneTarget, f.blendedFaceTarget, blend);
  UnfilteredBlend(f);
}

void changeLimit(sFDFrame& f, bool reset) {
  sCAEFDExposureState* state = f.state;
  // The limit needs a previous frame to compare with. Skipping very low averages also keeps the
  // division by the last scene average away from values near zero.
  if (f.in.firstFrame || reset || state->lastSceneAverage <= 10 || state->lastAeAverage <= 10) {
    return;
  }
  // The run is counted in faceStatus. The frame that completes it is already limited, since the
  // status is tested again just below.
  if (state->status == FD_STATUS_TRACKED && state->framesWithFaces >= 24) {
    state->status = FD_STATUS_STABLE;
  }
  // For new, tracked and just lost faces, and with a flash, the average may move freely.
  if ((state->status != FD_STATUS_STABLE && state->status != FD_STATUS_FADING) || f.in.flash) {
    return;
  }
  // At most 2.5 % from where the last frame's AE average would be with this frame's scene.
  const float ref = f.sceneAverageExact * state->lastAeAverageExact / state->lastSceneAverageExact;
  // With a last scene average of 100, a last AE average of 120 and a scene now at 110, ref is 132
  // and the bounds truncate to 135 and 128. An average of 150 then becomes 135.
  const auto hi = static_cast<int32_t>(ref * 1.025f);
  const auto lo = static_cast<int32_t>(ref * 0.975f);
  const bool clipped = f.aeAverage < lo || f.aeAverage > hi;
  // std::clamp is undefined if its upper bound is below its lower one, and std::max rules that out
  // even for a negative ref.
  f.aeAverage = std::clamp(f.aeAverage, lo, std::max(lo, hi));
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 9: maxATRatioCh=%.2f aeAverage=%d %s in prev(%.1f)*%.1f/%.1f=>[%u "
                  ".. %u]\n",
                  f.ch, 0.025, f.aeAverage, clipped ? "clipped" : "free", f.sceneAverageExact,
                  state->lastAeAverageExact, state->lastSceneAverageExact, lo, hi);
}

void stateUpdate(sFDFrame& f) {
  sCAEFDExposureState* state = f.state;
  // These values are what changeLimit compares against, so they may be overwritten only after it
  // has run for this frame.
  state->lastFaceAverage = static_cast<uint16_t>(std::clamp(f.faceAverage, 0, 0xFFFF));
  state->lastSceneAverage = static_cast<uint16_t>(std::clamp(f.sceneAverage, 0, 0xFFFF));
  state->lastSceneAverageExact = f.sceneAverageExact;
  state->lastAeAverage = static_cast<uint16_t>(std::clamp(f.aeAverage, 0, 0xFFFF));
  // The limited average is stored, so each frame's limit starts from the previous frame's result
  // and a large change is spread over several frames.
  state->lastAeAverageExact = static_cast<float>(f.aeAverage);
  if (f.debug != nullptr) {
    f.debug->faceAverage = static_cast<uint32_t>(f.faceAverage);
    f.debug->intendedWeight = static_cast<uint32_t>(f.intendedWeight);
    f.debug->blend = static_cast<uint32_t>(f.blend);
    f.debug->aeAverage = static_cast<uint32_t>(f.aeAverage);
    f.debug->aeTarget = static_cast<uint32_t>(f.aeTarget);
  }
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Final: faceWeight = %d blend %d bdaeEnabled %d\n", f.ch,
                  f.faceWeight, f.blend, f.in.bodyDetectionEnable);
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Final: sceneAverage = %d sceneTarget %d scale %d\n", f.ch,
                  f.sceneAverage, f.sceneTarget, f.scale);
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Final: faceAverage = %d faceTarget %d\n", f.ch, f.faceAverage,
                  f.blendedFaceTarget);
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Final: ****** aeAverage = %d aeTarget %d ********\n", f.ch,
                  f.aeAverage, f.aeTarget);
}

float toneMappingRatio(const sFDFrame& f) {
  const int32_t fa = f.faceAverage;
  const int32_t blend = f.blend;
  // Without a face average or a blend there is nothing to adjust, and 1 leaves the ratio neutral.
  if (fa < 1 || blend < 1) {
    FD_EXPOSURE_LOG(f,
                    "BDAE[%d]:Step 9/LTM: fAvg=%d blend=%d => ***** ltmFaceAdjustRatio=%.3f "
                    "*****\n",
                    f.ch, fa, blend, 1.0);
    return 1.0f;
  }
  // The face and scene blended with twice the weight, at most 0.9.
  const auto b2 = static_cast<int32_t>(std::min(921.6f, 2.0f * static_cast<float>(blend)));
  // Blend 256, face 100 with target 150, scene 200 with target 200: b2 is 512, t2 is 175 and a2 is
  // 150. With an AE average of 175 and a target of 188 from blend, the ratio is 175 * 175 / (150 *
  // 188), about 1.09.
  const int32_t t2 = (f.blendedFaceTarget * b2 + (1024 - b2) * f.sceneTarget) >> 10;
  const int32_t a2 = (fa * b2 + (1024 - b2) * f.sceneAverage) >> 10;
  // The ratio is t2 / a2 divided by aeTarget / aeAverage, the gain the doubled weight asks for
  // over the gain already asked for. A zero denominator yields the upper limit of 4.
  const float den = static_cast<float>(a2) * static_cast<float>(f.aeTarget);
  float ratio =
      den == 0 ? 4.0f
               : std::min(4.0f, static_cast<float>(t2) * static_cast<float>(f.aeAverage) / den);
  // A zero target or AE average would give a ratio of 0, which is replaced by the neutral 1.
  if (ratio <= 0) {
    ratio = 1.0f;
  }
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 9/LTM: fAvg=%d blend=%d => new blend=%d => new AE avg=%d "
                  "target=%d ***** ltmFaceAdjustRatio=%.3f *****\n",
                  f.ch, fa, blend, b2, a2, t2, ratio);
  return ratio;
}

}  // namespace irisk::fd_exposure
