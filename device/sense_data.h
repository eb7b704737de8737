// Sense data a SCSI device returns with CHECK CONDITION, read as bytes: the
// fixed format (response codes 70h, 71h) keeps the sense key in byte 2 and
// the additional sense code in byte 12, the descriptor format (72h, 73h) in
// bytes 1 and 2. No platform call: the USB transport reads the sense a
// bridge filled in, the Linux stand-in the sense SG_IO brought back.
#pragma once

#include "device/ata_protocol.h"

enum {
  FixedSenseKeyAt = 2,
  FixedSenseAscAt = 12,
  DescriptorSenseKeyAt = 1,
  DescriptorSenseAscAt = 2
};

// The response code is bits 6-0 of byte 0; bit 7 (VALID) says nothing of
// the format.
inline bool IsFixedSense(unsigned char responseCode) {
  responseCode &= 0x7F;
  return responseCode == SenseFixedCurrent || responseCode == SenseFixedDeferred;
}

inline bool IsDescriptorSense(unsigned char responseCode) {
  responseCode &= 0x7F;
  return responseCode == SenseDescriptorCurrent ||
         responseCode == SenseDescriptorDeferred;
}

// The sense key (bits 3-0 of its byte) of length bytes of sense data, or -1
// for data of no known format or of fewer than three bytes.
inline int SenseKeyOf(const unsigned char* sense, unsigned length) {
  if (length < 3) return -1;
  if (IsFixedSense(sense[0])) return sense[FixedSenseKeyAt] & 0x0F;
  if (IsDescriptorSense(sense[0])) return sense[DescriptorSenseKeyAt] & 0x0F;
  return -1;
}

// The additional sense code, or -1 for data of no known format or too short
// to reach it.
inline int AdditionalSenseCodeOf(const unsigned char* sense, unsigned length) {
  if (length == 0) return -1;
  unsigned at;
  if (IsFixedSense(sense[0]))
    at = FixedSenseAscAt;
  else if (IsDescriptorSense(sense[0]))
    at = DescriptorSenseAscAt;
  else
    return -1;
  return at < length ? sense[at] : -1;
}
