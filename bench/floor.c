/* The least a file-mode run must do: read the two 512-byte dump files and
   append a few lines to a text report. Drevix's file mode is timed against
   this. */
#include <stdio.h>

static int ReadBlock(const char* name, unsigned char* block) {
  FILE* file = fopen(name, "rb");
  if (!file) return 0;
  size_t got = fread(block, 512, 1, file);
  fclose(file);
  return got == 1;
}

int main(void) {
  unsigned char identify[512], smart[512];
  int ok = ReadBlock("id.bin", identify) && ReadBlock("smart.bin", smart);
  FILE* report = fopen("floor.txt", "ab");
  if (!report) return 1;
  fprintf(report, "v0.6a\r\nDrive: 0(ATA)\r\nModel: %.40s\r\nSmart: %u\r\n",
          (const char*)identify + 54, ok ? smart[2] : 0u);
  fclose(report);
  return 0;
}
