// Records of the 4.x report format layouts, shared by the readers of the
// 4.0x and the 4.1x/4.2x files and by the writer.
//
// A reader walks its file from the stream (StreamIn), checking every
// count and length against the bytes the file still holds, so no read can
// pass the end of the file, no text is allocated before its bytes are
// known to be there and no count can make a reader allocate more records
// than the file holds bytes for.  Memory follows the records a file
// really holds, never its size.  Every
// decoder copies a field at exactly its width; every encoder writes it at
// exactly its width.
//
// Calculations, selection groups, run-time records and qualifier (sok)
// lists are laid out the same in releases 4.0x, 4.1x and 4.2x; the
// fixed part, columns and control breaks below are those of 4.1x/4.2x.
#ifndef RW_RWF_RWFREC_H
#define RW_RWF_RWFREC_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/rptblk.h"
#include "platform/bytes.h"
#include "platform/dosfile.h"
#include "rwf/rwfdmg.h"

// Sizes of the stored records (bytes).
constexpr size_t RWF_HEADER_SIZE = 16;   // "Velmar RWF v4.22"
constexpr size_t RWF_FIXED_SIZE = 569;   // header, 5 counts, 7 flags, 2 titles of 256, 12 settings
constexpr size_t RWF_COL_SIZE = 132;     // 8 flags, 9 int16, mask 4, heads 26+26, aux 21, calc name 21, item 8
constexpr size_t RWF_CTRL_SIZE = 63;     // 8 flags, nAux1, nAux2, nColNo, field 23, heading 26
constexpr size_t RWF_CALC_FIXED = 33;    // level, flag, name 8, label 21, text length
constexpr size_t RWF_COND_FIXED = 7;     // operator 3 and the two text lengths
constexpr size_t RWF_RTP_SIZE = 181;     // name 16, kind, value, two texts of 81
constexpr size_t RWF_SKEY_SIZE = 11;     // occurrence, item 8, key count
constexpr size_t RWF_KEY_SIZE = 89;      // key item 8, value 81
constexpr size_t RWF_SOK_EMPTY = 2;      // the count of an empty sok list

// Longest variable text a length field can describe (with its zero byte).
constexpr uint32_t RWF_TEXT_MAX = 65535;

// Most bytes a report format file may hold behind its last section: up to
// 64 KiB of slack (a disk cluster, transfer padding) are ignored, more make
// the file damaged.
constexpr size_t RWF_TAIL_MAX = 65536;

// ---- 4.1x/4.2x fixed part, columns, control breaks ------------------------

// The five counts of the fixed part, in file order.
struct RwfCounts {
  int16_t nCols, nCtrls, nCalcs, nGroups, nRtps;
};

// Decodes bytes 16..568 into the counts and the block's scalar fields.
void DecodeFixed41x(ByteReader* in, RwfCounts* n, RPTBLK* r);
void EncodeFixed41x(ByteWriter* out, const RwfCounts& n, const RPTBLK& r);

// One column record (132 bytes, the sok list not included).
void DecodeCol41x(ByteReader* in, col* c);
void EncodeCol41x(ByteWriter* out, const col& c);

// One control-break record (63 bytes).
void DecodeCtrl41x(ByteReader* in, ctrl* c);
void EncodeCtrl41x(ByteWriter* out, const ctrl& c);

// ---- sections shared by the 4.x layouts -----------------------------------

// An input over an open binary stream, from its current position: the
// same reads as a ByteReader, each checked; `left` is what remains of the
// file (from its size), so counts and lengths are checked against it
// before anything is allocated.
//
// With `read_ahead` (for a reader that walks the file to its end) the
// bytes are taken from the stream in blocks of up to kAhead, never past
// the file's size when it is known; the stream's position afterwards is
// then not where the reading stopped.  Without it each read takes exactly
// its bytes from the stream, which is left just after them.
struct StreamIn {
  DosFile* fp;
  size_t left;
  bool ok = true;

