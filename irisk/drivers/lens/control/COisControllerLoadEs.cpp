// The load controller's part of the electrostatic-oscillation watch: the energies of the
// high-passed target and error over a checking section, and the low-passed position's entries
// into the zone near each hard stop and its crossings of the stop's bound.
#include <cstring>

#include "irisk/drivers/lens/control/COisControllerLoad.h"

namespace irisk {
namespace {

// Only the five coefficients are overwritten. The filter's history stays, so the coefficients can
// be reloaded on each sample without disturbing the signal.
void Coefficients(const float c[5], sBiquadFilter* filter) {
  filter->b0 = c[0];
  filter->b1 = c[1];
  filter->b2 = c[2];
  filter->a1 = c[3];
  filter->a2 = c[4];
}

}  // namespace

// Returns 0 for nothing found, 1 for an energy limit exceeded, 2 or 3 for enough entries into the
// upper or lower near zone, and 4 or 5 for enough crossings of the upper or lower bound. Without
// the buffer, 4 stands for either side.
int COisControllerLoad::esFilterUpdateAndCheck(int q, int e, int p, sLCOisEsDetection rec, int hi,
                                               int lo, bool useBuffer) {
  Coefficients(rec.highPass, &es_.target);
  Coefficients(rec.highPass, &es_.error);
  Coefficients(rec.lowPass, &es_.position);
  // Positions carry 256 counts per µm, so the energies are sums in µm². The position below stays
  // in counts because hi and lo are compared with it directly.
  const float a = CalculateBiquadFilter(static_cast<float>(q) / 256.0f, &es_.target);
  const float b = CalculateBiquadFilter(static_cast<float>(e) / 256.0f, &es_.error);
  es_.targetEnergy += a * a;
  es_.errorEnergy += b * b;
  const float low = CalculateBiquadFilter(static_cast<float>(p), &es_.position);
  // The filters, sums and previous value advance in every state, before the state is looked at, so
  // a change of state meets no gap in the signal.
  const float previous = es_.previousLow;
  es_.previousLow = low;
  const float ea = es_.targetEnergy;
  const float eb = es_.errorEnergy;
  const float upper = static_cast<float>(hi);
  const float lower = static_cast<float>(lo);

  if (rec.state == 3) {
    const float n = static_cast<float>(rec.quietLength);
    // The limits are per sample, scaled to the whole length: a factor of 2000 over 2000 samples
    // allows a sum of 4,000,000. A loud signal can thus trip this well before the length is over.
    if (ea > static_cast<float>(rec.targetEnergyLimitFactor) * n ||
        eb > static_cast<float>(rec.errorEnergyLimitFactor) * n) {
      es_.targetEnergy = es_.errorEnergy = 0.0f;
      return 1;
    }
    return 0;
  }
  if (rec.state != 2 && rec.state != 5) {
    return 0;
  }
  const float n = static_cast<float>(rec.sectionLength);
  if (ea > static_cast<float>(rec.targetEnergyLimitFactor) * n ||
      eb > static_cast<float>(rec.errorEnergyLimitFactor) * n) {
    es_.targetEnergy = es_.errorEnergy = 0.0f;
    return 1;
  }
  const float limit = static_cast<float>(rec.crossingCountLimit);
  const bool energetic = eb > static_cast<float>(rec.minimumErrorEnergyFactor) * n;
  const bool oscillating = eb > static_cast<float>(rec.oscillationEnergyRatio) * ea;
  if (!useBuffer) {
    // Counts only the step from inside to outside. A position that stays beyond the bound adds
    // nothing until it has come back.
    if (previous <= upper && upper < low) {
      es_.upperCrossings += 1;
    }
    if (previous >= lower && lower > low) {
      es_.lowerCrossings += 1;
    }
    const int32_t crossings =
        es_.upperCrossings > es_.lowerCrossings ? es_.upperCrossings : es_.lowerCrossings;
    return energetic && oscillating && static_cast<float>(crossings) >= limit ? 4 : 0;
  }
  // With a bound of 20000 and a width of 6400 the upper zone begins above 13600.
  const float nearUpper = upper - static_cast<float>(rec.nearZoneWidth);
  const float nearLower = lower + static_cast<float>(rec.nearZoneWidth);
  if (low > nearUpper) {
    if (!(previous > nearUpper)) {
      es_.upperEntries += 1;
    }
    if (previous <= upper && upper < low) {
      es_.upperCrossings += 1;
    }
  } else if (low < nearLower) {
    if (!(previous < nearLower)) {
      es_.lowerEntries += 1;
    }
    if (previous >= lower && lower > low) {
      es_.lowerCrossings += 1;
    }
  }
  // The counts above are kept even when the error is still too weak to report, so they can count
  // towards a later sample's result.
  if (!energetic) {
    return 0;
  }
  int result = 0;
  if (eb > static_cast<float>(rec.nearZoneEnergyRatio) * ea) {
    if (static_cast<float>(es_.upperEntries) >= limit) {
      result = 2;
      es_.upperEntries = 0;
    }
    // If both sides reach the limit in one call, 3 replaces 2 and both entry counts start again. A
    // crossing result below outranks either.
    if (static_cast<float>(es_.lowerEntries) >= limit) {
      result = 3;
      es_.lowerEntries = 0;
    }
  }
  if (oscillating) {
    if (static_cast<float>(es_.lowerCrossings) >= limit) {
      return 5;
    }
    if (static_cast<float>(es_.upperCrossings) >= limit) {
      return 4;
    }
  }
  return result;
}

// Starts a new section but keeps the filters' history and the previous low-passed position, so the
// section begins without a filter transient.
void COisControllerLoad::esFilterReset() {
  es_.targetEnergy = es_.errorEnergy = 0.0f;
  es_.upperCrossings = es_.lowerCrossings = 0;
  es_.upperEntries = es_.lowerEntries = 0;
}

void COisControllerLoad::esFilterClearStatesAndReset() {
  esFilterReset();
  ResetBiquadFilter(&es_.target);
  ResetBiquadFilter(&es_.error);
  ResetBiquadFilter(&es_.position);
  es_.previousLow = 0.0f;
}

}  // namespace irisk
