#include "store/Store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/AppName.h"
#include "base/Files.h"
#include "base/Folders.h"
#include "base/KeyChars.h"
#include "base/Paths.h"
#include "base/Text.h"

namespace pomelyn {
namespace {

// A value handed in to be written: its text, or nothing for a removal.
using Value = std::shared_ptr<const std::optional<std::string>>;

using Names = std::set<std::string>;

// The keys of the entries in `folder`: the names that decode (temporary files do not).
Names readKeys(const std::string& folder) {
  Names keys;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  while (listing) {
    const dirent* item = ::readdir(listing.get());
    if (item == nullptr) break;
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    if (auto key = Store::decodeName(std::string(name))) keys.insert(std::move(*key));
  }
  return keys;
}

// When the entries of `folder` last changed; nothing when it cannot be read.
std::optional<timespec> changedAt(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  return info.st_mtim;
}

bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b) {
  if (!a || !b) return !a && !b;
  return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

// Whether a change of the folder after `time` would show as a later time. Filesystems stamp
// changes with a clock that moves in ticks of a few milliseconds, so a change made in the tick
// of `time` would not.
bool settled(const std::optional<timespec>& time) {
  if (!time) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const double age = static_cast<double>(now.tv_sec - time->tv_sec) +
                     static_cast<double>(now.tv_nsec - time->tv_nsec) / 1e9;
  return age > 0.02;
}

// The most threads syncing a batch's files at once.
constexpr size_t syncThreads = 8;

// Old entry files that writes swapped out are kept, up to this many, to be written over as the
// new files of later writes, instead of a file made and one removed for every write. Making a
// file on ext4 looks for a free inode past each one removed in the last seconds: in a store
// written some hundred times a second, that took 0.1 to 0.8 ms of CPU for each new file, as long
// as the write's own sync. A file written over needs no inode, and its sync commits less.
constexpr size_t maxSpares = 256;
// Only small old files are kept for that: a larger one is removed as before.
constexpr off_t spareBytes = 64 * 1024;

// The text of the regular file at `path` when it is UTF-8.
std::optional<std::string> readText(const std::string& path) {
  auto bytes = files::readWholeFile(path);
  if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
  return bytes;
}

// Makes `folder` and the folders above it that are missing; each one made is synced into its
// parent, so that a power cut does not take the folder with the entries synced into it.
void makeFolder(const std::string& folder) {
  std::vector<std::string> missing;
  for (std::string at = folder; !at.empty() && at != "/";) {
    std::error_code error;
    if (std::filesystem::exists(at, error) || error) break;
    missing.push_back(at);
    const size_t slash = at.rfind('/');
    at = slash == std::string::npos ? "" : at.substr(0, slash);
  }
  // A folder that cannot be made fails the writes that follow.
  if (!files::makeFolders(folder, files::privateFolderMode).ok() || missing.empty()) return;
  for (const auto& made : missing) {
    const size_t slash = made.rfind('/');
    files::syncFolder(slash == 0 ? "/" : slash == std::string::npos ? "." : made.substr(0, slash));
  }
}

// Threads kept for syncing a batch's files at the same time. They mostly wait for the disk, and
// starting them anew for every batch cost about as much as the syncs of a small one. Made at the
// first batch that needs them and never ended: they wait for work between batches.
class SyncPool {
 public:
  static SyncPool& shared() {
    // Left to the end of the process: its threads may still be waiting in it then.
    static auto* pool = new SyncPool;
    return *pool;
  }

  // Syncs the files `fds`, several at once; whether each one was. Any thread; the calling one
  // takes its share.
  std::vector<bool> syncAll(const std::vector<int>& fds) {
    auto job = std::make_shared<Job>(fds);
    if (fds.size() > 1) {
      const std::lock_guard lock(mutex);
      addHelpers(std::min<size_t>(fds.size(), syncThreads) - 1);
      current = job;
      ++generation;
      wake.notify_all();
    }
    job->work();
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done == job->fds.size(); });
    return {job->synced.begin(), job->synced.end()};
  }

