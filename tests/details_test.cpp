// The detailed view (--details) in whole runs: the two extra ATA commands
// and their dump file, the failures each step reports, the view in place of
// the plain table on the console and in the report, the verdict's exit
// status, and file mode with and without thresh.bin; NVMe drives' view.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "simdrives/simulated_drives.h"
#include "stages/block_bytes.h"
#include "tests/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A thresholds block for the sample drive's attributes: each id of its data
// block with threshold `threshold`, byte 511 making the sum 0 modulo 256.
std::string ThresholdsFor(const std::string& smart, unsigned char threshold) {
  std::string block(512, '\0');
  block[0] = 0x10;
  for (int slot = 0; slot < 30; slot++) {
    block[2 + 12 * slot] = smart[2 + 12 * slot];
    if (smart[2 + 12 * slot] != 0) block[3 + 12 * slot] = static_cast<char>(threshold);
  }
  unsigned sum = 0;
  for (int i = 0; i < 511; i++) sum += static_cast<unsigned char>(block[i]);
  block[511] = static_cast<char>(-sum & 0xFF);
  return block;
}

// The sample drive on drive 0, answering READ ATTRIBUTE THRESHOLDS with
// thresholds of 1, which none of its values reaches.
SimDrive& DetailDrive() {
  SimDrive& drive = AddSampleDrive(0);
  memcpy(drive.thresholds, ThresholdsFor(SampleBlock("smart.bin"), 1).data(), 512);
  return drive;
}

// The features byte of every ATA command the run sent, in order, whichever
// request carried it.
std::vector<int> SmartFeaturesSent() {
  std::vector<int> features;
  for (const SimRequest& request : SimRequests()) {
    if (request.controlCode == IOCTL_ATA_PASS_THROUGH) {
      ATA_PASS_THROUGH_EX header;
      memcpy(&header, request.in.data(), sizeof header);
      features.push_back(header.CurrentTaskFile[TfCommand] == AtaSmart
                             ? header.CurrentTaskFile[TfFeatures]
                             : header.CurrentTaskFile[TfCommand]);
    }
  }
  return features;
}

struct DetailRun {
  std::string out;
  int status = -1;
};

DetailRun RunDetails(const std::vector<std::string>& arguments) {
  DetailRun run;
  run.out = RunToolCapture(arguments, "", &run.status);
  return run;
}

TEST(Details, DriveModeSendsThresholdsAndReturnStatusAndShowsTheView) {
  WorkingFolder folder;
  SimDrive& drive = DetailDrive();
  DetailRun run = RunDetails({"0y", "--details"});
  // Then SMART READ LOG: the self-test and error logs the SMART data says
  // it keeps; not the log directory, as the sample drive's IDENTIFY does
  // not claim General Purpose Logging.
  EXPECT_EQ(SmartFeaturesSent(), (std::vector<int>{AtaIdentifyDevice, SmartEnableOperations,
                                                   SmartReadData, SmartReadThresholds,
                                                   SmartReturnStatus, SmartReadLog,
                                                   SmartReadLog}));
  EXPECT_EQ(ReadWholeFile("thresh.bin"), std::string(reinterpret_cast<char*>(drive.thresholds), 512));
  EXPECT_EQ(ReadWholeFile("smart.bin"), SampleBlock("smart.bin"));
  EXPECT_TRUE(Contains(run.out, "Smart - ok!\nThresholds - ok!\n\nSmart:\nno drive database: common names\n ID Attribute"))
      << run.out;
  EXPECT_FALSE(Contains(run.out, " id val            raw\n"));
  EXPECT_TRUE(Contains(run.out, "\nHealth: PASSED\n")) << run.out;
  EXPECT_EQ(run.status, 0);
  // The report holds the same view, after the identity lines.
  const std::string report = ReadWholeFile("drevix.txt");
  const size_t view = run.out.find("\nSmart:\n");
  EXPECT_TRUE(Contains(report, Crlf(run.out.substr(view)))) << report;
}

