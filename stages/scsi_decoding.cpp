#include "stages/scsi_decoding.h"

#include <stdio.h>
#include <string.h>

#include "device/sense_data.h"

const unsigned char kScsiLogPages[ScsiLogPageCount] = {0x00, 0x0D, 0x0E, 0x02,
                                                       0x03, 0x05, 0x10, 0x2F};

namespace {

enum {
  VendorAt = 8, VendorBytes = 8,
  ProductAt = 16, ProductBytes = 16,
  RevisionAt = 32, RevisionBytes = 4,
  SerialLengthAt = 2, SerialAt = 4,
  LogHeaderBytes = 4, ParameterHeaderBytes = 4,
  ModeHeaderBytes = 8, ModeBlockDescriptorLengthAt = 6,
  DefectFormatAt = 1, DefectLengthAt = 2
};
const unsigned kMegabyteShift = 20;

// The big-endian number of width bytes at `at` of a block of `size` bytes;
// bytes past its end read as 0.
uint64_t BeAt(const unsigned char* block, size_t size, size_t at, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; i++)
    value = value << 8 | (at + i < size ? block[at + i] : 0);
  return value;
}

// A text field copied out, cut at a zero byte, trailing spaces dropped and,
// with trimLeading, leading ones too.
void FieldText(const unsigned char* block, size_t size, size_t at, size_t length,
               bool trimLeading, char* text) {
  size_t end = at + length < size ? at + length : size;
  if (end > at + ScsiTextBytes - 1) end = at + ScsiTextBytes - 1;
  size_t start = at;
  size_t stop = start;
  while (stop < end && block[stop] != 0) stop++;
  while (trimLeading && start < stop && block[start] == ' ') start++;
  while (stop > start && block[stop - 1] == ' ') stop--;
  const size_t count = stop > start ? stop - start : 0;
  memcpy(text, block + start, count);
  text[count] = '\0';
}

}  // namespace

void ScsiInquiryTexts(const unsigned char* inquiry, char* vendor, char* product,
                      char* revision) {
  FieldText(inquiry, ScsiInquiryBytes, VendorAt, VendorBytes, false, vendor);
  FieldText(inquiry, ScsiInquiryBytes, ProductAt, ProductBytes, false, product);
  FieldText(inquiry, ScsiInquiryBytes, RevisionAt, RevisionBytes, false, revision);
}

void ScsiSerialText(const unsigned char* page, char* serial) {
  const size_t length = static_cast<size_t>(BeAt(page, ScsiSerialPageBytes, SerialLengthAt, 2));
  FieldText(page, ScsiSerialPageBytes, SerialAt, length, true, serial);
}

void ScsiModelText(const unsigned char* inquiry, char* model) {
  // Vendor (8 bytes) and product (16) leave room to spare.
  char vendor[ScsiTextBytes], product[ScsiTextBytes], revision[ScsiTextBytes];
  ScsiInquiryTexts(inquiry, vendor, product, revision);
  snprintf(model, ScsiTextBytes, "%.8s%s%.16s", vendor, vendor[0] && product[0] ? " " : "",
           product);
}

bool ScsiCapacityOf(const unsigned char* capacity, ScsiCapacity* result) {
  const unsigned char* long16 = capacity + ScsiCapacity10Bytes;
  const uint32_t bytes16 = static_cast<uint32_t>(BeAt(long16, ScsiCapacity16Bytes, 8, 4));
  if (bytes16 > 0) {
    result->blocks = BeAt(long16, ScsiCapacity16Bytes, 0, 8) + 1;
    result->blockBytes = bytes16;
    return true;
  }
  const uint32_t bytes10 = static_cast<uint32_t>(BeAt(capacity, ScsiCapacity10Bytes, 4, 4));
  if (bytes10 == 0) return false;
  result->blocks = BeAt(capacity, ScsiCapacity10Bytes, 0, 4) + 1;
  result->blockBytes = bytes10;
  return true;
}

uint64_t ScsiCapacityMegabytes(const unsigned char* capacity) {
  ScsiCapacity known;
  if (!ScsiCapacityOf(capacity, &known)) return 0;
  // blocks x blockBytes / 2^20 in 128 bits' worth of steps: the whole
  // megabytes of each block length's part.
  const uint64_t high = known.blocks >> 32, low = known.blocks & 0xFFFFFFFFu;
  const uint64_t lowBytes = low * known.blockBytes;
  const uint64_t highBytes = high * known.blockBytes;  // times 2^32
  return (highBytes << (32 - kMegabyteShift)) + (lowBytes >> kMegabyteShift);
}