 private:
  struct Job {
    explicit Job(const std::vector<int>& fds) : fds(fds), synced(fds.size(), 0) {}
    // Syncs files of the job until none is left to start. A helper that comes late finds none.
    void work() {
      for (size_t i; (i = next++) < fds.size();) {
        int result;
        while ((result = ::fsync(fds[i])) != 0 && errno == EINTR) {
        }
        synced[i] = result == 0;
        const std::lock_guard lock(mutex);
        if (++done == fds.size()) finished.notify_all();
      }
    }
    const std::vector<int> fds;
    std::vector<char> synced;
    std::atomic<size_t> next = 0;
    std::mutex mutex;
    std::condition_variable finished;
    size_t done = 0;  // under `mutex`
  };

  // Starts helpers until there are `count`. Under `mutex`.
  void addHelpers(size_t count) {
    try {
      while (helpers < count) {
        std::thread([this, seen = generation]() mutable { helper(seen); }).detach();
        ++helpers;
      }
    } catch (const std::system_error&) {
      // Fewer threads: the work is shared among those there are.
    }
  }

  void helper(uint64_t seen) {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return generation != seen; });
        seen = generation;
        job = current;
      }
      if (job) job->work();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::shared_ptr<Job> current;  // the newest job; the callers of older ones finish them
  uint64_t generation = 0;       // jobs handed out so far
  size_t helpers = 0;
};

}  // namespace

// A value coming in parts: its temporary file, made at the first part. The file is written by
// the queue's worker only; whoever drops the last reference removes it, unless it was put in
// place.
struct Store::Upload {
  Upload(std::string key, std::string name) : key(std::move(key)), name(std::move(name)) {}
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;
  ~Upload() {
    if (!placed && !file.path.empty()) ::unlink(file.path.c_str());
  }

  const std::string key;
  const std::string name;  // empty when the key names no entry
  files::TempFile file;
  bool failed = false;  // a part could not be written
  bool placed = false;  // the file became the entry (or holds its old content, to remove)
};

// The work handed in and not yet reported, shared by the main thread and the thread making
// writes; every field under `mutex`. The background work holds it, so it outlives the store
// for as long as a write may still be under way.
struct Store::Queue : std::enable_shared_from_this<Queue> {
  Queue(std::string folder, Clock& clock) : folder(std::move(folder)), clock(clock) {}

  // One piece of work, in the order it was handed in.
  struct Item {
    enum class Kind { kWrite, kAppend, kReadUpload };
    Kind kind = Kind::kWrite;
    std::string key;                 // a write's
    std::string name;                // a write's entry file
    Value value;                     // a write's new value, unless it is an upload's
    std::shared_ptr<Upload> upload;  // an upload's last step, part or read
    std::string part;                // an append's
    uint64_t seq = 0;
    std::vector<Done> done;  // in the order their writes were handed in
    Got got;                 // a read's
  };
  // The newest write handed in of a key that is waiting or under way.
  struct Latest {
    uint64_t seq;
    Value value;
    std::shared_ptr<Upload> upload;
  };
  // An old entry file swapped out by a write, kept to be written over (see maxSpares).
  struct Spare {
    std::string path;
    uint64_t batch;  // the batch that swapped it out
    double at;       // when, on the store's clock
  };
  // An item of a batch as the worker makes it.
  struct Making {
    Item* item;
    files::TempFile temp;             // a set's new file, until it is put in place
    files::TempFile* file = nullptr;  // the file to put in place: temp or the upload's
    bool stored = false;
    std::optional<std::string> read;
  };

