/* Runs one command with its output thrown away and prints its wall time
   and its processor time (user and system, from wait4), in microseconds,
   and its exit status:
     timed PROGRAM [ARG...]   ->   "WALL_US CPU_US STATUS"
   Built static, so it runs in the benchmark's virtual machine as it is. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long Microseconds(const struct timespec* t) {
  return t->tv_sec * 1000000LL + t->tv_nsec / 1000;
}

static long long CpuMicroseconds(const struct rusage* usage) {
  return usage->ru_utime.tv_sec * 1000000LL + usage->ru_utime.tv_usec +
         usage->ru_stime.tv_sec * 1000000LL + usage->ru_stime.tv_usec;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: timed PROGRAM [ARG...]\n");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%lld %lld %d\n", Microseconds(&end) - Microseconds(&start),
         CpuMicroseconds(&usage), WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}
