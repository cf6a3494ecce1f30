// The sensor buffers: the accelerometer, gyro and barometer recorded at rates that the host
// chooses, packed losslessly into blocks and sent to the host as motion records, for long
// recordings that it fetches later.
#pragma once

#include <cstdint>

#include "lumo/motion/sensor_block_encoder.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"

namespace lumo::wistra {

class SensorBufferComponent final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;
  void command(Bytes record) override;

 private:
  struct Stream {
    explicit Stream(const motion::sStreamFormat& format) : encoder(format) {}

    motion::SensorBlockEncoder encoder;
    uint64_t position = 0;  // in its store
    uint32_t divisor = 0;   // 0: off
    uint32_t counter = 0;
  };

  void configure(Stream& stream, VorpelChannelListener& listener, int32_t rate, uint32_t divisor,
                 uint64_t newest);
  void onAccel();
  void onGyro();
  void onPressure();
  void onBias();
  /// Counts the sample, codes it when it is due and `usable`, and sends a full block.
  void add(Stream& stream, uint64_t timestamp, const int32_t* values, bool usable = true);
  void sendBlock(Stream& stream, uint64_t timestamp);

  VorpelKalpService* service_ = nullptr;
  Stream accel_{motion::kAccelFormat};
  Stream gyro_{motion::kGyroFormat};
  Stream pressure_{motion::kPressureFormat};
  SignalListener accelListener_{kAccelSamples};
  SignalListener gyroListener_{kFullRateGyro};
  SignalListener pressureListener_{kPressureEvents};
  ValueListener<71> biasListener_{kGyroBias};
  float bias_[3] = {};  // degrees per second
  bool biasValid_ = false;
  uint32_t blockSequence_ = 0;
};

}  // namespace lumo::wistra