  // Makes the items waiting, batch after batch while more come in meanwhile, for up to
  // chainFor. Items that come during a batch were handed in while the main thread was busy with
  // the page's messages, a burst of them, and the batch's completion would wait there behind the
  // rest of the burst before the next batch could start: started at once instead, the batches
  // keep up with the burst, and the reports of the first wait only as long as the chain lasts.
  void run() {
    if (!step()) return;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < chainFor) {
      {
        const std::lock_guard lock(mutex);
        if (waiting.empty()) return;
      }
      if (!step()) return;
    }
  }

  // Prepares the folder, or makes the items waiting, on the calling thread; one caller at a
  // time. False when there was nothing left to do.
  bool step() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return !making; });
    if (!due()) return false;
    making = true;
    if (!prepared) {
      lock.unlock();
      prepare(true);
      return true;
    }
    std::vector<Item> batch;
    // Every item waiting goes in one batch, up to a bound on the files open at once.
    while (!waiting.empty() && batch.size() < maxBatch) {
      batch.push_back(std::move(waiting.front()));
      waiting.pop_front();
      if (batch.back().kind == Item::Kind::kWrite) waitingByKey.erase(batch.back().key);
    }
    const bool known = knownNow();
    std::deque<std::string> reuse = takeSpares(batch);
    lock.unlock();

    std::vector<std::string> displaced;
    std::vector<Making> made;
    bool folderSynced = true;
    try {
      made.reserve(batch.size());
      for (auto& item : batch) made.push_back({&item, {}, nullptr, false, std::nullopt});
      folderSynced = makeBatch(made, displaced, reuse);
      // Old files still waiting for removal hold space a full disk may need: removed at once,
      // they let the failed writes be tried again.
      std::vector<Making> again;
      for (const auto& write : made) {
        if (!write.stored && write.item->kind == Item::Kind::kWrite && write.item->value) {
          again.push_back({write.item, {}, nullptr, false, std::nullopt});
        }
      }
      // Both kinds of old file go, whether or not the first kind freed any space.
      const auto freed = [&] {
        const bool leftoversGone = removeLeftovers();
        const bool sparesGone = removeSpares(reuse);
        return leftoversGone || sparesGone;
      };
      if (!again.empty() && freed()) {
        folderSynced &= makeBatch(again, displaced, reuse);
        auto retried = again.begin();
        for (auto& write : made) {
          if (retried != again.end() && write.item == retried->item) {
            write.stored = (retried++)->stored;
          }
        }
      }
    } catch (const std::bad_alloc&) {
      made.clear();  // reported failed
      folderSynced = false;
    }
    // An old file is written over only once the folder no longer names it on the disk either.
    std::vector<std::string> small;
    if (folderSynced) small = keepable(displaced);
    const auto folderTime = changedAt(folder);

    lock.lock();
    making = false;
    ++batches;
    ownChange(known, folderTime);
    for (auto& file : displaced) leftovers.push_back(std::move(file));
    // The spares not written over stay first in line (free to be written over at once: no read
    // begun since may have them open); the new ones, while there is room, last.
    while (!reuse.empty()) {
      spares.push_front({std::move(reuse.back()), 0, 0});
      reuse.pop_back();
    }
    const double now = clock.now();
    for (auto& file : small) {
      if (spares.size() < maxSpares) {
        spares.push_back({std::move(file), batches, now});
      } else {
        leftovers.push_back(std::move(file));
      }
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      auto& item = batch[i];
      const bool stored = i < made.size() && made[i].stored;
      if (item.kind == Item::Kind::kReadUpload) {
        auto value = i < made.size() ? std::move(made[i].read) : std::nullopt;
        reports.emplace_back([got = std::move(item.got), value = std::move(value)]() mutable {
          got(std::move(value));
        });
        continue;
      }
      if (item.kind == Item::Kind::kWrite) {
        if (const auto found = latest.find(item.key);
            found != latest.end() && found->second.seq == item.seq) {
          latest.erase(found);  // the disk holds the newest value, or its write failed
        }
        const bool removal = !item.upload && !*item.value;
        if (stored && removal && indexed) index.erase(item.key);
        if (stored && !removal && indexed) index.insert(item.key);
      }
      reports.emplace_back([done = std::move(item.done), stored] {
        for (const auto& report : done) report(stored);
      });
    }
    idle.notify_all();
    return true;
  }

  // Makes the folder and sweeps it. Called with `making` set. The keys are read into the index
  // apart: at the first listing, or before it (`aside`) by a thread that yields to all other
  // work (with 100,000 entries, reading them takes a core for a tenth of a second, which the
  // page needs while it starts).
  void prepare(bool aside) {
    try {
      makeFolder(folder);
      sweep(folder);
    } catch (const std::bad_alloc&) {
    }
    const std::lock_guard lock(mutex);
    making = false;
    prepared = true;
    idle.notify_all();
    if (!aside) return;
    try {
      std::thread([queue = shared_from_this()] { queue->readIndexAside(); }).detach();
    } catch (const std::system_error&) {
      // Read at the first listing.
    }
  }

  // Reads the keys into the index, unless the index was read meanwhile or the store changed the
  // folder while they were read (the first listing reads them then). The thread yields to every
  // other: nothing waits for this.
  void readIndexAside() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    uint64_t before = 0;
    {
      const std::lock_guard lock(mutex);
      if (indexed) return;
      before = batches;
    }
    const auto time = changedAt(folder);
    Names keys;
    try {
      keys = readKeys(folder);
    } catch (const std::bad_alloc&) {
      return;
    }
    const std::lock_guard lock(mutex);
    if (indexed || making || batches != before) return;
    index = std::move(keys);
    indexed = true;
    knownTime = time;
    knownSettled = false;
  }

  // Whether the index is known to hold what the folder holds: nothing else changed it since
  // the store last looked. Under `mutex`.
  bool upToDate() {
    if (!indexed) return false;
    // Old files being removed change the folder's time, never its keys; its time is taken again
    // when they are gone. (Under load, a removal of hundreds of them lasts long enough for the
    // listings meanwhile to read the folder again and again.)
    if (removing) return true;
    return knownNow();
  }

  // Whether the folder's time is still the one the index is as of, with no change hidden in its
  // tick. Under `mutex`.
  bool knownNow() {
    if (!indexed) return false;
    const auto time = changedAt(folder);
    if (!sameTime(time, knownTime)) return false;
    if (!knownSettled) knownSettled = settled(time);
    return knownSettled;
  }

  // After the store changed the folder itself, its time `after` is the one the index is as of
  // when the index was known to be up to date just before (`known`, from knownNow): the
  // store's own change is in the index, and, as with any change made while the store is at
  // work, the tick of `after` is not waited for. (Otherwise every listing in the few
  // milliseconds after a write or a removal of old files would read the whole folder again.)
  // When it was not, the time stays stale, and the next listing reads the folder again. Under
  // `mutex`.
  void ownChange(bool known, const std::optional<timespec>& after) {
    if (!known) return;
    knownTime = after;
    knownSettled = true;
  }

  // Prepares the folder and its index if that has not been done; else reads the keys again
  // when something other than the store changed the folder since it last looked, and no write
  // is waiting (the writes made are in the index already). Any thread.
  void refresh() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return !making; });
    if (!prepared) {
      making = true;
      lock.unlock();
      prepare(false);
      lock.lock();
      idle.wait(lock, [&] { return !making; });
    }
    // The index read the first time even with writes waiting: they are listed from `latest`.
    if (indexed && (!waiting.empty() || upToDate())) return;
    const auto time = changedAt(folder);
    making = true;
    lock.unlock();
    Names keys;
    try {
      if (!time) makeFolder(folder);  // deleted while the app runs: it comes back, empty
      keys = readKeys(folder);
    } catch (const std::bad_alloc&) {
    }
    lock.lock();
    making = false;
    index = std::move(keys);
    indexed = true;
    knownTime = time;
    knownSettled = false;
    idle.notify_all();
  }

  // The keys beginning with `prefix`: the index, with the writes waiting or under way. Under
  // `mutex`.
  std::vector<std::string> collect(const std::string& prefix) const {
    std::vector<std::string> result;
    for (auto at = index.lower_bound(prefix); at != index.end() && at->starts_with(prefix); ++at) {
      result.push_back(*at);
    }
    if (latest.empty()) return result;
    std::vector<std::string> added;
    for (const auto& [key, write] : latest) {
      if (!key.starts_with(prefix)) continue;
      const bool removal = !write.upload && !*write.value;
      const bool listed = index.contains(key);
      if (removal && listed) std::erase(result, key);
      if (!removal && !listed) added.push_back(key);
    }
    std::sort(added.begin(), added.end());
    const auto middle = result.insert(result.end(), added.begin(), added.end());
    std::inplace_merge(result.begin(), middle, result.end());
    return result;
  }

  // The spares that the sets of `batch` may write over, taken out of `spares`: those that have
  // rested, and that no read under way may have opened before they were swapped out. Under
  // `mutex`.
  std::deque<std::string> takeSpares(const std::vector<Item>& batch) {
    size_t sets = 0;
    for (const auto& item : batch) {
      if (item.kind == Item::Kind::kWrite && !item.upload && *item.value) ++sets;
    }
    std::deque<std::string> taken;
    const double now = clock.now();
    while (taken.size() < sets && !spares.empty()) {
      const Spare& spare = spares.front();
      if (spare.at + Store::spareRest > now) break;
      if (!reading.empty() && *reading.begin() < spare.batch) break;
      taken.push_back(std::move(spares.front().path));
      spares.pop_front();
    }
    return taken;
  }

  // Which of the old files swapped out (`displaced`) can be spares: moved out of it, the others
  // are left. A spare is written over and becomes an entry, so it must be a file of the store's
  // own making: small, private, and with no other name.
  static std::vector<std::string> keepable(std::vector<std::string>& displaced) {
    std::vector<std::string> kept, left;
    for (auto& file : displaced) {
      struct stat info {};
      const bool ours = ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                        info.st_nlink == 1 && info.st_uid == ::geteuid() &&
                        (info.st_mode & 07777) == 0600 && info.st_size <= spareBytes;
      (ours ? kept : left).push_back(std::move(file));
    }
    displaced = std::move(left);
    return kept;
  }

  // Removes the spares, those in `taken` too; whether there were any. Any thread, once no
  // batch is being made, or the one making it.
  bool removeSpares(std::deque<std::string>& taken) {
    std::deque<Spare> files;
    {
      const std::lock_guard lock(mutex);
      files.swap(spares);
    }
    for (const auto& spare : files) ::unlink(spare.path.c_str());
    for (const auto& path : taken) ::unlink(path.c_str());
    const bool any = !files.empty() || !taken.empty();
    taken.clear();
    return any;
  }

  // The spare at `path` written over with `value`, not yet synced; nothing when it is no longer
  // a spare (see keepable) or cannot be written.
  static std::optional<files::TempFile> overwrite(std::string path, const std::string& value) {
    files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_nlink != 1 || !files::writeAll(fd.get(), value)) {
      return std::nullopt;
    }
    const auto size = static_cast<off_t>(value.size());
    if (info.st_size > size && ::ftruncate(fd.get(), size) != 0) return std::nullopt;
    return files::TempFile{std::move(fd), std::move(path)};
  }

  // Writes a set's new file, not yet synced: over a spare of `reuse` while there is one, else a
  // new one. False on failure, with no file left.
  bool writeTemp(Making& write, std::deque<std::string>& reuse) {
    const std::string& value = **write.item->value;
    while (!reuse.empty()) {
      std::string path = std::move(reuse.front());
      reuse.pop_front();
      if (auto spare = overwrite(path, value)) {
        write.temp = std::move(*spare);
        write.file = &write.temp;
        return true;
      }
      ::unlink(path.c_str());
    }
    auto temp = files::createTemp(folder, tempPrefix, 0600);
    if (!temp && errno == ENOENT) {
      // The folder was deleted while the app runs: it comes back, and the write is made.
      makeFolder(folder);
      temp = files::createTemp(folder, tempPrefix, 0600);
    }
    if (!temp) return false;
    if (!files::writeAll(temp->fd.get(), value)) {
      ::unlink(temp->path.c_str());
      return false;
    }
    write.temp = std::move(*temp);
    write.file = &write.temp;
    return true;
  }

  // Appends a part to its upload's file, made at the first part.
  bool append(Item& item) {
    Upload& upload = *item.upload;
    if (upload.failed) return false;
    if (upload.file.fd.get() < 0) {
      auto temp = files::createTemp(folder, tempPrefix, 0600);
      if (!temp && errno == ENOENT) {
        makeFolder(folder);
        temp = files::createTemp(folder, tempPrefix, 0600);
      }
      if (temp) upload.file = std::move(*temp);
    }
    upload.failed = upload.file.fd.get() < 0 || !files::writeAll(upload.file.fd.get(), item.part);
    item.part = std::string();
    return !upload.failed;
  }

  // Makes the items of a batch in order, each write marked stored when its entry is on disk as
  // asked and durable. The writes share the costly steps: every new file is written before any
  // is synced (their data goes to the disk together), and the folder is synced once, after
  // every entry was put in place or removed. The sets write over the spares of `reuse` first. The
  // old files of entries swapped out are added to `displaced`. False when the folder could not be
  // synced: its entries may then still name those old files after a power cut.
  bool makeBatch(std::vector<Making>& batch, std::vector<std::string>& displaced,
                 std::deque<std::string>& reuse) {
    bool changed = false;
    for (auto& write : batch) {
      Item& item = *write.item;
      if (item.kind == Item::Kind::kAppend) {
        write.stored = append(item);
      } else if (item.kind == Item::Kind::kReadUpload) {
        // Once in place, the upload is the entry: the writes handed in after the read come later.
        const Upload& upload = *item.upload;
        if (upload.placed) {
          write.read = readText(folder + "/" + upload.name);
        } else if (!upload.failed && !upload.file.path.empty()) {
          write.read = readText(upload.file.path);
        }
      } else if (item.upload) {
        write.stored = !item.upload->failed && item.upload->file.fd.get() >= 0;
        if (write.stored) write.file = &item.upload->file;
      } else if (*item.value) {
        write.stored = writeTemp(write, reuse);
      } else {
        // Only the entry itself: a file, a link, or an empty folder that something else put
        // there; never a whole tree. An entry that is not there is removed already.
        std::error_code error;
        changed |= std::filesystem::remove(folder + "/" + item.name, error);
        write.stored = !error;
      }
    }
    // The data of every new file is sent to the disk before any waits for its own, and the
    // files are synced at the same time, so that one journal commit and one flush of the disk's
    // cache can take them all: synced one after another, each would wait for a flush of its own.
    std::vector<int> fds;
    for (auto& write : batch) {
      if (!write.file) continue;
      ::sync_file_range(write.file->fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
      fds.push_back(write.file->fd.get());
    }
    const std::vector<bool> synced = SyncPool::shared().syncAll(fds);
    size_t next = 0;
    for (auto& write : batch) {
      if (!write.file) continue;
      files::TempFile& file = *write.file;
      bool placed = synced[next++];
      placed &= ::close(file.fd.release()) == 0 || errno == EINTR;
      bool swapped = false;
      if (placed && files::putInPlace(file.path, folder + "/" + write.item->name, &swapped)) {
        changed = true;
        if (write.item->upload) write.item->upload->placed = true;
        if (swapped) displaced.push_back(file.path);
      } else {
        if (!write.item->upload) ::unlink(file.path.c_str());
        write.stored = false;
      }
    }
    if (changed && !files::syncFolder(folder)) {
      for (auto& write : batch) {
        if (write.item->kind == Item::Kind::kWrite) write.stored = false;
      }
      return false;
    }
    return true;
  }

  // Removes the old files swapped out by writes; whether there were any. Any thread.
  bool removeLeftovers() {
    std::vector<std::string> files;
    bool known = false;
    {
      const std::lock_guard lock(mutex);
      files.swap(leftovers);
      removing = !files.empty();
      known = !making && knownNow();
    }
    if (files.empty()) return false;
    for (const auto& file : files) ::unlink(file.c_str());
    // Not a change made by something else: the index stays.
    const auto time = changedAt(folder);
    const std::lock_guard lock(mutex);
    removing = false;
    if (!making) ownChange(known, time);
    return true;
  }

  // Whether step() has something to do: the folder to prepare before an item or when asked to
  // start, or an item. Under `mutex`.
  bool due() const { return !waiting.empty() || (!prepared && startAsked); }

  // Calls the reports that are due, in the order their items were made. Main thread.
  void deliver() {
    std::deque<std::function<void()>> due;
    {
      const std::lock_guard lock(mutex);
      due.swap(reports);
    }
    for (auto& report : due) report();
  }

  // The most items made together: each write holds a file open until the batch is synced.
  static constexpr size_t maxBatch = 256;
  // The longest a chain of batches goes on before its reports are delivered.
  static constexpr std::chrono::milliseconds chainFor{20};

  const std::string folder;
  Clock& clock;  // only while the store is there: its writes are made by then
  std::mutex mutex;
  std::condition_variable idle;  // `making` went false
  std::list<Item> waiting;
  std::unordered_map<std::string, std::list<Item>::iterator> waitingByKey;  // writes only
  std::unordered_map<std::string, Latest> latest;
  std::deque<std::function<void()>> reports;
  std::vector<std::string> leftovers;  // old entry files swapped out by writes, to remove
  std::deque<Spare> spares;            // old entry files to write over, oldest first
  std::multiset<uint64_t> reading;     // `batches` when each read of an entry under way began
  Names index;                         // the keys of the entries on disk, once indexed
  std::optional<timespec> knownTime;   // the folder's change time the index is as of
  bool knownSettled = false;           // no change could have come in the tick of knownTime
  bool removing = false;               // old files swapped out are being removed
  uint64_t nextSeq = 0;
  bool startAsked = false;
  bool prepared = false;   // the folder was made and swept
  bool indexed = false;    // the index was read
  uint64_t batches = 0;    // batches made so far
  bool making = false;     // a thread is making items or reading the folder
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
  clock.inBackgroundPromptly([queue] { queue->run(); },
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
    : clock(clock), queue(std::make_shared<Queue>(std::move(folder), clock)) {}

void Store::start() {
  {
    const std::lock_guard lock(queue->mutex);
    queue->startAsked = true;
  }
  schedule(queue, clock);
}

Store::~Store() {
  uploads.clear();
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

void Store::get(const std::string& key, Got got) {
  auto path = file(key);
  std::unique_lock lock(queue->mutex);
  const auto found = path ? queue->latest.find(key) : queue->latest.end();
  if (found != queue->latest.end() && found->second.upload) {
    // Read from the upload's file once its parts handed in before are written.
    Queue::Item read;
    read.kind = Queue::Item::Kind::kReadUpload;
    read.upload = found->second.upload;
    read.got = std::move(got);
    queue->waiting.push_back(std::move(read));
    lock.unlock();
    schedule(queue, clock);
    return;
  }
  // The newest value handed in, or else the file's, read on a worker: either may be long.
  const Value pending = found != queue->latest.end() ? found->second.value : nullptr;
  // A file being read is not written over as a spare (see maxSpares) until the read is done.
  std::optional<std::multiset<uint64_t>::iterator> reading;
  if (!pending && path) reading = queue->reading.insert(queue->batches);
  lock.unlock();
  auto value = std::make_shared<std::optional<std::string>>();
  clock.inBackground(
      [value, pending, path = std::move(path), queue = queue, reading] {
        try {
          if (pending) {
            *value = *pending;
          } else if (path) {
            *value = readText(*path);
          }
        } catch (const std::bad_alloc&) {
          value->reset();
        }
        if (reading) {
          const std::lock_guard lock(queue->mutex);
          queue->reading.erase(*reading);
        }
      },
      [got = std::move(got), value] { got(std::move(*value)); });
}

void Store::set(const std::string& key, std::optional<std::string> value, Done done) {
  write(key, std::move(value), nullptr, std::move(done));
}

Store::UploadId Store::beginUpload(const std::string& key) {
  const UploadId id = ++lastUpload;
  uploads.emplace(id, std::make_shared<Upload>(key, encodeKey(key).value_or("")));
  return id;
}

void Store::appendPart(UploadId upload, std::string part, Done done) {
  const auto found = uploads.find(upload);
  if (found == uploads.end() || found->second->name.empty()) {
    clock.inBackground([] {}, [done = std::move(done)] { done(false); });
    return;
  }
  Queue::Item item;
  item.kind = Queue::Item::Kind::kAppend;
  item.upload = found->second;
  item.part = std::move(part);
  item.done.push_back(std::move(done));
  {
    const std::lock_guard lock(queue->mutex);
    queue->waiting.push_back(std::move(item));
  }
  schedule(queue, clock);
}

void Store::finishUpload(UploadId upload, Done done) {
  const auto found = uploads.find(upload);
  if (found == uploads.end()) {
    clock.inBackground([] {}, [done = std::move(done)] { done(false); });
    return;
  }
  const auto finished = std::move(found->second);
  uploads.erase(found);
  write(finished->key, std::nullopt, finished, std::move(done));
}

void Store::dropUpload(UploadId upload) {
  uploads.erase(upload);
}

void Store::write(const std::string& key, std::optional<std::string> value,
                  std::shared_ptr<Upload> upload, Done done) {
  auto name = encodeKey(key);
  if (!name) {
    // Nothing can be written under such a key, and nothing of it exists to remove. Reported
    // through the background like every write, so that the report never comes before the call
    // returns.
    const bool removal = !value && !upload;
    clock.inBackground([] {}, [done = std::move(done), removal] { done(removal); });
    return;
  }
  Value newest;
  if (!upload) newest = std::make_shared<const std::optional<std::string>>(std::move(value));
  {
    const std::lock_guard lock(queue->mutex);
    const uint64_t seq = ++queue->nextSeq;
    queue->latest[key] = {seq, newest, upload};
    Queue::Item write;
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
    write.upload = std::move(upload);
    write.seq = seq;
    write.done.push_back(std::move(done));
    queue->waitingByKey[key] = queue->waiting.insert(queue->waiting.end(), std::move(write));
  }
  schedule(queue, clock);
}

void Store::keys(const std::string& prefix, Listed listed) {
  {
    std::unique_lock lock(queue->mutex);
    // Answered at once from the index when it is known to be up to date.
    if (queue->prepared && !queue->making && queue->waiting.empty() && queue->upToDate()) {
      std::vector<std::string> result;
      try {
        result = queue->collect(prefix);
      } catch (const std::bad_alloc&) {
        result.clear();
      }
      lock.unlock();
      listed(std::move(result));
      return;
    }
  }
  // Otherwise on a worker, which reads the folder first if it must.
  auto result = std::make_shared<std::vector<std::string>>();
  clock.inBackground(
      [queue = queue, prefix, result] {
        try {
          queue->refresh();
          const std::lock_guard lock(queue->mutex);
          *result = queue->collect(prefix);
        } catch (const std::bad_alloc&) {
          result->clear();
        }
      },
      [listed = std::move(listed), result] { listed(std::move(*result)); });
}

void Store::flush() {
  while (queue->step()) {
  }
  queue->deliver();
  queue->removeLeftovers();
  std::deque<std::string> none;
  queue->removeSpares(none);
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
      text::appendHex(name, byte, /*upper=*/true);
    }
  }
  return name;
}

std::optional<std::string> Store::decodeName(const std::string& name) {
  return text::percentDecode(name, text::StrayPercent::kFail);
}

}  // namespace pomelyn
