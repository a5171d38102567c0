#include "store/Store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/AppName.h"
#include "base/Files.h"
#include "base/Folders.h"
#include "base/KeyChars.h"
#include "base/Paths.h"
#include "base/Text.h"

namespace pomelyn {
namespace {

// A value in the parts it came in (most often one), or nothing for a removal.
using Value = std::shared_ptr<const std::optional<std::vector<std::string>>>;

std::string joined(const std::vector<std::string>& parts) {
  if (parts.size() == 1) return parts.front();
  size_t size = 0;
  for (const auto& part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (const auto& part : parts) out += part;
  return out;
}

// One write of a batch as the worker makes it: its entry's file name and value, and then what
// became of it.
struct Making {
  const std::string* name;
  const std::optional<std::vector<std::string>>* value;
  files::TempFile temp;  // the new value's file, until it is put in place
  bool stored = false;
};

// Writes a new value's temporary file, not yet synced; false on failure, with no file left.
bool writeTemp(const std::string& folder, Making& write) {
  auto temp = files::createTemp(folder, Store::tempPrefix, 0600);
  if (!temp && errno == ENOENT) {
    // The folder was deleted while the app runs: it comes back, and the write is made.
    files::makeFolders(folder, files::privateFolderMode);
    temp = files::createTemp(folder, Store::tempPrefix, 0600);
  }
  if (!temp) return false;
  for (const auto& part : **write.value) {
    if (!files::writeAll(temp->fd.get(), part)) {
      ::unlink(temp->path.c_str());
      return false;
    }
  }
  write.temp = std::move(*temp);
  return true;
}

// Makes the writes of a batch in `folder`, each marked stored when its entry is on disk as asked
// and durable. The batch shares the costly steps: every new file is written before any is synced
// (their data goes to the disk together), and the folder is synced once, after every entry was
// put in place or removed. The old files of entries swapped out are added to `displaced`.
void makeBatch(const std::string& folder, std::vector<Making>& batch,
               std::vector<std::string>& displaced) {
  bool changed = false;
  for (auto& write : batch) {
    if (*write.value) {
      write.stored = writeTemp(folder, write);
    } else {
      // Only the entry itself: a file, a link, or an empty folder that something else put
      // there; never a whole tree. An entry that is not there is removed already.
      std::error_code error;
      changed |= std::filesystem::remove(folder + "/" + *write.name, error);
      write.stored = !error;
    }
  }
  // The data of every new file is sent to the disk before the first waits for its own, so that
  // one journal commit can take them all.
  for (auto& write : batch) {
    if (write.temp.fd.get() >= 0) {
      ::sync_file_range(write.temp.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }
  for (auto& write : batch) {
    if (write.temp.fd.get() < 0) continue;
    bool synced = ::fsync(write.temp.fd.get()) == 0;
    synced &= ::close(write.temp.fd.release()) == 0 || errno == EINTR;
    bool swapped = false;
    if (synced && files::putInPlace(write.temp.path, folder + "/" + *write.name, &swapped)) {
      changed = true;
      if (swapped) displaced.push_back(std::move(write.temp.path));
    } else {
      ::unlink(write.temp.path.c_str());
      write.stored = false;
    }
  }
  if (changed && !files::syncFolder(folder)) {
    for (auto& write : batch) write.stored = false;
  }
}

}  // namespace

// The writes handed in and not yet reported, shared by the main thread and the thread making
// a write; every field under `mutex`. The background work holds it, so it outlives the store
// for as long as a write may still be under way.
struct Store::Queue {
  explicit Queue(std::string folder) : folder(std::move(folder)) {}

  struct Write {
    std::string key;
    std::string name;
    Value value;
    uint64_t seq = 0;
    std::vector<Done> done;  // in the order their writes were handed in
  };
  struct Latest {
    uint64_t seq;
    Value value;
  };

  // Makes the folder ready or the writes waiting, on the calling thread; one caller at a time.
  // False when there was nothing left to do.
  bool step() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return !making; });
    if (!due()) return false;
    making = true;
    std::vector<Write> batch;
    if (prepared) {
      // Every write waiting goes in one batch, up to a bound on the files open at once.
      while (!waiting.empty() && batch.size() < maxBatch) {
        batch.push_back(std::move(waiting.front()));
        waiting.pop_front();
        waitingByKey.erase(batch.back().key);
      }
    }
    lock.unlock();

    std::vector<std::string> displaced;
    std::vector<Making> made;
    if (!batch.empty()) {
      try {
        made.reserve(batch.size());
        for (const auto& write : batch) made.push_back({&write.name, write.value.get(), {}, false});
        makeBatch(folder, made, displaced);
        // Old files still waiting for removal hold space a full disk may need: removed at
        // once, they let the failed writes be tried again.
        std::vector<Making> again;
        for (const auto& write : made) {
          if (!write.stored) again.push_back({write.name, write.value, {}, false});
        }
        if (!again.empty() && removeLeftovers()) {
          makeBatch(folder, again, displaced);
          auto retried = again.begin();
          for (auto& write : made) {
            if (!write.stored) write.stored = (retried++)->stored;
          }
        }
      } catch (const std::bad_alloc&) {
        made.clear();  // reported failed
      }
    } else {
      // A folder that cannot be made fails the writes that follow.
      files::makeFolders(folder, files::privateFolderMode);
      sweep(folder);
    }

    lock.lock();
    making = false;
    for (auto& file : displaced) leftovers.push_back(std::move(file));
    for (size_t i = 0; i < batch.size(); ++i) {
      auto& write = batch[i];
      if (const auto found = latest.find(write.key);
          found != latest.end() && found->second.seq == write.seq) {
        latest.erase(found);  // the disk holds the newest value, or its write failed
      }
      reports.emplace_back(std::move(write.done), i < made.size() && made[i].stored);
    }
    if (batch.empty()) prepared = true;
    idle.notify_all();
    return true;
  }

