#include "frontend/run_tool.h"

int main(int argc, char** argv) {
  RunTool(argc, argv);
  return 0;
}
