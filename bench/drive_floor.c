/* The least a drive-mode run must do: open each disk and send it the
   commands drevix sends, nothing else (no storage query, no output, no
   files). Drive mode is timed and counted against this.
     drive_floor [--details] DISK...
   An NVMe namespace (/dev/nvmeXnY) gets Identify Controller, Identify
   Namespace and the SMART / Health Information log; any other disk, over
   SG_IO, IDENTIFY DEVICE, SMART ENABLE OPERATIONS and SMART READ DATA, and
   with --details SMART READ THRESHOLDS, SMART RETURN STATUS and SMART READ
   LOG of the self-test log (06h) and the summary error log (01h) as well,
   the logs drevix reads of a drive whose SMART data says it keeps them (the
   benchmark's emulated disk does, and claims no General Purpose Logging, so
   drevix asks it for no log directory).
   Exit status 0 when every command went through. Built static, so it runs
   in the benchmark's virtual machine as it is. */
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

enum { BlockBytes = 512, IdentifyBytes = 4096, SenseBytes = 32 };

static unsigned char data[IdentifyBytes];

/* One ATA command in an ATA PASS-THROUGH (16) CDB. */
static int SendAta(int fd, unsigned char command, unsigned char features, int dataIn,
                   int askRegisters, unsigned char logAddress) {
  unsigned char cdb[16] = {0}, sense[SenseBytes];
  cdb[0] = 0x85;                                    /* ATA PASS-THROUGH (16) */
  cdb[1] = dataIn ? 4 << 1 : 3 << 1;                /* PIO data-in, or non-data */
  cdb[2] = (askRegisters ? 0x20 : 0) | (dataIn ? 0x0E : 0); /* CK_COND, T_DIR, BYT_BLOK, T_LENGTH */
  cdb[4] = features;
  cdb[6] = dataIn ? 1 : 0;                          /* sector count */
  cdb[8] = features == 0xD5 ? logAddress : 0;       /* LBA low: the log */
  cdb[10] = command == 0xB0 ? 0x4F : 0;             /* LBA mid: SMART's signature */
  cdb[12] = command == 0xB0 ? 0xC2 : 0;             /* LBA high */
  cdb[14] = command;
  sg_io_hdr_t header;
  memset(&header, 0, sizeof header);
  header.interface_id = 'S';
  header.dxfer_direction = dataIn ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
  header.cmd_len = sizeof cdb;
  header.cmdp = cdb;
  header.dxferp = dataIn ? data : NULL;
  header.dxfer_len = dataIn ? BlockBytes : 0;
  header.sbp = sense;
  header.mx_sb_len = sizeof sense;
  header.timeout = 30000;
  return ioctl(fd, SG_IO, &header) == 0 && header.host_status == 0;
}

static int SendNvme(int fd, unsigned nsid, unsigned cdw10, unsigned length) {
  struct nvme_admin_cmd command;
  memset(&command, 0, sizeof command);
  command.opcode = cdw10 == 2u ? 0x02 : 0x06; /* Get Log Page, or Identify */
  if (cdw10 == 2u) command.cdw10 = 2u | (length / 4 - 1) << 16;
  else command.cdw10 = cdw10;
  command.nsid = nsid;
  command.addr = (uint64_t)(uintptr_t)data;
  command.data_len = length;
  return ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command) == 0;
}

static int ReadDisk(const char* disk, int details) {
  int fd = open(disk, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok;
  if (strncmp(disk, "/dev/nvme", 9) == 0) {
    ok = SendNvme(fd, 0, 1, IdentifyBytes) &&  /* Identify Controller */
         SendNvme(fd, 1, 0, IdentifyBytes) &&  /* Identify Namespace 1 */
         SendNvme(fd, 0xFFFFFFFFu, 2, BlockBytes); /* the health log */
  } else {
    ok = SendAta(fd, 0xEC, 0, 1, 0, 0) &&        /* IDENTIFY DEVICE */
         SendAta(fd, 0xB0, 0xD8, 0, 0, 0) &&     /* SMART ENABLE OPERATIONS */
         SendAta(fd, 0xB0, 0xD0, 1, 0, 0) &&     /* SMART READ DATA */
         (!details || (SendAta(fd, 0xB0, 0xD1, 1, 0, 0) &&     /* SMART READ THRESHOLDS */
                       SendAta(fd, 0xB0, 0xDA, 0, 1, 0) &&     /* SMART RETURN STATUS */
                       SendAta(fd, 0xB0, 0xD5, 1, 0, 0x06) &&  /* the self-test log */
                       SendAta(fd, 0xB0, 0xD5, 1, 0, 0x01)));  /* the error log */
  }
  close(fd);
  return ok;
}

int main(int argc, char** argv) {
  int details = argc > 1 && strcmp(argv[1], "--details") == 0;
  int ok = 1;
  for (int i = 1 + details; i < argc; i++) ok = ReadDisk(argv[i], details) && ok;
  return ok ? 0 : 1;
}
