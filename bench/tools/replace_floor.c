// The disk's floor for one store write, in the current folder: an fsync of a rewritten 100-byte
// file, and a durable replacement of a 100-byte file (create, write, fsync, close, then a rename
// over the old file, or a swap with it whose old file is removed afterwards, timed apart), each
// also followed by an fsync of the folder, which makes the new name itself survive a power cut;
// and the same with an old file written over in place of a new one (open, write, fsync, close,
// swap, fsync of the folder: what the store does once it has old files to spare).
// Then the floor of a batch of 100 such writes, as the store makes one: 100 new files (or old
// files written over), each handed to the disk (sync_file_range) before any is synced, synced by
// 8 threads at once, closed, each swapped with its entry, then one fsync of the folder.
// Rounds of each are interleaved (a batch every tenth round); medians and quartiles in µs. With
// --json, one line of medians in µs: {"rewrite": ..., "rename": ..., "swap": ..., "remove": ...,
// "renameSynced": ..., "swapSynced": ..., "reusedSynced": ..., "batch": ..., "batchReused": ...}.
//
//     replace_floor [--json] [ROUNDS]
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum {
  REWRITE,
  RENAME,
  SWAP,
  REMOVE_SWAPPED,
  RENAME_SYNCED,
  SWAP_SYNCED,
  REUSED_SYNCED,
  BATCH,
  BATCH_REUSED,
  KINDS
};
enum { BATCH_SIZE = 100, SYNC_THREADS = 8 };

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

// The files of one batch being synced by several threads, each taking the next.
static int batch_fds[BATCH_SIZE];
static int batch_next;
static int batch_failed;

static void* sync_some(void* unused) {
  (void)unused;
  for (int i; (i = __atomic_fetch_add(&batch_next, 1, __ATOMIC_SEQ_CST)) < BATCH_SIZE;) {
    if (fsync(batch_fds[i]) != 0) __atomic_store_n(&batch_failed, 1, __ATOMIC_SEQ_CST);
  }
  return NULL;
}

// One batch: BATCH_SIZE files written (new ones, or with `reuse` the old ones left by the last
// batch written over), handed to the disk, synced by SYNC_THREADS threads, closed, swapped with
// the entries "floor-entry-N", then the folder synced. The old files are left as
// "floor-old-N" for the next batch to reuse or remove.
static int batch(int folder, const char* bytes, size_t size, int reuse) {
  char old[64], entry[64];
  for (int i = 0; i < BATCH_SIZE; i++) {
    snprintf(old, sizeof old, "floor-old-%d", i);
    if (!reuse) unlink(old);
    batch_fds[i] = reuse ? open(old, O_WRONLY | O_CLOEXEC)
                         : open(old, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (batch_fds[i] < 0 || pwrite(batch_fds[i], bytes, size, 0) != (ssize_t)size) return -1;
    sync_file_range(batch_fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  batch_next = 0;
  batch_failed = 0;
  pthread_t threads[SYNC_THREADS - 1];
  for (int t = 0; t < SYNC_THREADS - 1; t++) pthread_create(&threads[t], NULL, sync_some, NULL);
  sync_some(NULL);
  for (int t = 0; t < SYNC_THREADS - 1; t++) pthread_join(threads[t], NULL);
  for (int i = 0; i < BATCH_SIZE; i++) {
    snprintf(old, sizeof old, "floor-old-%d", i);
    snprintf(entry, sizeof entry, "floor-entry-%d", i);
    if (close(batch_fds[i]) != 0 || renameat2(AT_FDCWD, old, AT_FDCWD, entry, RENAME_EXCHANGE) != 0)
      return -1;
  }
  return batch_failed || fsync(folder) != 0 ? -1 : 0;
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
      write_new("floor-swapped", bytes, sizeof bytes) != 0 ||
      write_new("floor-reused", bytes, sizeof bytes) != 0 ||
      write_new("floor-spare", bytes, sizeof bytes) != 0) {
    perror("replace_floor");
    return 1;
  }
  for (int i = 0; i < BATCH_SIZE; i++) {
    char name[64];
    snprintf(name, sizeof name, "floor-entry-%d", i);
    if (write_new(name, bytes, sizeof bytes) != 0) return 1;
    snprintf(name, sizeof name, "floor-old-%d", i);
    if (write_new(name, bytes, sizeof bytes) != 0) return 1;
  }
  const int batches = rounds / 10 > 0 ? rounds / 10 : 1;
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

    start = now_us();
    const int spare = open("floor-spare", O_WRONLY | O_CLOEXEC);
    if (spare < 0 || pwrite(spare, bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes ||
        fsync(spare) != 0 || close(spare) != 0 ||
        renameat2(AT_FDCWD, "floor-spare", AT_FDCWD, "floor-reused", RENAME_EXCHANGE) != 0 ||
        fsync(folder) != 0)
      return 1;
    took[REUSED_SYNCED][i] = now_us() - start;

    if (i % 10 == 0 && i / 10 < batches) {
      start = now_us();
      if (batch(folder, bytes, sizeof bytes, 0) != 0) return 1;
      took[BATCH][i / 10] = now_us() - start;
      start = now_us();
      if (batch(folder, bytes, sizeof bytes, 1) != 0) return 1;
      took[BATCH_REUSED][i / 10] = now_us() - start;
    }
  }
  close(folder);
  close(rewritten);
  unlink("floor-rewritten");
  unlink("floor-renamed");
  unlink("floor-swapped");
  unlink("floor-reused");
  unlink("floor-spare");
  for (int i = 0; i < BATCH_SIZE; i++) {
    char name[64];
    snprintf(name, sizeof name, "floor-entry-%d", i);
    unlink(name);
    snprintf(name, sizeof name, "floor-old-%d", i);
    unlink(name);
  }
  const char* names[KINDS] = {
      "fsync of a rewritten file",          "replacement, rename over the old",
      "replacement, swap with the old",     "  then removing the old",
      "rename, then fsync of the folder",   "swap, then fsync of the folder",
      "old file written over, swap, fsync", "batch of 100 new files",
      "batch of 100 old files written over"};
  const char* keys[KINDS] = {"rewrite",    "rename",       "swap",  "remove",     "renameSynced",
                             "swapSynced", "reusedSynced", "batch", "batchReused"};
  for (int k = 0; k < KINDS; k++) {
    const int n = k == BATCH || k == BATCH_REUSED ? batches : rounds;
    qsort(took[k], (size_t)n, sizeof(double), by_value);
    if (json) {
      printf("%s\"%s\": %.1f%s", k ? "" : "{", keys[k], took[k][n / 2],
             k + 1 < KINDS ? ", " : "}\n");
    } else {
      printf("%-36s median %7.0f  quartiles %7.0f %7.0f\n", names[k], took[k][n / 2],
             took[k][n / 4], took[k][3 * n / 4]);
    }
    free(took[k]);
  }
  return 0;
}
