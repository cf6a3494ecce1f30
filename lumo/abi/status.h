// What every service operation answers, to the host and inside the firmware alike.
#pragma once

#include <cstdint>

namespace lumo {

using KalpStatus = uint32_t;

inline constexpr KalpStatus KALP_ST_OK = 0;
inline constexpr KalpStatus KALP_ST_ERROR = 0xe00002bc;
inline constexpr KalpStatus KALP_ST_NO_MEMORY = 0xe00002bd;  // also: the answer does not fit
inline constexpr KalpStatus KALP_ST_NO_RESOURCE = 0xe00002be;
inline constexpr KalpStatus KALP_ST_ABSENT = 0xe00002c0;  // also: no acknowledge on a bus
inline constexpr KalpStatus KALP_ST_SELF_CALL = 0xe00002c1;
inline constexpr KalpStatus KALP_ST_BAD_ARGUMENT = 0xe00002c2;
inline constexpr KalpStatus KALP_ST_LOCKED = 0xe00002c4;
inline constexpr KalpStatus KALP_ST_IN_USE = 0xe00002c5;
/// The one answer that passes a request on to the next component.
inline constexpr KalpStatus KALP_ST_UNSUPPORTED = 0xe00002c7;
inline constexpr KalpStatus KALP_ST_BAD_STATE = 0xe00002c9;
inline constexpr KalpStatus KALP_ST_BUS_ERROR = 0xe00002ca;
inline constexpr KalpStatus KALP_ST_READ_ONLY = 0xe00002cf;
inline constexpr KalpStatus KALP_ST_MISALIGNED = 0xe00002d0;
inline constexpr KalpStatus KALP_ST_LOAD_FAILED = 0xe00002d1;
inline constexpr KalpStatus KALP_ST_BUSY = 0xe00002d5;
inline constexpr KalpStatus KALP_ST_TIMEOUT = 0xe00002d6;
inline constexpr KalpStatus KALP_ST_NO_PEER = 0xe00002d7;
inline constexpr KalpStatus KALP_ST_NOT_READY = 0xe00002d8;
inline constexpr KalpStatus KALP_ST_TOO_LARGE = 0xe00002db;
inline constexpr KalpStatus KALP_ST_REFUSED = 0xe00002e2;
inline constexpr KalpStatus KALP_ST_UNPOWERED = 0xe00002e3;
inline constexpr KalpStatus KALP_ST_LENGTH_MISMATCH = 0xe00002e8;
inline constexpr KalpStatus KALP_ST_DEVICE_FAULT = 0xe00002e9;
inline constexpr KalpStatus KALP_ST_CANCELLED = 0xe00002eb;
inline constexpr KalpStatus KALP_ST_NOT_FOUND = 0xe00002f0;

}  // namespace lumo
