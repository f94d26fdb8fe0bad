// The engine's administration: creating a database, users, room and the
// check; see dmsengine.h.
#include "db/dmsengine.h"
#include "db/dmsint.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/field.h"

using namespace dmsi;

// ---------------------------------------------------------------------------
// Administration.
// ---------------------------------------------------------------------------
// The steps of DmsCreate.  The database is built under temporary names
// beside its files and moved into place complete, so a creation that is
// killed or fails leaves no half-made database that a new creation would
// refuse to replace.  Each step returns 0, or DMS_IOERR / DMS_BADARG with
// `err` set; DmsCreate removes the temporary files on any failure.
namespace {

// Longest file name the area block (and so the open block) carries: 79
// characters and the NUL.
constexpr size_t kPathMax = sizeof(DmsAreaBlock::file) - 1;

struct NewDb {
  std::string mainTmp;
  std::string areaTmp[DMS_AREAS];
};

void drop_new_db(NewDb& n) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (!n.mainTmp.empty()) std::remove((n.mainTmp + suffix).c_str());
  for (const std::string& a : n.areaTmp)
    if (!a.empty()) std::remove(a.c_str());
}

int16_t create_refusal(std::string& err, const std::string& why) {
  err = why;
  return DMS_BADARG;
}

// The arguments: names, sizes, and files that do not exist yet.
int16_t check_create_args(const char* mainPath, const std::string areaPaths[DMS_AREAS], int64_t capacity,
                          const char* user, const char* password, int reserve, std::string& err) {
  if (!mainPath || !*mainPath) return create_refusal(err, "no database file named");
  if (!user || !*user || std::strlen(user) > 16) return create_refusal(err, "the user name must have 1 to 16 characters");
  if (!password || !*password || std::strlen(password) > 12)
    return create_refusal(err, "the password must have 1 to 12 characters");
  int64_t reserveBytes = 2LL * reserve * kRecs[REC_RESERV].size;
  if (capacity < reserveBytes)
    return create_refusal(err, "the capacity is smaller than the reserve (" + std::to_string(reserveBytes) + " bytes)");
  std::vector<std::string> files(areaPaths, areaPaths + DMS_AREAS);
  files.insert(files.begin(), mainPath);
  for (const std::string& f : files) {
    if (f.size() > kPathMax)
      return create_refusal(err, f + " is longer than " + std::to_string(kPathMax) +
                                     " characters: the database could not be opened by that name");
    struct stat st;
    if (lstat(f.c_str(), &st) == 0) return create_refusal(err, f + " already exists");
  }
  return DMS_OK;
}

// A new empty file ".NAME.XXXXXX" beside `target`, mode 0600 less the
// umask (the main file holds the password hashes; SQLite gives its side
// files the same mode).
int16_t make_temp_file(const std::string& target, std::string* tmp, std::string& err) {
  size_t sep = target.find_last_of('/');
  std::string dir = sep == std::string::npos ? std::string() : target.substr(0, sep + 1);
  std::string name = sep == std::string::npos ? target : target.substr(sep + 1);
  std::string t = dir + "." + name + ".XXXXXX";
  int fd = mkostemp(t.data(), O_CLOEXEC);
  if (fd < 0) {
    err = "cannot create " + target + ": " + std::strerror(errno);
    return DMS_IOERR;
  }
  close(fd);
  *tmp = t;
  return DMS_OK;
}

// Each area file's text, under its temporary name, flushed to the disk.
int16_t write_area_files(NewDb& n, const std::string areaPaths[DMS_AREAS], const std::string& id, std::string& err) {
  for (int k = 0; k < DMS_AREAS; ++k) {
    if (int16_t r = make_temp_file(areaPaths[k], &n.areaTmp[k], err)) return r;
    int fd = ::open(n.areaTmp[k].c_str(), O_WRONLY | O_CLOEXEC);
    std::string text = area_text(id, k + 1);
    bool wrote = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
      if (fsync(fd) != 0) wrote = false;
      if (close(fd) != 0) wrote = false;
    }
    if (!wrote) {
      err = "cannot write " + areaPaths[k];
      return DMS_IOERR;
    }
  }
  return DMS_OK;
}