// What the drive answers to the two extra commands, and what the run makes
// of it: its messages, the verdict and the exit status.
TEST(Details, EachAnswerOfTheExtraCommandsGivesItsVerdict) {
  struct Case {
    const char* name;
    std::function<void(SimDrive&)> setUp;
    std::vector<std::string> shown;  // lines the output must hold
    bool threshFile;
    int status;
  } cases[] = {
      {"threshold exceeded",
       [](SimDrive& d) {
         d.returnStatusLbaMid = 0xF4;
         d.returnStatusLbaHigh = 0x2C;
       },
       {"Health: FAILING\n"}, true, 3},
      {"thresholds refused with ERR",
       [](SimDrive& d) { d.thresholdsAnswer = {0, 0x51, 0x04, true}; },
       {"ATA: GetThresholds failed! Error: 0x51\n", "Health: PASSED\n",
        "unknown: the attributes against their thresholds"},
       false, 1},
      {"thresholds request fails",
       [](SimDrive& d) { d.thresholdsAnswer.failWith = 0x1F; },
       {"IOCtl: GetThresholds failed 0x1f!\n"}, false, 1},
      {"thresholds checksum wrong",
       [](SimDrive& d) { d.thresholds[511] ^= 1; },
       {"Thresholds data checksum error!\n", "Thresholds - ok!\n"}, true, 1},
      {"RETURN STATUS refused",
       [](SimDrive& d) { d.returnStatusAnswer.failWith = 0x1F; },
       {"IOCtl: ReturnStatus failed 0x1f!\n", "unknown: the drive's own verdict"}, true, 1},
      {"pre-failure attribute at its threshold",
       [](SimDrive& d) {
         memcpy(d.thresholds, ThresholdsFor(SampleBlock("smart.bin"), 253).data(), 512);
       },
       {"Health: FAILING\n"}, true, 3},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    c.setUp(DetailDrive());
    DetailRun run = RunDetails({"0y", "--details"});
    for (const std::string& line : c.shown) EXPECT_TRUE(Contains(run.out, line)) << c.name << "\n" << run.out;
    EXPECT_EQ(FileExists("thresh.bin"), c.threshFile) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_TRUE(Contains(run.out, "\nHealth: ")) << c.name;
  }
}

// Over a USB bridge RETURN STATUS asks for the registers back with CK_COND;
// a bridge that gives none is said so, not guessed.
TEST(Details, UsbBridgeThatGivesNoRegistersIsSaidSo) {
  struct Case {
    SimRegisterSense sense;
    bool saidSo;
  } cases[] = {{SimDescriptorSense, false}, {SimFixedSense, false}, {SimNoRegisters, true}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimDrive& drive = DetailDrive();
    drive.busType = BusTypeUsb;
    drive.registerSense = c.sense;
    DetailRun run = RunDetails({"0y", "--details"});
    EXPECT_TRUE(Contains(run.out, "Drive: 0(USB)\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Health: PASSED\n")) << run.out;
    EXPECT_EQ(Contains(run.out, "no registers"), c.saidSo) << run.out;
    EXPECT_EQ(run.status, 0);
  }
}

TEST(Details, FileModeReadsThresholdsWhenThereAndClaimsNoReturnStatus) {
  const std::string smart = SampleBlock("smart.bin");
  for (bool withThresholds : {true, false}) {
    WorkingFolder folder;
    PutSampleDumps();
    if (withThresholds) WriteWholeFile("thresh.bin", ThresholdsFor(smart, 253));
    DetailRun run = RunDetails({"fy", "--details"});
    EXPECT_TRUE(SimRequests().size() <= 1u) << "only the bus query";
    EXPECT_FALSE(Contains(run.out, "Thresholds")) << run.out;  // no message either way
    EXPECT_TRUE(Contains(run.out, "unknown: the drive's own verdict")) << run.out;
    EXPECT_EQ(Contains(run.out, "unknown: the attributes against their thresholds"),
              !withThresholds)
        << run.out;
    // Thresholds of 253 put pre-failure attributes at or past them.
    EXPECT_EQ(Contains(run.out, "Health: FAILING\n"), withThresholds) << run.out;
    EXPECT_EQ(run.status, withThresholds ? 3 : 0);
  }
}

// A run in which one block did not come whole: how the folder or the drive
// is set up, the run's argument, and the failure message it must print.
struct BlockNotWhole {
  const char* name;
  std::function<void()> setUp;
  const char* argument;
  const char* failure;
};

// Runs each case with --details in a fresh folder: it must print its failure
// and end with status 1, and check looks at the rest of what it printed.
void RunEachBlockNotWhole(
    const std::vector<BlockNotWhole>& cases,
    const std::function<void(const BlockNotWhole&, const std::string&)>& check) {
  for (const BlockNotWhole& c : cases) {
    WorkingFolder folder;
    c.setUp();
    DetailRun run = RunDetails({c.argument, "--details"});
    EXPECT_TRUE(Contains(run.out, c.failure)) << c.name << "\n" << run.out;
    EXPECT_EQ(run.status, 1) << c.name;
    check(c, run.out);
  }
}

