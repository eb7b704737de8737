// Test-only companion of the VM test, linked with the real device code and
// the stand-in. Two uses:
//   vm_probe usb ARG                     a whole run with the USB transport
//                                        forced, as for a drive behind a bridge
//   vm_probe bus DRIVE                   the bus type the storage query gives
//   vm_probe ata|sat DRIVE R1 .. R7 [LEN] one ATA command (task-file registers
//                                        in hex, IDEREGS order) through the
//                                        native or the SAT transport
// The single command prints "result=%d error=0x%lx status=0x%02x" and, for a
// data-in command that succeeded, writes the data to probe.bin.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device/drive_access.h"
#include "device/transports.h"
#include "frontend/run_tool.h"

namespace {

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
  int result = length > 0 ? (sat ? SatCommandIn : NativeCommandIn)(drive, &regs, data, length)
                          : (sat ? SatCommandNoData : NativeCommandNoData)(drive, &regs);
  printf("result=%d error=0x%lx status=0x%02x\n", result != 0,
         result ? 0ul : LastDriveError(), LastAtaStatus);
  if (result && length > 0) {
    FILE* file = fopen("probe.bin", "wb");
    if (!file || fwrite(data, 1, length, file) != length) return 1;
    fclose(file);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "usb") == 0) {
    // RunTool only ever switches the transport to USB, so a run that starts
    // on it stays on it.
    Transport = TransportUsb;
    char* run[] = {argv[0], argv[2], NULL};
    return RunTool(2, run);
  }
  if (argc >= 3 && strcmp(argv[1], "bus") == 0) {
    QueryBusType(atoi(argv[2]));
    printf("bus=%u\n", DriveBusType);
    return 0;
  }
  if (argc >= 2 && (strcmp(argv[1], "ata") == 0 || strcmp(argv[1], "sat") == 0))
    return OneCommand(strcmp(argv[1], "sat") == 0, argc, argv);
  fprintf(stderr, "usage: vm_probe usb ARG | vm_probe bus DRIVE | vm_probe ata|sat DRIVE R1..R7 [LEN]\n");
  return 2;
}
