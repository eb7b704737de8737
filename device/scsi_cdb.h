// The SCSI commands drevix sends to a SCSI or SAS disk, all of them reads
// (SPC and SBC): INQUIRY, READ CAPACITY (10) and (16), LOG SENSE, MODE SENSE
// (10), READ DEFECT DATA (10) and REQUEST SENSE. Bytes only, no platform
// call: the stages build these CDBs and hand them to ScsiCommandIn
// (device/drive_access.h); each CDB's bytes are pinned by the static checks
// below. Every multi-byte field is big-endian.
#pragma once

#include "device/drive_access.h"

enum {
  ScsiInquiry = 0x12,
  ScsiRequestSense = 0x03,
  ScsiReadCapacity10 = 0x25,
  ScsiReadDefectData10 = 0x37,
  ScsiLogSense = 0x4D,
  ScsiModeSense10 = 0x5A,
  ScsiServiceActionIn16 = 0x9E,
  ServiceActionReadCapacity16 = 0x10
};

// INQUIRY's EVPD bit, the vital product data pages asked, LOG SENSE's page
// control (cumulative values), MODE SENSE's page, READ DEFECT DATA's GLIST
// bit and defect list format.
enum {
  InquiryEvpd = 0x01,
  VpdSupportedPages = 0x00,
  VpdUnitSerialNumber = 0x80,
  VpdAtaInformation = 0x89,
  LogPageControlCumulative = 0x40,
  ModePageInformationalExceptions = 0x1C,
  DefectListGrown = 0x08,
  DefectFormatBytesFromIndex = 0x04
};

// LOG SENSE pages drevix reads.
enum {
  LogSupportedPages = 0x00,
  LogWriteErrors = 0x02,
  LogReadErrors = 0x03,
  LogVerifyErrors = 0x05,
  LogTemperature = 0x0D,
  LogStartStopCycles = 0x0E,
  LogSelfTestResults = 0x10,
  LogInformationalExceptions = 0x2F
};

constexpr unsigned char HighByte(unsigned value) {
  return static_cast<unsigned char>(value >> 8 & 0xFF);
}
constexpr unsigned char LowByte(unsigned value) {
  return static_cast<unsigned char>(value & 0xFF);
}

// INQUIRY: the standard data (evpd false, page 0) or a vital product data
// page, up to `length` bytes.
constexpr ScsiCommand InquiryCdb(bool evpd, unsigned char page, unsigned length) {
  return {{ScsiInquiry,                                // OPERATION CODE
           static_cast<unsigned char>(evpd ? InquiryEvpd : 0),  // EVPD
           page,                                       // PAGE CODE
           HighByte(length), LowByte(length),          // ALLOCATION LENGTH
           0},                                         // CONTROL
          6, ScsiTransferIn};
}

// READ CAPACITY (10): the last block's address and the block length.
constexpr ScsiCommand ReadCapacity10Cdb() {
  return {{ScsiReadCapacity10, 0,  // OPERATION CODE, reserved
           0, 0, 0, 0,             // LOGICAL BLOCK ADDRESS (obsolete) 0
           0, 0, 0,                // reserved, PMI 0
           0},                     // CONTROL
          10, ScsiTransferIn};
}

// READ CAPACITY (16), the SERVICE ACTION IN (16) form: up to `length` bytes.
constexpr ScsiCommand ReadCapacity16Cdb(unsigned length) {
  return {{ScsiServiceActionIn16, ServiceActionReadCapacity16,  // OPERATION CODE, SERVICE ACTION
           0, 0, 0, 0, 0, 0, 0, 0,                   // LOGICAL BLOCK ADDRESS 0
           0, 0, HighByte(length), LowByte(length),  // ALLOCATION LENGTH
           0,                                        // PMI 0
           0},                                       // CONTROL
          16, ScsiTransferIn};
}

