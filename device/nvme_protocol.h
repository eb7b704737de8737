// The names of the NVMe protocol values behind the protocol-specific storage
// queries: the Identify CNS values and log identifiers a query names, and the
// admin commands and namespace ID the Linux stand-in answers them with.
#pragma once

#include <stdint.h>

// ProtocolDataRequestValue of an Identify query: the CNS field.
enum {
  NvmeCnsNamespace = 0x00,   // Identify Namespace, of the namespace in NSID
  NvmeCnsController = 0x01   // Identify Controller
};

// ProtocolDataRequestValue of a log page query: the log identifier.
enum { NvmeLogHealth = 0x02 };  // SMART / Health Information

// Admin command opcodes.
enum {
  NvmeAdminGetLogPage = 0x02,
  NvmeAdminIdentify = 0x06
};

// NSID of a log page that covers the controller as a whole.
const uint32_t NvmeNsidWholeController = 0xFFFFFFFFu;
