// NVMe names shared by the stages, the device layer, the Linux stand-in and
// the simulated stack: the blocks drevix reads from an NVMe drive, the
// values that select them, and the admin commands the stand-in answers the
// queries with.
#pragma once

#include <stdint.h>

// Identify Controller and Identify Namespace are 4,096 bytes each; the
// SMART / Health Information log page is 512.
enum { NvmeIdentifyBytes = 4096, NvmeHealthLogBytes = 512 };
// The Error Information log: 64-byte entries, of which the detailed view
// reads 16 at most; the Device Self-test log: 564 bytes.
enum {
  NvmeErrorEntryBytes = 64,
  NvmeErrorEntriesRead = 16,
  NvmeErrorLogBytes = NvmeErrorEntryBytes * NvmeErrorEntriesRead,
  NvmeSelfTestLogBytes = 564
};

// The kind of block a query asks for, as the storage stack numbers it.
enum NvmeDataType { NvmeIdentifyData = 1, NvmeLogPageData = 2 };

// Identify's Controller or Namespace Structure (CNS) values (a query's
// ProtocolDataRequestValue for Identify), and the log page identifier of the
// SMART / Health Information log (its ProtocolDataRequestValue for a log).
enum { NvmeCnsNamespace = 0, NvmeCnsController = 1, NvmeHealthLogId = 2 };
// The other log pages the detailed view reads.
enum { NvmeErrorLogId = 1, NvmeSelfTestLogId = 6 };

// Windows numbers a disk's own namespace 1 on its physical drive.
enum { NvmeDiskNamespaceId = 1 };

// Admin command opcodes.
enum { NvmeAdminGetLogPage = 0x02, NvmeAdminIdentify = 0x06, NvmeAdminDeviceSelfTest = 0x14 };

// NSID of a log page that covers the controller as a whole.
const uint32_t NvmeNsidWholeController = 0xFFFFFFFFu;