bool LogParameter(const unsigned char* page, size_t slot, unsigned char pageCode,
                  unsigned code, size_t* at, unsigned* length) {
  if (slot < LogHeaderBytes || (page[0] & 0x3F) != pageCode) return false;
  size_t end = LogHeaderBytes + static_cast<size_t>(BeAt(page, slot, 2, 2));
  if (end > slot) end = slot;
  for (size_t here = LogHeaderBytes; here + ParameterHeaderBytes <= end;
       here += ParameterHeaderBytes + page[here + 3]) {
    if (BeAt(page, slot, here, 2) != code) continue;
    const size_t value = here + ParameterHeaderBytes;
    const size_t stated = page[here + 3];
    *at = value;
    *length = static_cast<unsigned>(value + stated <= end ? stated : end - value);
    return true;
  }
  return false;
}

bool LogParameterValue(const unsigned char* page, size_t slot, unsigned char pageCode,
                       unsigned code, uint64_t* value) {
  size_t at;
  unsigned length;
  if (!LogParameter(page, slot, pageCode, code, &at, &length) || length == 0) return false;
  // The low 8 bytes of a longer value.
  const unsigned width = length > 8 ? 8 : length;
  *value = BeAt(page, slot, at + length - width, width);
  return true;
}

bool LogPageListed(const unsigned char* supported, size_t slot, unsigned char code) {
  if (slot < LogHeaderBytes || (supported[0] & 0x3F) != 0) return false;
  size_t end = LogHeaderBytes + static_cast<size_t>(BeAt(supported, slot, 2, 2));
  if (end > slot) end = slot;
  for (size_t at = LogHeaderBytes; at < end; at++)
    if ((supported[at] & 0x3F) == code) return true;
  return false;
}

namespace {

const unsigned char* Slot(const unsigned char* logs, int slot) {
  return logs + static_cast<size_t>(slot) * ScsiLogSlotBytes;
}

// One value byte of a parameter, when the parameter holds it.
bool ParameterByte(const unsigned char* logs, int slot, unsigned code, unsigned byte,
                   unsigned* value) {
  size_t at;
  unsigned length;
  if (!LogParameter(Slot(logs, slot), ScsiLogSlotBytes, kScsiLogPages[slot], code, &at,
                    &length) ||
      byte >= length)
    return false;
  *value = Slot(logs, slot)[at + byte];
  return true;
}

bool SlotValue(const unsigned char* logs, int slot, unsigned code, uint64_t* value) {
  return LogParameterValue(Slot(logs, slot), ScsiLogSlotBytes, kScsiLogPages[slot], code,
                           value);
}

void DecodeTemperature(const unsigned char* logs, ScsiHealth* health) {
  enum { CelsiusByte = 1, NoTemperature = 0xFF };
  health->temperatureKnown = ParameterByte(logs, SlotTemperature, 0x0000, CelsiusByte,
                                           &health->temperature) &&
                             health->temperature != NoTemperature;
  health->tripKnown = ParameterByte(logs, SlotTemperature, 0x0001, CelsiusByte, &health->trip) &&
                      health->trip != NoTemperature;
}

void DecodeStartStop(const unsigned char* logs, ScsiHealth* health) {
  health->specifiedCyclesKnown =
      SlotValue(logs, SlotStartStop, 0x0003, &health->specifiedCycles);
  health->startStopKnown = SlotValue(logs, SlotStartStop, 0x0004, &health->startStopCycles);
  health->loadUnloadKnown = SlotValue(logs, SlotStartStop, 0x0006, &health->loadUnloadCycles);
}

void DecodeCounters(const unsigned char* logs, ScsiHealth* health) {
  const int slots[3] = {SlotWriteErrors, SlotReadErrors, SlotVerifyErrors};
  for (int i = 0; i < 3; i++) {
    uint64_t* const fields[7] = {&health->correctedByEcc[i],  &health->correctedByRetry[i],
                                 &health->rewritesRereads[i], &health->totalCorrected[i],
                                 &health->correctionRuns[i],  &health->bytesProcessed[i],
                                 &health->uncorrected[i]};
    bool any = false;
    for (unsigned code = 0; code < 7; code++) {
      *fields[code] = 0;
      if (SlotValue(logs, slots[i], code, fields[code])) any = true;
    }
    health->countersKnown[i] = any;
  }
}

void DecodeSelfTests(const unsigned char* logs, ScsiHealth* health) {
  const unsigned char* page = Slot(logs, SlotSelfTests);
  health->selfTestCount = 0;
  for (unsigned number = 1; number <= MostScsiSelfTests; number++) {
    size_t at;
    unsigned length;
    if (!LogParameter(page, ScsiLogSlotBytes, 0x10, number, &at, &length)) continue;
    bool used = false;
    for (unsigned i = 0; i < length; i++) used = used || page[at + i] != 0;
    if (!used) continue;
    const size_t end = at + length;
    ScsiSelfTest& test = health->selfTests[health->selfTestCount++];
    test.number = number;
    test.code = static_cast<unsigned>(BeAt(page, end, at, 1)) >> 5;
    test.result = static_cast<unsigned>(BeAt(page, end, at, 1)) & 0x0F;
    test.segment = static_cast<unsigned>(BeAt(page, end, at + 1, 1));
    test.hours = static_cast<unsigned>(BeAt(page, end, at + 2, 2));
    test.failingLba = BeAt(page, end, at + 4, 8);
    test.senseKey = static_cast<unsigned>(BeAt(page, end, at + 12, 1)) & 0x0F;
    test.asc = static_cast<unsigned>(BeAt(page, end, at + 13, 1));
    test.ascq = static_cast<unsigned>(BeAt(page, end, at + 14, 1));
  }
}

void DecodeException(const unsigned char* logs, ScsiHealth* health) {
  health->exceptionKnown = ParameterByte(logs, SlotExceptions, 0x0000, 0, &health->asc) &&
                           ParameterByte(logs, SlotExceptions, 0x0000, 1, &health->ascq);
  if (health->exceptionKnown) return;
  const unsigned char* sense = Slot(logs, ScsiRequestSenseSlot);
  const int asc = AdditionalSenseCodeOf(sense, ScsiLogSlotBytes);
  const int ascq = AdditionalSenseQualifierOf(sense, ScsiLogSlotBytes);
  health->exceptionKnown = asc >= 0 && ascq >= 0;
  health->asc = asc >= 0 ? static_cast<unsigned>(asc) : 0;
  health->ascq = ascq >= 0 ? static_cast<unsigned>(ascq) : 0;
}

void DecodeMode(const unsigned char* mode, ScsiHealth* health) {
  const size_t data = 2 + static_cast<size_t>(BeAt(mode, ScsiModePageBytes, 0, 2));
  const size_t size = data < size_t{ScsiModePageBytes} ? data : size_t{ScsiModePageBytes};
  const size_t at =
      ModeHeaderBytes + static_cast<size_t>(BeAt(mode, size, ModeBlockDescriptorLengthAt, 2));
  health->exceptionsModeKnown = at + 4 <= size && (mode[at] & 0x3F) == 0x1C;
  if (!health->exceptionsModeKnown) return;
  health->exceptionsOff = (mode[at + 2] & 0x08) != 0;
  health->mrie = mode[at + 3] & 0x0F;
}

void DecodeDefects(const unsigned char* defects, ScsiHealth* health) {
  enum { ShortEntryBytes = 4, LongEntryBytes = 8, GrownListValid = 0x08 };
  health->defectsKnown = (defects[DefectFormatAt] & GrownListValid) != 0;
  const unsigned format = defects[DefectFormatAt] & 0x07;
  const uint64_t bytes = BeAt(defects, ScsiDefectHeaderBytes, DefectLengthAt, 2);
  health->grownDefects = bytes / (format == 0 ? ShortEntryBytes : LongEntryBytes);
}

}  // namespace

