// The simulated storage stack that tests put behind the drive calls: drives
// the test defines, answering the four storage requests the way the
// platform's stack and a drive would, and a record of every request sent.
// Successful CloseHandle and VirtualFree calls clear the last-error code, so
// a device operation has to keep its request's code across them itself.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/ata_protocol.h"
#include "device/platform.h"

// How a drive answers one ATA command.
struct SimAnswer {
  DWORD failWith = 0;            // nonzero: the request fails with this last error
  UCHAR status = AtaStatusGood;  // ATA status returned
  UCHAR error = 0;               // ATA error register returned
  bool sendsData = true;         // false: success reported, no data transferred
  // Success reported with this many data bytes fewer handed back: in the
  // bytes returned of a native request, in the transfer length of a SCSI one.
  DWORD dataShortBy = 0;
};

// How an NVMe drive answers one protocol-specific query. The defaults are a
// well-formed answer: descriptor Version and Size 48, the block right after
// the protocol data record (offset 40 from it), of the length asked for, and
// the bytes returned reaching to the block's end.
struct SimNvmeAnswer {
  DWORD failWith = 0;  // nonzero: the query fails with this last error
  DWORD version = 48;
  DWORD size = 48;
  DWORD dataOffset = 40;  // where the answer says the block is, from the record
  bool ownLength = false;  // the answer states dataLength instead
  DWORD dataLength = 0;
  bool ownReturned = false;  // the query reports `returned` bytes instead
  DWORD returned = 0;
};

// How a drive behind a USB bridge hands back its registers for a command
// sent with CK_COND: CHECK CONDITION with the registers in descriptor-format
// sense (ATA Status Return descriptor) or in fixed-format sense, or GOOD
// without sense, as a bridge that ignores CK_COND answers.
enum SimRegisterSense { SimDescriptorSense, SimFixedSense, SimNoRegisters };

// A SCSI disk (a SAS disk, Linux's scsi_debug) behind the SCSI request: how
// it answers the CDBs that are no ATA PASS-THROUGH. Each answer is the whole
// data the disk has, cut to the allocation length asked; an empty one (or a
// page not in the map) is refused with CHECK CONDITION, ILLEGAL REQUEST,
// INVALID FIELD IN CDB, and an operation code in refusedCommands with
// INVALID COMMAND OPERATION CODE, in fixed-format sense or, with
// descriptorSense, in descriptor format.
struct SimScsiDisk {
  bool present = false;  // false: the drive is no SCSI disk
  std::vector<UCHAR> inquiry;                  // standard INQUIRY data
  std::map<UCHAR, std::vector<UCHAR>> vpd;     // vital product data pages
  std::vector<UCHAR> capacity10, capacity16;   // READ CAPACITY (10), (16)
  std::map<UCHAR, std::vector<UCHAR>> logPages;  // LOG SENSE, by page code
  std::vector<UCHAR> modeSense1C;  // MODE SENSE (10) of page 1Ch, header included
  std::vector<UCHAR> defectData;   // READ DEFECT DATA (10)
  std::vector<UCHAR> requestSense;  // REQUEST SENSE
  std::vector<UCHAR> refusedCommands;
  bool descriptorSense = false;
  // An ATA disk behind a SAS controller carries ATA PASS-THROUGH out (the
  // ATA answers above); a SCSI disk refuses it as an unknown operation code.
  bool servesAtaPassThrough = false;
};

