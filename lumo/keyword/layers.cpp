// Every layer type in one table at the end; the float layers first, then the 8-bit ones.

#include "lumo/keyword/layers.h"

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "lumo/abi/keyword_model.h"
#include "lumo/dsp/vector.h"

namespace lumo::keyword {
namespace {

// memcpy reads the word at any address, aligned or not, in the machine's own byte order.
uint32_t ReadU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

float ReadF32(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Unlike ReadU32, this needs `at` on a 4-byte boundary; NdeNetwork::load refuses parameter offsets
// that are not a multiple of 4.
const float* Floats(const uint8_t* at) { return reinterpret_cast<const float*>(at); }

// Adds 15 and clears the low four bits: 20 becomes 35 and then 32, while 16 stays 16. Inputs above
// 0xFFFFFFF0 would wrap to 0, but both layers that pad this way refuse widths above
// kMaxLayerWidth.
uint32_t RoundUp16(uint32_t value) { return (value + 15) & ~uint32_t{15}; }

/// The low 8 bits of the nearest whole number to x x 255, ties to even.
uint8_t QuantiseByte(float x) {
  // 0.5 gives 127.5 and rounds to 128; 1.0 gives 255. Outside [0, 1] the byte wraps instead of
  // clamping: 1.01 gives 258 and then 2, -0.01 gives -3 and then 253. The saturating cast comes
  // first because converting a float beyond int32_t directly is undefined.
  return static_cast<uint8_t>(base::SaturatingCast<int32_t>(std::nearbyint(x * 255.0f)) & 0xFF);
}

/// Element-wise layers write as many values as they read.
class CElementwise : public NdeLayer {
 public:
  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    return inputSize == outputSize && uint64_t{inputSize} * bytesPerValue() <= length &&
           NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }

 protected:
  // Parameter bytes that forward reads for each input value. A subclass with parameters has to
  // override this, since 0 lets any length through.
  virtual uint32_t bytesPerValue() const { return 0; }
};

class NdeAffine : public NdeLayer {
 public:
  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    // Three inputs and two outputs need 6 weights and 2 biases, (3 * 2 + 2) * 4 = 32 bytes.
    // Surplus bytes are accepted and not read.
    return (uint64_t{inputSize} * outputSize + outputSize) * 4 <= length &&
           NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }
  // Weights lie row by row, one row of inputSize_ per output, with the biases behind them. `in`
  // and `out` must not overlap: out[i] is written while later rows still need the whole input.
  void forward(const float* in, float* out) override {
    const float* weights = Floats(parameters_);
    const float* bias = weights + static_cast<size_t>(inputSize_) * outputSize_;
    for (uint32_t i = 0; i < outputSize_; ++i) {
      out[i] =
          bias[i] + dsp_dot(weights + static_cast<size_t>(i) * inputSize_, 1, in, 1, inputSize_);
    }
  }
};

class NdeAffineSigmoid : public NdeAffine {
 public:
  void forward(const float* in, float* out) override {
    // The qualified name picks the base version; a plain forward call would recurse into this
    // override.
    NdeAffine::forward(in, out);
    NdeSigmoidInPlace(out, outputSize_);
  }
};

class NdeAffineLogSoftmax : public NdeAffine {
 public:
  void forward(const float* in, float* out) override {
    NdeAffine::forward(in, out);
    NdeLogSoftmaxInPlace(out, outputSize_);
  }
};

class NdeShiftScale : public CElementwise {
  uint32_t bytesPerValue() const override { return 8; }
  void forward(const float* in, float* out) override {
    const float* pairs = Floats(parameters_);
    for (uint32_t i = 0; i < inputSize_; ++i) {
      // Each pair is stored as shift, then scale, and the shift is applied first: input 3 with the
      // pair -1, 0.5 gives 1.
      out[i] = (in[i] + pairs[2 * i]) * pairs[2 * i + 1];
    }
  }
};

class NdeBias : public CElementwise {
  uint32_t bytesPerValue() const override { return 4; }
  void forward(const float* in, float* out) override {
    const float* bias = Floats(parameters_);
    for (uint32_t i = 0; i < inputSize_; ++i) {
      out[i] = in[i] + bias[i];
    }
  }
};

class NdeScale : public CElementwise {
  uint32_t bytesPerValue() const override { return 4; }
  void forward(const float* in, float* out) override {
    dsp_mul(in, 1, Floats(parameters_), 1, out, 1, inputSize_);
  }
};

class NdeClip : public CElementwise {
  void forward(const float* in, float* out) override {
    for (uint32_t i = 0; i < inputSize_; ++i) {
      // A NaN fails the first comparison and comes out as 0.
      out[i] = in[i] > 0.0f ? (in[i] < 1.0f ? in[i] : 1.0f) : 0.0f;
    }
  }
};

/// Copies the first outputSize() values and works on them in place.
class CInPlace : public NdeLayer {
 public:
  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    // forward copies outputSize_ values from the input, so a wider output would read past its end.
    return outputSize <= inputSize &&
           NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }
};

