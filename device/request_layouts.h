// The request buffers Drevix hands to the storage stack, and static checks
// that pin every record it fills or reads, for the 32-bit and the 64-bit
// Windows layout. On Windows the records are the platform's own, so the same
// checks hold the platform's headers to the byte positions this code writes.
#pragma once

#include <stddef.h>

#include "device/nvme_protocol.h"
#include "device/platform.h"

// Largest data transfer one request carries.
enum { MaxTransferBytes = 65536 };

// IOCTL_ATA_PASS_THROUGH: header, a filler word, then the data area.
struct AtaPassThroughRequest {
  ATA_PASS_THROUGH_EX header;
  ULONG filler;
  UCHAR data[MaxTransferBytes];
};

// IOCTL_IDE_PASS_THROUGH: the task file, the byte count, then the data area.
// It is allocated at its exact size (12 + the byte count), so DataBuffer is
// only the start of the data.
struct IdePassThroughRequest {
  IDEREGS IdeReg;
  ULONG DataBufferSize;
  UCHAR DataBuffer[1];
};

// IOCTL_SCSI_PASS_THROUGH: header, a filler word, 32 bytes of sense area (24
// of them offered to the driver), then the data area.
enum { SenseAreaBytes = 32, SenseBytesAsked = 24 };
struct ScsiPassThroughRequest {
  SCSI_PASS_THROUGH header;
  ULONG filler;
  UCHAR sense[SenseAreaBytes];
  UCHAR data[MaxTransferBytes];
};

// Where the answer of IOCTL_STORAGE_QUERY_PROPERTY keeps what is read from it.
enum {
  DescriptorVendorIdOffsetAt = 12,
  DescriptorProductIdOffsetAt = 16,
  DescriptorBusTypeAt = 28,
  DescriptorAnswerBytes = 4096
};

// IOCTL_STORAGE_QUERY_PROPERTY for one NVMe block (Windows 10 and later):
// the property and query type, the protocol-specific request in the place of
// AdditionalParameters, then room for the block. The answer comes back in
// the same buffer, led by a STORAGE_PROTOCOL_DATA_DESCRIPTOR.
struct NvmeQueryRequest {
  STORAGE_PROPERTY_ID PropertyId;
  STORAGE_QUERY_TYPE QueryType;
  STORAGE_PROTOCOL_SPECIFIC_DATA ProtocolSpecific;
  UCHAR data[NvmeIdentifyBytes];
};

// Byte places in the buffer of an NVMe query, for the code that reads and
// writes it as bytes. The request: the property and the query type, the
// protocol data record at 8 with its fields, the block at 48. The answer
// comes back over it: the descriptor's Version and Size (both its own size)
// where the property and the query type were, and the record filled back
// where it was, the block's offset in it counted from the record.
enum {
  NvmeQueryPropertyAt = 0,
  NvmeQueryTypeAt = 4,
  NvmeAnswerVersionAt = 0,
  NvmeAnswerSizeAt = 4,
  NvmeRecordAt = 8,
  NvmeProtocolTypeAt = 8,
  NvmeDataTypeAt = 12,
  NvmeRequestValueAt = 16,
  NvmeRequestSubValueAt = 20,
  NvmeDataOffsetAt = 24,
  NvmeDataLengthAt = 28,
  NvmeFixedReturnAt = 32,
  NvmeRequestSubValue2At = 36,
  NvmeRecordBytes = 40,
  NvmeQueryDataAt = 48
};

constexpr bool Is64BitLayout = sizeof(void*) == 8;
// The value of a size or an offset in the 32-bit and in the 64-bit layout.
constexpr size_t ByLayout(size_t bits32, size_t bits64) {
  return Is64BitLayout ? bits64 : bits32;
}

static_assert(IOCTL_SCSI_PASS_THROUGH == 0x4D004, "IOCTL_SCSI_PASS_THROUGH (both layouts)");
static_assert(IOCTL_IDE_PASS_THROUGH == 0x4D028, "IOCTL_IDE_PASS_THROUGH (both layouts)");
static_assert(IOCTL_ATA_PASS_THROUGH == 0x4D02C, "IOCTL_ATA_PASS_THROUGH (both layouts)");
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x2D1400,
              "IOCTL_STORAGE_QUERY_PROPERTY (both layouts)");
