// The names of the ATA and SAT protocol values the tool sends and reads: ATA
// commands and register values, the places of the task file, the fields and
// bits of the SCSI ATA PASS-THROUGH commands, SCSI status and sense keys. The
// device code, the Linux stand-in and the simulated stack all read them from
// here; the builders of the ATA PASS-THROUGH CDBs are in sat_cdb.h, the other
// encoders stay with their transports.
#pragma once

// ATA commands and the register values that go with them.
enum {
  AtaIdentifyDevice = 0xEC,  // command: IDENTIFY DEVICE
  AtaSmart = 0xB0,           // command: SMART, the subcommand in features
  SmartReadData = 0xD0,      // features: SMART READ DATA
  SmartEnableOperations = 0xD8,  // features: SMART ENABLE OPERATIONS
  SmartReadThresholds = 0xD1,    // features: SMART READ ATTRIBUTE THRESHOLDS
  SmartReturnStatus = 0xDA,      // features: SMART RETURN STATUS
  SmartReadLog = 0xD5,           // features: SMART READ LOG, the log in LBA low
  SmartExecuteOffline = 0xD4,    // features: SMART EXECUTE OFF-LINE IMMEDIATE
  SmartLbaMid = 0x4F,        // LBA mid of every SMART command
  SmartLbaHigh = 0xC2,       // LBA high of every SMART command
  AtaDeviceLba = 0x40        // device: bit 6, LBA addressing
};

// What SMART RETURN STATUS leaves in LBA mid and high: 4Fh/C2h as sent when
// no attribute is past its threshold, F4h/2Ch when one is.
enum {
  SmartThresholdExceededLbaMid = 0xF4,
  SmartThresholdExceededLbaHigh = 0x2C
};

// ATA status register bits and values.
enum {
  AtaStatusErr = 0x01,   // ERR: the command failed, the error register says why
  AtaStatusGood = 0x50   // DRDY and DSC, no ERR: a drive after a good command
};

// Places of the task file in IDEREGS order, as the native requests carry it.
// On the way back the error register stands in the features place and the
// status register in the command place.
enum TaskFilePlace {
  TfFeatures = 0,
  TfCount = 1,
  TfLbaLow = 2,
  TfLbaMid = 3,
  TfLbaHigh = 4,
  TfDevice = 5,
  TfCommand = 6,
  TfReserved = 7,
  TfError = TfFeatures,
  TfStatus = TfCommand
};

// SCSI ATA PASS-THROUGH of the SCSI/ATA Translation standard: operation
// codes, the PROTOCOL field (CDB byte 1, bits 4-1) and the bits of byte 2.
enum {
  AtaPassThrough12 = 0xA1,  // some bridges read it as BLANK and refuse it
  AtaPassThrough16 = 0x85,
  ProtocolNonData = 3,
  ProtocolPioDataIn = 4,
  TDirFromDevice = 0x08,  // T_DIR: data moves from the drive
  BytBlokBlocks = 0x04,   // BYT_BLOK: the transfer length counts 512-byte blocks
  TLengthInCount = 0x02,  // T_LENGTH 2: the transfer length is in COUNT
  CkCond = 0x20,          // CK_COND: the registers come back in the sense data
  Cdb12Bytes = 12,
  Cdb16Bytes = 16
};

// SCSI status, sense keys and the additional sense codes the tool tells apart.
enum {
  ScsiStatusGood = 0x00,
  ScsiStatusCheckCondition = 0x02,
  SenseKeyRecoveredError = 0x01,
  SenseKeyIllegalRequest = 0x05,
  SenseKeyAbortedCommand = 0x0B,
  AscInvalidOperationCode = 0x20,  // ILLEGAL REQUEST: unknown operation code
  AscInvalidFieldInCdb = 0x24,     // ILLEGAL REQUEST: a CDB field it does not take
  // RECOVERED ERROR, ASC/ASCQ 00h/1Dh: ATA PASS-THROUGH INFORMATION
  // AVAILABLE, the answer to a command sent with CK_COND.
  AscAtaInformation = 0x00,
  AscqAtaInformation = 0x1D
};

// Response codes of sense data (byte 0, bits 6-0): the fixed format keeps
// the sense key in byte 2 and the additional sense code in byte 12, the
// descriptor format in bytes 1 and 2.
enum {
  SenseFixedCurrent = 0x70,
  SenseFixedDeferred = 0x71,
  SenseDescriptorCurrent = 0x72,
  SenseDescriptorDeferred = 0x73
};
