// An I/O error injected into the open database's store: the n-th write
// from now (a record filed, rewritten or deleted, a membership added,
// dropped or re-keyed) fails with DMS_IOERR without reaching the store,
// as one statement that the disk refused, and the transaction stands.
// Every other call goes on to the real store.  Install it after DBOPN (the
// open chooses the store); it is taken away when it goes out of scope.
#ifndef RW_TESTS_SUPPORT_FAULTSTORE_H
#define RW_TESTS_SUPPORT_FAULTSTORE_H

#include "db/dmsint.h"

class StoreFault {
 public:
  explicit StoreFault(int nth) {
    real_ = dmsi::gStore;
    faulty_ = *real_;
    left_ = nth;
    hit_ = false;
    faulty_.put_rec = [](int64_t rid, int type, const void* image, int size, const char* op, const char* name) {
      return due(op) ? io_error(op) : real_->put_rec(rid, type, image, size, op, name);
    };
    faulty_.update_rec = [](int64_t rid, const std::string& image, const char* op) {
      return due(op) ? io_error(op) : real_->update_rec(rid, image, op);
    };
    faulty_.delete_rec = [](int64_t rid, const char* op) { return due(op) ? io_error(op) : real_->delete_rec(rid, op); };
    faulty_.add_member = [](int si, const std::string& key, int64_t rid, const char* op) {
      return due(op) ? io_error(op) : real_->add_member(si, key, rid, op);
    };
    faulty_.drop_member = [](int si, const std::string& key, int64_t rid, const char* op) {
      return due(op) ? io_error(op) : real_->drop_member(si, key, rid, op);
    };
    faulty_.rekey_member = [](int si, const std::string& key, int64_t rid, const std::string& nk, const char* op) {
      return due(op) ? io_error(op) : real_->rekey_member(si, key, rid, nk, op);
    };
    dmsi::gStore = &faulty_;
  }
  ~StoreFault() {
    if (dmsi::gStore == &faulty_) dmsi::gStore = real_;
  }
  StoreFault(const StoreFault&) = delete;
  StoreFault& operator=(const StoreFault&) = delete;
  // Whether the fault has struck.
  bool hit() const { return hit_; }

 private:
  static bool due(const char*) {
    if (left_ <= 0) return false;
    if (--left_ > 0) return false;
    hit_ = true;
    return true;
  }
  static int16_t io_error(const char* op) { return dmsi::fail(DMS_IOERR, op, nullptr, nullptr, 5 /* EIO */); }
  static inline const dmsi::StoreOps* real_ = nullptr;
  static inline dmsi::StoreOps faulty_ = {};
  static inline int left_ = 0;
  static inline bool hit_ = false;
};

#endif
