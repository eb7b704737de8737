// Test-only companion of the VM test, linked with the real device code and
// the stand-in. Its uses:
//   vm_probe usb ARG                     a whole run with the USB transport
//                                        forced, as for a drive behind a bridge
//   vm_probe bus DRIVE                   the bus type the storage query gives
//   vm_probe ata|sat DRIVE R1 .. R7 [LEN] one ATA command (task-file registers
//                                        in hex, IDEREGS order) through the
//                                        native or the SAT transport
//   vm_probe ata-status|sat-status DRIVE SMART RETURN STATUS through the native
//                                        or the SAT transport, its output
//                                        registers read back
//   vm_probe nvme DRIVE                  the three NVMe protocol-specific
//                                        queries, as a Windows 10 caller sends
//                                        them, straight to the stand-in
//   vm_probe disks                       the stand-in's drive numbers
// The single command prints "result=%d error=0x%lx status=0x%02x" and, for a
// data-in command that succeeded, writes the data to probe.bin; RETURN
// STATUS adds " registers=%d lba-mid=0x%02x lba-high=0x%02x".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/little_endian.h"
#include "device/ata_protocol.h"
#include "device/drive_access.h"
#include "device/nvme_protocol.h"
#include "device/request_layouts.h"
#include "device/transports.h"
#include "frontend/run_tool.h"
#include "standin/standin_parts.h"

namespace {

struct NvmeQuery {
  const char* file;  // where the answer's data block goes
  STORAGE_PROPERTY_ID property;
  DWORD dataType, value, subValue, length;
};

const NvmeQuery kNvmeQueries[] = {
    {"nvme-id-ctrl.bin", StorageAdapterProtocolSpecificProperty, NVMeDataTypeIdentify,
     NvmeCnsController, 0, NvmeIdentifyBytes},
    {"nvme-id-ns.bin", StorageDeviceProtocolSpecificProperty, NVMeDataTypeIdentify,
     NvmeCnsNamespace, 1, NvmeIdentifyBytes},
    {"nvme-smart-log.bin", StorageDeviceProtocolSpecificProperty, NVMeDataTypeLogPage,
     NvmeHealthLogId, 0, NvmeHealthLogBytes},
};

// Prints per query "FILE result=%d error=0x%lx returned=%lu version=%u
// size=%u offset=%u length=%u" and writes the data block of each answer.
int NvmeQueries(int drive) {
  HANDLE handle = OpenPhysicalDrive(drive);
  if (handle == INVALID_HANDLE_VALUE) {
    printf("open error=0x%lx\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  for (const NvmeQuery& query : kNvmeQueries) {
    static NvmeQueryRequest request;
    memset(&request, 0, sizeof request);
    request.PropertyId = query.property;
    request.QueryType = PropertyStandardQuery;
    request.ProtocolSpecific.ProtocolType = ProtocolTypeNvme;
    request.ProtocolSpecific.DataType = query.dataType;
    request.ProtocolSpecific.ProtocolDataRequestValue = query.value;
    request.ProtocolSpecific.ProtocolDataRequestSubValue = query.subValue;
    request.ProtocolSpecific.ProtocolDataOffset = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);
    request.ProtocolSpecific.ProtocolDataLength = query.length;
    const DWORD size = offsetof(NvmeQueryRequest, data) + query.length;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &request, size,
                                    &request, size, &returned, NULL);
    const UCHAR* answer = reinterpret_cast<const UCHAR*>(&request);
    printf("%s result=%d error=0x%lx returned=%lu version=%u size=%u offset=%u length=%u\n",
           query.file, ok != 0, ok ? 0ul : static_cast<unsigned long>(GetLastError()),
           static_cast<unsigned long>(returned), Le32At(answer, 0), Le32At(answer, 4),
           Le32At(answer, 8 + 16), Le32At(answer, 8 + 20));
    const DWORD offset = Le32At(answer, 8 + 16), length = Le32At(answer, 8 + 20);
    if (!ok || 8 + offset + length > size) continue;
    FILE* file = fopen(query.file, "wb");
    if (!file || fwrite(answer + 8 + offset, 1, length, file) != length) return 1;
    fclose(file);
  }
  CloseDrive(handle);
  return 0;
}

