// The sensor ids that the tuning objects answer, by which their consumers find the object of a
// frame's sensor and by which the tuning decisions tell the sensors apart.

#pragma once

#include <cstdint>

namespace irisk::sensor_ids {

inline constexpr uint32_t kIMX229 = 0x229;
inline constexpr uint32_t kIMX248 = 0x248;
inline constexpr uint32_t kIMX303 = 0x303;
inline constexpr uint32_t kIMX314 = 0x314;
inline constexpr uint32_t kIMX343 = 0x343;
inline constexpr uint32_t kIMX353 = 0x353;
inline constexpr uint32_t kIMX354 = 0x354;
inline constexpr uint32_t kIMX356 = 0x356;
inline constexpr uint32_t kIMX372 = 0x372;
inline constexpr uint32_t kIMX403 = 0x403;
inline constexpr uint32_t kIMX405 = 0x405;
inline constexpr uint32_t kIMX414 = 0x414;
inline constexpr uint32_t kIMX503 = 0x503;
inline constexpr uint32_t kIMX505 = 0x505;
inline constexpr uint32_t kIMX514 = 0x514;
inline constexpr uint32_t kIMX590 = 0x590;
inline constexpr uint32_t kIMX614 = 0x614;
inline constexpr uint32_t kOV6211 = 0x6211;
inline constexpr uint32_t kOV9762 = 0x9762;
inline constexpr uint32_t kVD56G0 = 0xD56;

}  // namespace irisk::sensor_ids
