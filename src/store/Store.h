#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"

namespace pomelyn {

// The page's key-value store: one file per key in one folder.
//
// Writes (sets, removals and values in parts) are made off the main thread, in the order they
// were handed in; a write that is still waiting when a newer one of the same key comes is not
// made: the newer one takes its place at the end of the queue and answers for both. Each write
// reports once, on the main thread: true when its entry is on disk and durable (the new file
// synced and put in place, or the old one removed, and then the folder synced), false when it
// failed and the entry is as it was. The writes waiting when the worker turns to them are made
// together and share one sync of the folder; writes handed in while a batch is made are made
// next, at once, and the reports of a chain of batches are called together after it. Reads and
// listings report on the main thread too, and see every write handed in before them, made or not.
// An entry's old file is swapped out of place rather than removed by the write, so that no write
// waits for a removal: a small one is kept to be written over as the new file of a later write
// (see spareRest), any other is removed in the background tidyDelay seconds later; flush removes
// them all.
class Store {
 public:
  using Done = std::function<void(bool stored)>;
  using Got = std::function<void(std::optional<std::string> value)>;
  using Listed = std::function<void(std::vector<std::string> keys)>;
  using UploadId = uint64_t;

  // Temporary files (of writes under way and of values coming in parts) start with this. Its
  // "%" is not followed by two hexadecimal digits, so no key encodes to such a name and none is
  // ever listed as a key.
  static constexpr const char* tempPrefix = ".%tmp-";
  // The file in the folder whose advisory lock the one process writing the store holds. Like
  // tempPrefix, no key encodes to this name.
  static constexpr const char* lockName = ".%lock";
  // Seconds from a write to the removal of the old files that writes swapped out, unless they
  // are kept to be written over by later writes (a few hundred small ones: making a new file
  // and removing an old one for every write costs more than the write itself on some
  // filesystems). Those are removed by flush.
  static constexpr double tidyDelay = 1.0;
  // Seconds an old file kept that way rests before it is written over: a reader in another
  // process that opened the entry just before the write has read it by then. (The store's own
  // reads are waited for.)
  static constexpr double spareRest = 0.1;

  // A store kept in `folder`, its writes made through `clock.inBackgroundPromptly` (the page
  // awaits their replies), its other work through `clock.inBackground` (`clock` outlives the
  // store). Touches no file until start() or the first operation.
  Store(std::string folder, Clock& clock);
  // Finishes every write handed in (see flush) and removes the files of unfinished values.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The player's store folder under `dataHome` ($XDG_DATA_HOME): dataHome/Pomelyn/store.
  static std::string userDir(const std::string& dataHome);

  // In the background: makes the folder and removes the temporary files that writers which are
  // gone left behind (a killed process leaves its write's file); then reads the names of the
  // entries into the index of keys on a thread that yields to all other work. The first write or
  // listing makes the folder too if this has not run yet, and the first listing reads the index
  // if it was not read yet.
  void start();

  const std::string& dir() const;
  // The entry file of `key`; nothing when the key names no entry (see encodeKey).
  std::optional<std::string> file(const std::string& key) const;

  // Reports, on the main thread, the newest value handed in for `key`, else the file's content
  // when it is UTF-8; nothing when there is neither. The file is read on a worker.
  void get(const std::string& key, Got got);
  // A value replaces the entry, nothing removes it. `done` is called once, on the main thread.
  void set(const std::string& key, std::optional<std::string> value, Done done);

  // A value that comes in parts goes to a temporary file of its own as they come, so that no
  // more than a part is held in memory whatever its size; finishUpload puts it in place of the
  // key's entry as a set would. Until then the entry keeps its old value.
  UploadId beginUpload(const std::string& key);
  // Appends `part` to the upload's file; `done` reports, on the main thread, once it is written
  // there (not yet synced): false when it failed, and then the upload can only be dropped.
  void appendPart(UploadId upload, std::string part, Done done);
  // Replaces the entry with what the upload's parts hold, as set does; the upload is over.
  void finishUpload(UploadId upload, Done done);
  // Ends the upload without storing it; its file is removed. An unknown id is ignored.
  void dropUpload(UploadId upload);

  // Reports, on the main thread, the keys that begin with `prefix`, in order of their UTF-8
  // bytes. They come from an index of the folder's names, read once and kept up to date by the
  // writes; a folder changed by something else is read again.
  void keys(const std::string& prefix, Listed listed);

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
  struct Upload;
  void write(const std::string& key, std::optional<std::string> value,
             std::shared_ptr<Upload> upload, Done done);
  static void schedule(const std::shared_ptr<Queue>& queue, Clock& clock);
  static void tidyLater(const std::shared_ptr<Queue>& queue, Clock& clock);

  Clock& clock;
  std::shared_ptr<Queue> queue;
  std::unordered_map<UploadId, std::shared_ptr<Upload>> uploads;
  UploadId lastUpload = 0;
};

}  // namespace pomelyn