// The "usb" run: the disk's bus answered as a USB bridge's, so the whole run
// takes the SAT transport, which the kernel's SAT layer carries to the disk.
// The probe is linked with QueryBusType wrapped (tests.cmake).
bool ForceUsbBus = false;

int OneCommand(bool sat, int argc, char** argv) {
  if (argc < 10) return 2;
  const int drive = atoi(argv[2]);
  unsigned char r[7];
  for (int i = 0; i < 7; i++)
    r[i] = static_cast<unsigned char>(strtoul(argv[3 + i], NULL, 16));
  const AtaRegisters regs = {r[0], r[1], r[2], r[3], r[4], r[5], r[6]};
  const unsigned long length = argc > 10 ? strtoul(argv[10], NULL, 10) : 0;
  static unsigned char data[65536];
  if (length > sizeof data) return 2;
  SelectPassThroughMethod();
  Transport = sat ? TransportUsb : TransportAta;
  AtaResult ata;
  int result = AtaCommandIn(drive, &regs, data, length, &ata);
  printf("result=%d error=0x%lx status=0x%02x\n", result != 0,
         result ? 0ul : LastDriveError(), ata.status);
  if (result && length > 0) {
    FILE* file = fopen("probe.bin", "wb");
    if (!file || fwrite(data, 1, length, file) != length) return 1;
    fclose(file);
  }
  return 0;
}

// SMART RETURN STATUS with its output registers read back.
int ReturnStatus(bool sat, int drive) {
  const AtaRegisters regs = {SmartReturnStatus, 0, 0, SmartLbaMid, SmartLbaHigh,
                             AtaDeviceLba, AtaSmart};
  SelectPassThroughMethod();
  Transport = sat ? TransportUsb : TransportAta;
  AtaResult ata;
  int result = AtaCommandReadingRegisters(drive, &regs, &ata);
  printf("result=%d error=0x%lx status=0x%02x registers=%d lba-mid=0x%02x lba-high=0x%02x\n",
         result != 0, result ? 0ul : LastDriveError(), ata.status, ata.registersRead ? 1 : 0,
         ata.lbaMid, ata.lbaHigh);
  return 0;
}

}  // namespace

extern "C" void __real__Z12QueryBusTypei(int drive);
extern "C" void __wrap__Z12QueryBusTypei(int drive) {
  __real__Z12QueryBusTypei(drive);
  if (ForceUsbBus) DriveBusType = DriveBusUsb;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "usb") == 0) {
    ForceUsbBus = true;
    char* run[] = {argv[0], argv[2], NULL};
    return RunTool(2, run);
  }
  if (argc >= 3 && strcmp(argv[1], "bus") == 0) {
    QueryBusType(atoi(argv[2]));
    printf("bus=%u\n", DriveBusType);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "nvme") == 0) return NvmeQueries(atoi(argv[2]));
  if (argc >= 2 && strcmp(argv[1], "disks") == 0) {
    char name[DiskNameBytes];
    for (unsigned drive = 0; LinuxDiskName("/sys", drive, name); drive++)
      printf("%u %s\n", drive, name);
    return 0;
  }
  if (argc >= 2 && (strcmp(argv[1], "ata") == 0 || strcmp(argv[1], "sat") == 0))
    return OneCommand(strcmp(argv[1], "sat") == 0, argc, argv);
  if (argc >= 3 && (strcmp(argv[1], "ata-status") == 0 || strcmp(argv[1], "sat-status") == 0))
    return ReturnStatus(strcmp(argv[1], "sat-status") == 0, atoi(argv[2]));
  fprintf(stderr,
          "usage: vm_probe usb ARG | vm_probe bus DRIVE | vm_probe ata|sat DRIVE R1..R7 [LEN]"
          " | vm_probe ata-status|sat-status DRIVE | vm_probe nvme DRIVE | vm_probe disks\n");
  return 2;
}
