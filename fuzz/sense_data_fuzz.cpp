// The Linux stand-in's reading of what a disk sends back for an ATA
// PASS-THROUGH exchange over SG_IO: the SCSI status, the adapter's and the
// driver's status, and the sense bytes. Input: SCSI status, host status,
// driver status, then the sense data (at most the 64 bytes a request offers,
// as the kernel never writes more), held in a buffer of exactly its length
// so that any read past it is caught. Besides the sanitizers it checks that
// a failed exchange always names its error and that a sense key is 0 to 15
// or -1.
#include <stdlib.h>

#include <vector>

#include "device/sense_data.h"
#include "fuzz/fuzz_harness.h"
#include "standin/sg_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input(data, size);
  sg_io_hdr_t header = {};
  header.status = input.Byte();
  header.host_status = input.Byte();
  header.driver_status = input.Byte();
  std::string bytes = input.Bytes(SenseBufferBytes);
  std::vector<UCHAR> sense(bytes.begin(), bytes.end());
  header.sb_len_wr = static_cast<unsigned char>(sense.size());
  ScsiExchange exchange = {};
  exchange.sense = sense.data();
  exchange.senseRoom = SenseBufferBytes;
  ExchangeFromSgIoHeader(header, &exchange);

  UCHAR taskFile[7] = {};
  DWORD error = 0;
  if (!TaskFileFromExchange(exchange, taskFile, &error) && error == 0) abort();
  int key = SenseKeyOf(sense.data(), exchange.senseLength);
  if (key < -1 || key > 15) abort();
  return 0;
}
