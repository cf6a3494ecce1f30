/*
 * Fits a transform to matched point pairs by scoring fits of four-point samples and refitting on
 * the largest agreeing set. Estimation loads the caller's integers into store_ and hands over to
 * execute_1model, which ranks the points, draws the samples and refines the winner. Each fit lands
 * in working_ and is judged by CountInliers, which leaves its list in inliers_; an improvement has
 * to be copied out before the next count overwrites it. The buffers are shared by all these steps,
 * so estimations on one instance must not overlap.
 */
#include "irisk/geometry/CRANSAC.h"

#include <algorithm>
#include <cstring>

#include "irisk/geometry/RansacTables.h"
#include "irisk/lapack/lapacklite.h"
#include "vrm/bsp/heap.h"

namespace irisk {
namespace {

// Points whose score is at or below this take no part in the draws.
constexpr float kCandidateScore = 0.3f;
// Estimations of more points than this are refused: the index lists are 16-bit.
constexpr int kMaxSortedPoints = 32768;
// Both the starting target for the number of draws and its hard cap.
constexpr int kMaxDraws = 1000;
constexpr int kSampleSize = 4;

template <typename T>
T* AllocateArray(uint64_t count) {
  return static_cast<T*>(vrm::vrmCalloc(count, sizeof(T)));
}

}  // namespace

CRANSAC::CRANSAC(const char* name, vrm::CObject* parent, uint64_t capacity, uint32_t model)
    : vrm::CObject(name, parent),
      createdModel_(model),
      model_(model),
      bestModel_(model),
      capacity_(capacity) {
  // Comes first because both transforms are built on it; the destructor releases it last for the
  // same reason. A failed allocation only leaves a null member here, which Allocated() reports
  // later.
  shared_ = GeomTransformShared_constructor();
  store_ = static_cast<sPointStore*>(vrm::vrmCalloc(1, sizeof(sPointStore)));
  if (store_ != nullptr) {
    store_->result = GeomTransform_constructor(kGeomTransformAffine, shared_);
  }
  sortedIndex_ = AllocateArray<uint64_t>(capacity);
  transformedX_ = AllocateArray<float>(capacity);
  transformedY_ = AllocateArray<float>(capacity);
  distance_ = AllocateArray<float>(capacity);
  inliers_ = AllocateArray<uint16_t>(capacity);
  permutation_ = AllocateArray<uint64_t>(capacity);
  working_ = GeomTransform_constructor(kGeomTransformRigid, shared_);
  if (working_ != nullptr) {
    GeomTransform_setModel(working_, model);
  }
  if (sortedIndex_ != nullptr) {
    for (uint64_t i = 0; i < capacity; ++i) {
      sortedIndex_[i] = i;
    }
  }
}

CRANSAC::~CRANSAC() {
  GeomTransform_destructor(working_);
  if (store_ != nullptr) {
    GeomTransform_destructor(store_->result);
  }
  vrm::vrmFree(store_);
  vrm::vrmFree(sortedIndex_);
  vrm::vrmFree(transformedX_);
  vrm::vrmFree(transformedY_);
  vrm::vrmFree(distance_);
  vrm::vrmFree(inliers_);
  vrm::vrmFree(permutation_);
  GeomTransformShared_destructor(shared_);
}

bool CRANSAC::Allocated() const {
  return shared_ != nullptr && store_ != nullptr && store_->result != nullptr &&
         sortedIndex_ != nullptr && transformedX_ != nullptr && transformedY_ != nullptr &&
         distance_ != nullptr && inliers_ != nullptr && working_ != nullptr &&
         permutation_ != nullptr;
}

const GeomTransform* CRANSAC::getTransform() const {
  return store_ != nullptr ? store_->result : nullptr;
}

int CRANSAC::Estimation(const int32_t* sourceX, const int32_t* sourceY, const int32_t* targetX,
                        const int32_t* targetY, int count) {
  // Cleared before any early return, so the getters never show an older estimation's numbers.
  inliersFound_ = 0;
  draws_ = 0;
  if (!Allocated()) {
    return 0;
  }
  // Two limits apply: the store's arrays hold kMaxPoints entries, the index and scratch buffers
  // capacity_. A negative count becomes 0 and ends as "no inliers".
  count = std::clamp<int64_t>(count, 0, std::min<uint64_t>(kMaxPoints, capacity_));
  for (int i = 0; i < count; ++i) {
    store_->sourceX[i] = static_cast<float>(sourceX[i]);
    store_->sourceY[i] = static_cast<float>(sourceY[i]);
    store_->targetX[i] = static_cast<float>(targetX[i]);
    store_->targetY[i] = static_cast<float>(targetY[i]);
    // Equal scores above kCandidateScore make every point a candidate, so m equals n in
    // execute_1model.
    store_->score[i] = 1.0f;
    store_->bestInliers[i] = static_cast<uint16_t>(i);
  }
  inliersFound_ = static_cast<uint16_t>(execute_1model(count, 2.0f));
  return inliersFound_;
}

// Orders the first m candidates by the fixed keys, starting at the next key each pass, so that
// every pass over the candidates draws different samples.
void CRANSAC::ShuffleCandidates(int m) {
  for (int i = 0; i < m; ++i) {
    permutation_[i] = i;
  }
  // Restarts the keys before a window of m of them could run past the table.
  if (keyOffset_ > static_cast<uint32_t>(kRansacShuffleKeyCount - 1 - m)) {
    keyOffset_ = 0;
  }
  Yabel_vsorti(kRansacShuffleKeys + keyOffset_, permutation_, distance_, m, -1);
  ++keyOffset_;
}

int CRANSAC::CountInliers(int n, int m, float distance) {
  GeomTransform_dirs(working_, transformedX_, transformedY_, store_->sourceX, store_->sourceY, n);
  Yabel_vpythg(transformedX_, 1, transformedY_, 1, store_->targetX, 1, store_->targetY, 1,
               distance_, 1, n);
  int found = 0;
  for (int candidate = 0; candidate < m; ++candidate) {
    const uint64_t point = sortedIndex_[candidate];
    // Strictly below: with Estimation's threshold of 2 the limit is 4, so an error of 3.9 counts
    // and one of exactly 4 does not.
    if (distance_[point] < distance) {
      inliers_[found++] = static_cast<uint16_t>(point);
    }
  }
  return found;
}

int CRANSAC::execute_1model(int n, float threshold) {
  const float distance = 2.0f * threshold;
  for (uint64_t i = 0; i < capacity_; ++i) {
    sortedIndex_[i] = i;
  }
  if (n >= kMaxSortedPoints) {
    return 0;
  }
  // The code below takes the first m entries as the candidates, so high scores must sort to the
  // front. distance_ can be lent to the sort because CountInliers refills it before reading it.
  Yabel_vsorti(store_->score, sortedIndex_, distance_, n, -1);
  // Without this restart, the draws would depend on earlier estimations.
  keyOffset_ = 0;

  int m = 0;
  for (int i = 0; i < n; ++i) {
    m += store_->score[sortedIndex_[i]] > kCandidateScore ? 1 : 0;
  }
  if (m < 5) {
    return 0;
  }
  for (int i = 0; i < m; ++i) {
    permutation_[i] = i;
  }

  model_ = createdModel_;
  const int support = GeomTransform_minSupportPoints(working_);
  int best = 0, tests = kMaxDraws, k = 0;
  for (int draws = 1;; ++draws, ++k) {
    // The sample is a window of four that slides by one candidate per draw. With m = 10, k runs
    // from 0 to 6, giving seven draws before a reshuffle.
    if (k > m - kSampleSize) {
      ShuffleCandidates(m);
      k = 0;
    }
    uint16_t sample[kSampleSize];
    for (int j = 0; j < kSampleSize; ++j) {
      // Two lookups: permutation_ gives a candidate's rank, sortedIndex_ turns the rank into a
      // point index.
      sample[j] = static_cast<uint16_t>(sortedIndex_[permutation_[k + j]]);
    }
    // A failed fit leaves the identity, which is scored like any candidate.
    GeomTransform_estimate(working_, store_->targetX, store_->targetY, store_->sourceX,
                           store_->sourceY, sample, support);
    const int found = CountInliers(n, m, distance);
    if (found > best) {
      std::copy(inliers_, inliers_ + found, store_->bestInliers);
      best = found;
      bestModel_ = model_;
      // A larger inlier share changes the number of draws still worth making; the loop stops at
      // once if that many are already done.
      tests = GeomTransform_numTestsToDo(working_, found, m);
    }
    draws_ = draws;
    if (draws >= tests || draws >= kMaxDraws) {
      break;
    }
  }

  GeomTransform_setModel(working_, bestModel_);
  GeomTransform_setModel(store_->result, bestModel_);
  if (best < 4) {
    return 0;
  }
  // Refine by least squares on the inliers, as long as that gains inliers. The result is the fit
  // on the best list even when the first refit gains none, so that it always belongs to the list
  // whose size is returned.
  if (GeomTransform_estimate(working_, store_->targetX, store_->targetY, store_->sourceX,
                             store_->sourceY, store_->bestInliers, best) != 0) {
    return 0;
  }
  // Copied before counting, so a result exists even if the loop below never runs.
  GeomTransform_deepCopy(store_->result, working_);
  int found = CountInliers(n, m, distance);
  // Ends because best grows on each pass and cannot exceed m.
  while (found > best) {
    best = found;
    std::copy(inliers_, inliers_ + found, store_->bestInliers);
    // Saves the fit that selected this list before working_ is refitted; a later fit that gains
    // nothing is dropped.
    GeomTransform_deepCopy(store_->result, working_);
    if (GeomTransform_estimate(working_, store_->targetX, store_->targetY, store_->sourceX,
                               store_->sourceY, store_->bestInliers, best) != 0) {
      return 0;
    }
    found = CountInliers(n, m, distance);
  }
  return best;
}

}  // namespace irisk
