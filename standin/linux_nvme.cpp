// IOCTL_STORAGE_QUERY_PROPERTY for the protocol-specific properties of an
// NVMe disk, as the Windows NVMe driver answers them: the Identify
// Controller and Identify Namespace blocks and the SMART / Health
// Information, Error Information and Device Self-test logs, read with the
// kernel's NVMe admin pass-through on the namespace's block device. Only
// Identify and Get Log Page are ever built for them (and Device Self-test
// for a --test run alone, SystemNvmeSelfTest),
// so nothing reaches the controller that could change the drive.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <string.h>
#include <sys/ioctl.h>

#include "common/little_endian.h"
#include "device/nvme_protocol.h"
#include "device/platform.h"
#include "device/request_layouts.h"
#include "standin/linux_storage.h"
#include "standin/standin_parts.h"

namespace {

const DWORD kDescriptorBytes = sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR);

// The log pages a query may ask for, and the most bytes each is read with.
struct LogPageRoom {
  uint32_t id;
  uint32_t mostBytes;
};
const LogPageRoom kLogPages[] = {{NvmeHealthLogId, NvmeHealthLogBytes},
                                 {NvmeErrorLogId, NvmeErrorLogBytes},
                                 {NvmeSelfTestLogId, NvmeSelfTestLogBytes}};

// The most bytes of the log page, 0 for a page no query asks for.
uint32_t LogPageMostBytes(uint32_t id) {
  for (const LogPageRoom& page : kLogPages)
    if (page.id == id) return page.mostBytes;
  return 0;
}

// The admin command that answers the query into command: ERROR_SUCCESS, or
// the Windows error of a query that is refused.
DWORD CommandForQuery(UCHAR* request, DWORD room, unsigned namespaceId,
                      nvme_admin_cmd* command) {
  memset(command, 0, sizeof *command);
  if (room < NvmeQueryDataAt) return ERROR_INVALID_PARAMETER;
  const uint32_t property = Le32At(request, NvmeQueryPropertyAt);
  const uint32_t dataType = Le32At(request, NvmeDataTypeAt);
  const uint32_t value = Le32At(request, NvmeRequestValueAt);
  const uint32_t subValue = Le32At(request, NvmeRequestSubValueAt);
  const uint32_t dataOffset = Le32At(request, NvmeDataOffsetAt);
  const uint32_t length = Le32At(request, NvmeDataLengthAt);
  if (Le32At(request, NvmeQueryTypeAt) != PropertyStandardQuery ||
      Le32At(request, NvmeProtocolTypeAt) != ProtocolTypeNvme)
    return ERROR_NOT_SUPPORTED;
  if (dataOffset < NvmeRecordBytes) return ERROR_INVALID_PARAMETER;

  const bool identify = dataType == NVMeDataTypeIdentify;
  if (identify && property == StorageAdapterProtocolSpecificProperty &&
      value == NvmeCnsController) {
    command->opcode = NvmeAdminIdentify;
    command->cdw10 = NvmeCnsController;
  } else if (identify && property == StorageDeviceProtocolSpecificProperty &&
             value == NvmeCnsNamespace) {
    // A disk's query is scoped to the disk, as on Windows, where the query
    // names namespace 1 and is answered with the disk's own namespace: the
    // block device's namespace, whichever NSID the query names.
    command->opcode = NvmeAdminIdentify;
    command->nsid = namespaceId;
    command->cdw10 = NvmeCnsNamespace;
  } else if (dataType == NVMeDataTypeLogPage &&
             property == StorageDeviceProtocolSpecificProperty &&
             LogPageMostBytes(value) != 0) {
    if (subValue != 0 || Le32At(request, NvmeRequestSubValue2At) != 0)
      return ERROR_NOT_SUPPORTED;  // the log from an offset
    if (length == 0 || length % 4 != 0 || length > LogPageMostBytes(value))
      return ERROR_INVALID_PARAMETER;
    command->opcode = NvmeAdminGetLogPage;
    command->nsid = NvmeNsidWholeController;
    command->cdw10 = value | (length / 4 - 1) << 16;
  } else {
    return ERROR_NOT_SUPPORTED;
  }
  // An Identify block is always whole; the request must have room for it.
  command->data_len = identify ? uint32_t{NvmeIdentifyBytes} : length;
  if (length < command->data_len || command->data_len > room - NvmeQueryDataAt)
    return ERROR_INVALID_PARAMETER;
  command->addr = reinterpret_cast<uintptr_t>(request + NvmeQueryDataAt);
  return ERROR_SUCCESS;
}

}  // namespace