// The files take their names, the main file last (it is what makes the
// database).  A name that appeared meanwhile is not replaced.
int16_t move_into_place(NewDb& n, const char* mainPath, const std::string areaPaths[DMS_AREAS], std::string& err) {
  int placed = 0;
  auto place = [&](const std::string& tmp, const std::string& target) {
    int rc = link(tmp.c_str(), target.c_str());
    if (rc != 0 && (errno == EPERM || errno == EOPNOTSUPP)) {
      // A file system without hard links: a rename, after a last look.
      struct stat st;
      errno = EEXIST;
      rc = lstat(target.c_str(), &st) == 0 ? -1 : rename(tmp.c_str(), target.c_str());
    }
    if (rc != 0) {
      err = "cannot create " + target + ": " + std::strerror(errno);
      return false;
    }
    std::remove(tmp.c_str());
    return true;
  };
  bool ok = true;
  for (int k = 0; ok && k < DMS_AREAS; ++k) {
    ok = place(n.areaTmp[k], areaPaths[k]);
    if (ok) ++placed;
  }
  if (ok) ok = place(n.mainTmp, mainPath);
  if (ok) return DMS_OK;
  for (int k = 0; k < placed; ++k) std::remove(areaPaths[k].c_str());
  return DMS_IOERR;
}

}  // namespace

int16_t DmsCreate(const char* mainPath, const std::string areaPaths[DMS_AREAS], int64_t capacity,
                  const char* user, const char* password, int reserve, std::string& err, const char* server) {
  if (reserve < 0) reserve = 0;
  if (int16_t r = check_create_args(mainPath, areaPaths, capacity, user, password, reserve, err)) return r;
  std::string hash = hash_password(password);
  if (hash.empty()) {
    err = "cannot hash the password (libcrypt)";
    return DMS_IOERR;
  }
  std::string id = random_id();
  if (id.empty()) {
    err = std::string("cannot draw the database identity (getentropy: ") + std::strerror(errno) + ")";
    return DMS_IOERR;
  }
  int64_t reserveBytes = 2LL * reserve * kRecs[REC_RESERV].size;
  NewDb n;
  int16_t r = make_temp_file(mainPath, &n.mainTmp, err);
  // The store is called directly: a database open in this process keeps
  // its own.
  const StoreOps* store = server && *server ? &kServerStore : &kSqliteStore;
  if (r == DMS_OK)
    r = store->create(n.mainTmp, NewDbSettings{id, capacity, reserveBytes, user, hash, reserve, server ? server : ""},
                      err);
  bool made = r == DMS_OK;
  if (r == DMS_OK) r = write_area_files(n, areaPaths, id, err);
  if (r == DMS_OK) r = move_into_place(n, mainPath, areaPaths, err);
  if (r != DMS_OK && made) store->discard(n.mainTmp);
  drop_new_db(n);  // what is left of the temporary files
  return r;
}

int16_t DmsSetUser(const char* user, const char* password) {
  const char* op = "SETUSER";
  if (int16_t u = usable(op, nullptr)) return u;
  if (E.mode == 'R') return fail(DMS_READONLY, op);
  if (!user || !*user || std::strlen(user) > 16 || !password || !*password || std::strlen(password) > 12)
    return fail(DMS_BADARG, op);
  std::string hash = hash_password(password);
  if (hash.empty()) return fail(DMS_IOERR, op);
  if (int16_t r = begin_write(op, nullptr)) return r;
  return store_put_user(user, hash, op);
}

int16_t DmsRoom(int64_t* capacity, int64_t* used) {
  if (int16_t u = usable("ROOM", nullptr)) return u;
  if (!E.inTxn) {
    E.capacity = meta_int("capacity", DMS_DEFAULT_CAPACITY);
    E.used = meta_int("used", 0);
  }
  if (capacity) *capacity = E.capacity;
  if (used) *used = E.used;
  return DMS_OK;
}

