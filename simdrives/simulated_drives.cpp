#include "simdrives/simulated_drives.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <map>

#include "common/little_endian.h"
#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "simdrives/simulated_console.h"

namespace {

enum { HandleBase = 0x5100 };

struct SimState {
  std::map<int, SimDrive> drives;
  std::vector<SimRequest> requests;
  std::vector<SimOpen> opens;
  std::map<intptr_t, int> handles;  // open handle -> drive
  std::vector<SimOpen> fileOpens;
  std::map<intptr_t, std::string> files;  // the platform's file handle -> name
  std::map<std::string, DWORD> reparseTags;  // a file's name -> its reparse tag
  std::function<void(const std::string&)> beforeFileOpen;
  intptr_t nextHandle = HandleBase;
  OSVERSIONINFOEXA version = {};
  bool versionFails = false;
  bool versionShortRecordOnly = false;
  std::vector<DWORD> versionQueries;
  std::vector<SimAllocation> allocations;
  std::vector<uintptr_t> allocationStarts;  // by allocation, 0 once freed
};

SimState& State() {
  static SimState state;
  return state;
}

const char kDrivePrefix[] = "\\\\.\\PhysicalDrive";

// The live allocation a buffer lies in, or -1.
int AllocationHolding(const void* buffer) {
  const SimState& state = State();
  uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
  for (size_t i = 0; i < state.allocations.size(); i++) {
    uintptr_t start = state.allocationStarts[i];
    if (start && at >= start && at < start + state.allocations[i].size)
      return static_cast<int>(i);
  }
  return -1;
}

// The sectors of the log SMART READ LOG asks for, NULL when the drive does
// not keep as many.
const std::vector<UCHAR>* LogAskedFor(const SimDrive& drive, const UCHAR* taskFile) {
  auto log = drive.smartLogs.find(taskFile[TfLbaLow]);
  if (log == drive.smartLogs.end() || taskFile[TfCount] == 0 ||
      taskFile[TfCount] * size_t{512} > log->second.size())
    return NULL;
  return &log->second;
}

// Which of the drive's answers a task file (features, ..., command) gets,
// and the block it reads (*bytes of it).
const SimAnswer& AnswerFor(const SimDrive& drive, const UCHAR* taskFile,
                           const UCHAR** data, size_t* bytes = NULL) {
  *data = NULL;
  if (bytes) *bytes = 512;
  UCHAR features = taskFile[TfFeatures], command = taskFile[TfCommand];
  if (command == AtaSmart && features == SmartReadLog && LogAskedFor(drive, taskFile)) {
    const std::vector<UCHAR>& log = *LogAskedFor(drive, taskFile);
    *data = log.data();
    if (bytes) *bytes = log.size();
    return drive.logAnswer;
  }
  if (command == AtaIdentifyDevice) {
    *data = drive.identify;
    return drive.identifyAnswer;
  }
  if (command == AtaSmart && features == SmartEnableOperations)
    return drive.enableAnswer;
  if (command == AtaSmart && features == SmartReadData) {
    *data = drive.smart;
    return drive.smartAnswer;
  }
  if (command == AtaSmart && features == SmartReadThresholds) {
    *data = drive.thresholds;
    return drive.thresholdsAnswer;
  }
  if (command == AtaSmart && features == SmartReturnStatus) return drive.returnStatusAnswer;
  if (command == AtaSmart && features == SmartExecuteOffline) return drive.executeAnswer;
  return drive.otherAnswer;
}

// The data bytes the drive's answer to a task file holds back.
DWORD DataShortBy(const SimDrive& drive, const UCHAR* taskFile) {
  const UCHAR* block;
  return AnswerFor(drive, taskFile, &block).dataShortBy;
}

// Carries out one ATA command on a task file in place: the drive's data into
// data (room for `room` bytes), its status and error into the task file.
// False when the request itself fails.
BOOL RunAtaCommand(const SimDrive& drive, UCHAR* taskFile, UCHAR* data,
                   size_t room) {
  const UCHAR* block;
  size_t bytes;
  const SimAnswer& answer = AnswerFor(drive, taskFile, &block, &bytes);
  if (answer.failWith) {
    SetLastError(answer.failWith);
    return FALSE;
  }
  if (block && answer.sendsData && data) memcpy(data, block, room < bytes ? room : bytes);
  if (&answer == &drive.smartAnswer && data && room > 363 && drive.smartReads++ > 0 &&
      !drive.selfTestProgress.empty()) {
    const size_t next = drive.smartReads - 2;
    data[363] = drive.selfTestProgress[next < drive.selfTestProgress.size()
                                           ? next
                                           : drive.selfTestProgress.size() - 1];
  }
  taskFile[TfError] = answer.error;
  taskFile[TfStatus] = answer.status;
  // SMART RETURN STATUS answers in LBA mid and high.
  if (&answer == &drive.returnStatusAnswer) {
    taskFile[TfLbaMid] = drive.returnStatusLbaMid;
    taskFile[TfLbaHigh] = drive.returnStatusLbaHigh;
  }
  return TRUE;
}

BOOL AnswerAtaPassThrough(const SimDrive& drive, UCHAR* buffer, DWORD length,
                          DWORD* returned) {
  ATA_PASS_THROUGH_EX header;
  if (length < sizeof header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(&header, buffer, sizeof header);
  size_t dataAt = header.DataBufferOffset;
  if (header.Length != sizeof header ||
      dataAt + header.DataTransferLength > length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UCHAR* data = header.DataTransferLength ? buffer + dataAt : NULL;
  const DWORD shortBy = DataShortBy(drive, header.CurrentTaskFile);
  if (!RunAtaCommand(drive, header.CurrentTaskFile, data, header.DataTransferLength))
    return FALSE;
  memcpy(buffer, &header, sizeof header);
  *returned = length - shortBy;
  return TRUE;
}

BOOL AnswerIdePassThrough(const SimDrive& drive, UCHAR* buffer, DWORD length,
                          DWORD* returned) {
  const size_t dataAt = offsetof(IdePassThroughRequest, DataBuffer);
  if (length < dataAt) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  IdePassThroughRequest head;
  memcpy(&head, buffer, dataAt);
  if (dataAt + head.DataBufferSize > length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UCHAR taskFile[8];
  memcpy(taskFile, &head.IdeReg, sizeof taskFile);
  UCHAR* data = head.DataBufferSize ? buffer + dataAt : NULL;
  const DWORD shortBy = DataShortBy(drive, taskFile);
  if (!RunAtaCommand(drive, taskFile, data, head.DataBufferSize)) return FALSE;
  memcpy(buffer, taskFile, sizeof taskFile);
  *returned = length - shortBy;
  return TRUE;
}

// Where ATA PASS-THROUGH (12) and (16) carry the task file, in IDEREGS order.
struct CdbTaskFile {
  UCHAR operationCode;
  UCHAR cdbLength;
  unsigned at[7];
};
const CdbTaskFile kCdbTaskFiles[] = {
    {AtaPassThrough12, Cdb12Bytes, {3, 4, 5, 6, 7, 8, 9}},
    {AtaPassThrough16, Cdb16Bytes, {4, 6, 8, 10, 12, 13, 14}},
};

// The form of an ATA PASS-THROUGH CDB sent with its own length, or NULL.
const CdbTaskFile* CdbTaskFileOf(const SCSI_PASS_THROUGH& header) {
  for (const CdbTaskFile& form : kCdbTaskFiles)
    if (header.Cdb[0] == form.operationCode && header.CdbLength == form.cdbLength)
      return &form;
  return NULL;
}

// The sense data of a command carried out with CK_COND, from the task file
// after it (error in the features place, status in the command place).
std::vector<UCHAR> RegisterSenseOf(SimRegisterSense form, const UCHAR* taskFile) {
  const bool failed = taskFile[TfStatus] & AtaStatusErr;
  const UCHAR key = failed ? SenseKeyAbortedCommand : SenseKeyRecoveredError;
  const UCHAR ascq = failed ? 0 : AscqAtaInformation;
  if (form == SimFixedSense)
    return {SenseFixedCurrent, 0, key, taskFile[TfError], taskFile[TfStatus],
            taskFile[TfDevice], taskFile[TfCount], 0x0A, 0, taskFile[TfLbaLow],
            taskFile[TfLbaMid], taskFile[TfLbaHigh], AscAtaInformation, ascq,
            0, 0, 0, 0};
  return {SenseDescriptorCurrent, key, AscAtaInformation, ascq, 0, 0, 0, 0x0E,
          0x09, 0x0C, 0, taskFile[TfError], 0, taskFile[TfCount], 0,
          taskFile[TfLbaLow], 0, taskFile[TfLbaMid], 0, taskFile[TfLbaHigh],
          taskFile[TfDevice], taskFile[TfStatus]};
}

// Fills the request's sense area with sense, as far as it reaches; the count
// filled back is senseLengthFilled when the drive sets one.
void FillSense(const SimDrive& drive, const std::vector<UCHAR>& sense, UCHAR* buffer,
               SCSI_PASS_THROUGH* header) {
  size_t length = sense.size() < header->SenseInfoLength ? sense.size() : header->SenseInfoLength;
  if (length) memcpy(buffer + header->SenseInfoOffset, sense.data(), length);
  header->SenseInfoLength = static_cast<UCHAR>(
      drive.senseLengthFilled >= 0 ? drive.senseLengthFilled : length);
}

// ILLEGAL REQUEST with an additional sense code, in the disk's sense format.
std::vector<UCHAR> IllegalRequestSense(const SimScsiDisk& disk, UCHAR asc) {
  if (disk.descriptorSense) return {SenseDescriptorCurrent, SenseKeyIllegalRequest, asc, 0, 0, 0, 0, 0};
  return {SenseFixedCurrent, 0, SenseKeyIllegalRequest, 0, 0, 0, 0, 0x0A,
          0, 0, 0, 0, asc, 0, 0, 0, 0, 0};
}

// The data a SCSI disk holds for a CDB, or NULL when it refuses the command.
const std::vector<UCHAR>* ScsiDataFor(const SimScsiDisk& disk, const UCHAR* cdb) {
  const auto page = [](const std::map<UCHAR, std::vector<UCHAR>>& pages, UCHAR code) {
    auto found = pages.find(code);
    return found == pages.end() ? nullptr : &found->second;
  };
  const std::vector<UCHAR>* data = nullptr;
  switch (cdb[0]) {
    case 0x12: data = cdb[1] & 1 ? page(disk.vpd, cdb[2]) : &disk.inquiry; break;
    case 0x25: data = &disk.capacity10; break;
    case 0x9E: data = cdb[1] == 0x10 ? &disk.capacity16 : nullptr; break;
    case 0x4D: data = page(disk.logPages, cdb[2] & 0x3F); break;
    case 0x5A: data = (cdb[2] & 0x3F) == 0x1C ? &disk.modeSense1C : nullptr; break;
    case 0x37: data = &disk.defectData; break;
    case 0x03: data = &disk.requestSense; break;
  }
  return data && !data->empty() ? data : nullptr;
}

// A SCSI disk's answer to a CDB that is no ATA PASS-THROUGH it carries out.
void AnswerScsiDisk(const SimScsiDisk& disk, const SimDrive& drive, UCHAR* buffer,
                    SCSI_PASS_THROUGH* header) {
  const UCHAR* cdb = header->Cdb;
  bool unknown = CdbTaskFileOf(*header) != NULL;
  for (UCHAR refused : disk.refusedCommands) unknown = unknown || refused == cdb[0];
  const std::vector<UCHAR>* data = unknown ? nullptr : ScsiDataFor(disk, cdb);
  if (!data) {
    header->ScsiStatus = ScsiStatusCheckCondition;
    header->DataTransferLength = 0;
    FillSense(drive, IllegalRequestSense(disk, unknown ? AscInvalidOperationCode : AscInvalidFieldInCdb),
              buffer, header);
    return;
  }
  const size_t length = data->size() < header->DataTransferLength ? data->size()
                                                                   : header->DataTransferLength;
  memcpy(buffer + header->DataBufferOffset, data->data(), length);
  header->DataTransferLength = static_cast<ULONG>(length);
  header->SenseInfoLength = 0;
}

BOOL AnswerScsiPassThrough(const SimDrive& drive, UCHAR* buffer, DWORD inLength,
                           DWORD outLength, DWORD* returned) {
  SCSI_PASS_THROUGH header;
  if (inLength < sizeof header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(&header, buffer, sizeof header);
  size_t dataAt = header.DataBufferOffset;
  if (header.Length != sizeof header || dataAt + header.DataTransferLength > outLength ||
      header.SenseInfoOffset + header.SenseInfoLength > outLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (drive.satFailWith) {
    SetLastError(drive.satFailWith);
    return FALSE;
  }
  const CdbTaskFile* form = CdbTaskFileOf(header);
  if (drive.scsi.present && !(form && drive.scsi.servesAtaPassThrough)) {
    AnswerScsiDisk(drive.scsi, drive, buffer, &header);
  } else if (drive.scsiStatus != 0 &&
      !(drive.serves16ByteCdb && form && form->operationCode == AtaPassThrough16)) {
    header.ScsiStatus = drive.scsiStatus;
    FillSense(drive, drive.sense, buffer, &header);
  } else if (form) {
    UCHAR taskFile[8] = {0};
    for (int i = 0; i < 7; i++) taskFile[i] = header.Cdb[form->at[i]];
    UCHAR* data = header.DataTransferLength ? buffer + dataAt : NULL;
    const DWORD shortBy = DataShortBy(drive, taskFile);
    if (!RunAtaCommand(drive, taskFile, data, header.DataTransferLength)) return FALSE;
    header.DataTransferLength -= shortBy;
    if ((header.Cdb[2] & CkCond) && drive.registerSense == SimNoRegisters) {
      header.SenseInfoLength = 0;
    } else if (header.Cdb[2] & CkCond) {
      header.ScsiStatus = ScsiStatusCheckCondition;
      FillSense(drive, RegisterSenseOf(drive.registerSense, taskFile), buffer, &header);
    }
  }
  memcpy(buffer, &header, sizeof header);
  *returned = static_cast<DWORD>(dataAt + header.DataTransferLength);
  return TRUE;
}

std::vector<UCHAR> DescriptorOf(const SimDrive& drive) {
  if (!drive.descriptor.empty()) return drive.descriptor;
  std::vector<UCHAR> bytes(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
  PutLe32At(bytes.data(), DescriptorVendorIdOffsetAt, static_cast<DWORD>(bytes.size()));
  bytes.insert(bytes.end(), drive.vendor.begin(), drive.vendor.end());
  bytes.push_back(0);
  PutLe32At(bytes.data(), DescriptorProductIdOffsetAt, static_cast<DWORD>(bytes.size()));
  bytes.insert(bytes.end(), drive.product.begin(), drive.product.end());
  bytes.push_back(0);
  PutLe32At(bytes.data(), 0, sizeof(STORAGE_DEVICE_DESCRIPTOR));  // Version
  PutLe32At(bytes.data(), 4, static_cast<DWORD>(bytes.size()));   // Size
  PutLe32At(bytes.data(), DescriptorBusTypeAt, drive.busType);
  return bytes;
}

// The protocol-specific queries an NVMe drive answers: the property, the data
// type, the request value and subvalue, and the block with its answer.
struct NvmeBlockQuery {
  DWORD property;
  DWORD dataType;
  DWORD value;
  DWORD subValue;
  size_t blockBytes;
  SimNvmeAnswer SimDrive::*answer;
};
const NvmeBlockQuery kNvmeBlockQueries[] = {
    {StorageAdapterProtocolSpecificProperty, NVMeDataTypeIdentify, NvmeCnsController, 0,
     NvmeIdentifyBytes, &SimDrive::controllerAnswer},
    {StorageDeviceProtocolSpecificProperty, NVMeDataTypeIdentify, NvmeCnsNamespace,
     NvmeDiskNamespaceId, NvmeIdentifyBytes, &SimDrive::namespaceAnswer},
    {StorageDeviceProtocolSpecificProperty, NVMeDataTypeLogPage, NvmeHealthLogId, 0,
     NvmeHealthLogBytes, &SimDrive::healthLogAnswer},
    {StorageDeviceProtocolSpecificProperty, NVMeDataTypeLogPage, NvmeErrorLogId, 0,
     NvmeErrorLogBytes, &SimDrive::errorLogAnswer},
    {StorageDeviceProtocolSpecificProperty, NVMeDataTypeLogPage, NvmeSelfTestLogId, 0,
     NvmeSelfTestLogBytes, &SimDrive::selfTestLogAnswer},
};

// The block of query `query` of the table above.
const UCHAR* NvmeBlockOf(const SimDrive& drive, size_t query) {
  const UCHAR* const blocks[] = {drive.nvmeController, drive.nvmeNamespace,
                                 drive.nvmeHealthLog, drive.nvmeErrorLog,
                                 drive.nvmeSelfTestLog};
  return blocks[query];
}

BOOL AnswerProtocolQuery(const SimDrive& drive, const UCHAR* in, DWORD inLength,
                         UCHAR* out, DWORD outLength, DWORD* returned) {
  if (drive.busType != BusTypeNvme) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (inLength < NvmeRecordAt + NvmeRecordBytes || in != out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t query = 0;
  while (query < sizeof kNvmeBlockQueries / sizeof kNvmeBlockQueries[0]) {
    const NvmeBlockQuery& known = kNvmeBlockQueries[query];
    if (Le32At(in, NvmeQueryPropertyAt) == known.property &&
        Le32At(in, NvmeQueryTypeAt) == PropertyStandardQuery &&
        Le32At(in, NvmeProtocolTypeAt) == ProtocolTypeNvme &&
        Le32At(in, NvmeDataTypeAt) == known.dataType &&
        Le32At(in, NvmeRequestValueAt) == known.value &&
        Le32At(in, NvmeRequestSubValueAt) == known.subValue &&
        Le32At(in, NvmeRequestSubValue2At) == 0)
      break;
    query++;
  }
  uint64_t askedAt = Le32At(in, NvmeDataOffsetAt);
  uint64_t asked = Le32At(in, NvmeDataLengthAt);
  if (query == sizeof kNvmeBlockQueries / sizeof kNvmeBlockQueries[0] ||
      askedAt < NvmeRecordBytes || NvmeRecordAt + askedAt + asked > outLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const NvmeBlockQuery& known = kNvmeBlockQueries[query];
  const SimNvmeAnswer& answer = drive.*known.answer;
  if (answer.failWith) {
    SetLastError(answer.failWith);
    return FALSE;
  }
  DWORD length = answer.ownLength ? answer.dataLength
                                  : static_cast<DWORD>(asked < known.blockBytes ? asked : known.blockBytes);
  PutLe32At(out, NvmeAnswerVersionAt, answer.version);
  PutLe32At(out, NvmeAnswerSizeAt, answer.size);
  // The record comes back as it was sent but for where the block lies.
  PutLe32At(out, NvmeDataOffsetAt, answer.dataOffset);
  PutLe32At(out, NvmeDataLengthAt, length);
  // The whole block goes where the answer says it is, as far as the buffer
  // reaches, whatever length the answer states.
  uint64_t dataAt = NvmeRecordAt + static_cast<uint64_t>(answer.dataOffset);
  if (dataAt < outLength) {
    uint64_t room = outLength - dataAt;
    uint64_t copied = known.blockBytes < room ? known.blockBytes : room;
    memcpy(out + dataAt, NvmeBlockOf(drive, query), static_cast<size_t>(copied));
    // A test running: its code and the next completion percent.
    if (known.answer == &SimDrive::selfTestLogAnswer && copied >= 2 &&
        !drive.nvmeSelfTests.empty() && drive.selfTestLogReads < drive.nvmeSelfTestProgress.size()) {
      out[dataAt] = static_cast<UCHAR>(drive.nvmeSelfTests.front());
      out[dataAt + 1] = drive.nvmeSelfTestProgress[drive.selfTestLogReads++];
    }
  }
  uint64_t end = dataAt + length;
  *returned = answer.ownReturned ? answer.returned
                                 : static_cast<DWORD>(end < outLength ? end : outLength);
  return TRUE;
}

BOOL AnswerQuery(const SimDrive& drive, const UCHAR* in, DWORD inLength, UCHAR* out,
                 DWORD outLength, DWORD* returned) {
  if (inLength >= 4 && (Le32At(in, NvmeQueryPropertyAt) == StorageAdapterProtocolSpecificProperty ||
                        Le32At(in, NvmeQueryPropertyAt) == StorageDeviceProtocolSpecificProperty))
    return AnswerProtocolQuery(drive, in, inLength, out, outLength, returned);
  if (drive.queryFailWith) {
    SetLastError(drive.queryFailWith);
    return FALSE;
  }
  STORAGE_PROPERTY_QUERY query;
  if (inLength < sizeof query) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(&query, in, sizeof query);
  if (query.PropertyId != StorageDeviceProperty || query.QueryType != PropertyStandardQuery) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  std::vector<UCHAR> answer = DescriptorOf(drive);
  size_t length = answer.size() < outLength ? answer.size() : outLength;
  memcpy(out, answer.data(), length);
  *returned = drive.reportsReturned ? drive.reportedReturned : static_cast<DWORD>(length);
  return TRUE;
}

}  // namespace

void SimReset() {
  SimState& state = State();
  state = SimState();
  SimSetVersion(10, 0, "");
  SimResetConsole();
}

SimDrive& SimAddDrive(int n) { return State().drives[n]; }

void SimSetVersion(DWORD major, DWORD minor, const char* csdVersion, bool fails) {
  OSVERSIONINFOEXA& version = State().version;
  memset(&version, 0, sizeof version);
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  version.dwPlatformId = 2;
  snprintf(version.szCSDVersion, sizeof version.szCSDVersion, "%s", csdVersion);
  State().versionFails = fails;
}

void SimSetVersionShortRecordOnly(bool shortOnly) {
  State().versionShortRecordOnly = shortOnly;
}

const std::vector<DWORD>& SimVersionQueries() { return State().versionQueries; }
const std::vector<SimRequest>& SimRequests() { return State().requests; }
std::vector<DWORD> SimControlCodesSince(size_t first) {
  std::vector<DWORD> codes;
  for (size_t i = first; i < State().requests.size(); i++)
    codes.push_back(State().requests[i].controlCode);
  return codes;
}
const std::vector<SimOpen>& SimOpens() { return State().opens; }
const std::vector<SimOpen>& SimFileOpens() { return State().fileOpens; }
void SimPresentAsReparsePoint(const std::string& name, DWORD tag) {
  State().reparseTags[name] = tag;
}
void SimBeforeFileOpen(std::function<void(const std::string& name)> action) {
  State().beforeFileOpen = action;
}
const std::vector<SimAllocation>& SimAllocations() { return State().allocations; }
int SimOpenHandles() { return static_cast<int>(State().handles.size()); }

extern "C" {

// From here the platform's own calls, for the files of the folder; the
// device names ("\\.\...") are the simulated stack's.
#undef CreateFileA
#undef CloseHandle
#undef GetFileInformationByHandle
#undef FindFirstFileA

HANDLE WINAPI SimCreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                      LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                      HANDLE templateFile) {
  SimState& state = State();
  if (strcmp(fileName, "CONIN$") == 0) return SimOpenConsole();
  if (strncmp(fileName, "\\\\.\\", 4) != 0) {
    // The handle is known by its name until it is closed here, or until a C
    // stream takes it over (whose close only the platform sees; a later
    // open that gets the same handle value names it afresh).
    state.fileOpens.push_back({fileName, access, shareMode, disposition, flags});
    if (state.beforeFileOpen) state.beforeFileOpen(fileName);
    HANDLE file = CreateFileA(fileName, access, shareMode, security, disposition, flags,
                              templateFile);
    if (file != INVALID_HANDLE_VALUE) state.files[reinterpret_cast<intptr_t>(file)] = fileName;
    return file;
  }
  state.opens.push_back({fileName, access, shareMode, disposition, flags});
  const size_t prefix = sizeof kDrivePrefix - 1;
  int drive = -1;
  if (strncmp(fileName, kDrivePrefix, prefix) == 0 && fileName[prefix] != '\0')
    sscanf(fileName + prefix, "%d", &drive);
  if (state.drives.count(drive) == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (access != 0 && state.drives[drive].openFailWith != 0) {
    SetLastError(state.drives[drive].openFailWith);
    return INVALID_HANDLE_VALUE;
  }
  intptr_t handle = state.nextHandle++;
  state.handles[handle] = drive;
  return reinterpret_cast<HANDLE>(handle);
}

DWORD WINAPI SimQueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD room) {
  const char prefix[] = "PhysicalDrive";
  const size_t prefixLength = sizeof prefix - 1;
  int drive = -1;
  if (deviceName && strncmp(deviceName, prefix, prefixLength) == 0)
    sscanf(deviceName + prefixLength, "%d", &drive);
  if (State().drives.count(drive) == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  char target[64];
  int length = snprintf(target, sizeof target, "\\Device\\Harddisk%d\\DR0", drive);
  const DWORD needed = static_cast<DWORD>(length) + 2;
  if (room < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(targetPath, target, static_cast<size_t>(length) + 1);
  targetPath[length + 1] = '\0';
  return needed;
}

bool SimSystemNvmeSelfTest(int drive, unsigned code, unsigned* status) {
  auto found = State().drives.find(drive);
  if (found == State().drives.end() || found->second.busType != BusTypeNvme) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  SimDrive& nvme = found->second;
  nvme.nvmeSelfTests.push_back(code);
  if (nvme.selfTestFailWith) {
    SetLastError(nvme.selfTestFailWith);
    return false;
  }
  *status = nvme.nvmeSelfTestStatus;
  return true;
}

bool SimSystemDiskName(int drive, char* name, size_t room, uint64_t* bytes) {
  auto found = State().drives.find(drive);
  if (found == State().drives.end() || found->second.systemName.empty()) return false;
  snprintf(name, room, "%s", found->second.systemName.c_str());
  *bytes = found->second.systemBytes;
  return true;
}

BOOL WINAPI SimCloseHandle(HANDLE handle) {
  if (SimCloseConsole(handle)) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (State().files.erase(reinterpret_cast<intptr_t>(handle)) == 1) return CloseHandle(handle);
  if (State().handles.erase(reinterpret_cast<intptr_t>(handle)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI SimGetFileInformationByHandle(HANDLE file,
                                          LPBY_HANDLE_FILE_INFORMATION information) {
  if (!GetFileInformationByHandle(file, information)) return FALSE;
  const SimState& state = State();
  auto open = state.files.find(reinterpret_cast<intptr_t>(file));
  if (open != state.files.end() && state.reparseTags.count(open->second))
    information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return TRUE;
}

HANDLE WINAPI SimFindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA found) {
  HANDLE search = FindFirstFileA(fileName, found);
  auto tag = State().reparseTags.find(fileName);
  if (search != INVALID_HANDLE_VALUE && tag != State().reparseTags.end()) {
    found->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    found->dwReserved0 = tag->second;
  }
  return search;
}

BOOL WINAPI SimDeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer,
                        DWORD inLength, LPVOID outBuffer, DWORD outLength,
                        LPDWORD bytesReturned, LPOVERLAPPED) {
  SimState& state = State();
  auto open = state.handles.find(reinterpret_cast<intptr_t>(device));
  if (open == state.handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const UCHAR* in = static_cast<const UCHAR*>(inBuffer);
  UCHAR* out = static_cast<UCHAR*>(outBuffer);
  state.requests.push_back({open->second, controlCode, inLength, outLength,
                            std::vector<UCHAR>(in, in + inLength),
                            (reinterpret_cast<uintptr_t>(inBuffer) & 4095) == 0,
                            std::vector<UCHAR>(out, out + outLength),
                            AllocationHolding(inBuffer)});
  const SimDrive& drive = state.drives[open->second];
  DWORD returned = 0;
  BOOL ok = FALSE;
  // An NVMe drive knows no ATA or SCSI request.
  DWORD known = drive.busType == BusTypeNvme && controlCode != IOCTL_STORAGE_QUERY_PROPERTY
                    ? 0
                    : controlCode;
  // A SCSI disk's port knows no native ATA request.
  const bool nativeAta = controlCode == IOCTL_ATA_PASS_THROUGH ||
                         controlCode == IOCTL_IDE_PASS_THROUGH;
  if (drive.scsi.present && !drive.scsi.servesAtaPassThrough && nativeAta) known = 0;
  switch (known) {
    case IOCTL_ATA_PASS_THROUGH:
      ok = inBuffer == outBuffer && inLength == outLength &&
           AnswerAtaPassThrough(drive, out, outLength, &returned);
      break;
    case IOCTL_IDE_PASS_THROUGH:
      ok = inBuffer == outBuffer && inLength == outLength &&
           AnswerIdePassThrough(drive, out, outLength, &returned);
      break;
    case IOCTL_SCSI_PASS_THROUGH:
      ok = inBuffer == outBuffer &&
           AnswerScsiPassThrough(drive, out, inLength, outLength, &returned);
      break;
    case IOCTL_STORAGE_QUERY_PROPERTY:
      ok = AnswerQuery(drive, in, inLength, out, outLength, &returned);
      break;
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
  }
  if (bytesReturned) *bytesReturned = returned;
  return ok;
}

BOOL WINAPI SimGetVersionExA(LPOSVERSIONINFOA info) {
  SimState& state = State();
  DWORD size = info->dwOSVersionInfoSize;
  state.versionQueries.push_back(size);
  bool known = size == sizeof(OSVERSIONINFOA) ||
               (size == sizeof(OSVERSIONINFOEXA) && !state.versionShortRecordOnly);
  if (state.versionFails || !known) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(info, &state.version, size);
  info->dwOSVersionInfoSize = size;
  return TRUE;
}

// The real allocation calls, recorded; a successful free clears the
// last-error code, as successful platform calls may.
#undef VirtualAlloc
#undef VirtualFree

LPVOID WINAPI SimVirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                       DWORD protect) {
  LPVOID block = VirtualAlloc(address, size, allocationType, protect);
  if (!block) return NULL;
  SimState& state = State();
  SimAllocation allocation;
  allocation.size = size;
  allocation.pageAligned = (reinterpret_cast<uintptr_t>(block) & 4095) == 0;
  state.allocations.push_back(allocation);
  state.allocationStarts.push_back(reinterpret_cast<uintptr_t>(block));
  return block;
}

BOOL WINAPI SimVirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  SimState& state = State();
  int index = -1;
  for (size_t i = 0; i < state.allocationStarts.size(); i++)
    if (state.allocationStarts[i] == reinterpret_cast<uintptr_t>(address))
      index = static_cast<int>(i);
  if (!VirtualFree(address, size, freeType)) return FALSE;
  if (index >= 0) {
    SimAllocation& allocation = state.allocations[index];
    allocation.released = true;
    allocation.freeSize = size;
    allocation.freeType = freeType;
    allocation.requestsBeforeRelease = state.requests.size();
    state.allocationStarts[index] = 0;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"
