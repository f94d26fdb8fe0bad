// Shared pieces of the database tests: a fresh database in a temporary
// directory, opening it, and record images built by hand.
#ifndef RW_TESTS_SUPPORT_DBTEST_H
#define RW_TESTS_SUPPORT_DBTEST_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "db/dmskel.h"
#include "platform/testhooks.h"
#include "tests/support/harness.h"

constexpr const char* kPassword = "tulk";

// Whether this run makes its databases on the server store
// (RW_TEST_STORE=server; ctest runs the database tests once on each store).
inline bool OnServer() {
  const char* s = std::getenv("RW_TEST_STORE");
  return s && std::strcmp(s, "server") == 0;
}

// The libpq settings of the server the server run uses (scripts/test
// starts one and sets RW_TEST_DB_SERVER), or nullptr on the SQLite run.
inline const char* TestServer() {
  const char* s = std::getenv("RW_TEST_DB_SERVER");
  return OnServer() && s && *s ? s : nullptr;
}

// In a test of the SQLite store's own files (side files, modes, a full
// disk below SQLite): skipped on the server run.
#define SQLITE_STORE_ONLY(why)                          \
  do {                                                  \
    if (OnServer()) GTEST_SKIP() << "SQLite store: " << why; \
  } while (0)

// Assigns the 15 areas (after DBINIT).
inline int16_t AssignAt(const std::string areas[DMS_AREAS]) {
  (void)DBINIT(nullptr, nullptr);
  for (int k = 0; k < DMS_AREAS; ++k) {
    DmsAreaBlock a = {};
    a.area = static_cast<int16_t>(k + 1);
    std::snprintf(a.file, sizeof a.file, "%s", areas[k].c_str());
    if (int16_t rc = DBFILE(&a, nullptr)) return rc;
  }
  return 0;
}

// Assigns the areas and opens the database `main`.
inline int16_t OpenAt(const std::string& main, const std::string areas[DMS_AREAS], const char* mode = "M",
                      const char* user = "user", const char* pw = kPassword) {
  if (int16_t rc = AssignAt(areas)) return rc;
  DmsOpenBlock ob = {};
  std::snprintf(ob.user, sizeof ob.user, "%s", user);
  std::snprintf(ob.password, sizeof ob.password, "%s", pw);
  std::snprintf(ob.mode, sizeof ob.mode, "%s", mode);
  std::snprintf(ob.database, sizeof ob.database, "%s", main.c_str());
  return DBOPN(&ob, nullptr);
}

// The images of a set's members in set order, read from the open database
// (a set the schema does not know reads as none, with a failure).
inline std::vector<std::vector<char>> SetImages(const char* set) {
  std::vector<std::vector<char>> out;
  const DmsSetInfo* s = DmsFindSet(set);
  if (s == nullptr) {
    ADD_FAILURE() << "no set " << set;
    return out;
  }
  std::vector<char> buf(static_cast<size_t>(s->member->size));
  for (int16_t rc = OFM(set, buf.data()); rc == 0; rc = ONM(set, buf.data())) out.push_back(buf);
  return out;
}