  // Removes the old files swapped out by writes; whether there were any. Any thread.
  bool removeLeftovers() {
    std::vector<std::string> files;
    {
      const std::lock_guard lock(mutex);
      files.swap(leftovers);
    }
    for (const auto& file : files) ::unlink(file.c_str());
    return !files.empty();
  }

  // Whether step() has something to do: the folder to prepare before a write or when asked
  // to start, or a write. Under `mutex`.
  bool due() const { return !waiting.empty() || (!prepared && startAsked); }

  // Calls the reports that are due, in the order their writes were made. Main thread.
  void deliver() {
    std::deque<std::pair<std::vector<Done>, bool>> due;
    {
      const std::lock_guard lock(mutex);
      due.swap(reports);
    }
    for (auto& [done, stored] : due) {
      for (auto& report : done) report(stored);
    }
  }

  // The most writes made together: each holds a file open until the batch is synced.
  static constexpr size_t maxBatch = 256;

  const std::string folder;
  std::mutex mutex;
  std::condition_variable idle;  // `making` went false
  std::list<Write> waiting;
  std::unordered_map<std::string, std::list<Write>::iterator> waitingByKey;
  std::unordered_map<std::string, Latest> latest;  // keys with a write waiting or under way
  std::deque<std::pair<std::vector<Done>, bool>> reports;
  std::vector<std::string> leftovers;  // old entry files swapped out by writes, to remove
  uint64_t nextSeq = 0;
  bool startAsked = false;
  bool prepared = false;   // the folder was made and swept
  bool making = false;     // a thread is in step()
  bool scheduled = false;  // a background step is on its way (its completion has not run)
  bool tidying = false;    // the leftovers' removal is on its way
  bool closed = false;     // the store is gone: nothing more is scheduled
};

void Store::schedule(const std::shared_ptr<Queue>& queue, Clock& clock) {
  {
    const std::lock_guard lock(queue->mutex);
    if (queue->scheduled || queue->closed || !queue->due()) return;
    queue->scheduled = true;
  }
  clock.inBackground([queue] { queue->step(); },
                     [weak = std::weak_ptr<Queue>(queue), &clock] {
                       const auto alive = weak.lock();
                       if (!alive) return;
                       {
                         const std::lock_guard lock(alive->mutex);
                         alive->scheduled = false;
                       }
                       alive->deliver();
                       schedule(alive, clock);
                       tidyLater(alive, clock);
                     });
}

void Store::tidyLater(const std::shared_ptr<Queue>& queue, Clock& clock) {
  {
    const std::lock_guard lock(queue->mutex);
    if (queue->tidying || queue->closed || queue->leftovers.empty()) return;
    queue->tidying = true;
  }
  clock.after(tidyDelay, [weak = std::weak_ptr<Queue>(queue), &clock] {
    const auto alive = weak.lock();
    if (!alive) return;
    {
      const std::lock_guard lock(alive->mutex);
      alive->tidying = false;
    }
    clock.inBackground([alive] { alive->removeLeftovers(); }, [] {});
  });
}

Store::Store(std::string folder, Clock& clock)
    : clock(clock), queue(std::make_shared<Queue>(std::move(folder))) {}

void Store::start() {
  {
    const std::lock_guard lock(queue->mutex);
    queue->startAsked = true;
  }
  schedule(queue, clock);
}

Store::~Store() {
  flush();
  const std::lock_guard lock(queue->mutex);
  queue->closed = true;
}

std::string Store::userDir(const std::string& dataHome) {
  return paths::join(paths::join(dataHome, appName), "store");
}

const std::string& Store::dir() const {
  return queue->folder;
}

std::optional<std::string> Store::file(const std::string& key) const {
  auto name = encodeKey(key);
  if (!name) return std::nullopt;
  return queue->folder + "/" + *name;
}

std::optional<std::string> Store::get(const std::string& key) const {
  try {
    const auto path = file(key);
    if (!path) return std::nullopt;
    Value pending;
    {
      const std::lock_guard lock(queue->mutex);
      if (const auto found = queue->latest.find(key); found != queue->latest.end()) {
        pending = found->second.value;
      }
    }
    if (pending) {
      if (!*pending) return std::nullopt;
      return joined(**pending);
    }
    // No write of the key is waiting or under way, so the file is the newest value.
    auto bytes = files::readWholeFile(*path);
    if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void Store::set(const std::string& key, std::optional<std::string> value, Done done) {
  std::optional<std::vector<std::string>> parts;
  if (value) {
    parts.emplace();
    parts->push_back(std::move(*value));
  }
  write(key, std::move(parts), std::move(done));
}

void Store::set(const std::string& key, std::vector<std::string> parts, Done done) {
  write(key, std::move(parts), std::move(done));
}

void Store::write(const std::string& key, std::optional<std::vector<std::string>> value,
                  Done done) {
  auto name = encodeKey(key);
  if (!name) {
    // Nothing can be written under such a key, and nothing of it exists to remove. Reported
    // through the background like every write, so that the report never comes before the call
    // returns.
    const bool removal = !value;
    clock.inBackground([] {}, [done = std::move(done), removal] { done(removal); });
    return;
  }
  auto newest = std::make_shared<const std::optional<std::vector<std::string>>>(std::move(value));
  {
    const std::lock_guard lock(queue->mutex);
    const uint64_t seq = ++queue->nextSeq;
    queue->latest[key] = {seq, newest};
    Queue::Write write;
    if (const auto found = queue->waitingByKey.find(key); found != queue->waitingByKey.end()) {
      // Not made yet: the newer value is written instead, at the newer place in the queue,
      // and reports for both.
      write = std::move(*found->second);
      queue->waiting.erase(found->second);
    } else {
      write.key = key;
      write.name = std::move(*name);
    }
    write.value = std::move(newest);
    write.seq = seq;
    write.done.push_back(std::move(done));
    queue->waitingByKey[key] = queue->waiting.insert(queue->waiting.end(), std::move(write));
  }
  schedule(queue, clock);
}

std::vector<std::string> Store::keys(const std::string& prefix) const {
  std::vector<std::string> result;
  try {
    // The writes waiting or under way are taken first: one that is made while the folder is
    // read then counts either way.
    std::unordered_map<std::string, bool> pending;  // key: whether it will have a value
    {
      const std::lock_guard lock(queue->mutex);
      for (const auto& [key, latest] : queue->latest) {
        if (key.starts_with(prefix)) pending.emplace(key, latest.value->has_value());
      }
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(queue->folder.c_str()), ::closedir);
    if (!listing && errno == ENOENT) {
      // Deleted while the app runs: it comes back, empty.
      files::makeFolders(queue->folder, files::privateFolderMode);
    }
    while (listing) {
      const dirent* item = ::readdir(listing.get());
      if (item == nullptr) break;
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      auto key = decodeName(std::string(name));
      if (!key || !key->starts_with(prefix)) continue;
      if (const auto found = pending.find(*key); found != pending.end()) {
        const bool kept = found->second;
        pending.erase(found);
        if (!kept) continue;  // being removed
      }
      result.push_back(std::move(*key));
    }
    for (const auto& [key, hasValue] : pending) {
      if (hasValue) result.push_back(key);
    }
  } catch (const std::bad_alloc&) {
    result.clear();
  }
  return result;
}

void Store::flush() {
  while (queue->step()) {
  }
  queue->deliver();
  queue->removeLeftovers();
}

void Store::sweep(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return;
  const std::string_view prefix = tempPrefix;
  while (const dirent* item = ::readdir(listing.get())) {
    const std::string_view name = item->d_name;
    if (!name.starts_with(prefix)) continue;
    // ".%tmp-<pid>-<n>": its writer is gone when no process has that id. One with our own id
    // is left from an earlier process, since this runs before the store's first write.
    const std::string_view rest = name.substr(prefix.size());
    int pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || end == rest.data() + rest.size() || *end != '-' || pid <= 0) {
      continue;
    }
    if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) {
      ::unlinkat(::dirfd(listing.get()), item->d_name, 0);
    }
  }
}

std::optional<std::string> Store::encodeKey(const std::string& key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (key.empty() || key == "." || key == ".." || !text::isValidUtf8(key)) return std::nullopt;
  std::string name;
  name.reserve(key.size());
  size_t pos = 0;
  while (pos < key.size()) {
    const size_t start = pos;
    const auto cp = text::nextCodePoint(key, pos);
    if (cp && (*cp == '-' || *cp == '_' || *cp == '.' || isLetterMarkOrDigit(*cp))) {
      name.append(key, start, pos - start);
      continue;
    }
    for (size_t i = start; i < pos; ++i) {
      const auto byte = static_cast<unsigned char>(key[i]);
      name += '%';
      name += kHex[byte >> 4];
      name += kHex[byte & 0x0F];
    }
  }
  return name;
}

std::optional<std::string> Store::decodeName(const std::string& name) {
  return text::percentDecode(name, text::StrayPercent::kFail);
}

}  // namespace pomelyn
