/* The system calls of a plain drevix run on an NVMe namespace ("drevix Nny"
   on Linux), made by a static C program that does nothing else: the same
   opens, reads, links, requests, files and writes in the same order, with
   no decoding, no formatting and no C++ runtime. Timed beside drevix and
   the floor (drive_floor.c), it parts what the calls cost from what the
   program's own work costs.
     nvme_calls /dev/nvmeXnY
   Writes drevix.txt, id.bin and smart.bin in the current folder, as drevix
   does (with bytes of no meaning). Exit status 0 when the three commands
   went through. Built static, so it runs in the benchmark's virtual
   machine as it is. */
#define _GNU_SOURCE /* O_PATH */
#include <fcntl.h>
#include <limits.h>
#include <linux/nvme_ioctl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

enum { IdentifyBytes = 4096, BlockBytes = 512, ReportBytes = 545, ConsoleBytes = 540 };

static unsigned char data[2 * IdentifyBytes];

static int SendNvme(int fd, unsigned nsid, unsigned cdw10, unsigned length, unsigned char* into) {
  struct nvme_admin_cmd command;
  memset(&command, 0, sizeof command);
  command.opcode = cdw10 == 2u ? 0x02 : 0x06; /* Get Log Page, or Identify */
  command.cdw10 = cdw10 == 2u ? 2u | (length / 4 - 1) << 16 : cdw10;
  command.nsid = nsid;
  command.addr = (uint64_t)(uintptr_t)into;
  command.data_len = length;
  return ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command) == 0;
}

/* The folder a sysfs link leads to: the link's text after the folder the
   link is in (the kernel takes the ".." steps). */
static int FollowLink(const char* link, char* target) {
  char text[PATH_MAX];
  const ssize_t length = readlink(link, text, sizeof text - 1);
  text[length > 0 ? length : 0] = '\0';
  const char* slash = strrchr(link, '/');
  return length > 0 && slash &&
         snprintf(target, PATH_MAX, "%.*s/%s", (int)(slash - link), link, text) < PATH_MAX;
}

static void ReadAttribute(const char* folder, const char* name) {
  char path[PATH_MAX], text[256];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (read(fd, text, sizeof text - 1) < 0) text[0] = '\0';
  close(fd);
}

/* The dump file as the run makes it: opened without following a link, its
   open checked, emptied where it holds anything, the C library's question
   of its flags, one write. */
static void WriteDump(const char* name, size_t length) {
  struct stat status;
  const int fd = open(name, O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  if (fstat(fd, &status) == 0 && status.st_size > 0 && ftruncate(fd, 0) != 0) status.st_size = 0;
  fcntl(fd, F_GETFL);
  if (write(fd, data, length) < 0) status.st_size = 0;
  close(fd);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: nvme_calls /dev/nvmeXnY\n");
    return 2;
  }
  char entries[8192], link[PATH_MAX], disk[PATH_MAX], controller[PATH_MAX];
  struct termios terminal;
  struct stat status;
  ioctl(1, TCGETS, &terminal);  /* is standard output a console? */
  const int block = open("/sys/block", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (syscall(SYS_getdents64, block, entries, sizeof entries) > 0) {
  }
  close(block);
  /* The storage query: the node alone, its sysfs folder and texts. */
  const int node = open(argv[1], O_PATH | O_CLOEXEC);
  if (node < 0 || fstat(node, &status) != 0) return 1;
  snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(status.st_rdev),
           minor(status.st_rdev));
  if (!FollowLink(link, disk) || snprintf(link, sizeof link, "%s/device", disk) >= PATH_MAX ||
      !FollowLink(link, controller))
    return 1;
  ReadAttribute(disk, "nsid");
  ReadAttribute(controller, "serial");
  ReadAttribute(controller, "model");
  ReadAttribute(controller, "firmware_rev");
  /* The report, opened to append to. */
  const int report = open("drevix.txt", O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW, 0666);
  fstat(report, &status);
  fcntl(report, F_SETFL, O_APPEND);
  fcntl(report, F_GETFL);
  /* The disk, for its requests. */
  const int fd = open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &status) != 0) return 1;
  int ok = SendNvme(fd, 0, 1, IdentifyBytes, data) &&               /* Identify Controller */
           SendNvme(fd, 1, 0, IdentifyBytes, data + IdentifyBytes); /* Identify Namespace 1 */
  WriteDump("id.bin", sizeof data);
  ok = ok && SendNvme(fd, 0xFFFFFFFFu, 2, BlockBytes, data); /* the health log */
  WriteDump("smart.bin", BlockBytes);
  if (write(report, data, ReportBytes) < 0) ok = 0;
  close(report);
  if (write(1, data, ConsoleBytes) < 0) ok = 0;
  return ok ? 0 : 1;
}
