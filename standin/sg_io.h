// The two plain steps around the SG_IO call: the kernel's request header
// made from an exchange, and the exchange's outcome read back from it.
#pragma once

#include <scsi/sg.h>

#include "standin/linux_storage.h"

// Least time SG_IO gives a command: a disk in standby must spin up before it
// answers, and an expired SG_IO timeout sets off the kernel's error handling
// and a link reset. The kernel's own disk commands get as long.
enum { SpinUpTimeoutMs = 30000 };

// The request header for the exchange: direction, CDB, data and sense
// buffers, and its timeout raised to SpinUpTimeoutMs where it is shorter.
void SgIoHeaderFromExchange(const ScsiExchange& exchange, sg_io_hdr_t* header);

// What came back, into the exchange: the SCSI status, the sense bytes
// written, the data bytes moved (the length less a residue that lies within
// it), the host status, and the driver status without its "sense follows"
// bit, which is no failure.
void ExchangeFromSgIoHeader(const sg_io_hdr_t& header, ScsiExchange* exchange);