class NdeSigmoid : public CInPlace {
  void forward(const float* in, float* out) override {
    std::memmove(out, in, outputSize_ * sizeof(float));
    NdeSigmoidInPlace(out, outputSize_);
  }
};

class NdeLogSoftmax : public CInPlace {
  void forward(const float* in, float* out) override {
    std::memmove(out, in, outputSize_ * sizeof(float));
    NdeLogSoftmaxInPlace(out, outputSize_);
  }
};

/// The same weights applied to each of G equal blocks of the input.
class NdeTiedBlockAffine : public NdeLayer {
 public:
  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    // The group count is the last word of the parameters, and `length - 4` would wrap for anything
    // shorter.
    if (length < 4) {
      return false;
    }
    groups_ = ReadU32(parameters + length - 4);
    if (groups_ == 0 || inputSize % groups_ != 0 || outputSize % groups_ != 0) {
      return false;
    }
    // Sizes of one block. With 6 inputs, 4 outputs and 2 groups, a block has 3 * 2 weights and 2
    // biases, 32 bytes, and the count word makes 36.
    const uint64_t in = inputSize / groups_, out = outputSize / groups_;
    return (in * out + out) * 4 <= length - 4 &&
           NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }
  void forward(const float* in, float* out) override {
    const uint32_t blockIn = inputSize_ / groups_, blockOut = outputSize_ / groups_;
    const float* weights = Floats(parameters_);
    const float* bias = weights + static_cast<size_t>(blockIn) * blockOut;
    for (uint32_t g = 0; g < groups_; ++g) {
      for (uint32_t i = 0; i < blockOut; ++i) {
        out[g * blockOut + i] = bias[i] + dsp_dot(weights + static_cast<size_t>(i) * blockIn, 1,
                                                  in + g * blockIn, 1, blockIn);
      }
    }
  }

 private:
  uint32_t groups_ = 1;
};

/// Runs of the input, one after the other. The list of {start, count} ends at a count of 0.
class NdeGather : public NdeLayer {
 public:
  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    uint64_t written = 0;
    // Only a count of 0 ends the walk well; running out of bytes first refuses the model. forward
    // depends on this, as it follows the list without knowing its length.
    for (uint32_t at = 0;; at += 8) {
      if (uint64_t{at} + 8 > length) {
        return false;
      }
      // Held in 64 bits so that start + count cannot wrap: 0xFFFFFFFF + 2 would pass as 1 in 32
      // bits.
      const uint64_t start = ReadU32(parameters + at), count = ReadU32(parameters + at + 4);
      if (count == 0) {
        break;
      }
      written += count;
      if (start + count > inputSize || written > outputSize) {
        return false;
      }
    }
    return NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }
  // The pairs {4, 2}, {0, 3}, {0, 0} write inputs 4, 5, 0, 1, 2 in that order.
  void forward(const float* in, float* out) override {
    for (const uint8_t* pair = parameters_;; pair += 8) {
      const uint32_t start = ReadU32(pair), count = ReadU32(pair + 4);
      if (count == 0) {
        return;
      }
      std::memmove(out, in + start, count * sizeof(float));
      out += count;
    }
  }
};

/// Stacks the last frames: the output holds outputSize / inputSize input frames, `skip` apart,
/// the newest `offset` frames left out.
class NdeSplice : public NdeLayer {
 public:
  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    if (length < 8 || inputSize == 0 || outputSize % inputSize != 0) {
      return false;
    }
    // The first parameter word is the offset and the second the skip, the reverse of setUp's
    // order. An input of 20 and an output of 60 with skip 2 and offset 0 stack three frames, 6, 3
    // and 0 steps old, oldest first.
    return splicer_.setUp(outputSize / inputSize, inputSize, 0, 0, CContextSplicer::kCausal,
                          ReadU32(parameters + 4), ReadU32(parameters), area) &&
           NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }
  // Causal context has no look-ahead, so each push makes exactly one output due and gather's
  // result needs no test.
  void forward(const float* in, float* out) override {
    splicer_.push(in);
    splicer_.gather(out);
  }
  void resetState() override { splicer_.reset(); }

 private:
  CContextSplicer splicer_;
};

// The 8-bit layers. Inputs are expected in [0, 1]; others wrap in their low 8 bits.

