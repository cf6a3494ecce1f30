// The stabiliser's fixed position controllers: small discrete state-space controllers with two
// inputs, the target r and the measured position y (Q8 µm as floats), and one output, the drive
// in the same unit. Each sample the output is taken from the old state, then the state moves:
//
//   u = C x + D [r y]   (D is zero)        x <- A x + B [r y]
//
// Their matrices are built into the firmware. A member whose matrices this image does not carry
// says so through hasNumbers(); the model never selects it. Single precision, no allocation; one
// task.
#pragma once

#include <cstdint>

namespace irisk {

class COisPositionController {
 public:
  virtual float run(float r, float y) = 0;
  virtual const char* name() const = 0;
  virtual void reset() = 0;
  virtual ~COisPositionController() = default;
  /// Whether the member's matrices are known; one without them is never run.
  virtual bool hasNumbers() const = 0;
};

/// How a member evaluates its matrices: written out row by row, or with the column-major
/// fixed-size kernels.
enum class eOisPositionArithmetic : uint8_t { kWrittenOut, kBlaslite };

/// One member's constant matrices. A (n x n) and B (n x 2) are row by row for the written-out
/// members and column by column for the kernel members; C is 1 x n. Null: no numbers.
struct sOisPositionMatrices {
  const float* a;
  const float* b;
  const float* c;
};

/// A member of `kStates` states.
template <int kStates>
class COisPositionControllerN : public COisPositionController {
 public:
  COisPositionControllerN(const char* name, eOisPositionArithmetic arithmetic,
                          const sOisPositionMatrices& matrices)
      : name_(name), arithmetic_(arithmetic), matrices_(matrices) {}

  float run(float r, float y) override;
  const char* name() const override { return name_; }
  void reset() override;
  bool hasNumbers() const override { return matrices_.a != nullptr; }

  float lastOutput() const { return u_; }
  const float* state() const { return x_; }

 private:
  const char* name_;
  eOisPositionArithmetic arithmetic_;
  sOisPositionMatrices matrices_;
  float r_ = 0.0f;
  float y_ = 0.0f;
  float x_[kStates] = {};
  float u_ = 0.0f;
};

extern template class COisPositionControllerN<5>;
extern template class COisPositionControllerN<9>;

// The members by version: the LQG ones (0-4) serve both axes, the LQI ones (5-8) have a class
// for each.
class COisControllerPositionStabilizationLQGv14 : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQGv14();
};
class COisControllerPositionStabilizationLQGv15 : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQGv15();
};
class COisControllerPositionStabilizationLQGv16 : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQGv16();
};
class COisControllerPositionStabilizationLQGv17 : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQGv17();
};
class COisControllerPositionStabilizationLQGv18 : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQGv18();
};
class COisControllerPositionStabilizationLQIvM3p05X : public COisPositionControllerN<9> {
 public:
  COisControllerPositionStabilizationLQIvM3p05X();
};
class COisControllerPositionStabilizationLQIvM3p05Y : public COisPositionControllerN<9> {
 public:
  COisControllerPositionStabilizationLQIvM3p05Y();
};
class COisControllerPositionStabilizationLQIvA3p11X : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQIvA3p11X();
};
class COisControllerPositionStabilizationLQIvA3p11Y : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQIvA3p11Y();
};
class COisControllerPositionStabilizationLQIvA5p0X : public COisPositionControllerN<9> {
 public:
  COisControllerPositionStabilizationLQIvA5p0X();
};
class COisControllerPositionStabilizationLQIvA5p0Y : public COisPositionControllerN<9> {
 public:
  COisControllerPositionStabilizationLQIvA5p0Y();
};
class COisControllerPositionStabilizationLQIvM4p1X : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQIvM4p1X();
};
class COisControllerPositionStabilizationLQIvM4p1Y : public COisPositionControllerN<5> {
 public:
  COisControllerPositionStabilizationLQIvM4p1Y();
};

/// The nine pairs that the model embeds.
struct sOisPositionControllers {
  COisControllerPositionStabilizationLQGv14 lqgV14X, lqgV14Y;
  COisControllerPositionStabilizationLQGv15 lqgV15X, lqgV15Y;
  COisControllerPositionStabilizationLQGv16 lqgV16X, lqgV16Y;
  COisControllerPositionStabilizationLQGv17 lqgV17X, lqgV17Y;
  COisControllerPositionStabilizationLQGv18 lqgV18X, lqgV18Y;
  COisControllerPositionStabilizationLQIvM3p05X lqiVM3p05X;
  COisControllerPositionStabilizationLQIvM3p05Y lqiVM3p05Y;
  COisControllerPositionStabilizationLQIvA3p11X lqiVA3p11X;
  COisControllerPositionStabilizationLQIvA3p11Y lqiVA3p11Y;
  COisControllerPositionStabilizationLQIvA5p0X lqiVA5p0X;
  COisControllerPositionStabilizationLQIvA5p0Y lqiVA5p0Y;
  COisControllerPositionStabilizationLQIvM4p1X lqiVM4p1X;
  COisControllerPositionStabilizationLQIvM4p1Y lqiVM4p1Y;

  /// The pair of versions 0-8 (axis 0 X, 1 Y); null for any other version.
  COisPositionController* ForVersion(uint32_t version, int axis);
};

}  // namespace irisk
