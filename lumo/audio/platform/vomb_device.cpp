/*
 * Decides when the Vomb runs, loads its firmware and guards access to its register window. ready()
 * wakes the hardware briefly to fill in the identification and core count, then shuts it down
 * again. After that each state change is compared with vombOnState(), and crossing that threshold
 * calls the _enableVomb or _disableVomb hook, which a subclass must supply since the defaults
 * return unsupported. The resulting enabled_ flag is what register reads and writes, and
 * subclasses through enabled(), test before they touch the window.
 */
#include "lumo/audio/platform/vomb_device.h"

#include <cstring>

#include "lumo/audio/platform/audio_devices.h"

namespace lumo {

using namespace AudioNodeStates;
namespace V = VOMBProperties;

namespace {

constexpr uint32_t kWindowCapacity = 0x1000000;  // the Vomb window's bytes
constexpr uint32_t kCoreCount = 2;
constexpr uint32_t kTraceChange = 22;
constexpr uint32_t kTraceChangeDone = 23;

uint32_t GlobalsRead(uint32_t offset) {
  return audio_devices::gDev_lumo_vomb_gregs.registers().Read(base::Register32{offset});
}

uint32_t WindowRead(uint32_t offset) {
  return audio_devices::gDev_LUMO_VOMB.registers().Read(base::Register32{offset});
}

}  // namespace

// Does not look at enabled_ itself, so callers check first: _writeRegister through checkAccess,
// subclasses through enabled().
void VOMBDevice::windowWrite(uint32_t offset, uint32_t value) {
  audio_devices::gDev_LUMO_VOMB.registers().Write(base::Register32{offset}, value);
}

VOMBDevice::VOMBDevice(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                       OrvakLumoAudioFirmwareAsset* firmware, VombCluster* cluster,
                       VombMapper* mapper)
    : OrvakLumoAudioNode(identifier, base::FourCc("vomb"), table, false, nullptr, links),
      firmware_(firmware),
      mVOMBCluster(cluster),
      mapper_(mapper) {
  // Read-only towards the host; readyBody fills these in with setValue once the hardware can be
  // read.
  table.defineValue(V::kIdentification, 0, PropertyDescriptor::kReadOnly);
  table.defineValue(V::kReady, 0);
  table.defineValue(V::kNumCores, 0, PropertyDescriptor::kReadOnly);
  table.defineValue(V::kMode, 0);
  table.defineValue(V::kBufferLimit, 0);
  table.defineValue(V::kBuffersInUse, 0);
}

KalpStatus VOMBDevice::ready(RunLoop* runLoop) {
  // readyBody takes no lock of its own, so this one covers the whole wake, read and shutdown
  // sequence.
  GraphLockGuard guard(lock());
  AUDIO_TRY(OrvakLumoAudioNode::ready(runLoop));
  return readyBody();
}

// The Vomb is woken just long enough to read what it is.
KalpStatus VOMBDevice::readyBody() {
  setValue(V::kReady, 1);
  // Power comes before the clock and goes after it on the way down. The global registers are read
  // only while both are on.
  AUDIO_TRY_TEXT(_enableVOMBPS(true), "_enableVOMBPS(true)");
  AUDIO_TRY_TEXT(_enableVOMBClock(true), "_enableVOMBClock(true)");
  setValue(V::kIdentification, GlobalsRead(0));
  // The same word that VombCluster::resetCores reads to learn how many cores to clear.
  setValue(V::kNumCores, GlobalsRead(8));
  setValue(V::kBufferLimit, VombMapper::kBufferLimit);
  AUDIO_TRY_TEXT(_enableVOMBClock(false), "_enableVOMBClock(false)");
  AUDIO_TRY_TEXT(_enableVOMBPS(false), "_enableVOMBPS(false)");
  setValue(V::kMode, base::FourCc("wo  "));
  // Checked last, with clock and power already off, so a mismatch does not leave the Vomb running.
  // The reset tables describe exactly two cores.
  AUDIO_CHECK_TEXT(kCoreCount == value(V::kNumCores),
                   "SOUTH_BRIDGE_LUMO_LUMO_VOMBW_LUMO_VOMB_CORE_COUNT == "
                   "mPropertyTable[VOMBProperties::kNumCores].value",
                   KALP_ST_BAD_STATE);
  return KALP_ST_OK;
}

KalpStatus VOMBDevice::_setProperty(uint32_t id, const void* data, size_t size) {
  switch (id) {
    case V::kIdentification:
    case V::kNumCores:
      AUDIO_LOG("fail, stat %#x, %s(), ln %d", static_cast<unsigned>(KALP_ST_READ_ONLY), __func__,
                __LINE__);
      return KALP_ST_READ_ONLY;
    case V::kMode:
      // Writing the mode ignores the data passed in and acts as a request to free the
      // register-list buffers. The next load may then bring lists of different sizes.
      mapper_->releaseBuffers();
      return KALP_ST_OK;
    default:
      return OrvakLumoAudioNode::_setProperty(id, data, size);
  }
}

KalpStatus VOMBDevice::_performStateChange(StateChange type, bool& pending) {
  const uint32_t target = StateOfChange(type);
  // States are compared by their rank. With the default threshold kStatePreWarm0, a change towards
  // that state or a higher one wants the Vomb on, and a change towards a lower one wants it off.
  const bool on = Ordinal(target) >= Ordinal(vombOnState());
  // Only a crossing of the threshold calls the hooks; a move between two states on the same side
  // goes straight to the base.
  if (on != enabled_) {
    Audio_trace(kTraceChange, getIdentifier(), changes_, state(), target);
    const KalpStatus status = on ? _enableVomb() : _disableVomb();
    // The counter advances here, after the switch, so the start and end traces of one switch carry
    // the same number.
    Audio_trace(kTraceChangeDone, getIdentifier(), changes_++, status);
    if (status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x", on ? "_enableVomb()" : "_disableVomb()",
                __func__, __LINE__, static_cast<unsigned>(status));
      // enabled_ keeps its old value on failure, so a later change towards the same side tries the
      // hook again. The base does not see the failed change.
      return status;
    }
    enabled_ = on;
  }
  // The base runs after the switch: going up it finds the Vomb already enabled, going down already
  // disabled.
  return OrvakLumoAudioNode::_performStateChange(type, pending);
}

