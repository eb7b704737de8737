// The two data stages of a run: each obtains its blocks (from the drive, or
// in file mode from its dump file), saves what the drive returned, decodes
// it and echoes the result to the console and the report.
#pragma once

#include <stdint.h>

#include "common/run_state.h"
#include "stages/scsi_decoding.h"

// The bytes of an NVMe drive's "id.bin": Identify Controller, then Identify
// Namespace, 4,096 bytes each.
enum { NvmeIdentifyPairBytes = 8192 };

// Where a run's blocks come from: the drive, or the dump files an earlier
// run left (file mode).
enum DataSource { SourceDrive, SourceDumpFiles };

// The blocks a run's stages obtained, for what is written after them (the
// JSON document): each block as the stage had it and whether it arrived
// (fetched, or loaded whole from its dump file). ATA: IDENTIFY DEVICE in
// the first 512 bytes of identify; SMART READ DATA, the thresholds and the
// RETURN STATUS answer (one AtaReturnStatus byte, stages/ata_health.h) with
// the detailed view. NVMe: the Identify pair and the health log in smart.
// With the detailed view, the logs (stages/ata_logs.h, stages/nvme_logs.h):
// the self-test log, the error log and, ATA only, the device statistics.
enum { KeptBlockBytes = 512, KeptLogBytes = 1024, KeptStatisticsBytes = 4096 };
struct KeptBlocks {
  DriveKindId kind;
  unsigned char identify[NvmeIdentifyPairBytes];
  unsigned char smart[KeptBlockBytes];
  unsigned char thresholds[KeptBlockBytes];
  unsigned char returnStatus;
  unsigned char selfTestLog[KeptLogBytes];
  unsigned char errorLog[KeptLogBytes];
  unsigned char statistics[KeptStatisticsBytes];
  bool identifyArrived;
  bool smartArrived;
  bool thresholdsArrived;
  bool returnStatusArrived;
  bool selfTestLogArrived;
  bool errorLogArrived;
  bool statisticsArrived;
  // SCSI: the Identify stage's blocks and the SMART stage's, each stage's
  // laid out as scsi_decoding.h places them, and whether each step's block
  // arrived (identifyArrived and smartArrived are those of the first steps).
  unsigned char scsiIdentify[ScsiIdentifyAreaBytes];
  unsigned char scsiSmart[ScsiSmartAreaBytes];
  bool scsiIdentifyArrived[3];
  bool scsiSmartArrived[3];
};

// Chooses DriveKind, once, and runs its two stages: the Identify stage
// ("id.bin"), then the SMART stage ("smart.bin"), whatever the first one
// reported. From the dump files the kind is the dump pair's (an "id.bin" of
// exactly 8,192 bytes is an NVMe drive's; without an "id.bin", an
// "inquiry.bin" is a SCSI disk's), from the drive it is busKind, the
// kind of drive the bus says it is. What the stages obtained goes to *kept
// when given (all of it zeroed first).
void RunDataStages(DataSource source, DriveKindId busKind, KeptBlocks* kept = NULL);

// The stages of each kind of drive, as tables of block steps
// (stages/stage_steps.h). IDENTIFY DEVICE gives model, firmware, capacity and
// the serial number; SMART ENABLE OPERATIONS and SMART READ DATA the
// attribute table. An NVMe drive's Identify Controller and Identify Namespace
// (8,192 bytes in "id.bin") give the same lines, its SMART / Health
// Information log (512 bytes in "smart.bin") its fifteen health lines.
// With DetailedView the SMART stage of either kind is its detail stage: an
// ATA drive's also reads the thresholds ("thresh.bin") and RETURN STATUS,
// and each shows the detailed view and the health verdict; a SMART block
// that did not arrive whole gets no verdict, only the line saying so.
struct Stage;
extern const Stage IdentifyStage;
extern const Stage SmartStage;
extern const Stage SmartDetailStage;
extern const Stage NvmeIdentifyStage;
extern const Stage NvmeSmartStage;
extern const Stage NvmeSmartDetailStage;
// A SCSI disk's: INQUIRY ("inquiry.bin"), the serial number page
// ("serial.bin") and READ CAPACITY ("capacity.bin") give model, firmware
// (the revision), capacity and serial number; the log pages ("logs.bin"),
// the informational exceptions mode page ("mode1c.bin") and the grown
// defect count ("defects.bin") its health lines, and with DetailedView the
// self-test results and the verdict.
extern const Stage ScsiIdentifyStage;
extern const Stage ScsiSmartStage;
extern const Stage ScsiSmartDetailStage;

// Decoding, kept apart from the stages for tests and the JSON document.
// Model (words 27-46), firmware (23-26) and serial number (10-19) of an
// IDENTIFY DEVICE block, byte pairs swapped, up to the first zero byte,
// spaces kept as the drive sent them; each text needs AtaTextBytes of room.
enum { AtaTextBytes = 256 };
void AtaIdentifyTexts(const unsigned char* identify, char* model, char* firmware,
                      char* serial);
// Capacity in MB (2^20 bytes) from the 48-bit sector count of words 100-103,
// or the 28-bit count of words 60-61 when a drive has no 48-bit count, times
// the logical sector size (the low 64 bits of the MB).
uint64_t CapacityMegabytes(const unsigned char* identify);
// The sector count it is taken from: words 100-103, or words 60-61 when
// those are 0.
uint64_t CapacitySectors(const unsigned char* identify);
// The logical sector size in words: words 117-118 when word 106 is valid and
// says the sector is longer than 256 words and they hold at least 256, else
// 256 (512 bytes).
uint32_t LogicalSectorWords(const unsigned char* identify);
// False only when byte 510 holds the signature A5h and the 512 bytes do not
// sum to 0 modulo 256.
bool IdentifyChecksumOk(const unsigned char* identify);
// True when the 512 bytes sum to a nonzero multiple of 256.
bool SmartChecksumOk(const unsigned char* smart);