// A SMART block that did not arrive whole gets no verdict: the view says so
// and shows nothing of the block, and the run is a failure (1), never PASSED
// from zeros nor FAILING from what a thresholds block makes of a partial
// table. Each case would give a verdict from the bytes it holds: the sample
// with thresholds of 253 is FAILING when whole, and so is an NVMe log whose
// one byte is a critical warning of 5.
TEST(Details, NoVerdictWithoutTheWholeSmartBlock) {
  const std::string smart = SampleBlock("smart.bin");
  const std::string failingThresholds = ThresholdsFor(smart, 253);
  RunEachBlockNotWhole(
      {
          {"empty folder", [] {}, "fy", "Open Smart file Error\n"},
          {"1-byte smart.bin",
           [&] {
             PutSampleDumps();
             WriteWholeFile("smart.bin", smart.substr(0, 1));
           },
           "fy", "Read Smart file Error\n"},
          {"511 bytes of smart.bin, thresholds there",
           [&] {
             PutSampleDumps();
             WriteWholeFile("smart.bin", smart.substr(0, 511));
             WriteWholeFile("thresh.bin", failingThresholds);
           },
           "fy", "Read Smart file Error\n"},
          {"NVMe pair with a 1-byte log",
           [] {
             WriteWholeFile("id.bin", SampleBlock("nvme/id.bin"));
             WriteWholeFile("smart.bin", std::string(1, '\x05'));
           },
           "fy", "Read Smart file Error\n"},
          {"SMART READ DATA refused",
           [&] {
             SimDrive& drive = DetailDrive();
             memcpy(drive.thresholds, failingThresholds.data(), 512);
             drive.smartAnswer = {0, 0x51, 0x04, true};
           },
           "0y", "ATA: GetSmart failed! Error: 0x51\n"},
          {"NVMe health log query fails",
           [] {
             SimDrive& drive = SimAddDrive(0);
             drive.busType = BusTypeNvme;
             drive.nvmeHealthLog[0] = 5;
             drive.healthLogAnswer.failWith = 0x1F;
           },
           "0y", "IOCtl: GetSmart failed 0x1f!\n"},
          {"smart.bin cannot be created",
           [&] {
             memcpy(DetailDrive().thresholds, failingThresholds.data(), 512);
             MakeFolder("smart.bin");
           },
           "0y", "Smart: Create File Error\n"},
      },
      [](const BlockNotWhole& c, const std::string& out) {
        const size_t view = out.find("\nSmart:\n");
        ASSERT_NE(view, std::string::npos) << c.name << "\n" << out;
        EXPECT_EQ(out.substr(view), "\nSmart:\nHealth: unknown (no SMART data)\n") << c.name;
      });
}

// The thresholds are used only when their block arrived whole and, from the
// drive, was saved: with thresholds of 253 the sample is FAILING, without
// them its verdict names the check that could not be made.
TEST(Details, ThresholdsNotWholeOrNotSavedAreNotUsed) {
  const std::string failingThresholds = ThresholdsFor(SampleBlock("smart.bin"), 253);
  RunEachBlockNotWhole(
      {
          {"thresh.bin of 511 bytes",
           [&] {
             PutSampleDumps();
             WriteWholeFile("thresh.bin", failingThresholds.substr(0, 511));
           },
           "fy", "Read Thresholds file Error\n"},
          {"thresh.bin cannot be created",
           [&] {
             memcpy(DetailDrive().thresholds, failingThresholds.data(), 512);
             MakeFolder("thresh.bin");
           },
           "0y", "Thresholds: Create File Error\n"},
      },
      [](const BlockNotWhole& c, const std::string& out) {
        EXPECT_TRUE(Contains(out, "Health: PASSED\n")) << c.name << "\n" << out;
        EXPECT_TRUE(
            Contains(out, "  unknown: the attributes against their thresholds (none read)\n"))
            << c.name;
        EXPECT_TRUE(Contains(out, "Reallocated_Sector_Ct   pre-fail  100   100   -")) << c.name;
      });
}

TEST(Details, WithoutTheOptionTheRunIsAsEver) {
  WorkingFolder folder;
  DetailDrive();
  DetailRun run = RunDetails({"0y"});
  EXPECT_EQ(SmartFeaturesSent(),
            (std::vector<int>{AtaIdentifyDevice, SmartEnableOperations, SmartReadData}));
  EXPECT_FALSE(FileExists("thresh.bin"));
  EXPECT_TRUE(Contains(run.out, " id val            raw\n"));
  EXPECT_FALSE(Contains(run.out, "Health:"));
}

// An NVMe pair with a critical warning of 5 (spare below its threshold,
// reliability degraded): FAILING with both named, exit status 3; no command
// beyond the three queries in drive mode.
TEST(Details, NvmeCriticalWarningFailsTheDrive) {
  std::string pair = SampleBlock("nvme/id.bin");
  std::string log = SampleBlock("nvme/smart.bin");
  ASSERT_EQ(pair.size(), 8192u);
  log[0] = 5;
  for (bool fileMode : {true, false}) {
    WorkingFolder folder;
    if (fileMode) {
      WriteWholeFile("id.bin", pair);
      WriteWholeFile("smart.bin", log);
    } else {
      SimDrive& drive = SimAddDrive(0);
      drive.busType = BusTypeNvme;
      memcpy(drive.nvmeController, pair.data(), 4096);
      memcpy(drive.nvmeNamespace, pair.data() + 4096, 4096);
      memcpy(drive.nvmeHealthLog, log.data(), 512);
    }
    DetailRun run = RunDetails({fileMode ? "fy" : "0y", "--details"});
    EXPECT_TRUE(Contains(run.out, "Critical warning     : 0x05\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Data read            : ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Health: FAILING\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "available spare below its threshold")) << run.out;
    EXPECT_TRUE(Contains(run.out, "reliability degraded")) << run.out;
    EXPECT_EQ(run.status, 3);
    if (!fileMode) {
      EXPECT_EQ(SimRequests().size(), 4u);
    }
  }
}

}  // namespace
