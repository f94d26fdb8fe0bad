// The engine's record and set operations (CRS ... SCU, GXERR aside); see
// dmsengine.h for their contract.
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

namespace {

// Record read: 0 with type and image, DMS_NOTFOUND when gone, else a code.
int16_t get_rec(int64_t rid, int* type, std::string* image, const char* op) {
  return store_get_rec(rid, type, image, op);
}

int16_t next_member(int si, const SetCur& from, SetCur* out, const char* op) {
  return store_next_member(si, from, out, op);
}

// The current member of a set, with its image.
// The member counts as read from then on.
int16_t cur_member(int si, std::string* image, const char* op) {
  SetCur& c = E.cur[si];
  if (!c.on) return fail(DMS_NOCURMEM, op, kSets[si].name);
  int type = 0;
  int16_t r = get_rec(c.rid, &type, image, op);
  if (r == DMS_NOTFOUND) return fail(DMS_NOCURMEM, op, kSets[si].name);
  if (r == DMS_OK) c.ahead = false;
  return r;
}

void copy_out(const std::string& image, void* buf) { std::memcpy(buf, image.data(), image.size()); }

// Rewrites a record's image, moving its keys in the sets of its type.
int16_t rewrite(int64_t rid, const DmsRecInfo* rt, const std::string& oldImg, const std::string& newImg,
                const char* op) {
  for (int si = 0; si < NSETS; ++si) {
    const DmsSetInfo* s = &kSets[si];
    if (s->member != rt || s->keyWidth == 0) continue;
    std::string ok = key_of(s, oldImg.data()), nk = key_of(s, newImg.data());
    if (ok == nk) continue;
    if (int16_t r = store_rekey_member(si, ok, rid, nk, op)) return r;
    for (int sj = 0; sj < NSETS; ++sj)
      if (sj == si && E.cur[sj].on && E.cur[sj].rid == rid) E.cur[sj].key = nk;
    for (auto& sl : E.slots)
      if (sl.used && sl.set == si && sl.cur.on && sl.cur.rid == rid) sl.cur.key = nk;
  }
  if (E.imgRid == rid) E.imgRid = 0;
  return store_update_rec(rid, newImg, op);
}

// Deletes a record and its memberships.
int16_t delete_rec(int64_t rid, int type, const std::string& image, const char* op) {
  const DmsRecInfo* rt = &kRecs[type - 1];
  if (E.imgRid == rid) E.imgRid = 0;
  for (int si = 0; si < NSETS; ++si) {
    if (kSets[si].member != rt) continue;
    if (int16_t r = store_drop_member(si, key_of(&kSets[si], image.data()), rid, op)) return r;
  }
  if (int16_t r = store_delete_rec(rid, op)) return r;
  E.used -= static_cast<int64_t>(image.size());
  if (E.curRec == rid) E.curRec = 0;
  return DMS_OK;
}

// Splits "field,set".
bool split_fieldset(const void* arg, std::string& field, std::string& set) {
  if (!arg) return false;
  const char* t = static_cast<const char*>(arg);
  const char* comma = std::strchr(t, ',');
  if (!comma) return false;
  field.assign(t, static_cast<size_t>(comma - t));
  set = comma + 1;
  return true;
}

const DmsFieldInfo* field_of(const DmsRecInfo* rt, const std::string& name) {
  for (int i = 0; i < rt->nfields; ++i)
    if (name == rt->fields[i].name) return &rt->fields[i];
  return nullptr;
}

// Common front of the set operations: checks the database and the set.
int16_t set_front(const void* name, const char* op, int* si) {
  const char* text = name ? static_cast<const char*>(name) : nullptr;
  if (!E.open) return fail(DMS_NOTOPEN, op, text);
  const DmsSetInfo* s = set_of(name);
  if (!s) return fail(DMS_NOSET, op, text);
  *si = set_index(s);
  return usable(op, text);
}

// Positions a set on a member and makes it the current record.
void make_current(int si, const SetCur& c) {
  E.cur[si] = c;
  E.curRec = c.rid;
}

// FMSK and OMSK.
int16_t find_key(const void* set, void* buf, bool copy, const char* op) {
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (!buf) return fail(DMS_BADARG, op, kSets[si].name);
  const DmsSetInfo* s = &kSets[si];
  if (s->keyWidth == 0) return fail(DMS_NOKEYSET, op, s->name);
  std::string key = key_of(s, buf);
  SetCur c;
  int16_t r = store_seek_member(si, key, &c, op);
  if (r == DMS_NOTFOUND) {
    E.cur[si] = SetCur();
    return DMS_NOTFOUND;
  }
  if (r != DMS_OK) return r;
  if (c.key != key) {
    c.ahead = true;  // GETM reads the first member after the key
    E.cur[si] = c;
    return DMS_NOTFOUND;
  }
  if (copy) {
    std::string img;
    if (int16_t g = get_rec(c.rid, nullptr, &img, op)) return g == DMS_NOTFOUND ? fail(DMS_IOERR, op) : g;
    copy_out(img, buf);
  }
  make_current(si, c);
  return DMS_OK;
}

// Sets the running scan of set `si` to deliver the members after `from`
// (all of them for a position before the first: empty key, record 0).
void scan_from(int si, const SetCur& from) {
  drop_scan();
  store_scan_from(si, from);
  E.scan.live = true;
  E.scan.set = si;
  E.scan.at = from;
}

// The next member of the running scan, its image copied into buf: 0, or
// DMS_NOTFOUND at the end (the scan is then dropped), or an error.
int16_t scan_step(int si, SetCur* c, void* buf, const char* op) {
  int16_t r = store_scan_step(si, c, buf, op);
  if (r != DMS_OK) {
    drop_scan();
    return r;
  }
  E.scan.at = *c;
  return DMS_OK;
}

// OFM and ONM over the running scan, where it applies: -1 when it does
// not (the caller then steps by look-up), else the operation's result.
int16_t step_by_scan(int si, void* buf, bool first, const char* op) {
  const SetCur& here = E.cur[si];
  if (first) {
    scan_from(si, SetCur());
  } else if (!(E.scan.live && E.scan.set == si && here.on && !here.ahead && here.rid == E.scan.at.rid &&
               here.key == E.scan.at.key)) {
    return -1;
  }
  SetCur c;
  int16_t r = scan_step(si, &c, buf, op);
  if (r == DMS_NOTFOUND && first) E.cur[si] = SetCur();
  if (r == DMS_OK) make_current(si, c);
  return r;
}

// FFM, OFM, FNM, ONM.
int16_t step_set(const void* set, void* buf, bool first, bool copy, const char* op) {
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (copy && !buf) return fail(DMS_BADARG, op, kSets[si].name);
  if (copy) {
    int16_t r = step_by_scan(si, buf, first, op);
    if (r != -1) return r;
  }
  SetCur c;
  int16_t r;
  if (first) {
    r = store_first_member(si, &c, op);
    if (r == DMS_NOTFOUND) E.cur[si] = SetCur();
  } else {
    const SetCur& here = E.cur[si];
    if (!here.on) return fail(DMS_NOCURMEM, op, kSets[si].name);
    r = DMS_NOTFOUND;
    if (here.ahead) {
      r = get_rec(here.rid, nullptr, nullptr, op);
      if (r == DMS_OK) {
        c = here;
        c.ahead = false;
      } else if (r != DMS_NOTFOUND) {
        return r;
      }
    }
    if (r == DMS_NOTFOUND) r = next_member(si, here, &c, op);
  }
  if (r != DMS_OK) return r;
  if (copy) {
    std::string img;
    if (int16_t g = get_rec(c.rid, nullptr, &img, op)) return g == DMS_NOTFOUND ? fail(DMS_IOERR, op) : g;
    copy_out(img, buf);
    scan_from(si, c);  // the next ONM goes on from here by the scan
  }
  make_current(si, c);
  return DMS_OK;
}

// The slot number behind an argument.
int slot_of(const void* a) {
  if (!a) return -1;
  int16_t v;
  std::memcpy(&v, a, sizeof v);
  return v >= 0 && v < NSLOTS ? v : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and sets.
int16_t CRS(const void* rectype, void* image) {
  const char* op = "CRS";
  const char* name = static_cast<const char*>(rectype);
  if (int16_t u = usable(op, name)) return u;
  const DmsRecInfo* rt = DmsFindRec(name);
  if (!rt) return fail(DMS_NORECTYPE, op, name);
  if (!image) return fail(DMS_BADARG, op, name);
  if (int16_t r = begin_write(op, name)) return r;
  if (E.used + rt->size > E.capacity) return fail(DMS_FULL, op, name);
  int64_t rid = E.nextId;
  if (int16_t r = store_put_rec(rid, rec_index(rt) + 1, image, rt->size, op, name)) return r;
  ++E.nextId;
  E.used += rt->size;
  int joined[NSETS];
  int nj = 0;
  for (int si = 0; si < NSETS; ++si) {
    if (kSets[si].member != rt || !kSets[si].automatic) continue;
    if (int16_t code = store_add_member(si, key_of(&kSets[si], image), rid, op)) {
      if (E.inTxn) delete_rec(rid, rec_index(rt) + 1, std::string(static_cast<const char*>(image), rt->size), op);
      return code;
    }
    joined[nj++] = si;
  }
  // The sets joined stand on the new record (their keys taken in place).
  for (int j = 0; j < nj; ++j) {
    const DmsSetInfo* s = &kSets[joined[j]];
    SetCur& c = E.cur[joined[j]];
    c.on = true;
    c.key.assign(static_cast<const char*>(image) + s->keyOffset, static_cast<size_t>(s->keyWidth));
    c.rid = rid;
    c.ahead = false;
  }
  E.curRec = rid;
  E.imgRid = rid;
  E.imgType = rec_index(rt) + 1;
  E.img.assign(static_cast<const char*>(image), static_cast<size_t>(rt->size));
  return DMS_OK;
}

int16_t IMS(const void* set, void*) {
  const char* op = "IMS";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  const DmsSetInfo* s = &kSets[si];
  if (E.curRec == 0) return fail(DMS_NOCURREC, op, s->name);
  int type = 0;
  std::string own;
  const std::string* img = &own;
  if (E.inTxn && E.imgRid == E.curRec) {
    type = E.imgType;
    img = &E.img;
  } else {
    int16_t r = get_rec(E.curRec, &type, &own, op);
    if (r == DMS_NOTFOUND) return fail(DMS_NOCURREC, op, s->name);
    if (r) return r;
  }
  if (&kRecs[type - 1] != s->member) return fail(DMS_WRONGTYPE, op, s->name);
  if (int16_t b = begin_write(op, s->name)) return b;
  std::string k = key_of(s, img->data());
  if (int16_t r = store_add_member(si, k, E.curRec, op)) return r;  // DMS_ISMEMBER for a second one
  E.cur[si] = SetCur{true, k, E.curRec};
  return DMS_OK;
}

int16_t FMSK(const void* set, void* key) { return find_key(set, key, false, "FMSK"); }
int16_t OMSK(const void* set, void* buf) { return find_key(set, buf, true, "OMSK"); }
int16_t FFM(const void* set, void*) { return step_set(set, nullptr, true, false, "FFM"); }
int16_t FNM(const void* set, void*) { return step_set(set, nullptr, false, false, "FNM"); }
int16_t OFM(const void* set, void* buf) { return step_set(set, buf, true, true, "OFM"); }
int16_t ONM(const void* set, void* buf) { return step_set(set, buf, false, true, "ONM"); }

int16_t ONMSK(const void* set, void* buf) {
  const char* op = "ONMSK";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  const DmsSetInfo* s = &kSets[si];
  if (!buf) return fail(DMS_BADARG, op, s->name);
  if (s->keyWidth == 0) return fail(DMS_NOKEYSET, op, s->name);
  std::string key = key_of(s, buf);
  const SetCur& c = E.cur[si];
  int64_t after = 0;  // before the current member: the first with the key
  if (c.on && c.key == key) after = c.ahead ? c.rid - 1 : c.rid;
  if (c.on && c.key > key) after = INT64_MAX;
  SetCur n{true, key, 0};
  if (int16_t r = store_key_after(si, key, after, &n.rid, op)) return r;
  std::string img;
  if (int16_t g = get_rec(n.rid, nullptr, &img, op)) return g == DMS_NOTFOUND ? fail(DMS_IOERR, op) : g;
  copy_out(img, buf);
  make_current(si, n);
  return DMS_OK;
}

// OMW on a store without windows of its own: member by member from the
// first at or after the prefix; from the last, the window's images are
// gathered first and handed over in reverse.
static int16_t walk_window(int si, const std::string& prefix, const DmsMemberWindow& w, const char* op) {
  std::vector<std::string> gathered;
  SetCur c;
  int16_t r = store_seek_member(si, prefix, &c, op);
  bool first = true;
  for (; r == DMS_OK && c.key.compare(0, prefix.size(), prefix) == 0; r = store_next_member(si, c, &c, op)) {
    std::string img;
    if (int16_t g = get_rec(c.rid, nullptr, &img, op)) return g == DMS_NOTFOUND || !first ? fail(DMS_IOERR, op) : g;
    first = false;
    if (w.fromLast) {
      gathered.push_back(std::move(img));
    } else if (!w.take(w.ctx, img.data(), static_cast<int>(img.size()))) {
      return DMS_OK;
    }
  }
  if (r != DMS_OK && r != DMS_NOTFOUND) return first ? r : fail(DMS_IOERR, op, kSets[si].name);
  for (size_t i = gathered.size(); i-- > 0;)
    if (!w.take(w.ctx, gathered[i].data(), static_cast<int>(gathered[i].size()))) break;
  return DMS_OK;
}

int16_t OMW(const void* window, void*) {
  const char* op = "OMW";
  const DmsMemberWindow* w = static_cast<const DmsMemberWindow*>(window);
  if (!E.open) return fail(DMS_NOTOPEN, op);
  if (!w) return fail(DMS_BADARG, op);
  int si = 0;
  if (int16_t r = set_front(w->set, op, &si)) return r;
  const DmsSetInfo* s = &kSets[si];
  if (s->keyWidth == 0) return fail(DMS_NOKEYSET, op, s->name);
  if (w->keyLen < 0 || w->keyLen > s->keyWidth || (w->keyLen > 0 && !w->key) || !w->take)
    return fail(DMS_BADARG, op, s->name);
  std::string prefix(static_cast<size_t>(w->keyLen), '\0');
  for (int i = 0; i < w->keyLen && w->key[i] != '\0'; ++i) prefix[static_cast<size_t>(i)] = w->key[i];
  if (gStore->member_window) return gStore->member_window(si, prefix, w->fromLast, w->take, w->ctx, op);
  return walk_window(si, prefix, *w, op);
}

// The common front of GETM and PUTM: the set, a buffer, and the set's
// current member read into *img.
static int16_t member_front(const void* set, const void* buf, const char* op, int* si, std::string* img) {
  if (int16_t r = set_front(set, op, si)) return r;
  if (!buf) return fail(DMS_BADARG, op, kSets[*si].name);
  return cur_member(*si, img, op);
}

int16_t GETM(const void* set, void* buf) {
  int si = 0;
  std::string img;
  if (int16_t r = member_front(set, buf, "GETM", &si, &img)) return r;
  copy_out(img, buf);
  E.curRec = E.cur[si].rid;
  return DMS_OK;
}

int16_t PUTM(const void* set, void* buf) {
  const char* op = "PUTM";
  int si = 0;
  std::string img;
  if (int16_t r = member_front(set, buf, op, &si, &img)) return r;
  if (int16_t r = begin_write(op, kSets[si].name)) return r;
  std::string nimg(static_cast<const char*>(buf), img.size());
  int64_t rid = E.cur[si].rid;
  if (int16_t r = rewrite(rid, kSets[si].member, img, nimg, op)) return r;
  E.curRec = rid;
  return DMS_OK;
}

// The common part of GFM and PFM: the "field,set" argument taken apart, the
// set's current member read into *img and its field found.
static int16_t member_field(const char* op, const void* fieldset, const void* buf, int* si,
                            const DmsFieldInfo** f, std::string* img) {
  std::string fname, sname;
  if (!E.open) return fail(DMS_NOTOPEN, op);
  if (!split_fieldset(fieldset, fname, sname) || !buf) return fail(DMS_BADARG, op);
  if (int16_t r = set_front(sname.c_str(), op, si)) return r;
  *f = field_of(kSets[*si].member, fname);
  if (!*f) return fail(DMS_NOFIELD, op, sname.c_str(), fname.c_str());
  return cur_member(*si, img, op);
}

int16_t GFM(const void* fieldset, void* buf) {
  int si = 0;
  const DmsFieldInfo* f = nullptr;
  std::string img;
  if (int16_t r = member_field("GFM", fieldset, buf, &si, &f, &img)) return r;
  std::memcpy(buf, img.data() + f->offset, static_cast<size_t>(f->width));
  E.curRec = E.cur[si].rid;
  return DMS_OK;
}

int16_t PFM(const void* fieldset, void* buf) {
  const char* op = "PFM";
  int si = 0;
  const DmsFieldInfo* f = nullptr;
  std::string img;
  if (int16_t r = member_field(op, fieldset, buf, &si, &f, &img)) return r;
  if (int16_t r = begin_write(op, kSets[si].name)) return r;
  std::string nimg = img;
  std::memcpy(&nimg[static_cast<size_t>(f->offset)], buf, static_cast<size_t>(f->width));
  int64_t rid = E.cur[si].rid;
  if (int16_t r = rewrite(rid, kSets[si].member, img, nimg, op)) return r;
  E.curRec = rid;
  return DMS_OK;
}

int16_t GFC(const void* field, void* buf) {
  const char* op = "GFC";
  const char* fname = static_cast<const char*>(field);
  if (int16_t u = usable(op, nullptr)) return u;
  if (!fname || !buf) return fail(DMS_BADARG, op);
  if (E.curRec == 0) return fail(DMS_NOCURREC, op, nullptr, fname);
  int type = 0;
  std::string img;
  int16_t r = get_rec(E.curRec, &type, &img, op);
  if (r == DMS_NOTFOUND) return fail(DMS_NOCURREC, op, nullptr, fname);
  if (r) return r;
  const DmsFieldInfo* f = field_of(&kRecs[type - 1], fname);
  if (!f) return fail(DMS_NOFIELD, op, kRecs[type - 1].name, fname);
  std::memcpy(buf, img.data() + f->offset, static_cast<size_t>(f->width));
  return DMS_OK;
}

int16_t DRM(const void* set, void*) {
  const char* op = "DRM";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  std::string img;
  if (int16_t r = cur_member(si, &img, op)) return r;
  if (int16_t r = begin_write(op, kSets[si].name)) return r;
  SetCur here = E.cur[si], next;
  int16_t n = next_member(si, here, &next, op);
  if (n != DMS_OK && n != DMS_NOTFOUND) return n;
  int type = 0;
  if (int16_t g = get_rec(here.rid, &type, nullptr, op)) return g == DMS_NOTFOUND ? fail(DMS_NOCURMEM, op) : g;
  if (int16_t d = delete_rec(here.rid, type, img, op)) return d;
  if (n == DMS_OK) {
    next.ahead = true;
    make_current(si, next);
  } else {
    E.cur[si] = SetCur();
    E.curRec = 0;
  }
  return DMS_OK;
}

int16_t DRC(const void*, void*) {
  const char* op = "DRC";
  if (int16_t u = usable(op, nullptr)) return u;
  if (E.curRec == 0) return fail(DMS_NOCURREC, op);
  int type = 0;
  std::string img;
  int16_t r = get_rec(E.curRec, &type, &img, op);
  if (r == DMS_NOTFOUND) return fail(DMS_NOCURREC, op);
  if (r) return r;
  if (int16_t b = begin_write(op, nullptr)) return b;
  return delete_rec(E.curRec, type, img, op);
}

int16_t GMC(const void* set, void* count) {
  const char* op = "GMC";
  int si = 0;
  if (int16_t r = set_front(set, op, &si)) return r;
  if (!count) return fail(DMS_BADARG, op, kSets[si].name);
  int32_t n = 0;
  if (int16_t r = store_count(si, &n, op)) return r;
  std::memcpy(count, &n, sizeof n);
  return DMS_OK;
}

// The common front of SUM and SMU: the set and the slot number.
static int16_t slot_front(const void* set, const void* slot, const char* op, int* si, int* k) {
  if (int16_t r = set_front(set, op, si)) return r;
  *k = slot_of(slot);
  return *k < 0 ? fail(DMS_BADARG, op, kSets[*si].name) : int16_t{DMS_OK};
}

int16_t SUM(const void* set, void* slot) {
  int si = 0, k = 0;
  if (int16_t r = slot_front(set, slot, "SUM", &si, &k)) return r;
  E.slots[k] = Slot{true, si, E.cur[si], E.curRec};
  return DMS_OK;
}

int16_t SMU(const void* set, void* slot) {
  const char* op = "SMU";
  int si = 0, k = 0;
  if (int16_t r = slot_front(set, slot, op, &si, &k)) return r;
  if (!E.slots[k].used || E.slots[k].set != si) return fail(DMS_NOSLOT, op, kSets[si].name);
  E.cur[si] = E.slots[k].cur;
  return DMS_OK;
}

int16_t SCU(const void* set, void* slot) {
  const char* op = "SCU";
  if (int16_t u = usable(op, nullptr)) return u;
  (void)set;
  int k = slot_of(slot);
  if (k < 0) return fail(DMS_BADARG, op);
  if (!E.slots[k].used) return fail(DMS_NOSLOT, op);
  E.curRec = E.slots[k].rec;
  return DMS_OK;
}

const char* DmsOpName(DmsOp op) {
  struct {
    DmsOp op;
    const char* name;
  } static const kOps[] = {
      {DBINIT, "DBINIT"}, {DBSET, "DBSET"}, {DBFILE, "DBFILE"}, {LGFILE, "LGFILE"}, {DBOPN, "DBOPN"},
      {DBCLS, "DBCLS"},   {CRS, "CRS"},     {IMS, "IMS"},       {FMSK, "FMSK"},     {FFM, "FFM"},
      {FNM, "FNM"},       {OFM, "OFM"},     {ONM, "ONM"},       {OMSK, "OMSK"},     {ONMSK, "ONMSK"}, {OMW, "OMW"},
      {GETM, "GETM"},     {PUTM, "PUTM"},   {GFM, "GFM"},       {PFM, "PFM"},       {GFC, "GFC"},
      {DRM, "DRM"},       {DRC, "DRC"},     {GMC, "GMC"},       {SUM, "SUM"},       {SMU, "SMU"},
      {SCU, "SCU"},       {DBSAVE, "DBSAVE"}, {MCP, "MCP"},     {MCF, "MCF"},       {DBUNDO, "DBUNDO"}, {GXERR, "GXERR"},
  };
  for (const auto& o : kOps)
    if (o.op == op) return o.name;
  return "?";
}

