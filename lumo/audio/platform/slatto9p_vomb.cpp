// This board's Vomb: the microphone gain that the Vomb's firmware ramps to, set from the mute pin
// and the host's mute request.

#include "lumo/audio/platform/vomb_device.h"
#include "lumo/devices/devices.h"
#include "ulmex/drivers/gpio/dev_gpio.h"

namespace lumo {

namespace V = VOMBProperties;

namespace {

constexpr char kName[] = "Slatto9pVOMBMgr";

// Raw register values. The muted ramp is about four times the unmuted one: 894785 against 223696.
constexpr uint32_t kMutedRamp = 0xDA741;
constexpr uint32_t kUnmutedRamp = 0x369D0;
// Gains are kept as the bits of a 32-bit float because windowWrite takes a uint32_t. Passing the
// integer 1 would not give a gain of 1.0.
constexpr uint32_t kGainZero = 0x00000000;
constexpr uint32_t kGainOne = 0x3F800000;  // 1.0f

}  // namespace

Slatto9pVOMBManagerDevice::Slatto9pVOMBManagerDevice(uint32_t identifier,
                                                     OrvakLumoAudioPropertyTable& table,
                                                     Links links, const Settings& settings)
    : VOMBManagerDeviceYq9107(identifier, table, links, settings.firmware, settings.cluster,
                              settings.mapper, settings.clock, settings.wrapper, settings.route),
      vombOnState_(settings.vombOnState),
      gainRegister_(settings.gainRegister),
      rampRegister_(settings.rampRegister),
      mutePin_(settings.mutePin) {
  // Host request and pin state have separate entries, so releasing one does not clear the other.
  table.defineValue(V::kMute, 0);
  table.defineValue(V::kMutePin, 0);
}

KalpStatus Slatto9pVOMBManagerDevice::init(AudioProvider* provider, RunLoop* runLoop) {
  AUDIO_LOG("+ %s::%s ret = %d", kName, __func__, 0);
  AUDIO_CHECK(runLoop != nullptr, KALP_ST_NO_RESOURCE);
  // _updateTargetGain takes no lock itself, so the callback takes the graph lock before it touches
  // the property table and the registers. The source holds a raw `this`, so the device must
  // outlive it.
  RunLoopEventSource_initCallback(pinSource_, {[](void* self) {
                                                 auto& vomb =
                                                     *static_cast<Slatto9pVOMBManagerDevice*>(self);
                                                 GraphLockGuard guard(vomb.lock());
                                                 vomb._updateTargetGain();
                                               },
                                               this});
  const KalpStatus status = VOMBManagerDeviceYq9107::init(provider, runLoop);
  AUDIO_LOG("- %s::%s ret = %d", kName, __func__, static_cast<int>(status));
  return status;
}

KalpStatus Slatto9pVOMBManagerDevice::ready(RunLoop* runLoop) {
  AUDIO_LOG("+ %s::%s ret = %d", kName, __func__, 0);
  // The source joins the run loop before the pin interrupt is configured, so the first edge
  // already has a loop to wake. The interrupt itself only signals; the gain is worked out in the
  // callback.
  RunLoop_addEventSource(*runLoop, pinSource_);
  const ULX_gpio_interrupt_args pin{.callback = &RunLoopEventSource_signalHook,
                                    .user = &pinSource_};
  ULX_gpio_configure(&devices::gpio[1], mutePin_, ULX_GPIO_INTERRUPT_CHANGE, &pin);
  const KalpStatus status = VOMBManagerDeviceYq9107::ready(runLoop);
  AUDIO_LOG("- %s::%s ret = %d", kName, __func__, static_cast<int>(status));
  return status;
}

KalpStatus Slatto9pVOMBManagerDevice::_setProperty(uint32_t id, const void* data, size_t size) {
  switch (id) {
    // This entry mirrors the hardware level and is written by _updateTargetGain, so the host may
    // not set it.
    case V::kMutePin:
      return KALP_ST_UNSUPPORTED;
    case V::kMute:
      AUDIO_CHECK(data != nullptr, KALP_ST_BAD_ARGUMENT);
      AUDIO_CHECK_TEXT(sizeof(bool) <= size, "sizeof(bool) <= inPropertyDataSize",
                       KALP_ST_BAD_ARGUMENT);
      // One byte is read even if the caller passes more. Any nonzero value mutes, since
      // _updateTargetGain compares with 0.
      setValue(V::kMute, *static_cast<const uint8_t*>(data));
      return _updateTargetGain();
    default:
      return VOMBManagerDeviceYq9107::_setProperty(id, data, size);
  }
}

// The pin is watched only while the Vomb can apply a gain.
KalpStatus Slatto9pVOMBManagerDevice::_performStateChange(StateChange type, bool& pending) {
  // The base goes first because it may switch the Vomb on, and the gain writes below are skipped
  // until enabled() is true.
  KalpStatus status = VOMBManagerDeviceYq9107::_performStateChange(type, pending);
  if (status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x",
              "super::_performStateChange(inTy, outPending)", __func__, __LINE__,
              static_cast<unsigned>(status));
  } else if (type == StateChange::kDownToPreWarm1) {
    RunLoopEventSource_disable(pinSource_);
  } else if (type == StateChange::kUpToPowered) {
    RunLoopEventSource_enable(pinSource_);
    // Reading the pin afresh picks up a level that changed while the source was disabled, and
    // applies a mute request stored while the Vomb was off.
    status = _updateTargetGain();
  }
  AUDIO_LOG("%s::%s ret = %d", kName, __func__, static_cast<int>(status));
  return status;
}

KalpStatus Slatto9pVOMBManagerDevice::_updateTargetGain() {
  bool level = true;
  ULX_gpio_get_level(&devices::gpio[1], mutePin_, &level);
  // The pin is active low: a low level is stored as 1, meaning muted. Either source is enough, so
  // a high pin with kMute at 1 still gives gain 0 and the muted ramp.
  setValue(V::kMutePin, level ? 0 : 1);
  const bool muted = value(V::kMutePin) != 0 || value(V::kMute) != 0;
  const uint32_t ramp = muted ? kMutedRamp : kUnmutedRamp;
  const uint32_t gain = muted ? kGainZero : kGainOne;
  AUDIO_LOG("%s::%s reg %#x rampTime %#x", kName, __func__, rampRegister_, ramp);
  // The ramp is written before the gain, so a new target never sits beside the old ramp. With the
  // Vomb off both writes are skipped and only the property changes.
  if (enabled()) {
    windowWrite(rampRegister_, ramp);
  }
  AUDIO_LOG("%s::%s reg %#x gain %#x", kName, __func__, gainRegister_, gain);
  if (enabled()) {
    windowWrite(gainRegister_, gain);
  }
  return KALP_ST_OK;
}

}  // namespace lumo
