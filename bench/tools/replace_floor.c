// The disk's floor for one store write, in the current folder: an fsync of a rewritten 100-byte
// file, and a durable replacement of a 100-byte file (create, write, fsync, close, then a rename
// over the old file, or a swap with it whose old file is removed afterwards, timed apart), each
// also followed by an fsync of the folder, which makes the new name itself survive a power cut.
// Rounds of each are interleaved; medians and quartiles in µs. With --json, one line of medians
// in µs: {"rewrite": ..., "rename": ..., "swap": ..., "remove": ..., "renameSynced": ...,
// "swapSynced": ...}.
//
//     replace_floor [--json] [ROUNDS]
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { REWRITE, RENAME, SWAP, REMOVE_SWAPPED, RENAME_SYNCED, SWAP_SYNCED, KINDS };

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

// A new file holding `bytes`, synced; its descriptor is closed.
static int write_new(const char* name, const char* bytes, size_t size) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const int ok = write(fd, bytes, size) == (ssize_t)size && fsync(fd) == 0;
  return close(fd) == 0 && ok ? 0 : -1;
}

int main(int argc, char** argv) {
  const int json = argc > 1 && strcmp(argv[1], "--json") == 0;
  const int rounds = argc > 1 + json ? atoi(argv[1 + json]) : 200;
  if (rounds <= 0) return 2;
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  double* took[KINDS];
  for (int k = 0; k < KINDS; k++) took[k] = calloc((size_t)rounds, sizeof(double));
  char bytes[100];
  memset(bytes, 'v', sizeof bytes);
  const int rewritten = open("floor-rewritten", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (folder < 0 || rewritten < 0 || write_new("floor-renamed", bytes, sizeof bytes) != 0 ||
      write_new("floor-swapped", bytes, sizeof bytes) != 0) {
    perror("replace_floor");
    return 1;
  }
  for (int i = 0; i < rounds; i++) {
    char temp[64];
    double start = now_us();
    if (pwrite(rewritten, bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes || fsync(rewritten) != 0)
      return 1;
    took[REWRITE][i] = now_us() - start;

    snprintf(temp, sizeof temp, "floor-temp-%d", i);
    start = now_us();
    if (write_new(temp, bytes, sizeof bytes) != 0 || rename(temp, "floor-renamed") != 0) return 1;
    took[RENAME][i] = now_us() - start;

    start = now_us();
    if (write_new(temp, bytes, sizeof bytes) != 0 ||
        renameat2(AT_FDCWD, temp, AT_FDCWD, "floor-swapped", RENAME_EXCHANGE) != 0)
      return 1;
    took[SWAP][i] = now_us() - start;
    start = now_us();
    unlink(temp);
    took[REMOVE_SWAPPED][i] = now_us() - start;

    start = now_us();
    if (write_new(temp, bytes, sizeof bytes) != 0 || rename(temp, "floor-renamed") != 0 ||
        fsync(folder) != 0)
      return 1;
    took[RENAME_SYNCED][i] = now_us() - start;

    start = now_us();
    if (write_new(temp, bytes, sizeof bytes) != 0 ||
        renameat2(AT_FDCWD, temp, AT_FDCWD, "floor-swapped", RENAME_EXCHANGE) != 0 ||
        fsync(folder) != 0)
      return 1;
    took[SWAP_SYNCED][i] = now_us() - start;
    unlink(temp);
  }
  close(folder);
  close(rewritten);
  unlink("floor-rewritten");
  unlink("floor-renamed");
  unlink("floor-swapped");
  const char* names[KINDS] = {
      "fsync of a rewritten file",        "replacement, rename over the old",
      "replacement, swap with the old",   "  then removing the old",
      "rename, then fsync of the folder", "swap, then fsync of the folder"};
  const char* keys[KINDS] = {"rewrite", "rename", "swap", "remove", "renameSynced", "swapSynced"};
  for (int k = 0; k < KINDS; k++) {
    qsort(took[k], (size_t)rounds, sizeof(double), by_value);
    if (json) {
      printf("%s\"%s\": %.1f%s", k ? "" : "{", keys[k], took[k][rounds / 2],
             k + 1 < KINDS ? ", " : "}\n");
    } else {
      printf("%-34s median %7.0f  quartiles %7.0f %7.0f\n", names[k], took[k][rounds / 2],
             took[k][rounds / 4], took[k][3 * rounds / 4]);
    }
    free(took[k]);
  }
  return 0;
}
