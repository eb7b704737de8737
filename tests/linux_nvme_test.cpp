// The Linux stand-in's NVMe queries without a device: the admin command built
// from each protocol-specific query, the queries it refuses, the Windows
// outcome of the ioctl's answer, and the answer laid out as Windows lays it
// out.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string.h>

#include "common/little_endian.h"
#include "device/request_layouts.h"
#include "standin/linux_storage.h"
#include "standin/standin_parts.h"

namespace {

// A query as drevix's NVMe transport sends it, in a buffer with room for
// the Identify block.
NvmeQueryRequest Query(STORAGE_PROPERTY_ID property, DWORD dataType, DWORD value,
                       DWORD subValue, DWORD length) {
  NvmeQueryRequest request;
  memset(&request, 0, sizeof request);
  request.PropertyId = property;
  request.QueryType = PropertyStandardQuery;
  request.ProtocolSpecific.ProtocolType = ProtocolTypeNvme;
  request.ProtocolSpecific.DataType = dataType;
  request.ProtocolSpecific.ProtocolDataRequestValue = value;
  request.ProtocolSpecific.ProtocolDataRequestSubValue = subValue;
  request.ProtocolSpecific.ProtocolDataOffset = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);
  request.ProtocolSpecific.ProtocolDataLength = length;
  return request;
}

NvmeQueryRequest Identify(STORAGE_PROPERTY_ID property, DWORD cns, DWORD nsid,
                          DWORD length) {
  return Query(property, NVMeDataTypeIdentify, cns, nsid, length);
}
NvmeQueryRequest Log(STORAGE_PROPERTY_ID property, DWORD log, DWORD offset, DWORD length) {
  return Query(property, NVMeDataTypeLogPage, log, offset, length);
}

NvmeQueryRequest IdentifyController() {
  return Identify(StorageAdapterProtocolSpecificProperty, 1, 0, NvmeIdentifyBytes);
}
NvmeQueryRequest IdentifyNamespace() {
  return Identify(StorageDeviceProtocolSpecificProperty, 0, 1, NvmeIdentifyBytes);
}
NvmeQueryRequest HealthLog() {
  return Log(StorageDeviceProtocolSpecificProperty, 2, 0, NvmeHealthLogBytes);
}

const unsigned kNamespace = 1;

// Places of the request's fields in the buffer.
enum { QueryTypeAt = 4, ProtocolTypeAt = 8, DataOffsetAt = 8 + 16, SubValue2At = 8 + 28 };

NvmeQueryRequest With(NvmeQueryRequest request, size_t at, DWORD value) {
  PutLe32At(reinterpret_cast<UCHAR*>(&request), at, value);
  return request;
}

TEST(NvmeCommandFromQuery, BuildsTheReadingAdminCommandOfEachQuery) {
  struct Case {
    const char* what;
    NvmeQueryRequest request;
    unsigned namespaceId;
    UCHAR opcode;
    uint32_t nsid, cdw10, dataLength;
  } cases[] = {
      {"Identify Controller", IdentifyController(), 1, 0x06, 0, 0x00000001, 4096},
      {"Identify Namespace", IdentifyNamespace(), 1, 0x06, 1, 0x00000000, 4096},
      {"Identify Namespace, sub-value 0: the block device's own namespace",
       Identify(StorageDeviceProtocolSpecificProperty, 0, 0, 4096), 3,
       0x06, 3, 0x00000000, 4096},
      {"Identify Namespace of the disk's own namespace 2",
       Identify(StorageDeviceProtocolSpecificProperty, 0, 2, 4096), 2,
       0x06, 2, 0x00000000, 4096},
      {"Identify Namespace naming 1 on a disk whose namespace is 2: the disk's own",
       IdentifyNamespace(), 2, 0x06, 2, 0x00000000, 4096},
      {"Identify Namespace naming 5 on a disk whose namespace is 3: the disk's own",
       Identify(StorageDeviceProtocolSpecificProperty, 0, 5, 4096), 3,
       0x06, 3, 0x00000000, 4096},
      {"SMART / Health log, 512 bytes: the whole controller, 128 dwords",
       HealthLog(), 1, 0x02, 0xFFFFFFFF, 0x007F0002, 512},
      {"SMART / Health log, its first 64 bytes",
       Log(StorageDeviceProtocolSpecificProperty, 2, 0, 64), 1,
       0x02, 0xFFFFFFFF, 0x000F0002, 64},
      // The detailed view's other logs: 3 error entries, the self-test log.
      {"Error Information log, 3 entries: 48 dwords",
       Log(StorageDeviceProtocolSpecificProperty, 1, 0, 192), 1,
       0x02, 0xFFFFFFFF, 0x002F0001, 192},
      {"Device Self-test log, 564 bytes: 141 dwords",
       Log(StorageDeviceProtocolSpecificProperty, 6, 0, 564), 1,
       0x02, 0xFFFFFFFF, 0x008C0006, 564},
      {"Identify with more room than the block asked: the block alone",
       Identify(StorageAdapterProtocolSpecificProperty, 1, 0, 4100),
       1, 0x06, 0, 0x00000001, 4096},
  };
  for (Case& c : cases) {
    nvme_admin_cmd command;
    memset(&command, 0xEE, sizeof command);
    UCHAR* request = reinterpret_cast<UCHAR*>(&c.request);
    const DWORD room = c.dataLength == 4096 ? sizeof c.request : 48 + c.dataLength;
    DWORD error = 0;
    ASSERT_TRUE(NvmeCommandFromQuery(request, room, c.namespaceId, &command, &error))
        << c.what;
    EXPECT_EQ(command.opcode, c.opcode) << c.what;
    EXPECT_EQ(command.nsid, c.nsid) << c.what;
    EXPECT_EQ(command.cdw10, c.cdw10) << c.what;
    EXPECT_EQ(command.data_len, c.dataLength) << c.what;
    EXPECT_EQ(command.addr, reinterpret_cast<uintptr_t>(c.request.data)) << c.what;
    EXPECT_EQ(command.flags | command.cdw2 | command.cdw3 | command.cdw11 |
                  command.cdw12 | command.cdw13 | command.cdw14 | command.cdw15 |
                  command.metadata_len | command.timeout_ms,
              0u) << c.what << ": nothing else set";
    EXPECT_EQ(command.metadata, 0u) << c.what;
  }
}