static_assert(ATA_FLAGS_DATA_IN == 2 && SCSI_IOCTL_DATA_IN == 1 &&
                  SCSI_IOCTL_DATA_UNSPECIFIED == 2 && BusTypeUsb == 7 &&
                  StorageDeviceProperty == 0 && PropertyStandardQuery == 0 &&
                  MEM_COMMIT == 0x1000 && MEM_RELEASE == 0x8000 && PAGE_READWRITE == 4,
              "request flag values (both layouts)");

static_assert(sizeof(IDEREGS) == 8 && offsetof(IDEREGS, bFeaturesReg) == 0 &&
                  offsetof(IDEREGS, bSectorCountReg) == 1 &&
                  offsetof(IDEREGS, bSectorNumberReg) == 2 &&
                  offsetof(IDEREGS, bCylLowReg) == 3 &&
                  offsetof(IDEREGS, bCylHighReg) == 4 &&
                  offsetof(IDEREGS, bDriveHeadReg) == 5 &&
                  offsetof(IDEREGS, bCommandReg) == 6 &&
                  offsetof(IDEREGS, bReserved) == 7,
              "IDEREGS: the task file in register order, 8 bytes (both layouts)");
static_assert(offsetof(IdePassThroughRequest, IdeReg) == 0 &&
                  offsetof(IdePassThroughRequest, DataBufferSize) == 8 &&
                  offsetof(IdePassThroughRequest, DataBuffer) == 12,
              "IDE pass-through request: byte count at 8, data at 12 (both)");

static_assert(sizeof(ATA_PASS_THROUGH_EX) == ByLayout(40, 48),
              "ATA_PASS_THROUGH_EX: 40 bytes (32-bit), 48 (64-bit)");
static_assert(offsetof(ATA_PASS_THROUGH_EX, Length) == 0 &&
                  offsetof(ATA_PASS_THROUGH_EX, AtaFlags) == 2 &&
                  offsetof(ATA_PASS_THROUGH_EX, PathId) == 4 &&
                  offsetof(ATA_PASS_THROUGH_EX, TargetId) == 5 &&
                  offsetof(ATA_PASS_THROUGH_EX, Lun) == 6 &&
                  offsetof(ATA_PASS_THROUGH_EX, ReservedAsUchar) == 7 &&
                  offsetof(ATA_PASS_THROUGH_EX, DataTransferLength) == 8 &&
                  offsetof(ATA_PASS_THROUGH_EX, TimeOutValue) == 12 &&
                  offsetof(ATA_PASS_THROUGH_EX, ReservedAsUlong) == 16,
              "ATA_PASS_THROUGH_EX: fields up to 16 (both layouts)");
static_assert(offsetof(ATA_PASS_THROUGH_EX, DataBufferOffset) == ByLayout(20, 24) &&
                  sizeof(ATA_PASS_THROUGH_EX::DataBufferOffset) == ByLayout(4, 8),
              "ATA_PASS_THROUGH_EX.DataBufferOffset: 4 bytes at 20 (32-bit), 8 at 24 (64-bit)");
static_assert(offsetof(ATA_PASS_THROUGH_EX, PreviousTaskFile) == ByLayout(24, 32) &&
                  offsetof(ATA_PASS_THROUGH_EX, CurrentTaskFile) == ByLayout(32, 40) &&
                  sizeof(ATA_PASS_THROUGH_EX::CurrentTaskFile) == 8,
              "ATA_PASS_THROUGH_EX task files: 8 bytes at 24/32 (32-bit), 32/40 (64-bit)");
static_assert(offsetof(AtaPassThroughRequest, header) == 0 &&
                  offsetof(AtaPassThroughRequest, data) == ByLayout(44, 52) &&
                  sizeof(AtaPassThroughRequest) == ByLayout(65580, 65592),
              "ATA request: data at 44, 65,580 bytes (32-bit); at 52, 65,592 (64-bit)");

static_assert(sizeof(SCSI_PASS_THROUGH) == ByLayout(44, 56),
              "SCSI_PASS_THROUGH: 44 bytes (32-bit), 56 (64-bit)");
