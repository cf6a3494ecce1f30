#include "lumo/kalp/kalp.h"
#include "lumo/sensors/pressure/BMP284.h"

namespace lumo {

using namespace bmp284;

namespace {

constexpr const char* kSource = "BMP284_scm";
/// Reads that the sequencer may hold before the run loop takes them.
constexpr uint32_t kQueuedReads = 4;

}  // namespace

KalpStatus BMP284_scm::read(uint8_t address, void* data, uint32_t length) {
  if (const KalpStatus status = bus_.readRegisters(address, static_cast<uint8_t*>(data), length);
      status != KALP_ST_OK) {
    return Kalp_assert_log(kSource, __LINE__, status);
  }
  return KALP_ST_OK;
}

KalpStatus BMP284_scm::write(uint8_t address, uint8_t value) {
  if (const KalpStatus status = bus_.writeRegisters(address, &value, 1); status != KALP_ST_OK) {
    return Kalp_assert_log(kSource, __LINE__, status);
  }
  return KALP_ST_OK;
}

KalpStatus BMP284_scm::probe(RunLoop& loop, uint32_t& score) {
  if (const KalpStatus status = bus_.configure(); status != KALP_ST_OK) {
    return Kalp_assert_log(kSource, __LINE__, status);
  }
  return BMP284::probe(loop, score);
}

KalpStatus BMP284_scm::start(RunLoop& loop) {
  KALP_TRY(BMP284::start(loop));
  RunLoop_attach(loop, dataReady_,
                 {[](void* self) { static_cast<BMP284_scm*>(self)->drain(); }, this});
  return KALP_ST_OK;
}

KalpStatus BMP284_scm::setHardwareEnabled(bool on) {
  if (!on) {
    bus_.stopBursts();
  }
  return BMP284::setHardwareEnabled(on);
}

// The sequencer reads the data registers once a sample interval; while the part changes its
// rate, it repeats its last reading (zeros at first, which are counted and dropped).
KalpStatus BMP284_scm::configure(uint32_t interval, uint32_t batch) {
  const uint32_t before = appliedInterval();
  KALP_TRY(BMP284::configure(interval, batch));
  if (appliedInterval() != before) {
    KALP_TRY(bus_.startBursts(kData, kDataBytes * samplesPerRead(), kQueuedReads, dataReady_,
                              appliedInterval()));
  }
  return KALP_ST_OK;
}

void BMP284_scm::drain() {
  uint64_t t = 0;
  uint8_t data[kDataBytes * 32];
  const uint32_t records = samplesPerRead();
  while (bus_.takeBurst(t, data, kDataBytes * records)) {
    dataReady(t, data, records);
  }
  bus_.rearm();
}

}  // namespace lumo