class NdeQAffine : public NdeLayer {
 public:
  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    const uint64_t padded = RoundUp16(inputSize);
    // Rows are padded, so 20 inputs take 32 bytes per output; a 4-byte bias per output and the
    // final scale word follow. The width limit also protects `q` in forward: 384 is a multiple of
    // 16, so padding never goes beyond it.
    if (inputSize > kMaxLayerWidth || padded * outputSize + uint64_t{outputSize} * 4 + 4 > length) {
      return false;
    }
    scale_ = ReadF32(parameters + length - 4);
    return NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }
  void forward(const float* in, float* out) override {
    const uint32_t padded = RoundUp16(inputSize_);
    uint8_t q[kMaxLayerWidth];
    // Padding inputs are zero, so the padding weights have no effect whatever bytes the model
    // holds there.
    for (uint32_t i = 0; i < padded; ++i) {
      q[i] = i < inputSize_ ? QuantiseByte(in[i]) : 0;
    }
    const auto* weights = reinterpret_cast<const int8_t*>(parameters_);
    const uint8_t* bias = parameters_ + static_cast<size_t>(padded) * outputSize_;
    // The constant is 1/255 and undoes the factor that QuantiseByte applied.
    const float gain = scale_ * 0.00392156862745098f;
    for (uint32_t j = 0; j < outputSize_; ++j) {
      const int8_t* row = weights + static_cast<size_t>(j) * padded;
      int32_t acc = 0;
      for (uint32_t i = 0; i < padded; ++i) {
        // A product is at most 128 * 255 = 32640 in size, so the 16-bit cast loses nothing, and
        // 384 of them come to about 12.5 million, well inside int32_t.
        acc += static_cast<int16_t>(row[i] * q[i]);
      }
      // The bias is any 32-bit value the model holds, so this addition may pass the int32_t range;
      // WrappingAdd avoids undefined signed overflow.
      acc = base::WrappingAdd(acc, static_cast<int32_t>(ReadU32(bias + 4 * j)));
      out[j] = gain * static_cast<float>(acc);
    }
  }

 private:
  float scale_ = 0;
};

class NdeQAffineSigmoid : public NdeQAffine {
  void forward(const float* in, float* out) override {
    NdeQAffine::forward(in, out);
    NdeSigmoidInPlace(out, outputSize_);
  }
};

class NdeQAffineLogSoftmax : public NdeQAffine {
  void forward(const float* in, float* out) override {
    NdeQAffine::forward(in, out);
    NdeLogSoftmaxInPlace(out, outputSize_);
  }
};

/// Signed bytes, four to a word of the output, for the 8-bit block product.
class NdeQuantize8 : public NdeLayer {
 public:
  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    return uint64_t{outputSize} * 4 >= inputSize &&
           NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }
  void forward(const float* in, float* out) override {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < inputSize_; ++i) {
      // Flipping the top bit lowers the value by 128 when read as signed: 0 becomes -128 and 255
      // becomes 127. NdeInt8Affine has no separate correction for that shift; only its bias can
      // offset it.
      bytes[i] = QuantiseByte(in[i]) ^ 0x80;
    }
    // Words past the packed bytes are read by the next layer as terms of its products: zero
    // them rather than leave whatever the vector held before.
    std::memset(bytes + inputSize_, 0, static_cast<size_t>(outputSize_) * 4 - inputSize_);
  }
};

/// Outputs in blocks of c rows; each output is the sum of B / c of the block's B partial sums.
/// The input is inputSize words of signed bytes.
class NdeInt8Affine : public NdeLayer {
 public:
  // Sixteen bytes at the front of the parameters; the weight blocks follow, then one 32-bit bias
  // per output.
  struct sHeader {
    uint32_t partialSums;   // B
    uint32_t rowsPerBlock;  // c
    uint32_t reserved;
    float scale;
  };

  bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t length,
            CWorkArea& area) override {
    if (length < sizeof(sHeader) || inputSize > kMaxLayerWidth) {
      return false;
    }
    std::memcpy(&header_, parameters, sizeof header_);
    const uint32_t b = header_.partialSums, c = header_.rowsPerBlock, bytes = 4 * inputSize;
    // These tests cover the divisions and the stack array in forward. As b is not 0, b % c == 0
    // also means c <= b, so every output gets at least one partial sum.
    if (b == 0 || b > kMaxPartialSums || c == 0 || b % c != 0 || bytes % b != 0 ||
        outputSize % c != 0) {
      return false;
    }
    const uint64_t blockBytes = RoundUp16(bytes);
    // With 8 inputs (32 bytes), 8 outputs and c = 4 there are two blocks of 32 bytes, so the
    // biases start at 16 + 64 = 80 and the layer needs 112 bytes.
    const uint64_t biasAt = sizeof(sHeader) + outputSize / c * blockBytes;
    return biasAt + uint64_t{outputSize} * 4 <= length &&
           NdeLayer::load(inputSize, outputSize, parameters, length, area);
  }
  void forward(const float* in, float* out) override {
    const uint32_t b = header_.partialSums, c = header_.rowsPerBlock, bytes = 4 * inputSize_;
    const uint32_t blockBytes = RoundUp16(bytes), terms = bytes / b, sumsPerOutput = b / c;
    const auto* x = reinterpret_cast<const int8_t*>(in);
    const uint8_t* bias = parameters_ + sizeof(sHeader) + outputSize_ / c * blockBytes;
    const float gain = header_.scale / 255.0f;
    int32_t partial[kMaxPartialSums];
    for (uint32_t k = 0; k < outputSize_ / c; ++k) {
      const auto* w =
          reinterpret_cast<const int8_t*>(parameters_ + sizeof(sHeader) + k * blockBytes);
      // Partial sum j takes every b-th byte from j on. For 32 bytes, b = 8 and c = 4, sum 2 covers
      // bytes 2, 10, 18 and 26, and output 1 of the block adds sums 2 and 3. Rows of one block
      // therefore use separate parts of the input.
      for (uint32_t j = 0; j < b; ++j) {
        partial[j] = 0;
        for (uint32_t t = 0; t < terms; ++t) {
          partial[j] += static_cast<int16_t>(w[j + t * b] * x[j + t * b]);
        }
      }
      for (uint32_t r = 0; r < c; ++r) {
        int32_t acc = 0;
        for (uint32_t j = r * sumsPerOutput; j < (r + 1) * sumsPerOutput; ++j) {
          acc += partial[j];
        }
        const uint32_t row = k * c + r;
        acc = base::WrappingAdd(acc, static_cast<int32_t>(ReadU32(bias + 4 * row)));
        out[row] = gain * static_cast<float>(acc);
      }
    }
  }

 private:
  sHeader header_{};
};

// Gives every layer's construction the one signature that the table can hold.
template <typename Layer>
NdeLayer* Make(CWorkArea& area) {
  return area.create<Layer>();
}

struct sLayerKind {
  uint32_t type;
  NdeLayer* (*create)(CWorkArea&);
};

// CreateLayer takes the first match, so a type code belongs here once.
constexpr sLayerKind kLayerKinds[] = {
    {kAffineSigmoid, Make<NdeAffineSigmoid>},
    {kAffineLogSoftmax, Make<NdeAffineLogSoftmax>},
    {kShiftScale, Make<NdeShiftScale>},
    {kBias, Make<NdeBias>},
    {kQAffineSigmoid, Make<NdeQAffineSigmoid>},
    {kQAffineLogSoftmax, Make<NdeQAffineLogSoftmax>},
    {kAffine, Make<NdeAffine>},
    {kClip, Make<NdeClip>},
    {kQAffine, Make<NdeQAffine>},
    {kSigmoid, Make<NdeSigmoid>},
    {kSplice, Make<NdeSplice>},
    {kTiedBlockAffine, Make<NdeTiedBlockAffine>},
    {kGather, Make<NdeGather>},
    {kScale, Make<NdeScale>},
    {kLogSoftmax, Make<NdeLogSoftmax>},
    {kQuantize8, Make<NdeQuantize8>},
    {kInt8Affine, Make<NdeInt8Affine>},
};

}  // namespace

// Checks nothing itself: overrides test the sizes first and call this last. It keeps the pointer
// and copies no parameters, so those bytes must stay in place as long as the layer is used.
bool NdeLayer::load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters, uint32_t,
                    CWorkArea&) {
  inputSize_ = inputSize;
  outputSize_ = outputSize;
  parameters_ = parameters;
  return true;
}

NdeLayer* CreateLayer(uint32_t type, CWorkArea& area) {
  for (const sLayerKind& kind : kLayerKinds) {
    if (kind.type == type) {
      return kind.create(area);
    }
  }
  return nullptr;
}

// Each pass works on the result of the one before, so their order is fixed: 0 goes through 0, 1
// and 2 to 0.5.
void NdeSigmoidInPlace(float* values, uint32_t count) {
  dsp_negate(values, 1, values, 1, count);
  dsp_exp(values, 1, values, 1, count);
  dsp_add_scalar(values, 1, 1.0f, values, 1, count);
  dsp_reciprocal(values, 1, values, 1, count);
}

float NdeLogSoftmaxInPlace(float* values, uint32_t count) {
  // An empty vector has no values[0] to start the maximum from.
  if (count == 0) {
    return 0.0f;
  }
  float largest = values[0];
  for (uint32_t i = 1; i < count; ++i) {
    largest = values[i] > largest ? values[i] : largest;
  }
  float sum = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    // Taking the largest value out first keeps every exponent at or below 0, so large scores
    // cannot overflow. For {1000, 1000} the sum is 2, the log is 1000.693 and both values become
    // about -0.693.
    sum += dsp_exp_one(values[i] - largest);
  }
  const float log = largest + dsp_log_one(sum);
  dsp_add_scalar(values, 1, -log, values, 1, count);
  return log;
}

}  // namespace lumo::keyword
