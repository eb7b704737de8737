// The one place where a command reaches a disk: Linux's SG_IO request on the
// open block device, and what its outcome means to a Windows caller.
#include "standin/sg_io.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

#include "standin/standin_parts.h"

namespace {

enum {
  HostTimeOut = 0x03,     // DID_TIME_OUT
  DriverFailureBits = 0x07  // DRIVER_ERROR, DRIVER_TIMEOUT, ...; 0x08 is only "sense follows"
};

}  // namespace

void SgIoHeaderFromExchange(const ScsiExchange& exchange, sg_io_hdr_t* header) {
  // Zeroing leaves the data pointer and length empty for a command without data, and every field
  // not set below at 0.
  memset(header, 0, sizeof *header);
  header->interface_id = 'S';
  switch (exchange.direction) {
    case ScsiDataIn: header->dxfer_direction = SG_DXFER_FROM_DEV; break;
    case ScsiDataOut: header->dxfer_direction = SG_DXFER_TO_DEV; break;
    default: header->dxfer_direction = SG_DXFER_NONE; break;
  }
  header->cmd_len = static_cast<unsigned char>(exchange.cdbLength);
  // The header only borrows the exchange's CDB, data and sense buffers, so they must stay valid
  // until the ioctl returns.
  header->cmdp = const_cast<unsigned char*>(exchange.cdb);
  if (exchange.direction != ScsiNoData) {
    header->dxferp = exchange.data;
    header->dxfer_len = exchange.dataLength;
  }
  header->sbp = exchange.sense;
  // The field is one byte: without the cap, room for 256 sense bytes would wrap to 0.
  header->mx_sb_len = static_cast<unsigned char>(
      exchange.senseRoom > 255 ? 255 : exchange.senseRoom);
  header->timeout = exchange.timeoutMs < unsigned{SpinUpTimeoutMs}
                        ? unsigned{SpinUpTimeoutMs}
                        : exchange.timeoutMs;
}

void ExchangeFromSgIoHeader(const sg_io_hdr_t& header, ScsiExchange* exchange) {
  exchange->scsiStatus = header.status;
  exchange->senseLength = header.sb_len_wr;
  int resid = header.resid;
  // Of 512 bytes with a residue of 112, 400 moved; a negative residue, or one of 600, counts as
  // all 512.
  exchange->transferred =
      resid > 0 && static_cast<unsigned>(resid) <= header.dxfer_len
          ? header.dxfer_len - resid
          : header.dxfer_len;
  exchange->hostStatus = header.host_status;
  exchange->driverStatus = header.driver_status & DriverFailureBits;
}

// Returns errno when the ioctl itself fails, leaving the exchange's outcome fields untouched; 0
// does not yet mean that the command succeeded.
int SendScsiExchange(int fd, ScsiExchange* exchange) {
  sg_io_hdr_t header;
  SgIoHeaderFromExchange(*exchange, &header);
  if (ioctl(fd, SG_IO, &header) < 0) return errno;
  ExchangeFromSgIoHeader(header, exchange);
  return 0;
}

// The SCSI status is not judged here: a command ending in CHECK CONDITION still gives TRUE. The
// error is written only on FALSE.
BOOL ExchangeCarriedOut(const ScsiExchange& exchange, DWORD* error) {
  // Tested first, since the general check below would also catch a timeout.
  if (exchange.hostStatus == HostTimeOut) {
    *error = ERROR_SEM_TIMEOUT;
    return FALSE;
  }
  if (exchange.hostStatus != 0 || exchange.driverStatus != 0) {
    *error = ERROR_IO_DEVICE;
    return FALSE;
  }
  return TRUE;
}
