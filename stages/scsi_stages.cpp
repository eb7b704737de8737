// The Identify and SMART stages of a SCSI disk, all of their commands reads:
// INQUIRY, the Unit Serial Number page and READ CAPACITY; then LOG SENSE of
// the supported pages and of each page drevix reads that the disk lists
// (REQUEST SENSE where the informational exceptions page is missing), MODE
// SENSE of the informational exceptions control page and READ DEFECT DATA
// of the grown list. A page or command the disk refuses is no failure: what
// it would have told is "not supported".
#include <string.h>

#include "common/output.h"
#include "common/run_state.h"
#include "device/drive_access.h"
#include "device/scsi_cdb.h"
#include "device/sense_data.h"
#include "stages/scsi_decoding.h"
#include "stages/scsi_health.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

namespace {

enum ReadOutcome { ReadGood, ReadRefused, ReadFailed };

// Sends one command. A failed request is echoed as every failed request is
// (ReadFailed); a disk's refusal (any status but GOOD) leaves the block
// zero and is echoed only with echoRefusal.
ReadOutcome ScsiRead(const ScsiCommand& command, unsigned char* block, unsigned long length,
                     const char* operation, bool echoRefusal) {
  ScsiOutcome outcome;
  const int result = ScsiCommandIn(DriveNumber, &command, block, length, &outcome);
  if (!RequestSucceeded(result, operation)) return ReadFailed;
  if (outcome.status == ScsiStatusGood) return ReadGood;
  memset(block, 0, length);
  if (echoRefusal) {
    const unsigned char* sense = outcome.sense;
    const unsigned filled = outcome.senseLength;
    EchoFailure("SCSI: %s failed! Status: 0x%x, sense key 0x%x, ASC 0x%x, ASCQ 0x%x\n",
                operation, static_cast<unsigned>(outcome.status),
                static_cast<unsigned>(SenseKeyOf(sense, filled) & 0xFF),
                static_cast<unsigned>(AdditionalSenseCodeOf(sense, filled) & 0xFF),
                static_cast<unsigned>(AdditionalSenseQualifierOf(sense, filled) & 0xFF));
  }
  return ReadRefused;
}

bool FetchInquiry(unsigned char* inquiry, const StageBlocks& /*sofar*/) {
  return ScsiRead(InquiryCdb(false, 0, ScsiInquiryBytes), inquiry, ScsiInquiryBytes, "Inquiry",
                  true) == ReadGood;
}

bool FetchSerialPage(unsigned char* page, const StageBlocks& /*sofar*/) {
  return ScsiRead(InquiryCdb(true, VpdUnitSerialNumber, ScsiSerialPageBytes), page,
                  ScsiSerialPageBytes, "SerialNumber", false) == ReadGood;
}

// READ CAPACITY (16), and (10) where the disk refuses it.
bool FetchCapacity(unsigned char* capacity, const StageBlocks& /*sofar*/) {
  const ReadOutcome long16 =
      ScsiRead(ReadCapacity16Cdb(ScsiCapacity16Bytes), capacity + ScsiCapacity10Bytes,
               ScsiCapacity16Bytes, "ReadCapacity", false);
  if (long16 != ReadRefused) return long16 == ReadGood;
  return ScsiRead(ReadCapacity10Cdb(), capacity, ScsiCapacity10Bytes, "ReadCapacity", false) ==
         ReadGood;
}

// The supported pages, each listed page drevix reads into its slot, and
// REQUEST SENSE where page 2Fh did not come. Only a failed request fails
// the block; a refused page stays zeros.
bool FetchLogs(unsigned char* logs, const StageBlocks& /*sofar*/) {
  const ReadOutcome listed = ScsiRead(LogSenseCdb(LogSupportedPages, ScsiLogSlotBytes), logs,
                                      ScsiLogSlotBytes, "LogSense", false);
  if (listed == ReadFailed) return false;
  bool exceptions = false;
  for (int slot = 1; slot < ScsiLogPageCount; slot++) {
    const unsigned char page = kScsiLogPages[slot];
    if (!LogPageListed(logs, ScsiLogSlotBytes, page)) continue;
    unsigned char* at = logs + static_cast<size_t>(slot) * ScsiLogSlotBytes;
    const ReadOutcome read =
        ScsiRead(LogSenseCdb(page, ScsiLogSlotBytes), at, ScsiLogSlotBytes, "LogSense", false);
    if (read == ReadFailed) return false;
    if (page == LogInformationalExceptions) exceptions = read == ReadGood;
  }
  if (exceptions) return true;
  enum { SenseAsked = 252 };
  unsigned char* sense = logs + static_cast<size_t>(ScsiRequestSenseSlot) * ScsiLogSlotBytes;
  return ScsiRead(RequestSenseCdb(SenseAsked), sense, SenseAsked, "RequestSense", false) !=
         ReadFailed;
}

bool FetchExceptionsMode(unsigned char* mode, const StageBlocks& /*sofar*/) {
  return ScsiRead(ModeSense10Cdb(ModePageInformationalExceptions, ScsiModePageBytes), mode,
                  ScsiModePageBytes, "ModeSense", false) == ReadGood;
}

bool FetchDefects(unsigned char* defects, const StageBlocks& /*sofar*/) {
  return ScsiRead(ReadDefectData10Cdb(ScsiDefectHeaderBytes), defects, ScsiDefectHeaderBytes,
                  "ReadDefectData", false) == ReadGood;
}

void ShowIdentity(const StageBlocks& blocks) {
  char model[ScsiTextBytes], vendor[ScsiTextBytes], product[ScsiTextBytes];
  char revision[ScsiTextBytes], serial[ScsiTextBytes];
  ScsiModelText(blocks.block[IdentifyBlock], model);
  ScsiInquiryTexts(blocks.block[IdentifyBlock], vendor, product, revision);
  ScsiSerialText(blocks.block[ScsiSerialBlock], serial);
  EchoIdentity(model, revision, ScsiCapacityMegabytes(blocks.block[ScsiCapacityBlock]), serial);
}

void DecodeBlocks(const StageBlocks& blocks, ScsiHealth* health) {
  DecodeScsiHealth(blocks.block[SmartDataBlock], blocks.block[ScsiModePageBlock],
                   blocks.block[ScsiDefectsBlock], health);
}

void EchoHealth(const StageBlocks& blocks) {
  ScsiHealth health;
  DecodeBlocks(blocks, &health);
  Echo("\nSmart:\n");
  EmitScsiHealthLines(health, EchoDetailLine, NULL);
}

void EchoHealthDetails(const StageBlocks& blocks) {
  if (!blocks.arrived[SmartDataBlock]) return;  // EchoNoSmartData's view instead
  ScsiHealth health;
  DecodeBlocks(blocks, &health);
  Echo("\nSmart:\n");
  EmitScsiHealthLines(health, EchoDetailLine, NULL);
  DriveVerdict = EmitScsiDetails(health, EchoDetailLine, NULL);
}

const BlockStep kIdentifySteps[] = {
    {IdentifyBlock, ScsiInquiryBytes, "inquiry.bin", "Inquiry", "Open Inquiry file Error\n",
     "Read Inquiry file Error\n", FetchInquiry, NULL, false, NULL},
    {ScsiSerialBlock, ScsiSerialPageBytes, "serial.bin", "SerialNumber", "Open Serial file Error\n",
     "Read Serial file Error\n", FetchSerialPage, NULL, true, NULL},
    {ScsiCapacityBlock, ScsiCapacityBytes, "capacity.bin", "Capacity", "Open Capacity file Error\n",
     "Read Capacity file Error\n", FetchCapacity, NULL, true, NULL}};
const BlockStep kHealthSteps[] = {
    {SmartDataBlock, ScsiLogsBytes, "logs.bin", "Logs", "Open Logs file Error\n", "Read Logs file Error\n",
     FetchLogs, NULL, false, NULL},
    {ScsiModePageBlock, ScsiModePageBytes, "mode1c.bin", "ModePage", "Open Mode file Error\n",
     "Read Mode file Error\n", FetchExceptionsMode, NULL, true, NULL},
    {ScsiDefectsBlock, ScsiDefectHeaderBytes, "defects.bin", "Defects", "Open Defects file Error\n",
     "Read Defects file Error\n", FetchDefects, NULL, true, NULL}};

}  // namespace

const Stage ScsiIdentifyStage = {kIdentifySteps, StepCount(kIdentifySteps), ShowIdentity};
const Stage ScsiSmartStage = {kHealthSteps, StepCount(kHealthSteps), EchoHealth};
const Stage ScsiSmartDetailStage = {kHealthSteps, StepCount(kHealthSteps), EchoHealthDetails};

