// The SCSI commands ATA PASS-THROUGH (12) and (16) of the SCSI/ATA
// Translation standard, carrying one 28-bit ATA command (PIO data-in or
// non-data) from a task file in IDEREGS order; the operation codes, fields
// and bits are named in ata_protocol.h. Bytes only, no platform call:
// the USB transport sends these CDBs through IOCTL_SCSI_PASS_THROUGH, and the
// Linux stand-in sends the 16-byte one over SG_IO for the native requests.
#pragma once

#include "device/ata_protocol.h"

// MULTIPLE_COUNT 0, PROTOCOL in bits 4-1, EXTEND 0 (a 28-bit command; the
// 12-byte form keeps bit 0 reserved, which is the same 0).
inline unsigned char SatProtocolByte(bool dataIn) {
  return static_cast<unsigned char>((dataIn ? ProtocolPioDataIn : ProtocolNonData) << 1);
}

// OFF_LINE 0, CK_COND 0: no registers asked back on success (some kernels
// answer a data-in command that asks for them with a bogus ABORTED COMMAND);
// AskRegistersBack sets CK_COND where a non-data command's registers are
// the answer.
// T_DIR 1, BYT_BLOK 1, T_LENGTH 2 (blocks in COUNT) for data-in, 0 (no data).
inline unsigned char SatTransferByte(bool dataIn) {
  return static_cast<unsigned char>(TDirFromDevice | BytBlokBlocks |
                                    (dataIn ? TLengthInCount : 0));
}

inline void FillAtaPassThrough12(unsigned char* cdb, const unsigned char* taskFile,
                                 bool dataIn) {
  cdb[0] = AtaPassThrough12;        // OPERATION CODE
  cdb[1] = SatProtocolByte(dataIn);  // PROTOCOL: PIO data-in or non-data
  cdb[2] = SatTransferByte(dataIn);  // T_DIR, BYT_BLOK, T_LENGTH
  cdb[3] = taskFile[TfFeatures];  // FEATURES
  cdb[4] = taskFile[TfCount];     // COUNT: blocks to transfer
  cdb[5] = taskFile[TfLbaLow];    // LBA LOW
  cdb[6] = taskFile[TfLbaMid];    // LBA MID (4Fh for SMART)
  cdb[7] = taskFile[TfLbaHigh];   // LBA HIGH (C2h for SMART)
  cdb[8] = taskFile[TfDevice];    // DEVICE
  cdb[9] = taskFile[TfCommand];   // COMMAND
  cdb[10] = 0;                    // reserved
  cdb[11] = 0;                    // CONTROL
}

// The upper bytes of the 16-byte form are those of 48-bit commands: 0 here.
inline void FillAtaPassThrough16(unsigned char* cdb, const unsigned char* taskFile,
                                 bool dataIn) {
  cdb[0] = AtaPassThrough16;         // OPERATION CODE
  cdb[1] = SatProtocolByte(dataIn);  // PROTOCOL, EXTEND 0
  cdb[2] = SatTransferByte(dataIn);  // T_DIR, BYT_BLOK, T_LENGTH
  cdb[3] = 0;                      // FEATURES (15:8)
  cdb[4] = taskFile[TfFeatures];   // FEATURES (7:0)
  cdb[5] = 0;                      // COUNT (15:8)
  cdb[6] = taskFile[TfCount];      // COUNT (7:0): blocks to transfer
  cdb[7] = 0;                      // LBA LOW (15:8)
  cdb[8] = taskFile[TfLbaLow];     // LBA LOW (7:0)
  cdb[9] = 0;                      // LBA MID (15:8)
  cdb[10] = taskFile[TfLbaMid];    // LBA MID (7:0), 4Fh for SMART
  cdb[11] = 0;                     // LBA HIGH (15:8)
  cdb[12] = taskFile[TfLbaHigh];   // LBA HIGH (7:0), C2h for SMART
  cdb[13] = taskFile[TfDevice];    // DEVICE
  cdb[14] = taskFile[TfCommand];   // COMMAND
  cdb[15] = 0;                     // CONTROL
}

// Sets CK_COND in a CDB built above (byte 2 in both forms): the command then
// ends CHECK CONDITION, RECOVERED ERROR, ASC/ASCQ 00h/1Dh, with the drive's
// registers in the sense data, even when it went through. Only for non-data
// commands whose output registers are the answer (SMART RETURN STATUS).
inline void AskRegistersBack(unsigned char* cdb) { cdb[2] |= CkCond; }