bool NvmeCommandFromQuery(UCHAR* request, DWORD room, unsigned namespaceId,
                          nvme_admin_cmd* command, DWORD* error) {
  *error = CommandForQuery(request, room, namespaceId, command);
  return *error == ERROR_SUCCESS;
}

BOOL NvmeCommandCarriedOut(int returned, int errorNumber, DWORD* error) {
  if (returned == 0) return TRUE;
  *error = returned > 0 ? ERROR_IO_DEVICE : WindowsErrorFromErrno(errorNumber);
  return FALSE;
}

DWORD NvmeAnswerFromCommand(UCHAR* request, const nvme_admin_cmd& command) {
  PutLe32At(request, NvmeAnswerVersionAt, kDescriptorBytes);
  PutLe32At(request, NvmeAnswerSizeAt, kDescriptorBytes);
  PutLe32At(request, NvmeDataOffsetAt, NvmeRecordBytes);
  PutLe32At(request, NvmeDataLengthAt, command.data_len);
  PutLe32At(request, NvmeFixedReturnAt, command.result);
  return NvmeQueryDataAt + command.data_len;
}

int SendNvmeAdminCommand(int fd, nvme_admin_cmd* command) {
  return ioctl(fd, NVME_IOCTL_ADMIN_CMD, command);
}

BOOL NvmeQueryControl(int fd, LPVOID inBuffer, DWORD inLength,
                      LPVOID outBuffer, DWORD outLength,
                      LPDWORD bytesReturned) {
  if (!TakeRequest(inBuffer, inLength, outBuffer, outLength, NvmeQueryDataAt)) return FALSE;
  unsigned diskMajor, diskMinor;
  if (!BlockDeviceOf(fd, &diskMajor, &diskMinor)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The disk's namespace from sysfs, so that the query sends the controller
  // its one admin command and nothing else. Without one the disk is no NVMe
  // namespace, or the kernel shows no "nsid" and NVME_IOCTL_ID tells it.
  unsigned namespaceId = NvmeNamespaceIdOfDisk("/sys", diskMajor, diskMinor);
  if (namespaceId == 0) {
    if (!IsNvmeNamespaceDisk("/sys", diskMajor, diskMinor)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    const int id = ioctl(fd, NVME_IOCTL_ID);
    if (id < 0) {
      SetLastError(WindowsErrorFromErrno(errno));
      return FALSE;
    }
    namespaceId = static_cast<unsigned>(id);
  }
  DWORD error = ERROR_SUCCESS;
  UCHAR* request = static_cast<UCHAR*>(outBuffer);
  nvme_admin_cmd command;
  if (!NvmeCommandFromQuery(request, outLength, namespaceId, &command, &error)) {
    SetLastError(error);
    return FALSE;
  }
  memset(request + NvmeQueryDataAt, 0, command.data_len);
  const int returned = SendNvmeAdminCommand(fd, &command);
  if (!NvmeCommandCarriedOut(returned, errno, &error)) {
    SetLastError(error);
    return FALSE;
  }
  *bytesReturned = NvmeAnswerFromCommand(request, command);
  return TRUE;
}

extern "C" bool SystemNvmeSelfTest(int drive, unsigned code, unsigned* status) {
  char path[PATH_MAX];
  uint64_t bytes;
  if (!SystemDiskName(drive, path, sizeof path, &bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(WindowsErrorFromErrno(errno));
    return false;
  }
  nvme_admin_cmd command;
  memset(&command, 0, sizeof command);
  command.opcode = NvmeAdminDeviceSelfTest;
  command.nsid = NvmeNsidWholeController;
  command.cdw10 = code;
  const int returned = SendNvmeAdminCommand(fd, &command);
  const int error = errno;
  close(fd);
  if (returned < 0) {
    SetLastError(WindowsErrorFromErrno(error));
    return false;
  }
  *status = static_cast<unsigned>(returned);
  return true;
}
