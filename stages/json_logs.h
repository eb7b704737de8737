// The drive's logs in the JSON document, under smartctl -x's paths and in
// its shapes: ata_smart_self_test_log.standard, ata_smart_error_log.summary
// and ata_device_statistics.pages for an ATA drive,
// nvme_error_information_log and nvme_self_test_log for an NVMe drive.
// Each is written only when its log arrived.
#pragma once

#include "common/json_writer.h"
#include "stages/ata_logs.h"
#include "stages/nvme_logs.h"
#include "stages/stages.h"

// The logs the run kept, as the view and the verdict take them.
AtaLogView KeptAtaLogs(const KeptBlocks& blocks);
NvmeLogView KeptNvmeLogs(const KeptBlocks& blocks);

// Members of the drive object.
void JsonAtaLogs(JsonWriter* json, const KeptBlocks& blocks);
void JsonNvmeLogs(JsonWriter* json, const KeptBlocks& blocks);