// LOG SENSE of one page's cumulative values, up to `length` bytes.
constexpr ScsiCommand LogSenseCdb(unsigned char page, unsigned length) {
  return {{ScsiLogSense, 0,  // OPERATION CODE, SP 0 (nothing saved)
           static_cast<unsigned char>(LogPageControlCumulative | page),  // PC, PAGE CODE
           0,                                  // SUBPAGE CODE
           0,                                  // reserved
           0, 0,                               // PARAMETER POINTER 0
           HighByte(length), LowByte(length),  // ALLOCATION LENGTH
           0},                                 // CONTROL
          10, ScsiTransferIn};
}

// MODE SENSE (10) of one page's current values, block descriptors left out.
constexpr ScsiCommand ModeSense10Cdb(unsigned char page, unsigned length) {
  return {{ScsiModeSense10,
           0x08,  // DBD: no block descriptors
           page,  // PC 0 (current values), PAGE CODE
           0,     // SUBPAGE CODE
           0, 0, 0,                            // reserved
           HighByte(length), LowByte(length),  // ALLOCATION LENGTH
           0},                                 // CONTROL
          10, ScsiTransferIn};
}

// READ DEFECT DATA (10) of the grown defect list, in bytes-from-index
// format; with the list header's
// length alone asked for, the count comes back without the list.
constexpr ScsiCommand ReadDefectData10Cdb(unsigned length) {
  return {{ScsiReadDefectData10, 0,                                  // OPERATION CODE
           static_cast<unsigned char>(DefectListGrown | DefectFormatBytesFromIndex),  // GLIST, FORMAT
           0, 0, 0, 0,                         // reserved
           HighByte(length), LowByte(length),  // ALLOCATION LENGTH
           0},                                 // CONTROL
          10, ScsiTransferIn};
}

// REQUEST SENSE, fixed-format sense asked (DESC 0), up to `length` bytes.
constexpr ScsiCommand RequestSenseCdb(unsigned length) {
  return {{ScsiRequestSense, 0, 0, 0,  // OPERATION CODE, DESC 0, reserved
           LowByte(length),            // ALLOCATION LENGTH
           0},                         // CONTROL
          6, ScsiTransferIn};
}

// The CDBs' bytes, each form with the lengths the stages ask for.
constexpr bool CdbIs(const ScsiCommand& command, unsigned length,
                     const unsigned char (&bytes)[16]) {
  if (command.cdbLength != length || command.transfer != ScsiTransferIn) return false;
  for (unsigned i = 0; i < 16; i++)
    if (command.cdb[i] != bytes[i]) return false;
  return true;
}
static_assert(CdbIs(InquiryCdb(false, 0, 96), 6, {0x12, 0, 0, 0, 0x60, 0}),
              "INQUIRY, standard data: 12 00 00 00 60 00");
static_assert(CdbIs(InquiryCdb(true, 0x80, 252), 6, {0x12, 1, 0x80, 0, 0xFC, 0}),
              "INQUIRY, VPD page 80h: 12 01 80 00 FC 00");
static_assert(CdbIs(ReadCapacity10Cdb(), 10, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              "READ CAPACITY (10): 25 and nine zeros");
static_assert(CdbIs(ReadCapacity16Cdb(32), 16,
                    {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}),
              "READ CAPACITY (16): 9E 10, allocation length 32 in bytes 10-13");
static_assert(CdbIs(LogSenseCdb(0x2F, 1024), 10, {0x4D, 0, 0x6F, 0, 0, 0, 0, 0x04, 0x00, 0}),
              "LOG SENSE page 2Fh, cumulative: 4D 00 6F 00 00 00 00 04 00 00");
static_assert(CdbIs(ModeSense10Cdb(0x1C, 64), 10, {0x5A, 0x08, 0x1C, 0, 0, 0, 0, 0, 0x40, 0}),
              "MODE SENSE (10) page 1Ch: 5A 08 1C 00 00 00 00 00 40 00");
static_assert(CdbIs(ReadDefectData10Cdb(4), 10, {0x37, 0, 0x0C, 0, 0, 0, 0, 0, 4, 0}),
              "READ DEFECT DATA (10), grown list header: 37 00 0C ... 00 04 00");
static_assert(CdbIs(RequestSenseCdb(252), 6, {0x03, 0, 0, 0, 0xFC, 0}),
              "REQUEST SENSE: 03 00 00 00 FC 00");
