// Sample documents in the shape drevix --json writes, put out through the
// JSON writer, for the schema check (check_json.py):
//   json_sample ata|nvme|failed|file|drives
// and the fuzz harness's strict check over a document on standard input:
//   json_sample check      (prints "valid", or what is wrong and where)
// The values sit at the edges the document must carry exactly: a 48-bit raw
// value of all ones, 128-bit counters of all ones, texts with control bytes
// and bytes 80h-FFh.
#include <stdio.h>
#include <string.h>

#include <string>

#include "common/json_writer.h"
#include "fuzz/json_check.h"

namespace {

void Capacity(JsonWriter* json, const char* name, uint64_t blocks, uint64_t blockSize) {
  JsonMemberObject(json, name);
  JsonMemberUnsigned(json, "blocks", blocks);
  JsonMemberUnsigned(json, "bytes", blocks * blockSize);
  JsonEndObject(json);
}

struct Reason {
  const char* kind;
  const char* text;
};

// The tool's own object. driveNumber < 0: file mode (no number, no path).
void Drevix(JsonWriter* json, int driveNumber, const char* transport, const char* health,
            const Reason* reasons, int reasonCount, const char* const* messages, int messageCount,
            int exitStatus) {
  JsonMemberObject(json, "drevix");
  JsonMemberString(json, "version", "0.6a");
  if (driveNumber >= 0) {
    JsonMemberUnsigned(json, "drive_number", static_cast<uint64_t>(driveNumber));
    char path[32];
    snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", driveNumber);
    JsonMemberString(json, "device_path", path);
  }
  if (transport) JsonMemberString(json, "transport", transport);
  if (health) {
    JsonMemberObject(json, "verdict");
    JsonMemberString(json, "health", health);
    JsonMemberArray(json, "reasons");
    for (int i = 0; i < reasonCount; i++) {
      JsonBeginObject(json);
      JsonMemberString(json, "kind", reasons[i].kind);
      JsonMemberString(json, "text", reasons[i].text);
      JsonEndObject(json);
    }
    JsonEndArray(json);
    JsonEndObject(json);
  }
  JsonMemberArray(json, "messages");
  for (int i = 0; i < messageCount; i++) JsonString(json, messages[i]);
  JsonEndArray(json);
  JsonMemberUnsigned(json, "exit_status", static_cast<uint64_t>(exitStatus));
  JsonEndObject(json);
}

void Attribute(JsonWriter* json, int id, const char* name, int value, int worst, int thresh,
               unsigned flags, uint64_t raw, const char* rawText) {
  JsonBeginObject(json);
  JsonMemberUnsigned(json, "id", static_cast<uint64_t>(id));
  JsonMemberString(json, "name", name);
  JsonMemberUnsigned(json, "value", static_cast<uint64_t>(value));
  JsonMemberUnsigned(json, "worst", static_cast<uint64_t>(worst));
  JsonMemberUnsigned(json, "thresh", static_cast<uint64_t>(thresh));
  JsonMemberString(json, "when_failed", "");
  JsonMemberObject(json, "flags");
  JsonMemberUnsigned(json, "value", flags);
  JsonMemberBool(json, "prefailure", (flags & 1) != 0);
  JsonEndObject(json);
  JsonMemberObject(json, "raw");
  JsonMemberUnsigned(json, "value", raw);
  JsonMemberString(json, "string", rawText);
  JsonEndObject(json);
  JsonEndObject(json);
}

// device {name, type, protocol} of a drive read from the device.
void Device(JsonWriter* json, const char* name, const char* type, const char* protocol) {
  JsonMemberObject(json, "device");
  JsonMemberString(json, "name", name);
  JsonMemberString(json, "type", type);
  JsonMemberString(json, "protocol", protocol);
  JsonEndObject(json);
}

void AtaDrive(JsonWriter* json) {
  static const unsigned char kModel[] = "DRVX \x01\x7f\x80\xc3\xa9\xff DISK";
  JsonBeginObject(json);
  Device(json, "/dev/sda", "sat", "ATA");
  JsonName(json, "model_name");
  JsonBytes(json, kModel, sizeof kModel - 1);
  JsonMemberString(json, "serial_number", "DRVXSATA0001");
  JsonMemberString(json, "firmware_version", "S1.0");
  Capacity(json, "user_capacity", (1ull << 48) - 1, 512);
  JsonMemberUnsigned(json, "logical_block_size", 512);
  JsonMemberObject(json, "smart_status");
  JsonMemberBool(json, "passed", true);
  JsonEndObject(json);
  JsonMemberObject(json, "ata_smart_data");
  JsonMemberObject(json, "self_test");
  JsonMemberObject(json, "status");
  JsonMemberUnsigned(json, "value", 0);
  JsonMemberString(json, "string", "completed without error");
  JsonMemberBool(json, "passed", true);
  JsonEndObject(json);
  JsonEndObject(json);
  JsonEndObject(json);
  JsonMemberObject(json, "ata_smart_attributes");
  JsonMemberUnsigned(json, "revision", 16);
  JsonMemberArray(json, "table");
  Attribute(json, 5, "Reallocated sectors", 118, 118, 140, 0x33, 655, "655 sectors");
  Attribute(json, 9, "Power on hours", 100, 100, 0, 0x32, (1ull << 48) - 1, "4294967295 h");
  Attribute(json, 194, "Temperature", 31, 45, 0, 0x22, 0x001A0012001F, "31 C (18-26)");
  JsonEndArray(json);
  JsonEndObject(json);
  JsonMemberObject(json, "power_on_time");
  JsonMemberUnsigned(json, "hours", 4294967295u);
  JsonEndObject(json);
  JsonMemberUnsigned(json, "power_cycle_count", 22);
  JsonMemberObject(json, "temperature");
  JsonMemberSigned(json, "current", 31);
  JsonEndObject(json);
  static const Reason kReasons[] = {{"warning", "reallocated sectors: 655 (id 5)"}};
  Drevix(json, 0, "ATA", "WARNING", kReasons, 1, NULL, 0, 0);
  JsonEndObject(json);
}

void NvmeDrive(JsonWriter* json) {
  unsigned char allOnes[16];
  memset(allOnes, 0xFF, sizeof allOnes);
  JsonBeginObject(json);
  Device(json, "/dev/nvme0n1", "nvme", "NVMe");
  JsonMemberString(json, "model_name", "QEMU NVMe Ctrl");
  JsonMemberString(json, "firmware_version", "7.2.22");
  Capacity(json, "user_capacity", 524288, 512);
  JsonMemberUnsigned(json, "logical_block_size", 512);
  JsonMemberObject(json, "smart_status");
  JsonMemberBool(json, "passed", false);
  JsonMemberObject(json, "nvme");
  JsonMemberUnsigned(json, "value", 0x04);
  JsonEndObject(json);
  JsonEndObject(json);
  JsonMemberObject(json, "nvme_smart_health_information_log");
  JsonMemberUnsigned(json, "critical_warning", 0x04);
  JsonMemberSigned(json, "temperature", -273);
  JsonMemberUnsigned(json, "available_spare", 100);
  JsonMemberUnsigned(json, "available_spare_threshold", 10);
  JsonMemberUnsigned(json, "percentage_used", 255);
  static const char* const kCounters[] = {
      "data_units_read", "data_units_written", "host_reads", "host_writes",
      "controller_busy_time", "power_cycles", "power_on_hours", "unsafe_shutdowns",
      "media_errors", "num_err_log_entries"};
  for (const char* name : kCounters) JsonMemberUnsigned128(json, name, allOnes);
  JsonMemberUnsigned(json, "warning_temp_time", 4294967295u);
  JsonMemberUnsigned(json, "critical_comp_time", 0);
  JsonEndObject(json);
  JsonMemberObject(json, "temperature");
  JsonMemberSigned(json, "current", -273);
  JsonEndObject(json);
  JsonMemberUnsigned(json, "power_cycle_count", UINT64_MAX);
  JsonMemberObject(json, "power_on_time");
  JsonMemberUnsigned(json, "hours", UINT64_MAX);
  JsonEndObject(json);
  static const Reason kReasons[] = {{"failing", "reliability degraded (critical warning bit 2)"},
                                    {"unknown", "no temperature reported"}};
  Drevix(json, 3, "NVMe", "FAILING", kReasons, 2, NULL, 0, 3);
  JsonEndObject(json);
}

void FailedDrive(JsonWriter* json) {
  static const char* const kMessages[] = {"IOCtl: Identify failed 0x45d!",
                                          "IOCtl: SmartEnable failed 0x45d!"};
  JsonBeginObject(json);
  Device(json, "\\\\.\\PhysicalDrive2", "sat", "ATA");
  Drevix(json, 2, "USB", NULL, NULL, 0, kMessages, 2, 1);
  JsonEndObject(json);
}

void FileDrive(JsonWriter* json) {
  JsonBeginObject(json);
  JsonMemberObject(json, "device");
  JsonMemberString(json, "protocol", "ATA");
  JsonEndObject(json);
  JsonMemberString(json, "model_name", "WDC WD20EARS-00MVWB0");
  Drevix(json, -1, NULL, NULL, NULL, 0, NULL, 0, 0);
  JsonEndObject(json);
}

int CheckInput() {
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
  size_t at = 0;
  const char* error = JsonCheck(text.data(), text.size(), &at);
  if (error) {
    printf("%s at %zu\n", error, at);
    return 1;
  }
  printf("valid\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* which = argc > 1 ? argv[1] : "";
  if (strcmp(which, "check") == 0) return CheckInput();
  JsonWriter json = JsonToFile(stdout);
  if (strcmp(which, "ata") == 0) {
    AtaDrive(&json);
  } else if (strcmp(which, "nvme") == 0) {
    NvmeDrive(&json);
  } else if (strcmp(which, "failed") == 0) {
    FailedDrive(&json);
  } else if (strcmp(which, "file") == 0) {
    FileDrive(&json);
  } else if (strcmp(which, "drives") == 0) {
    JsonBeginObject(&json);
    JsonMemberArray(&json, "drives");
    AtaDrive(&json);
    FailedDrive(&json);
    NvmeDrive(&json);
    JsonEndArray(&json);
    JsonEndObject(&json);
  } else {
    fprintf(stderr, "usage: json_sample ata|nvme|failed|file|drives\n");
    return 2;
  }
  JsonEndDocument(&json);
  return 0;
}
