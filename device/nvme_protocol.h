// NVMe names shared by the stages and the device layer: the blocks drevix
// reads from an NVMe drive and the values that select them.
#pragma once

// Identify Controller and Identify Namespace are 4,096 bytes each; the
// SMART / Health Information log page is 512.
enum { NvmeIdentifyBytes = 4096, NvmeHealthLogBytes = 512 };

// The kind of block a query asks for, as the storage stack numbers it.
enum NvmeDataType { NvmeIdentifyData = 1, NvmeLogPageData = 2 };

// Identify's Controller or Namespace Structure (CNS) values, and the log page
// identifier of the SMART / Health Information log.
enum { NvmeCnsNamespace = 0, NvmeCnsController = 1, NvmeHealthLogId = 2 };

// Windows numbers a disk's own namespace 1 on its physical drive.
enum { NvmeDiskNamespaceId = 1 };