struct SimDrive {
  UCHAR identify[512] = {};
  UCHAR smart[512] = {};
  UCHAR thresholds[512] = {};  // SMART READ ATTRIBUTE THRESHOLDS
  SimAnswer identifyAnswer, enableAnswer, smartAnswer;
  SimAnswer thresholdsAnswer, returnStatusAnswer;
  // What SMART RETURN STATUS leaves in LBA mid and high: as sent by default
  // (no threshold exceeded); F4h/2Ch says one is.
  UCHAR returnStatusLbaMid = SmartLbaMid;
  UCHAR returnStatusLbaHigh = SmartLbaHigh;
  // SMART READ LOG (B0h/D5h): the logs the drive keeps, by address (LBA
  // low), each its 512-byte sectors, read from the first. A log not kept,
  // or asked for more sectors than it has, gets otherAnswer; logAnswer
  // answers the others.
  std::map<int, std::vector<UCHAR>> smartLogs;
  SimAnswer logAnswer;
  // SMART EXECUTE OFF-LINE IMMEDIATE (B0h/D4h), whatever its subcommand.
  SimAnswer executeAnswer{0, AtaStatusGood, 0, false};
  // A test running: the answers to SMART READ DATA after the first hold
  // these self-test status bytes (byte 363) one after another, the last
  // one for good.
  std::vector<UCHAR> selfTestProgress;
  mutable size_t smartReads = 0;
  // Commands other than the five above.
  SimAnswer otherAnswer{0, 0x51, 0x04, false};
  UCHAR busType = BusTypeSata;
  // Nonzero: an open for reading and writing fails with this last error (a
  // user without the rights to read drives); an open for the storage query
  // alone (access 0) still succeeds.
  DWORD openFailWith = 0;
  // The name and size SystemDiskName gives, as Linux does; an empty name
  // gives none, as Windows does.
  std::string systemName;
  uint64_t systemBytes = 0;
  std::string vendor = "ATA     ";
  std::string product = "SIM DRIVE";
  DWORD queryFailWith = 0;          // nonzero: the property query fails
  std::vector<UCHAR> descriptor;    // when set, answered as is to the query
  // When set, the byte count the query reports instead of the bytes written.
  bool reportsReturned = false;
  DWORD reportedReturned = 0;
  // Behind a USB bridge: the request fails, or the bridge answers with a
  // SCSI status (2: CHECK CONDITION) and sense data.
  DWORD satFailWith = 0;
  UCHAR scsiStatus = 0;
  std::vector<UCHAR> sense;
  // A command carried out with CK_COND set: CHECK CONDITION, RECOVERED ERROR,
  // ASC/ASCQ 00h/1Dh (ABORTED COMMAND, 00h/00h when the drive set ERR) and
  // the registers after the command, in this form.
  SimRegisterSense registerSense = SimDescriptorSense;
  // With scsiStatus set: only ATA PASS-THROUGH (12) is refused, the 16-byte
  // command is carried out.
  bool serves16ByteCdb = false;
  // 0 or more: the sense byte count filled back into SenseInfoLength instead
  // of the bytes written.
  int senseLengthFilled = -1;
  // With bus type BusTypeNvme: the blocks the protocol-specific queries
  // return (Identify Controller, Identify Namespace 1, the SMART / Health
  // Information log) and how each query is answered. Such a drive refuses
  // every ATA and SCSI pass-through request (ERROR_INVALID_FUNCTION).
  UCHAR nvmeController[4096] = {};
  UCHAR nvmeNamespace[4096] = {};
  UCHAR nvmeHealthLog[512] = {};
  SimNvmeAnswer controllerAnswer, namespaceAnswer, healthLogAnswer;
  // The Error Information log (16 entries) and the Device Self-test log.
  UCHAR nvmeErrorLog[1024] = {};
  UCHAR nvmeSelfTestLog[564] = {};
  SimNvmeAnswer errorLogAnswer, selfTestLogAnswer;
  // Device Self-test: the codes sent, in order; the request fails with
  // selfTestFailWith when set, else the drive answers nvmeSelfTestStatus.
  // A test running: each self-test log read after the first test sent
  // shows the next completion percent of nvmeSelfTestProgress as its
  // current operation's (byte 1, the operation in byte 0 the test's code);
  // once they are used up, no test runs.
  std::vector<unsigned> nvmeSelfTests;
  DWORD selfTestFailWith = 0;
  unsigned nvmeSelfTestStatus = 0;
  std::vector<UCHAR> nvmeSelfTestProgress;
  mutable size_t selfTestLogReads = 0;
  SimScsiDisk scsi;
};

// One request as it reached the stack.
struct SimRequest {
  int drive;
  DWORD controlCode;
  DWORD inLength;
  DWORD outLength;
  std::vector<UCHAR> in;  // the inLength bytes sent
  bool pageAligned;       // the request buffer started on a page boundary
  // The outLength bytes of the answer buffer as the request found them.
  std::vector<UCHAR> outAtEntry;
  // The VirtualAlloc block the request buffer lies in, by its index in
  // SimAllocations(); -1 when it lies in none.
  int allocation;
};

// One VirtualAlloc call and, once it is freed, the VirtualFree call.
struct SimAllocation {
  SIZE_T size;
  bool pageAligned;
  bool released = false;
  SIZE_T freeSize = 0;
  DWORD freeType = 0;
  size_t requestsBeforeRelease = 0;  // requests sent when it was freed
};

// One open of a device path.
struct SimOpen {
  std::string path;
  DWORD access;
  DWORD shareMode;
  DWORD disposition;
  DWORD flags;
};

// Forgets all drives and records, and reports version 10.0 again.
void SimReset();
// Defines drive n (0 to 255) and returns it for the test to fill in.
SimDrive& SimAddDrive(int n);

// The version GetVersionExA reports; fails makes every query fail.
void SimSetVersion(DWORD major, DWORD minor, const char* csdVersion,
                   bool fails = false);
// The version query answers only the 148-byte OSVERSIONINFOA record, as
// systems before the 156-byte record do.
void SimSetVersionShortRecordOnly(bool shortOnly);
// The sizes the version queries were made with, in order.
const std::vector<DWORD>& SimVersionQueries();

const std::vector<SimRequest>& SimRequests();
// The control codes of the requests from the first-th on, in order.
std::vector<DWORD> SimControlCodesSince(size_t first);
const std::vector<SimOpen>& SimOpens();
// The opens of files of the folder (any name that is no device), each handed
// on to the platform.
const std::vector<SimOpen>& SimFileOpens();
// From now until SimReset, the file of that name is a reparse point with
// that tag: once opened it shows the attribute FILE_ATTRIBUTE_REPARSE_POINT,
// and its folder entry (FindFirstFileA) the attribute and the tag, as a
// symbolic link or junction opened as itself does on Windows, or a cloud or
// deduplicated file (which Windows opens as itself too, and through its
// filter without FILE_FLAG_OPEN_REPARSE_POINT).
void SimPresentAsReparsePoint(const std::string& name, DWORD tag = IO_REPARSE_TAG_SYMLINK);
// From now until SimReset, action runs with the name before each open of a
// file of the folder is handed on: what another program does to the folder
// between the run's opens.
void SimBeforeFileOpen(std::function<void(const std::string& name)> action);
const std::vector<SimAllocation>& SimAllocations();
// Handles open right now: 0 after every device operation.
int SimOpenHandles();