  explicit StreamIn(DosFile* f);
  // The same for a stream known to stand at offset `at`.
  StreamIn(DosFile* f, long at, bool read_ahead = false);
  // false, out zero-filled, when short
  bool bytes(void* out, size_t n) {
    if (ok && n <= left && n <= have_ - at_) {
      std::memcpy(out, ahead_ + at_, n);
      at_ += n;
      left -= n;
      return true;
    }
    return refill(out, n);
  }
  bool skip(size_t n);
  uint16_t u16() {
    uint8_t b[2];
    return bytes(b, 2) ? le16(b) : 0;
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint8_t u8() {
    uint8_t b;
    return bytes(&b, 1) ? b : 0;
  }

 private:
  static constexpr size_t kAhead = 4096;
  bool read_ahead_ = false;
  size_t at_ = 0, have_ = 0;  // ahead_[at_, have_) is read and not yet taken
  uint8_t ahead_[kAhead];
  size_t read_in(void* out, size_t n);
  bool refill(void* out, size_t n);
  bool fail(void* out, size_t n);
};

// True when what follows the last section is within RWF_TAIL_MAX bytes.
// The size of a regular file tells without reading; another stream is read
// at most RWF_TAIL_MAX + 1 bytes further.
[[nodiscard]] bool RwfTailOk(StreamIn* in);

// The section readers, over a file image (ByteReader) or over an open
// stream positioned at the section (DosFile; the stream is left just after
// what was read).
//
// ReadSok40x reads one sok list and hangs it on *head (appending to what is
// there).  ReadCalc40x / ReadSel40x / ReadRtp40x read n calculations / n
// selection groups / n run-time records and append them to Rptblk.pCalc /
// pSel / pRtp.  Results: 0; -1 after a text that cannot be allocated
// ("Error RWF5000/5001/5002 : Unable to allocate memory." printed);
// RWF_DAMAGED (rwf/rwfdmg.h) when the bytes do not satisfy the counts and
// lengths or a text lacks its zero byte (a negative count reads nothing; the
// stream forms also call RwfDamaged(5100); a reader of another layout sets
// its own number again).  What was read before a failure stays linked in
// the block (the caller releases it); a record whose text failed is not
// linked and is released.
[[nodiscard]] int16_t ReadSok40x(skey** head, ByteReader* in);
[[nodiscard]] int16_t ReadCalc40x(ByteReader* in, int16_t n);
[[nodiscard]] int16_t ReadSel40x(ByteReader* in, int16_t n);
[[nodiscard]] int16_t ReadRtp40x(ByteReader* in, int16_t n);
[[nodiscard]] int16_t ReadSok40x(skey** head, StreamIn* in);
[[nodiscard]] int16_t ReadCalc40x(StreamIn* in, int16_t n);
[[nodiscard]] int16_t ReadSel40x(StreamIn* in, int16_t n);
[[nodiscard]] int16_t ReadRtp40x(StreamIn* in, int16_t n);
[[nodiscard]] int16_t ReadSok40x(skey** head, DosFile* fp);
[[nodiscard]] int16_t ReadCalc40x(DosFile* fp, int16_t n);
[[nodiscard]] int16_t ReadSel40x(DosFile* fp, int16_t n);
[[nodiscard]] int16_t ReadRtp40x(DosFile* fp, int16_t n);

// Encoders of the same sections (one record; a sok list as a whole).
void EncodeSok(ByteWriter* out, const skey* s);
void EncodeCalc(ByteWriter* out, const calc& c);
void EncodeGroup(ByteWriter* out, const sel& node);
void EncodeRtp(ByteWriter* out, const rtp& r);

// Stored length of a variable text: 0 for none, else its length + 1.
uint32_t RwfTextLen(const char* t);

// ---- a whole 4.x file -----------------------------------------------------

// What sets one 4.x layout apart when a whole file is read: the size and
// decoder of its column record (the sok list not included) and of its
// control-break record, and the damage number of its files.
struct Rwf4xLayout {
  size_t colSize;
  void (*decodeCol)(ByteReader* in, col* c);
  size_t ctrlSize;
  void (*decodeCtrl)(ByteReader* in, ctrl* c);
  int damage;
};
// The largest column or break record of a 4.x layout.
constexpr size_t RWF4X_RECORD_MAX = 256;

// Reads the file from the open stream `fp`, positioned by the dispatcher
// just after its 16-byte header, to its end into Rptblk (reset first;
// cVersion becomes '4'): the fixed part, the columns with their sok lists,
// the breaks, calculations, groups and run-time records.  0, RWF_DAMAGED
// with the layout's damage number, or a failure of the section readers.
[[nodiscard]] int16_t ReadRwf4x(DosFile* fp, const Rwf4xLayout& layout);


#endif
