// Sense data a SCSI device returns with CHECK CONDITION, read as bytes: the
// fixed format (response codes 70h, 71h) keeps the sense key in byte 2 and
// the additional sense code and its qualifier in bytes 12 and 13, the
// descriptor format (72h, 73h) in bytes 1, 2 and 3; the ATA registers an
// ATA PASS-THROUGH command hands back are read here too. No platform call:
// the USB transport reads the sense a bridge filled in, the Linux stand-in
// the sense SG_IO brought back.
#pragma once

#include "device/ata_protocol.h"

enum {
  FixedSenseKeyAt = 2,
  FixedSenseAscAt = 12,
  FixedSenseAscqAt = 13,
  DescriptorSenseKeyAt = 1,
  DescriptorSenseAscAt = 2,
  DescriptorSenseAscqAt = 3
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

// The byte at a place of the known format (fixedAt, descriptorAt), or -1
// for data of no known format or too short to reach it.
inline int SenseByteOf(const unsigned char* sense, unsigned length, unsigned fixedAt,
                       unsigned descriptorAt) {
  if (length == 0) return -1;
  unsigned at;
  if (IsFixedSense(sense[0]))
    at = fixedAt;
  else if (IsDescriptorSense(sense[0]))
    at = descriptorAt;
  else
    return -1;
  return at < length ? sense[at] : -1;
}

// The additional sense code, or -1 for data of no known format or too short
// to reach it.
inline int AdditionalSenseCodeOf(const unsigned char* sense, unsigned length) {
  return SenseByteOf(sense, length, FixedSenseAscAt, DescriptorSenseAscAt);
}

// The additional sense code qualifier, the same way.
inline int AdditionalSenseQualifierOf(const unsigned char* sense, unsigned length) {
  return SenseByteOf(sense, length, FixedSenseAscqAt, DescriptorSenseAscqAt);
}

// RECOVERED ERROR with ASC/ASCQ 00h/1Dh: how a command sent with CK_COND
// answers when it went through, the drive's registers in the sense data.
inline bool IsAtaInformationSense(const unsigned char* sense, unsigned length) {
  return SenseKeyOf(sense, length) == SenseKeyRecoveredError &&
         AdditionalSenseCodeOf(sense, length) == AscAtaInformation &&
         AdditionalSenseQualifierOf(sense, length) == AscqAtaInformation;
}

namespace sense_detail {

enum {
  SenseInformationValid = 0x80,
  AtaStatusReturnDescriptor = 0x09,
  AtaStatusReturnLength = 0x0C
};

// Where a layout keeps each register, as byte positions in task-file order:
// error (in the features place), count, LBA low, mid, high, device, status
// (in the command place).
struct RegisterPlaces {
  unsigned at[7];
};
// The ATA Status Return descriptor, from the descriptor's first byte: byte 2
// EXTEND, then each register after its upper byte.
const RegisterPlaces kStatusReturnDescriptor = {{3, 5, 7, 9, 11, 12, 13}};
// Fixed format as SAT defines it: error, status, device and count in the
// information field (3-6); LBA low, mid, high in the command-specific field
// after its flags byte (9-11).
const RegisterPlaces kFixedInformation = {{3, 6, 9, 10, 11, 5, 4}};
// Fixed format of libata before 6.10: error, status, device, count from byte
// 8 on, LBA low, mid, high at 16-18. Its 18 bytes end before LBA high.
const RegisterPlaces kFixedOldLibata = {{8, 11, 16, 17, 18, 10, 9}};

// Registers past the end of the sense data read as 0.
inline void TakeRegisters(const unsigned char* bytes, unsigned length,
                          const RegisterPlaces& places, unsigned char* taskFile) {
  for (int i = 0; i < 7; i++)
    taskFile[i] = places.at[i] < length ? bytes[places.at[i]] : 0;
}

inline bool FromStatusReturnDescriptor(const unsigned char* sense, unsigned length,
                                       unsigned char* taskFile) {
  if (length < 8) return false;
  unsigned end = 8u + sense[7];
  if (end > length) end = length;
  for (unsigned at = 8; at + 2 <= end; at += 2u + sense[at + 1]) {
    if (sense[at] != AtaStatusReturnDescriptor) continue;
    if (sense[at + 1] < AtaStatusReturnLength || at + 14 > end) return false;
    TakeRegisters(sense + at, 14, kStatusReturnDescriptor, taskFile);
    return true;
  }
  return false;
}

inline bool FromFixedSense(const unsigned char* sense, unsigned length,
                           unsigned char* taskFile) {
  if (length < 14) return false;
  const bool informationValid = sense[0] & SenseInformationValid;
  const bool ataInformation = sense[FixedSenseAscAt] == AscAtaInformation &&
                              sense[FixedSenseAscqAt] == AscqAtaInformation;
  if (informationValid || ataInformation) {
    TakeRegisters(sense, length, kFixedInformation, taskFile);
    return true;
  }
  // Older kernels answer an aborted command with ABORTED COMMAND, ASC/ASCQ
  // 00h/00h and no information field.
  if ((sense[FixedSenseKeyAt] & 0x0F) == SenseKeyAbortedCommand &&
      sense[FixedSenseAscAt] == 0 && sense[FixedSenseAscqAt] == 0) {
    TakeRegisters(sense, length, kFixedOldLibata, taskFile);
    return true;
  }
  return false;
}

}  // namespace sense_detail

// The ATA registers a device returned in its sense data, written into a task
// file in IDEREGS order with the error register in the features place and the
// status in the command place. False when the sense carries no ATA
// registers. Understands descriptor format with the ATA Status Return
// descriptor (09h), fixed format with the registers in the information field
// (as SAT defines it), and the fixed format of older libata, which puts an
// aborted command's registers in bytes 8-11 and 16-18.
inline bool AtaRegistersFromSense(const unsigned char* sense, unsigned length,
                                  unsigned char taskFile[7]) {
  if (length == 0) return false;
  if (IsDescriptorSense(sense[0]))
    return sense_detail::FromStatusReturnDescriptor(sense, length, taskFile);
  if (IsFixedSense(sense[0])) return sense_detail::FromFixedSense(sense, length, taskFile);
  return false;
}