TEST(NvmeCommandFromQuery, RefusesWhatTheStandInDoesNotCarry) {
  struct Case {
    const char* what;
    NvmeQueryRequest request;
    DWORD error;
    DWORD room = 0;  // 0: the whole request buffer
  } cases[] = {
      {"not an NVMe protocol request", With(IdentifyController(), ProtocolTypeAt, 2),
       ERROR_NOT_SUPPORTED},
      {"not a standard query", With(HealthLog(), QueryTypeAt, 1), ERROR_NOT_SUPPORTED},
      {"Identify of an active namespace list (CNS 2)",
       Identify(StorageAdapterProtocolSpecificProperty, 2, 0, 4096), ERROR_NOT_SUPPORTED},
      {"Identify Controller asked of the device property",
       Identify(StorageDeviceProtocolSpecificProperty, 1, 0, 4096), ERROR_NOT_SUPPORTED},
      {"Identify Namespace asked of the adapter property",
       Identify(StorageAdapterProtocolSpecificProperty, 0, 1, 4096), ERROR_NOT_SUPPORTED},
      {"the firmware slot log (log 3)",
       Log(StorageDeviceProtocolSpecificProperty, 3, 0, 512), ERROR_NOT_SUPPORTED},
      {"the error log beyond its 16 entries",
       Log(StorageDeviceProtocolSpecificProperty, 1, 0, 1088), ERROR_INVALID_PARAMETER},
      {"the self-test log beyond its 564 bytes",
       Log(StorageDeviceProtocolSpecificProperty, 6, 0, 568), ERROR_INVALID_PARAMETER},
      {"the health log asked of the adapter property",
       Log(StorageAdapterProtocolSpecificProperty, 2, 0, 512), ERROR_NOT_SUPPORTED},
      {"the health log from offset 4",
       Log(StorageDeviceProtocolSpecificProperty, 2, 4, 508), ERROR_NOT_SUPPORTED},
      {"the health log from offset 4 GiB", With(HealthLog(), SubValue2At, 1), ERROR_NOT_SUPPORTED},
      {"a feature (data type 3)",
       Query(StorageDeviceProtocolSpecificProperty, 3, 2, 0, 512), ERROR_NOT_SUPPORTED},
      {"the health log beyond its 512 bytes",
       Log(StorageDeviceProtocolSpecificProperty, 2, 0, 516), ERROR_INVALID_PARAMETER},
      {"a log length of no whole dwords",
       Log(StorageDeviceProtocolSpecificProperty, 2, 0, 510), ERROR_INVALID_PARAMETER},
      {"a log length of 0",
       Log(StorageDeviceProtocolSpecificProperty, 2, 0, 0), ERROR_INVALID_PARAMETER},
      {"Identify with room asked for less than the block",
       Identify(StorageAdapterProtocolSpecificProperty, 1, 0, 512), ERROR_INVALID_PARAMETER},
      {"Identify in a buffer a byte short of the block", IdentifyController(),
       ERROR_INVALID_PARAMETER, sizeof(NvmeQueryRequest) - 1},
      {"the health log in a buffer a dword short", HealthLog(), ERROR_INVALID_PARAMETER, 48 + 508},
      {"the data inside the request record", With(HealthLog(), DataOffsetAt, 36),
       ERROR_INVALID_PARAMETER},
      {"a buffer without the whole request record", HealthLog(), ERROR_INVALID_PARAMETER, 47},
  };
  for (Case& c : cases) {
    nvme_admin_cmd command;
    const DWORD room = c.room ? c.room : sizeof c.request;
    DWORD error = 0;
    EXPECT_FALSE(NvmeCommandFromQuery(reinterpret_cast<UCHAR*>(&c.request), room,
                                      kNamespace, &command, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(NvmeCommandCarriedOut, GivesTheOutcomeAWindowsCallerSees) {
  struct Case {
    const char* what;
    int returned, errorNumber;
    DWORD error;
  } cases[] = {
      {"completed", 0, 0, ERROR_SUCCESS},
      {"completed, errno left over from before", 0, EINVAL, ERROR_SUCCESS},
      {"Invalid Field in Command from the controller", 0x4002, 0, ERROR_IO_DEVICE},
      {"Invalid Log Page from the controller", 0x4109, 0, ERROR_IO_DEVICE},
      {"status 1 from the controller", 1, 0, ERROR_IO_DEVICE},
      {"not root", -1, EACCES, ERROR_ACCESS_DENIED},
      {"not allowed", -1, EPERM, ERROR_ACCESS_DENIED},
      {"no NVMe device behind the descriptor", -1, ENOTTY, ERROR_NOT_SUPPORTED},
      {"controller gone", -1, ENODEV, ERROR_FILE_NOT_FOUND},
      {"transport failed", -1, EIO, ERROR_IO_DEVICE},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(NvmeCommandCarriedOut(c.returned, c.errorNumber, &error),
              c.error == ERROR_SUCCESS) << c.what;
    EXPECT_EQ(error, c.error) << c.what << (c.error ? "" : ": error left alone");
  }
}

TEST(NvmeAnswerFromCommand, LaysTheAnswerOutAsWindowsDoes) {
  for (NvmeQueryRequest query : {IdentifyController(), IdentifyNamespace(), HealthLog()}) {
    const NvmeQueryRequest before = query;
    UCHAR* request = reinterpret_cast<UCHAR*>(&query);
    nvme_admin_cmd command;
    DWORD error = 0;
    ASSERT_TRUE(NvmeCommandFromQuery(request, sizeof query, kNamespace, &command, &error));
    for (uint32_t i = 0; i < command.data_len; i++) query.data[i] = static_cast<UCHAR>(i * 7);
    command.result = 0x12345678;
    const DWORD length = command.data_len;
    EXPECT_EQ(NvmeAnswerFromCommand(request, command), 48 + length);
    EXPECT_EQ(Le32At(request, 0), 48u) << "Version";
    EXPECT_EQ(Le32At(request, 4), 48u) << "Size";
    EXPECT_EQ(memcmp(request + 8, &before.ProtocolSpecific, 16), 0)
        << "protocol, data type, value and sub-value as asked";
    EXPECT_EQ(Le32At(request, 8 + 16), 40u) << "ProtocolDataOffset";
    EXPECT_EQ(Le32At(request, 8 + 20), length) << "ProtocolDataLength";
    EXPECT_EQ(Le32At(request, 8 + 24), 0x12345678u) << "FixedProtocolReturnData";
    EXPECT_EQ(memcmp(request + 8 + 28, reinterpret_cast<const UCHAR*>(&before) + 8 + 28, 12), 0)
        << "sub-values 2 to 4 as asked";
    for (uint32_t i = 0; i < length; i++)
      ASSERT_EQ(request[48 + i], static_cast<UCHAR>(i * 7)) << "data byte " << i;
  }
}

// Queries on a descriptor that is no NVMe disk are refused before any ioctl.
TEST(NvmeQueryControl, RefusesDisksThatAreNoNvmeNamespace) {
  const int fd = open("/dev/null", O_RDWR);
  ASSERT_GE(fd, 0);
  for (NvmeQueryRequest query : {IdentifyController(), IdentifyNamespace(), HealthLog()}) {
    DWORD returned = 7;
    SetLastError(0);
    EXPECT_FALSE(LinuxDriveControl(fd, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                   &query, sizeof query, &returned));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(returned, 0u);
    SetLastError(0);
    EXPECT_FALSE(LinuxDriveControl(fd, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                   &query, 40, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "no room for the request record";
  }
  close(fd);
}

}  // namespace
