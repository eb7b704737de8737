// The native ATA transport: the request bytes the storage stack receives for
// each of the tool's commands, on the newer and the older request, and what
// comes back to the caller.
#include <gtest/gtest.h>

#include <string.h>

#include "device/drive_access.h"
#include "device/request_layouts.h"
#include "device/transports.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

struct CommandCase {
  const char* name;
  AtaRegisters regs;
  unsigned long length;  // 0: no data
  UCHAR taskFile[8];     // as it must reach the drive
};

const CommandCase kIdentify = {"IDENTIFY DEVICE", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC},
                               512, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00}};
const CommandCase kCommands[] = {
    kIdentify,
    {"SMART ENABLE OPERATIONS", {0xD8, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, 0,
     {0xD8, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0, 0x00}},
    {"SMART READ DATA", {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, 512,
     {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0, 0x00}},
};

// The newer request: header 40 bytes (48 on 64-bit), data area after a gap.
const size_t kAtaHeaderBytes = ByLayout(40, 48);
const size_t kAtaDataAt = ByLayout(44, 52);
// The older request: task file, byte count, data at 12 on both layouts.
const size_t kIdeDataAt = 12;

enum Request { NewerRequest, OlderRequest };

// Sets the system version that picks the request, and a drive 0 with
// recognisable data.
SimDrive& DriveOnSystemWith(Request request) {
  ResetTool();
  if (request == OlderRequest) SimSetVersion(5, 0, "Service Pack 4");
  SelectPassThroughMethod();
  SimDrive& drive = SimAddDrive(0);
  for (int i = 0; i < 512; i++) {
    drive.identify[i] = static_cast<UCHAR>(i * 7 + 1);
    drive.smart[i] = static_cast<UCHAR>(255 - i);
  }
  return drive;
}

// What the last command handed back: the status from the returned task file.
AtaResult LastResult;

int Send(const CommandCase& command, unsigned char* buffer) {
  return command.length ? AtaCommandIn(0, &command.regs, buffer, command.length, &LastResult)
                        : AtaCommandNoData(0, &command.regs, &LastResult);
}

bool AllZero(const std::vector<UCHAR>& bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; i++)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(NativeTransport, NewerRequestCarriesEachCommandAsLaidOut) {
  for (const CommandCase& c : kCommands) {
    SimDrive& drive = DriveOnSystemWith(NewerRequest);
    unsigned char buffer[512] = {0};
    EXPECT_NE(Send(c, buffer), 0) << c.name;
    ASSERT_EQ(SimRequests().size(), 1u) << c.name;
    const SimRequest& sent = SimRequests()[0];
    EXPECT_EQ(sent.controlCode, static_cast<DWORD>(0x4D02C)) << c.name;
    EXPECT_EQ(sent.inLength, kAtaDataAt + c.length) << c.name;
    EXPECT_EQ(sent.outLength, kAtaDataAt + c.length) << c.name;

    ATA_PASS_THROUGH_EX header;
    memcpy(&header, sent.in.data(), sizeof header);
    EXPECT_EQ(header.Length, kAtaHeaderBytes) << c.name;
    EXPECT_EQ(header.AtaFlags, c.length ? 2 : 0) << c.name;
    EXPECT_EQ(header.PathId, 0) << c.name;
    EXPECT_EQ(header.TargetId, 0) << c.name;
    EXPECT_EQ(header.Lun, 0) << c.name;
    EXPECT_EQ(header.ReservedAsUchar, 0) << c.name;
    EXPECT_EQ(header.DataTransferLength, c.length) << c.name;
    EXPECT_EQ(header.TimeOutValue, 2u) << c.name;
    EXPECT_EQ(header.ReservedAsUlong, 0u) << c.name;
    EXPECT_EQ(header.DataBufferOffset, kAtaDataAt) << c.name;
    EXPECT_EQ(Bytes(header.PreviousTaskFile, 8), std::vector<UCHAR>(8, 0)) << c.name;
    EXPECT_EQ(Bytes(header.CurrentTaskFile, 8), Bytes(c.taskFile, 8)) << c.name;
    EXPECT_TRUE(AllZero(sent.in, kAtaHeaderBytes, kAtaDataAt)) << c.name;
    if (c.length) {
      EXPECT_EQ(sent.in[kAtaDataAt], 0xCF) << c.name;
      EXPECT_TRUE(AllZero(sent.in, kAtaDataAt + 1, sent.in.size())) << c.name;
      const UCHAR* expected = c.taskFile[6] == 0xEC ? drive.identify : drive.smart;
      EXPECT_EQ(Bytes(buffer, 512), Bytes(expected, 512)) << c.name;
    }
    EXPECT_EQ(SimOpens().size(), 1u) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(NativeTransport, OlderRequestCarriesEachCommandInAPageOfItsOwn) {
  for (const CommandCase& c : kCommands) {
    SimDrive& drive = DriveOnSystemWith(OlderRequest);
    unsigned char buffer[512] = {0};
    EXPECT_NE(Send(c, buffer), 0) << c.name;
    ASSERT_EQ(SimRequests().size(), 1u) << c.name;
    const SimRequest& sent = SimRequests()[0];
    EXPECT_EQ(sent.controlCode, static_cast<DWORD>(0x4D028)) << c.name;
    EXPECT_EQ(sent.inLength, kIdeDataAt + c.length) << c.name;
    EXPECT_EQ(sent.outLength, kIdeDataAt + c.length) << c.name;
    EXPECT_EQ(Bytes(sent.in.data(), 8), Bytes(c.taskFile, 8)) << c.name;
    DWORD byteCount;
    memcpy(&byteCount, sent.in.data() + 8, 4);
    EXPECT_EQ(byteCount, c.length) << c.name;
    EXPECT_TRUE(AllZero(sent.in, kIdeDataAt, sent.in.size())) << c.name;
    if (c.length) {
      const UCHAR* expected = c.taskFile[6] == 0xEC ? drive.identify : drive.smart;
      EXPECT_EQ(Bytes(buffer, 512), Bytes(expected, 512)) << c.name;
    }

    EXPECT_TRUE(sent.pageAligned) << c.name;
    ASSERT_EQ(SimAllocations().size(), 1u) << c.name;
    const SimAllocation& allocation = SimAllocations()[0];
    EXPECT_EQ(sent.allocation, 0) << c.name;
    EXPECT_EQ(allocation.size, kIdeDataAt + c.length) << c.name;
    EXPECT_TRUE(allocation.released) << c.name;
    EXPECT_EQ(allocation.requestsBeforeRelease, 1u) << c.name;
    EXPECT_EQ(allocation.freeSize, 0u) << c.name;
    EXPECT_EQ(allocation.freeType, static_cast<DWORD>(MEM_RELEASE)) << c.name;
    EXPECT_EQ(SimOpens().size(), 1u) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(NativeTransport, StatusAndDataAsTheDriveAnswers) {
  const unsigned char kUntouched = 0xAA;
  const UCHAR kZeros[512] = {0};
  struct Case {
    const char* name;
    Request request;
    SimAnswer answer;
    bool succeeds;
    UCHAR status;
    const UCHAR* buffer;  // NULL: the drive's identify data; else these bytes
    DWORD error;          // of a failure
  } cases[] = {
      {"status 50h, newer", NewerRequest, {0, 0x50, 0, true}, true, 0x50, NULL, 0},
      {"status 50h, older", OlderRequest, {0, 0x50, 0, true}, true, 0x50, NULL, 0},
      {"status 51h, newer", NewerRequest, {0, 0x51, 0x04, true}, true, 0x51, NULL, 0},
      {"status 51h, older", OlderRequest, {0, 0x51, 0x04, true}, true, 0x51, NULL, 0},
      // The newer request's data area still holds its sentinel and zeros: no
      // data arrived, and the command fails as a device error.
      {"no data, newer", NewerRequest, {0, 0x50, 0, false}, false, 0x50, NULL, ERROR_IO_DEVICE},
      {"no data, older", OlderRequest, {0, 0x50, 0, false}, true, 0x50, kZeros, 0},
      // A failed request leaves the task file as sent: its command byte.
      {"request fails, newer", NewerRequest, {0x48F, 0x50, 0, true}, false, 0xEC, NULL, 0x48F},
      {"request fails, older", OlderRequest, {0x48F, 0x50, 0, true}, false, 0xEC, NULL, 0x48F},
  };
  for (const Case& c : cases) {
    SimDrive& drive = DriveOnSystemWith(c.request);
    drive.identifyAnswer = c.answer;
    unsigned char buffer[512];
    memset(buffer, kUntouched, sizeof buffer);
    int result = Send(kIdentify, buffer);
    EXPECT_EQ(result != 0, c.succeeds) << c.name;
    EXPECT_EQ(LastResult.status, c.status) << c.name;
    if (!c.succeeds) {
      // The request's code, kept across the close (and the free).
      EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(c.error)) << c.name;
      EXPECT_EQ(Bytes(buffer, 512), std::vector<UCHAR>(512, kUntouched)) << c.name;
    } else {
      const UCHAR* expected = c.buffer ? c.buffer : drive.identify;
      EXPECT_EQ(Bytes(buffer, 512), Bytes(expected, 512)) << c.name;
    }
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

// Data that only looks like the sentinel is the drive's: any other byte
// after CFh, or another first byte, and the block is handed over.
TEST(NativeTransport, OnlyTheSentinelAndZerosCountAsNoData) {
  struct Case {
    const char* name;
    size_t at;
    UCHAR value;
    bool succeeds;
  } cases[] = {
      {"CFh then zeros", 0, 0xCF, false},
      {"CFh, then byte 1", 1, 0x01, true},
      {"CFh, a byte in the middle", 200, 0x01, true},
      {"CFh, the last byte", 511, 0x80, true},
      {"zeros only", 0, 0x00, true},
      {"CEh then zeros", 0, 0xCE, true},
  };
  for (const Case& c : cases) {
    SimDrive& drive = DriveOnSystemWith(NewerRequest);
    memset(drive.identify, 0, 512);
    drive.identify[0] = 0xCF;
    drive.identify[c.at] = c.value;
    unsigned char buffer[512] = {0};
    EXPECT_EQ(Send(kIdentify, buffer) != 0, c.succeeds) << c.name;
    if (c.succeeds) {
      EXPECT_EQ(Bytes(buffer, 512), Bytes(drive.identify, 512)) << c.name;
    } else {
      EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_IO_DEVICE)) << c.name;
    }
  }
}

TEST(NativeTransport, RefusesWithoutSendingAndSaysWhy) {
  struct Case {
    const char* name;
    DWORD major;
    int drive;
    unsigned long length;
    DWORD error;
  } cases[] = {
      {"65,537 bytes, newer", 10, 0, 65537, ERROR_INVALID_PARAMETER},
      {"65,537 bytes, older", 5, 0, 65537, ERROR_INVALID_PARAMETER},
      {"version 4.0", 4, 0, 512, ERROR_NOT_SUPPORTED},
      {"absent drive, newer", 10, 1, 512, ERROR_FILE_NOT_FOUND},
      {"absent drive, older", 5, 1, 512, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    ResetTool();
    SimAddDrive(0);
    SimSetVersion(c.major, 0, "");
    SelectPassThroughMethod();
    std::vector<unsigned char> buffer(c.length);
    EXPECT_EQ(AtaCommandIn(c.drive, &kIdentify.regs, buffer.data(), c.length, &LastResult), 0) << c.name;
    EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(c.error)) << c.name;
    EXPECT_TRUE(SimRequests().empty()) << c.name;
    EXPECT_TRUE(SimAllocations().empty()) << c.name;
    EXPECT_EQ(SimOpens().size(), 1u) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(NativeTransport, VersionFourRefusesCommandsWithoutDataToo) {
  ResetTool();
  SimAddDrive(0);
  SimSetVersion(4, 0, "Service Pack 6");
  SelectPassThroughMethod();
  EXPECT_EQ(AtaCommandNoData(0, &kCommands[1].regs, &LastResult), 0);
  EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(SimRequests().empty());
}

TEST(NativeTransport, LargestTransferFillsTheWholeDataArea) {
  struct Case {
    Request request;
    DWORD size;
  } cases[] = {{NewerRequest, static_cast<DWORD>(ByLayout(65580, 65588))},
               {OlderRequest, 65548}};
  for (const Case& c : cases) {
    DriveOnSystemWith(c.request);
    std::vector<unsigned char> buffer(MaxTransferBytes);
    EXPECT_NE(AtaCommandIn(0, &kIdentify.regs, buffer.data(), MaxTransferBytes, &LastResult), 0);
    ASSERT_EQ(SimRequests().size(), 1u);
    EXPECT_EQ(SimRequests()[0].inLength, c.size);
    EXPECT_EQ(SimRequests()[0].outLength, c.size);
  }
}

}  // namespace
