#include <stdio.h>

#include "frontend/run_tool.h"

namespace {

// Room for a whole run's console text: on a console each print is flushed as
// it is made, into a file or a pipe the text leaves in one write at the end
// (common/output.h).
char outputBuffer[64 * 1024];

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  return RunTool(argc, argv);
}