static_assert(offsetof(SCSI_PASS_THROUGH, Length) == 0 &&
                  offsetof(SCSI_PASS_THROUGH, ScsiStatus) == 2 &&
                  offsetof(SCSI_PASS_THROUGH, PathId) == 3 &&
                  offsetof(SCSI_PASS_THROUGH, TargetId) == 4 &&
                  offsetof(SCSI_PASS_THROUGH, Lun) == 5 &&
                  offsetof(SCSI_PASS_THROUGH, CdbLength) == 6 &&
                  offsetof(SCSI_PASS_THROUGH, SenseInfoLength) == 7 &&
                  offsetof(SCSI_PASS_THROUGH, DataIn) == 8 &&
                  offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12 &&
                  offsetof(SCSI_PASS_THROUGH, TimeOutValue) == 16,
              "SCSI_PASS_THROUGH: fields up to 16 (both layouts)");
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == ByLayout(20, 24) &&
                  offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == ByLayout(24, 32) &&
                  offsetof(SCSI_PASS_THROUGH, Cdb) == ByLayout(28, 36),
              "SCSI_PASS_THROUGH offsets: 20/24/28 (32-bit), 24/32/36 (64-bit)");
static_assert(sizeof(SCSI_PASS_THROUGH::Cdb) == 16 &&
                  sizeof(SCSI_PASS_THROUGH::DataBufferOffset) == ByLayout(4, 8),
              "SCSI_PASS_THROUGH: 16 CDB bytes; data offset 4 bytes (32-bit), 8 (64-bit)");
static_assert(offsetof(ScsiPassThroughRequest, header) == 0 &&
                  offsetof(ScsiPassThroughRequest, sense) == ByLayout(48, 60) &&
                  offsetof(ScsiPassThroughRequest, data) == ByLayout(80, 92) &&
                  sizeof(ScsiPassThroughRequest) == ByLayout(65616, 65632),
              "SCSI request: sense 48, data 80, 65,616 bytes (32-bit); 60, 92, 65,632 (64-bit)");

static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12 &&
                  offsetof(STORAGE_PROPERTY_QUERY, PropertyId) == 0 &&
                  sizeof(STORAGE_PROPERTY_QUERY::PropertyId) == 4 &&
                  offsetof(STORAGE_PROPERTY_QUERY, QueryType) == 4 &&
                  sizeof(STORAGE_PROPERTY_QUERY::QueryType) == 4 &&
                  offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) == 8,
              "STORAGE_PROPERTY_QUERY: 12 bytes (both layouts)");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset) == DescriptorVendorIdOffsetAt &&
                  offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset) == DescriptorProductIdOffsetAt &&
                  offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == DescriptorBusTypeAt &&
                  sizeof(STORAGE_DEVICE_DESCRIPTOR::BusType) == 4 &&
                  sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40,
              "STORAGE_DEVICE_DESCRIPTOR: offsets 12, 16, 28; 40 bytes (both layouts)");

static_assert(StorageAdapterProtocolSpecificProperty == 49 &&
                  StorageDeviceProtocolSpecificProperty == 50 && BusTypeNvme == 17 &&
                  ProtocolTypeNvme == 3 && NVMeDataTypeIdentify == 1 &&
                  NVMeDataTypeLogPage == 2,
              "NVMe query values (both layouts)");
// The last-error codes the device code sets itself, which users read in the
// messages as 0x57, 0x32, 0xd and 0x45d.
static_assert(ERROR_INVALID_PARAMETER == 87 && ERROR_NOT_SUPPORTED == 50 &&
                  ERROR_INVALID_DATA == 13 && ERROR_IO_DEVICE == 1117,
              "last-error codes set by the device code (both layouts)");
static_assert(sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) == 40 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolType) == 0 &&
                  sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA::ProtocolType) == 4 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, DataType) == 4 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataRequestValue) == 8 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataRequestSubValue) == 12 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataOffset) == 16 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataLength) == 20 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, FixedProtocolReturnData) == 24 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataRequestSubValue2) == 28 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataRequestSubValue3) == 32 &&
                  offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataRequestSubValue4) == 36,
              "STORAGE_PROTOCOL_SPECIFIC_DATA: ten 32-bit fields, 40 bytes (both layouts)");
static_assert(sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR) == 48 &&
                  offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, Version) == 0 &&
                  offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, Size) == 4 &&
                  offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) == 8,
              "STORAGE_PROTOCOL_DATA_DESCRIPTOR: 48 bytes, request at 8 (both layouts)");
