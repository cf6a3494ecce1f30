// Robust estimation of the transform that maps one point set onto its matches: random minimal
// samples (drawn in a fixed order, so the same points always give the same answer), inliers
// within a distance, as many draws as the inlier share calls for, and a least-squares refinement
// on the winner's inliers. One task uses an instance; an estimation allocates nothing.
#pragma once

#include <cstdint>

#include "irisk/geometry/GeomTransform.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CRANSAC : public vrm::CObject {
 public:
  static constexpr int kMaxPoints = 475;

  CRANSAC(const char* name, vrm::CObject* parent, uint64_t capacity, uint32_t model);
  ~CRANSAC() override;

  /// Estimates the transform from source to target points (count of them, at most kMaxPoints and
  /// the capacity; more are ignored). Returns the number of inliers, 0 on failure.
  int Estimation(const int32_t* sourceX, const int32_t* sourceY, const int32_t* targetX,
                 const int32_t* targetY, int count);
  int getNumInliersFound() const { return inliersFound_; }
  /// The samples that the last estimation drew.
  int getNumDraws() const { return draws_; }
  /// The result of the last estimation that found inliers; read it with the inlier count.
  const GeomTransform* getTransform() const;

 private:
  // The points of one estimation and its result.
  struct sPointStore {
    GeomTransform* result;
    float targetX[kMaxPoints];
    float targetY[kMaxPoints];
    float sourceX[kMaxPoints];
    float sourceY[kMaxPoints];
    float score[kMaxPoints];
    uint16_t bestInliers[kMaxPoints];
  };

  int execute_1model(int n, float threshold);
  bool Allocated() const;
  void ShuffleCandidates(int m);
  /// Applies the working transform to the n points and lists the candidates within `distance`
  /// of their targets in inliers_; returns their number.
  int CountInliers(int n, int m, float distance);

  uint32_t createdModel_;
  uint32_t model_;
  uint32_t bestModel_;
  GeomTransformShared* shared_ = nullptr;
  sPointStore* store_ = nullptr;
  uint64_t capacity_;
  uint64_t* sortedIndex_ = nullptr;
  float* transformedX_ = nullptr;
  float* transformedY_ = nullptr;
  float* distance_ = nullptr;
  uint16_t* inliers_ = nullptr;
  uint16_t inliersFound_ = 0;
  GeomTransform* working_ = nullptr;
  uint64_t* permutation_ = nullptr;
  uint32_t keyOffset_ = 0;
  int draws_ = 0;
};

}  // namespace irisk
