/* Answers smartctl's Linux ATA requests (HDIO_DRIVE_CMD, HDIO_DRIVE_TASK)
 * from saved blocks, so the peer decodes the same IDENTIFY and SMART data
 * and logs drevix reads in file mode. Loaded with LD_PRELOAD; FAKE_ATA_DIR
 * names the folder holding id.bin and smart.bin (and thresh.bin, selftest.bin
 * and errorlog.bin, when there are). SMART READ LOG answers the self-test log
 * (06h) and the summary error log (01h), one sector each, from those files;
 * a missing file, any other log (the log directory among them) and any other
 * sector count are refused as a drive refuses a log it does not keep. Every
 * other request goes on to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { DriveTask = 0x031e, DriveCmd = 0x031f, GetIdentity = 0x030d, BlockBytes = 512 };
enum { AtaIdentify = 0xEC, AtaSmart = 0xB0 };
enum { SmartReadData = 0xD0, SmartReadThresholds = 0xD1, SmartReadLog = 0xD5 };
enum { SmartEnable = 0xD8, SmartStatus = 0xDA };
enum { SummaryErrorLog = 0x01, SelfTestLog = 0x06 };

static int LoadBlock(const char* name, unsigned char* block) {
  const char* folder = getenv("FAKE_ATA_DIR");
  char path[4096];
  if (!folder) return 0;
  snprintf(path, sizeof path, "%s/%s", folder, name);
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  size_t n = fread(block, 1, BlockBytes, file);
  fclose(file);
  return n == BlockBytes;
}

/* SMART READ LOG of one sector: the log's file, when there is one. */
static int ReadLog(unsigned address, unsigned sectors, unsigned char* data) {
  if (sectors != 1) return 0;
  if (address == SelfTestLog) return LoadBlock("selftest.bin", data);
  if (address == SummaryErrorLog) return LoadBlock("errorlog.bin", data);
  return 0;
}

/* HDIO_DRIVE_CMD: command, sector number (for SMART the log address),
 * features, count, then the data. */
static int DriveCommand(unsigned char* args) {
  unsigned char* data = args + 4;
  int ok = 0;
  memset(data, 0, BlockBytes * (args[3] ? args[3] : 1));
  if (args[0] == AtaIdentify)
    ok = LoadBlock("id.bin", data);
  else if (args[0] == AtaSmart && args[2] == SmartReadData)
    ok = LoadBlock("smart.bin", data);
  else if (args[0] == AtaSmart && args[2] == SmartReadThresholds)
    ok = LoadBlock("thresh.bin", data);
  else if (args[0] == AtaSmart && args[2] == SmartReadLog)
    ok = ReadLog(args[1], args[3], data);
  else if (args[0] == AtaSmart && (args[2] == SmartEnable || args[2] == SmartStatus))
    ok = 1;
  if (!ok) {
    errno = EIO;
    return -1;
  }
  args[0] = 0x50; /* status: ready, seek complete */
  return 0;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list list;
  va_start(list, request);
  unsigned char* args = va_arg(list, unsigned char*);
  va_end(list);
  if (request == DriveCmd) return DriveCommand(args);
  if (request == DriveTask) {
    /* RETURN STATUS: no threshold exceeded (LBA mid/high 4Fh/C2h). */
    args[4] = 0x4F;
    args[5] = 0xC2;
    return 0;
  }
  if (request == GetIdentity) {
    errno = ENOTTY;
    return -1;
  }
  int (*next)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  return next(fd, request, args);
}