static_assert(offsetof(NvmeQueryRequest, PropertyId) == 0 &&
                  offsetof(NvmeQueryRequest, QueryType) == 4 &&
                  offsetof(NvmeQueryRequest, ProtocolSpecific) ==
                      offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) &&
                  offsetof(NvmeQueryRequest, ProtocolSpecific) == 8 &&
                  offsetof(NvmeQueryRequest, data) == 48 &&
                  sizeof(NvmeQueryRequest) == 48 + NvmeIdentifyBytes,
              "NVMe query: request at 8, block at 48, 4,144 bytes (both layouts)");
// The byte places above are the records' fields.
constexpr size_t RecordFieldAt(size_t field) {
  return offsetof(NvmeQueryRequest, ProtocolSpecific) + field;
}
static_assert(offsetof(NvmeQueryRequest, PropertyId) == NvmeQueryPropertyAt &&
                  offsetof(NvmeQueryRequest, QueryType) == NvmeQueryTypeAt &&
                  offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, Version) == NvmeAnswerVersionAt &&
                  offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, Size) == NvmeAnswerSizeAt &&
                  offsetof(NvmeQueryRequest, ProtocolSpecific) == NvmeRecordAt &&
                  offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) ==
                      NvmeRecordAt &&
                  RecordFieldAt(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolType)) ==
                      NvmeProtocolTypeAt &&
                  RecordFieldAt(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, DataType)) ==
                      NvmeDataTypeAt &&
                  RecordFieldAt(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA,
                                         ProtocolDataRequestValue)) == NvmeRequestValueAt &&
                  RecordFieldAt(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA,
                                         ProtocolDataRequestSubValue)) ==
                      NvmeRequestSubValueAt &&
                  RecordFieldAt(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataOffset)) ==
                      NvmeDataOffsetAt &&
                  RecordFieldAt(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataLength)) ==
                      NvmeDataLengthAt &&
                  RecordFieldAt(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA,
                                         FixedProtocolReturnData)) == NvmeFixedReturnAt &&
                  RecordFieldAt(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA,
                                         ProtocolDataRequestSubValue2)) ==
                      NvmeRequestSubValue2At &&
                  sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) == NvmeRecordBytes &&
                  offsetof(NvmeQueryRequest, data) == NvmeQueryDataAt &&
                  static_cast<int>(NvmeIdentifyData) == NVMeDataTypeIdentify &&
                  static_cast<int>(NvmeLogPageData) == NVMeDataTypeLogPage,
              "NVMe query buffer: record at 8, its fields at 8-36, block at 48 (both layouts)");

static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156 &&
                  offsetof(OSVERSIONINFOEXA, dwOSVersionInfoSize) == 0 &&
                  offsetof(OSVERSIONINFOEXA, dwMajorVersion) == 4 &&
                  offsetof(OSVERSIONINFOEXA, dwMinorVersion) == 8 &&
                  offsetof(OSVERSIONINFOEXA, dwBuildNumber) == 12 &&
                  offsetof(OSVERSIONINFOEXA, dwPlatformId) == 16 &&
                  offsetof(OSVERSIONINFOEXA, szCSDVersion) == 20 &&
                  sizeof(OSVERSIONINFOEXA::szCSDVersion) == 128 &&
                  offsetof(OSVERSIONINFOEXA, wServicePackMajor) == 148 &&
                  offsetof(OSVERSIONINFOEXA, wServicePackMinor) == 150 &&
                  offsetof(OSVERSIONINFOEXA, wSuiteMask) == 152 &&
                  offsetof(OSVERSIONINFOEXA, wProductType) == 154 &&
                  offsetof(OSVERSIONINFOEXA, wReserved) == 155,
              "OSVERSIONINFOA 148 and OSVERSIONINFOEXA 156 bytes (both layouts)");
// SelectPassThroughMethod hands the EX record to GetVersionExA as the plain
// one: the plain record must be its leading part.
static_assert(offsetof(OSVERSIONINFOA, dwMajorVersion) == 4 &&
                  offsetof(OSVERSIONINFOA, dwMinorVersion) == 8 &&
                  offsetof(OSVERSIONINFOA, szCSDVersion) == 20,
              "OSVERSIONINFOA is the head of OSVERSIONINFOEXA");