void DecodeScsiHealth(const unsigned char* logs, const unsigned char* mode,
                      const unsigned char* defects, ScsiHealth* health) {
  memset(health, 0, sizeof *health);
  DecodeTemperature(logs, health);
  DecodeStartStop(logs, health);
  DecodeCounters(logs, health);
  DecodeSelfTests(logs, health);
  DecodeException(logs, health);
  DecodeMode(mode, health);
  DecodeDefects(defects, health);
}

void ScsiExceptionText(unsigned asc, unsigned ascq, char* text, size_t room) {
  enum { AscFailurePrediction = 0x5D, AscWarning = 0x0B, AscqTest = 0xFF };
  if (asc == 0)
    snprintf(text, room, "no exception");
  else if (asc == AscFailurePrediction)
    snprintf(text, room, "failure prediction threshold exceeded%s",
             ascq == AscqTest ? " (test)" : "");
  else if (asc == AscWarning)
    snprintf(text, room, "warning (ASCQ %02xh)", ascq);
  else
    snprintf(text, room, "ASC %02xh, ASCQ %02xh", asc, ascq);
}

const char* ScsiSelfTestResultText(unsigned result) {
  static const char* const kResults[16] = {
      "Completed",           "Aborted (by the host)", "Aborted (by a reset)",
      "Unknown error",       "Failed in an unknown segment", "Failed in the first segment",
      "Failed in the second segment", "Failed in another segment", "Result 8",
      "Result 9",            "Result 10",             "Result 11",
      "Result 12",           "Result 13",             "Result 14",
      "In progress"};
  return kResults[result & 0x0F];
}