// A database made by the engine's creation routine: VELMAR01.DB and
// VELMAR02.DB ... VELMAR16.DB in a temporary directory, user "user".
struct TestDb {
  TempDir dir;
  std::string main;
  std::string areas[DMS_AREAS];
  explicit TestDb(int64_t capacity = DMS_DEFAULT_CAPACITY, int reserve = DMS_RESERVE) {
    DmsSetHostPaths(true);
    main = dir / "VELMAR01.DB";
    for (int k = 0; k < DMS_AREAS; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "VELMAR%02d.DB", k + 2);
      areas[k] = dir / name;
    }
    std::string err;
    int16_t rc = DmsCreate(main.c_str(), areas, capacity, "user", kPassword, reserve, err, TestServer());
    if (rc != 0) ADD_FAILURE() << "DmsCreate: " << rc << " " << err;
  }
  int16_t Assign() const { return AssignAt(areas); }
  int16_t Open(const char* mode = "M", const char* user = "user", const char* pw = kPassword) const {
    return OpenAt(main, areas, mode, user, pw);
  }
  // The environment of a program run over this database: its password,
  // the default user, no configuration file.
  std::vector<std::string> ProgramEnv() const {
    return {"RW_DB_CONFIG=" + dir.path + "/no.conf", std::string("RW_DB_PASSWORD=") + kPassword, "RW_DB_USER="};
  }
  // The images of a set's members, in set order (opened read-only, closed).
  std::vector<std::vector<char>> Images(const char* set) const {
    if (Open("R") != 0) {
      ADD_FAILURE() << "cannot read set " << set;
      return {};
    }
    std::vector<std::vector<char>> out = SetImages(set);
    (void)DBCLS(nullptr, nullptr);  // read-only: nothing to save
    return out;
  }
  // The same images as texts.
  std::vector<std::string> Members(const char* set) const {
    std::vector<std::string> out;
    for (const std::vector<char>& i : Images(set)) out.emplace_back(i.begin(), i.end());
    return out;
  }
};

// The value of the line `key=` of a server main file ("" when it has none).
inline std::string MainFileValue(const std::string& main, const std::string& key) {
  std::string text = ReadFile(main);
  size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return text.substr(at, text.find('\n', at) - at);
}

// A keltbl image: kind, name (blank-filled to 8), NUL, the count, the
// description text (at most 250 characters and its NUL), kelbody blanks,
// keltail four blanks.  The offsets are those of db/dmskel.h, which the
// engine tests check against the record's layout.
inline std::vector<char> Kel(char kind, const char* name, const char* desc, int16_t count = 0) {
  std::vector<char> img(KEL_SIZE, '\0');
  img[KEL_ENTRY] = kind;
  std::memset(&img[KEL_ENTRY + 1], ' ', 8);
  std::memcpy(&img[KEL_ENTRY + 1], name, std::strlen(name) > 8 ? 8 : std::strlen(name));
  std::memcpy(&img[KEL_COUNT], &count, 2);
  size_t n = std::strlen(desc) < KEL_DESC_LEN - 1 ? std::strlen(desc) : KEL_DESC_LEN - 1;
  std::memcpy(&img[KEL_DESC], desc, n);
  std::memset(&img[KEL_BODY], ' ', KEL_BODY_LEN);
  std::memset(&img[KEL_TAIL], ' ', KEL_SIZE - KEL_TAIL);
  return img;
}

// The entry key (bytes 0..8) of an image as text.
inline std::string Entry(const std::vector<char>& img) { return std::string(img.data(), 9); }

// Runs `child` in a forked process that reports readiness through a pipe,
// returns its pid once it is ready.
template <class F>
inline pid_t StartChild(F child) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int code = child(fds[1]);
    _exit(code);
  }
  close(fds[1]);
  char c = 0;
  if (read(fds[0], &c, 1) != 1) c = 0;
  close(fds[0]);
  if (c != 'R') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

inline void Ready(int fd) {
  char c = 'R';
  if (write(fd, &c, 1) != 1) _exit(3);
}

// Closes whatever is open when a test ends.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnServer() && !TestServer())
      GTEST_SKIP() << "no PostgreSQL server for the server store: RW_TEST_DB_SERVER is not set "
                      "(scripts/test starts one)";
    (void)DBCLS(nullptr, nullptr);
    DmsSetHostPaths(true);
  }
  void TearDown() override {
    (void)DBCLS(nullptr, nullptr);
    (void)DBINIT(nullptr, nullptr);
    ResetTestHooks();
  }
};

// A test of what only the server store has: skipped on the SQLite run.
class ServerDbTest : public DbTest {
 protected:
  void SetUp() override {
    if (!OnServer()) GTEST_SKIP() << "server store only (the server run of the database tests)";
    DbTest::SetUp();
  }
};

#endif
