/* Runs a program one instruction at a time under ptrace and prints the
   address of each instruction it executes, once each, first executed first
   ("I ADDRESS" in hexadecimal). Unlike a tracer that runs the program on a
   simulated processor, it sees the run as the machine makes it: the C
   library's string functions chosen for this processor, the kernel's vDSO.
     step_trace OUTPUT PROGRAM [ARG...]
   Built static, for scripts/symbol_order.sh's virtual machine. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

enum { SeenRoom = 1 << 20 };  /* far above the addresses one run executes */
static uint64_t seen[SeenRoom];

/* True the first time ADDRESS is offered (0 is never an instruction's). */
static int FirstTime(uint64_t address) {
  uint64_t slot = (address * 0x9E3779B97F4A7C15ull) >> 44;
  while (seen[slot] != 0) {
    if (seen[slot] == address) return 0;
    slot = (slot + 1) & (SeenRoom - 1);
  }
  seen[slot] = address;
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: step_trace OUTPUT PROGRAM [ARG...]\n");
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  if (!out) return 1;
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  unsigned long steps = 0;
  /* The first stop is the exec, at the program's entry; every later one a
     step, until the exit. A signal the program gets is handed on. */
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    struct user_regs_struct registers;
    if (ptrace(PTRACE_GETREGS, child, NULL, &registers) == 0 && FirstTime(registers.rip))
      fprintf(out, "I %llx\n", (unsigned long long)registers.rip);
    steps++;
    const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    if (ptrace(PTRACE_SINGLESTEP, child, NULL, (void*)(intptr_t)signal) != 0) break;
  }
  fclose(out);
  fprintf(stderr, "step_trace: %lu steps\n", steps);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