// ---------------------------------------------------------------------------
// The steps of DmsCheck.  Each appends its findings to `problems`, one
// line each.
namespace {

void problem(std::string& problems, const std::string& line) { problems += line + "\n"; }

// Every record: a known type, an image of its type's size, a member of
// each automatic set of its type under its key.  The images' bytes are
// added up into *sum.
void check_records(std::string& problems, int64_t* sum) {
  if (!store_walk_begin(false)) return;
  StoreRow row;
  while (store_walk_next(&row)) {
    std::string id = std::to_string(row.rid);
    int n = static_cast<int>(row.image.size());
    *sum += n;
    if (row.type < 1 || row.type > NRECS) {
      problem(problems, "record " + id + ": unknown record type " + std::to_string(row.type));
      continue;
    }
    const DmsRecInfo* rt = &kRecs[row.type - 1];
    if (n != rt->size) {
      problem(problems, "record " + id + " (" + rt->name + "): image of " + std::to_string(n) + " bytes, not " +
                            std::to_string(rt->size));
      continue;
    }
    for (int si = 0; si < NSETS; ++si) {
      if (kSets[si].member != rt || !kSets[si].automatic) continue;
      if (!store_is_member(si, key_of(&kSets[si], row.image.data()), row.rid))
        problem(problems, "record " + id + " (" + rt->name + ") is not in " + kSets[si].name + " under its key");
    }
  }
  store_walk_end();
}

// Every membership: a known set, a record that exists, of the set's member
// type, filed under the key its image holds.
void check_memberships(std::string& problems) {
  if (!store_walk_begin(true)) return;
  StoreRow row;
  while (store_walk_next(&row)) {
    std::string rid = std::to_string(row.rid);
    if (row.sid < 1 || row.sid > NSETS) {
      problem(problems, "membership of record " + rid + " in unknown set " + std::to_string(row.sid));
      continue;
    }
    const DmsSetInfo* s = &kSets[row.sid - 1];
    if (!row.hasRecord) {
      problem(problems, std::string(s->name) + ": member " + rid + " has no record");
      continue;
    }
    if (row.type < 1 || row.type > NRECS || &kRecs[row.type - 1] != s->member) {
      problem(problems, std::string(s->name) + ": member " + rid + " is not of type " + s->member->name);
      continue;
    }
    if (static_cast<int>(row.image.size()) == s->member->size && key_of(s, row.image.data()) != row.key)
      problem(problems, std::string(s->name) + ": member " + rid + " is filed under a key its image does not hold");
  }
  store_walk_end();
}

// The used room as kept against the images' bytes, and the capacity.
void check_room(std::string& problems, int64_t sum) {
  int64_t cap = 0, used = 0;
  (void)DmsRoom(&cap, &used);  // zeros when unknown: the check then reports no room problem
  if (!E.inTxn && used != sum)
    problem(problems, "used room " + std::to_string(used) + " differs from the records' " + std::to_string(sum) + " bytes");
  if (sum > cap)
    problem(problems, "records hold " + std::to_string(sum) + " bytes, more than the capacity " + std::to_string(cap));
}

// Every area file present and of this database.
void check_area_files(std::string& problems) {
  for (int k = 1; k <= DMS_AREAS; ++k) {
    std::string text;
    if (!read_text(DmsHostPath(E.area[k].c_str()), text)) {
      problem(problems, "area file " + E.area[k] + " is missing");
    } else if (text != area_text(E.id, k)) {
      problem(problems, "area file " + E.area[k] + " belongs to another database or area");
    }
  }
}

}  // namespace

int16_t DmsCheck(std::string& problems) {
  if (int16_t u = usable("CHECK", nullptr)) return u;
  size_t before = problems.size();
  int64_t sum = 0;
  store_check_integrity(problems);
  check_records(problems, &sum);
  check_memberships(problems);
  check_room(problems, sum);
  check_area_files(problems);
  return problems.size() == before ? DMS_OK : DMS_IOERR;
}