KalpStatus VOMBDevice::_powerUp(bool& pending) {
  AUDIO_TRY_TEXT(_loadFirmware(), "_loadFirmware()");
  // The load has finished by the time _loadFirmware returns, so there is nothing left to wait for.
  pending = false;
  return KALP_ST_OK;
}

KalpStatus VOMBDevice::_loadFirmware() {
  const uint8_t* image = firmware_->buffer();
  const uint32_t size = firmware_->bufferSize();
  // Without an image in the asset the load stops here, before the cluster is touched.
  AUDIO_CHECK_PTR(image, "image_buffer", KALP_ST_NOT_READY);
  AUDIO_CHECK_TEXT(size > 0, "image_size > 0", KALP_ST_NOT_READY);
  // Must hold before powerOn, whose core reset already reads and writes through this window.
  AUDIO_CHECK_TEXT(ULX_dev_is_mapped(&audio_devices::gDev_LUMO_VOMB),
                   "ULX_dev_is_mapped(gDev_LUMO_VOMB)", KALP_ST_BAD_STATE);
  // Has to come before the load: the reset zeroes the cores' memories and would wipe segments
  // already placed there.
  if (const ULX_status status = mVOMBCluster->powerOn(); status != ULX_ST_OK) {
    AUDIO_LOG("ULX exp \"%s\" fail, %s(), ln %d, stat %#x", "mVOMBCluster.powerOn()", __func__,
              __LINE__, static_cast<unsigned>(status));
    return KALP_ST_ABSENT;
  }
  ULX_cpu_memory_source source({image, size});
  if (const ULX_status status = ULX_cpu_load_firmware(mVOMBCluster, &source); status != ULX_ST_OK) {
    AUDIO_LOG("ULX exp \"%s\" fail, %s(), ln %d, stat %#x",
              "mVOMBCluster.loadFirmware(&vomb_firmware)", __func__, __LINE__,
              static_cast<unsigned>(status));
    return KALP_ST_LOAD_FAILED;
  }
  // The list sizes are known only once the mapper has seen the image, so this is set after the
  // load.
  setValue(V::kBuffersInUse, mapper_->bytesInUse());
  return KALP_ST_OK;
}

// -- Register access ----------------------------------------------------------------------------

KalpStatus VOMBDevice::checkAccess(size_t addressSize, const void* address, size_t size,
                                   const void* data) const {
  // A window without power is left untouched.
  if (!enabled_) {
    return KALP_ST_UNPOWERED;
  }
  // The address arrives as a pointer to eight bytes, which are copied out with memcpy so that it
  // need not be aligned.
  AUDIO_CHECK_TEXT(addressSize == sizeof(uint64_t), "inAddressSize == sizeof(uint64_t)",
                   KALP_ST_BAD_ARGUMENT);
  // The window is accessed in whole 32-bit words, so 6 bytes are refused, and the next check
  // refuses 0.
  AUDIO_CHECK_TEXT((size % 4) == 0, "(inDataSize % kRegisterSize) == 0", KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT(size > 0, "inDataSize > 0", KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_PTR(address, "inAddress", KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_PTR(data, "wordData", KALP_ST_BAD_ARGUMENT);
  uint64_t start = 0;
  std::memcpy(&start, address, sizeof start);
  // The end may equal the capacity: 16 bytes from 0xFFFFF0 end at 0x1000000 and pass, while 20
  // bytes fail.
  AUDIO_CHECK_TEXT(kWindowCapacity >= (static_cast<uint32_t>(start) + uint64_t{size}),
                   "SOUTH_BRIDGE_LUMO_LUMO_VOMBW_LUMO_VOMB_CAPACITY >= (startAddress + inDataSize)",
                   KALP_ST_BAD_ARGUMENT);
  return KALP_ST_OK;
}

KalpStatus VOMBDevice::_readRegister(size_t addressSize, const void* address, size_t size,
                                     void* out) {
  // The output pointer goes through the same null check as write data, so the loop can store into
  // it directly.
  AUDIO_TRY(checkAccess(addressSize, address, size, out));
  uint64_t start = 0;
  std::memcpy(&start, address, sizeof start);
  auto* words = static_cast<uint8_t*>(out);
  // Offsets rise with the buffer: 12 bytes from 0x100 read 0x100, 0x104 and 0x108 in that order.
  for (size_t i = 0; i < size; i += 4) {
    const uint32_t word = WindowRead(static_cast<uint32_t>(start + i));
    std::memcpy(words + i, &word, 4);
  }
  return KALP_ST_OK;
}

KalpStatus VOMBDevice::_writeRegister(size_t addressSize, const void* address, size_t size,
                                      const void* data) {
  // The whole request is checked before the first write, so a refused one changes no register.
  AUDIO_TRY(checkAccess(addressSize, address, size, data));
  uint64_t start = 0;
  std::memcpy(&start, address, sizeof start);
  const auto* words = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i += 4) {
    uint32_t word;
    // The caller's buffer may be unaligned, hence a copy into a local word rather than a cast.
    std::memcpy(&word, words + i, 4);
    windowWrite(static_cast<uint32_t>(start + i), word);
  }
  return KALP_ST_OK;
}

}  // namespace lumo
