// The model's watch for electrostatic oscillation near the hard stops: armed until the target
// swings wide, then a checking section in which each axis's filters classify the motion, a quiet
// spell after too much energy, and the report of an oscillation that starts the recovery.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// Classes 2 and 4 mean contact on the positive side, 3 and 5 on the negative; 4 and 5 also count
// as an oscillation, so a detected oscillation grows the buffer as well.
bool Positive(int c) { return c == 2 || c == 4; }
bool Negative(int c) { return c == 3 || c == 5; }
bool Oscillation(int c) { return c == 4 || c == 5; }

// A hard stop from the module's memory moved by the margin, held to what 32 bits can say.
int Bound(int32_t stop, int32_t margin) {
  // The sum is formed in 64 bits because stop plus margin can leave the 32-bit range before the
  // clamp sees it.
  return static_cast<int>(std::clamp<int64_t>(int64_t{stop} + margin, INT32_MIN, INT32_MAX));
}

// With step 5 and maximum 12, a side at 10 goes to 12, not 15. A side already above the maximum is
// pulled down to it.
void Grow(int32_t* side, const sLCOisEsDetection& es) {
  *side = *side + es.bufferStep > es.bufferMaximum ? es.bufferMaximum : *side + es.bufferStep;
}

}  // namespace

// One sample inside a checking section. The blocks overwrite `s` in rising priority: buffered,
// detected, quiet; reordering them changes which state wins when the two axes are classified
// differently.
int COisModelDrv::EsCheckingStep(int classX, int classY, sLCDynamicEsBuffer* buffer) {
  int32_t& s = es_.state;
  if (buffer != nullptr) {
    bool grown = false;
    if (Positive(classX)) {
      Grow(&buffer->xPositive, es_);
      grown = true;
    }
    if (Negative(classX)) {
      Grow(&buffer->xNegative, es_);
      grown = true;
    }
    if (Positive(classY)) {
      Grow(&buffer->yPositive, es_);
      grown = true;
    }
    if (Negative(classY)) {
      Grow(&buffer->yNegative, es_);
      grown = true;
    }
    if (grown) {
      // Once set, this state lasts until the section ends or another state replaces it.
      // EsDetection treats it like plain checking.
      s = kEsCheckingBuffered;
    }
  }
  if (Oscillation(classX) || Oscillation(classY)) {
    s = kEsDetected;
    // One occurrence is counted even if both axes oscillate. The record's count feeds the log and
    // restarts with the initial state; the member's count runs on until GetEsDetectionCounters
    // takes it.
    es_.occurrences += 1;
    esOccurrences_ += 1;
  }
  if (classX == 1 || classY == 1) {
    s = kEsQuiet;
    // The current sample counts as the first quiet one, so a quietLength of 1 gives 0 and restarts
    // at once.
    es_.countdown = es_.quietLength - 1;
    if (es_.countdown == 0) {
      s = kEsRestart;
    }
  } else {
    es_.countdown -= 1;
    // A detection in the section's last sample is still reported on the next call.
    if (es_.countdown <= 0 && s != kEsDetected) {
      s = kEsRestart;
    }
  }
  return s;
}

int COisModelDrv::EsDetection(int tx, int ty, int qx, int qy, int ex, int ey, int px, int py,
                              sLCDynamicEsBuffer* buffer) {
  const bool useBuffer = buffer != nullptr;
  // The filters take every sample, whatever the state, so their history has no gaps; only the
  // checking and quiet states use the classes. The bounds lie boundMargin inside each hard stop.
  // Both load controllers must exist before this is called.
  const int classX = loadX_->esFilterUpdateAndCheck(
      qx, ex, px, es_, Bound(nvmX_.hardStopPositive, -es_.boundMargin),
      Bound(nvmX_.hardStopNegative, es_.boundMargin), useBuffer);
  const int classY = loadY_->esFilterUpdateAndCheck(
      qy, ey, py, es_, Bound(nvmY_.hardStopPositive, -es_.boundMargin),
      Bound(nvmY_.hardStopNegative, es_.boundMargin), useBuffer);
  int32_t& s = es_.state;
  switch (s) {
    case kEsRestart:
      loadX_->esFilterReset();
      loadY_->esFilterReset();
      s = kEsArmed;
      return s;
    case kEsArmed:
      if (std::abs(tx) > es_.triggerMagnitude || std::abs(ty) > es_.triggerMagnitude) {
        s = kEsChecking;
        es_.countdown = es_.sectionLength;
        es_.sections += 1;
        esSections_ += 1;
      }
      return s;
    case kEsChecking:
    case kEsCheckingBuffered:
      return EsCheckingStep(classX, classY, buffer);
    case kEsQuiet:
      // Renewed energy starts the spell again. With quietLength 5 the count goes back to 4, and
      // four calm samples must follow before the restart.
      es_.countdown = (classX == 1 || classY == 1 ? es_.quietLength : es_.countdown) - 1;
      if (es_.countdown <= 0) {
        s = kEsRestart;
      }
      return s;
    case kEsDetected:
      vrm::CLogger::Print(
          "%s: %s ElectroStatic oscillation detected! Occurance %u in the %u checking sections. \n",
          Name(), "EsDetection", es_.occurrences, es_.sections);
      s = kEsRestart;
      return s;
    default:  // the initial state
      loadX_->esFilterClearStatesAndReset();
      loadY_->esFilterClearStatesAndReset();
      es_.occurrences = 0;
      es_.sections = 0;
      s = kEsArmed;
      return s;
  }
}

// Only the state is set here; the filters and the record's counts are cleared by the next
// EsDetection call. If either axis is recovering, both are released, so they leave the recovery
// together.
void COisModelDrv::ResetEsDetection() {
  es_.state = kEsInitial;
  if (loadX_->state() == COisControllerLoad::kEsdRecovery ||
      loadY_->state() == COisControllerLoad::kEsdRecovery) {
    loadX_->endEsdRecovery();
    loadY_->endEsdRecovery();
  }
}

void COisModelDrv::SetOisEsdRecoveryMode(int x, int y, int tx, int ty) {
  // A repeated request must not disturb a recovery under way on both axes. If just one axis is in
  // it, both get the new parameters.
  if (loadX_->state() == COisControllerLoad::kEsdRecovery &&
      loadY_->state() == COisControllerLoad::kEsdRecovery) {
    return;
  }
  loadX_->setEsdRecoveryModeParmas(x, tx);
  loadY_->setEsdRecoveryModeParmas(y, ty);
}

void COisModelDrv::GetEsDetectionCounters(unsigned* occurrences, unsigned* sections) {
  if (occurrences != nullptr) {
    *occurrences = esOccurrences_;
    esOccurrences_ = 0;
  }
  if (sections != nullptr) {
    *sections = esSections_;
    esSections_ = 0;
  }
}

}  // namespace irisk
