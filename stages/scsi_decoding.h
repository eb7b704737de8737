// What a SCSI disk's answers say: the INQUIRY texts, the serial number VPD
// page, the capacity, the log pages (temperature, start-stop cycles, error
// counters, self-test results, informational exceptions), the informational
// exceptions control mode page, the grown defect count and REQUEST SENSE.
// Every field is read through bounded big-endian getters: a page of any
// length, and a parameter or descriptor that runs past its page, read as
// nothing there, never past the block.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The blocks a SCSI disk's stages read, as they lie in their dump files.
// "inquiry.bin": standard INQUIRY data. "serial.bin": the Unit Serial Number
// VPD page (80h). "capacity.bin": READ CAPACITY (10)'s 8 bytes, then READ
// CAPACITY (16)'s 32 (zeros for a command not sent or refused).
// "logs.bin": one slot of ScsiLogSlotBytes per log page of kScsiLogPages,
// in that order (zeros for a page not listed or refused), then REQUEST
// SENSE's data where page 2Fh was missing. "mode1c.bin": MODE SENSE (10) of
// page 1Ch, header included. "defects.bin": READ DEFECT DATA (10)'s list
// header.
enum {
  ScsiInquiryBytes = 96,
  ScsiSerialPageBytes = 252,
  ScsiCapacity10Bytes = 8,
  ScsiCapacity16Bytes = 32,
  ScsiCapacityBytes = ScsiCapacity10Bytes + ScsiCapacity16Bytes,
  ScsiLogSlotBytes = 512,
  ScsiLogPageCount = 8,
  ScsiRequestSenseSlot = ScsiLogPageCount,
  ScsiLogsBytes = (ScsiLogPageCount + 1) * ScsiLogSlotBytes,
  ScsiModePageBytes = 64,
  ScsiDefectHeaderBytes = 4
};
// Where each block lies in its stage's area, the stage's blocks one after
// another: inquiry, serial page, capacity; logs, mode page, defects.
enum {
  ScsiSerialAt = ScsiInquiryBytes,
  ScsiCapacityAt = ScsiSerialAt + ScsiSerialPageBytes,
  ScsiIdentifyAreaBytes = ScsiCapacityAt + ScsiCapacityBytes,
  ScsiModeAt = ScsiLogsBytes,
  ScsiDefectsAt = ScsiModeAt + ScsiModePageBytes,
  ScsiSmartAreaBytes = ScsiDefectsAt + ScsiDefectHeaderBytes
};

// The log pages read, by slot: supported pages (00h), temperature (0Dh),
// start-stop cycle counter (0Eh), write, read and verify error counters
// (02h, 03h, 05h), self-test results (10h), informational exceptions (2Fh).
extern const unsigned char kScsiLogPages[ScsiLogPageCount];
enum ScsiLogSlot {
  SlotSupported = 0,
  SlotTemperature,
  SlotStartStop,
  SlotWriteErrors,
  SlotReadErrors,
  SlotVerifyErrors,
  SlotSelfTests,
  SlotExceptions
};

// Room for a text of the INQUIRY data or the serial page, and its zero.
enum { ScsiTextBytes = 256 };

// Vendor (bytes 8-15), product (16-31) and revision (32-35) of standard
// INQUIRY data, trailing spaces and zeros dropped.
void ScsiInquiryTexts(const unsigned char* inquiry, char* vendor, char* product,
                      char* revision);
// The serial number of the Unit Serial Number page (its length in bytes
// 2-3, the text from byte 4, cut at the block), spaces around it dropped.
void ScsiSerialText(const unsigned char* page, char* serial);
// The model as the Identify line shows it: vendor and product, one space
// between them.
void ScsiModelText(const unsigned char* inquiry, char* model);

// Blocks and block length from capacity.bin: READ CAPACITY (16) where it
// answered (a block length above 0), else READ CAPACITY (10). False when
// neither did.
struct ScsiCapacity {
  uint64_t blocks;
  uint32_t blockBytes;
};
bool ScsiCapacityOf(const unsigned char* capacity, ScsiCapacity* result);
// The capacity in MB (2^20 bytes), 0 when unknown; the low 64 bits.
uint64_t ScsiCapacityMegabytes(const unsigned char* capacity);

// A log page of slot bytes at most: its parameter `code`'s value bytes
// (after the 4-byte parameter header) at *at, their count in *length (cut
// at the page's end and the slot's). False when the page does not hold it
// (or the slot holds no page of that code).
bool LogParameter(const unsigned char* page, size_t slot, unsigned char pageCode,
                  unsigned code, size_t* at, unsigned* length);
// The parameter's value as a big-endian number of up to 8 bytes.
bool LogParameterValue(const unsigned char* page, size_t slot, unsigned char pageCode,
                       unsigned code, uint64_t* value);
// Whether the supported-pages page lists `code`.
bool LogPageListed(const unsigned char* supported, size_t slot, unsigned char code);

// One self-test result of page 10h.
struct ScsiSelfTest {
  unsigned number;  // parameter code, 1 (newest) to 20
  unsigned code;    // byte 4 bits 7:5: the test
  unsigned result;  // byte 4 bits 3:0: 0 no error, ..., Fh in progress
  unsigned segment;
  unsigned hours;   // power-on hours
  uint64_t failingLba;
  unsigned senseKey, asc, ascq;
};
enum { MostScsiSelfTests = 20 };

// What the SMART stage's blocks say, each value with whether the disk gave it.
struct ScsiHealth {
  bool temperatureKnown, tripKnown;
  unsigned temperature, trip;  // degrees C
  bool startStopKnown, specifiedCyclesKnown, loadUnloadKnown;
  uint64_t startStopCycles, specifiedCycles, loadUnloadCycles;
  // Write, read and verify error counters (pages 02h, 03h, 05h).
  bool countersKnown[3];
  uint64_t correctedByEcc[3];     // 0000h corrected without substantial delay
  uint64_t correctedByRetry[3];   // 0001h corrected with possible delay
  uint64_t rewritesRereads[3];    // 0002h
  uint64_t totalCorrected[3];     // 0003h
  uint64_t correctionRuns[3];     // 0004h correction algorithm invocations
  uint64_t bytesProcessed[3];     // 0005h
  uint64_t uncorrected[3];        // 0006h total uncorrected errors
  bool defectsKnown;
  uint64_t grownDefects;
  // The informational exception: from page 2Fh parameter 0000h, else from
  // REQUEST SENSE.
  bool exceptionKnown;
  unsigned asc, ascq;
  bool exceptionsModeKnown;
  bool exceptionsOff;  // DEXCPT: the disk reports none
  unsigned mrie;
  int selfTestCount;
  ScsiSelfTest selfTests[MostScsiSelfTests];
};
// logs: ScsiLogsBytes; mode: ScsiModePageBytes; defects: ScsiDefectHeaderBytes.
// A block that did not arrive is all zeros: it says nothing.
void DecodeScsiHealth(const unsigned char* logs, const unsigned char* mode,
                      const unsigned char* defects, ScsiHealth* health);

// The informational exception's words: "no exception" for ASC 0,
// "failure prediction threshold exceeded" for 5Dh ("(test)" after it for
// ASCQ FFh), "warning" for 0Bh, else "ASC xxh, ASCQ xxh".
void ScsiExceptionText(unsigned asc, unsigned ascq, char* text, size_t room);

// The self-test's result in words: "Completed", "Aborted (by the host)", ...
const char* ScsiSelfTestResultText(unsigned result);
