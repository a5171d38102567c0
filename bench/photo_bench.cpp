// The host side of handing a photo to the page: reading the file, base64, and building the
// page call's arguments, for a photo of the size a phone camera makes (24 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "base/Files.h"
#include "photos/Base64.h"

#ifdef POMELYN_BENCH_GLIB
#include <glib.h>
#endif
#ifdef POMELYN_BENCH_FAKES
#include "FakePlatform.h"
#include "photos/Photos.h"
#endif

namespace {

constexpr size_t kPhotoBytes = 24u << 20;

const std::string& randomBytes(size_t size) {
  static std::string bytes;
  if (bytes.size() != size) {
    std::mt19937_64 random(24);
    bytes.resize(size);
    for (char& byte : bytes) byte = static_cast<char>(random());
  }
  return bytes;
}

// One 24 MB file for the whole run, removed at exit. Reads come from the page cache after the
// first, as they do for a photo the desktop has just handed over.
const std::string& photoFile() {
  static const std::string path = [] {
    std::string pattern = "/tmp/pomelyn-bench-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    std::ofstream(pattern, std::ios::binary) << randomBytes(kPhotoBytes);
    std::atexit([] { std::remove(path.c_str()); });
    return pattern;
  }();
  return path;
}

void BM_ReadWholeFile(benchmark::State& state) {
  const std::string& path = photoFile();
  for (auto _ : state) benchmark::DoNotOptimize(pomelyn::files::readWholeFile(path));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPhotoBytes));
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond);

void BM_Base64Ours(benchmark::State& state) {
  const std::string& bytes = randomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pomelyn::base64Encode(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Ours)
    ->Arg(64 << 10)
    ->Arg(12 << 20)
    ->Arg(kPhotoBytes)
    ->Unit(benchmark::kMillisecond);

#ifdef POMELYN_BENCH_GLIB
void BM_Base64Glib(benchmark::State& state) {
  const std::string& bytes = randomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    benchmark::DoNotOptimize(encoded);
    g_free(encoded);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Glib)
    ->Arg(64 << 10)
    ->Arg(12 << 20)
    ->Arg(kPhotoBytes)
    ->Unit(benchmark::kMillisecond);
#endif

#ifdef POMELYN_BENCH_FAKES
// PhotoIntake::send on the fake web view, which keeps the call's arguments as the real one
// would hand them to the engine.
void BM_PhotoHandOver(benchmark::State& state) {
  const std::string& path = photoFile();
  pomelyn::fake::FakePlatform fake;
  pomelyn::PhotoIntake intake(fake.desktop);
  intake.attach(&fake.webHost.view);
  for (auto _ : state) {
    if (!intake.send(path)) state.SkipWithError("the photo could not be read");
    state.PauseTiming();
    fake.webHost.view.asyncCalls.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPhotoBytes));
}
BENCHMARK(BM_PhotoHandOver)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
