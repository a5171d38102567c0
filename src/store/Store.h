#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace pomelyn {

// The page's key-value store: one file per key in one folder.
//
// Writes (sets and removals) are made off the main thread, one at a time, in the order they
// were handed in; a write that is still waiting when a newer one of the same key comes is not
// made: the newer one takes its place at the end of the queue and answers for both. Each write
// reports once, on the main thread: true when its entry is on disk and durable (the new file
// synced and put in place, or the old one removed, and then the folder synced), false when it
// failed and the entry is as it was. The writes waiting when the worker turns to them are made
// together and share one sync of the folder. Reads and listings run on the main thread and see
// every write handed in before them, made or not. An entry's old
// file is swapped out of place rather than removed by the write, and removed in the background
// tidyDelay seconds later (or by flush), so that no write waits for a removal.
class Store {
 public:
  using Done = std::function<void(bool stored)>;

  // Temporary files of writes under way start with this. Its "%" is not followed by two
  // hexadecimal digits, so no key encodes to such a name and none is ever listed as a key.
  static constexpr const char* tempPrefix = ".%tmp-";
  // The file in the folder whose advisory lock the one process writing the store holds. Like
  // tempPrefix, no key encodes to this name.
  static constexpr const char* lockName = ".%lock";
  // Seconds from a write to the removal of the old files that writes swapped out.
  static constexpr double tidyDelay = 1.0;

  // A store kept in `folder`, its writes made through `clock.inBackground` (`clock` outlives
  // the store). Touches no file until start() or the first write.
  Store(std::string folder, Clock& clock);
  // Finishes every write handed in (see flush).
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The player's store folder under `dataHome` ($XDG_DATA_HOME): dataHome/Pomelyn/store.
  static std::string userDir(const std::string& dataHome);

  // In the background: makes the folder and removes the temporary files that writers which
  // are gone left behind (a killed process leaves its write's file). The first write does so
  // too if this has not run yet; no write is made before it.
  void start();

  const std::string& dir() const;
  // The entry file of `key`; nothing when the key names no entry (see encodeKey).
  std::optional<std::string> file(const std::string& key) const;

  // The newest value handed in for `key`, else the file's content when it is UTF-8; nothing
  // when there is neither.
  std::optional<std::string> get(const std::string& key) const;
  // A value replaces the entry, nothing removes it. `done` is called once, on the main thread.
  void set(const std::string& key, std::optional<std::string> value, Done done);
  // A value given in parts replaces the entry with the parts one after the other. A long value
  // that came in pieces is written from them as they are, never joined in memory (except for a
  // get while its write waits).
  void set(const std::string& key, std::vector<std::string> parts, Done done);
  // The keys that begin with `prefix`, in the folder's order; keys whose first write is still
  // waiting come last.
  std::vector<std::string> keys(const std::string& prefix) const;
  // Makes every write handed in so far on the calling thread, the main thread, waiting for one
  // already under way, calls the reports that are due and removes the old files swapped out. For
  // the end of the run: the event loop is no longer needed.
  void flush();

  // The file name of `key`: letters, marks and digits (Unicode L, M, N) and "-", "_", "." stay,
  // every other character becomes %XX per UTF-8 byte. Nothing for a key that names no entry
  // ("", "." and "..": the folder itself or its parent) and for bytes that are not UTF-8.
  static std::optional<std::string> encodeKey(const std::string& key);
  // The key of a file name; nothing for a malformed escape or bytes that are not UTF-8.
  static std::optional<std::string> decodeName(const std::string& name);

  // Removes the temporary files in `folder` whose writer process is gone.
  static void sweep(const std::string& folder);

 private:
  struct Queue;
  void write(const std::string& key, std::optional<std::vector<std::string>> value, Done done);
  static void schedule(const std::shared_ptr<Queue>& queue, Clock& clock);
  static void tidyLater(const std::shared_ptr<Queue>& queue, Clock& clock);

  Clock& clock;
  std::shared_ptr<Queue> queue;
};

}  // namespace pomelyn
