// Report format recognition and reader dispatch; see rwfread.h.
#include "model/rwfread.h"

#include <cstdio>
#include <cstring>

#include "front/msg.h"
#include "model/rptblk.h"
#include "platform/bytes.h"
#include "platform/dosfile.h"
#include "rwf/rwfrd3xx.h"
#include "rwf/rwfrd40x.h"
#include "rwf/rwfrd41x.h"

char szFileFormat[5];

// Which reader a file selects.
enum HeaderKind { HDR_41X, HDR_40X, HDR_3XX, HDR_NONE };

// Recognises the layout from the first 16 bytes `h`; for the 3.xx
// identification words the release letter at offset 31 decides, and is
// stored in *letter.  Leaves the stream where the reader must start.
static HeaderKind recognise(DosFile* fp, const unsigned char* h, unsigned char* letter) {
  if (std::memcmp(h, "Velmar RWF v4.1", 15) == 0 || std::memcmp(h, "Velmar RWF v4.2", 15) == 0) return HDR_41X;
  if (std::memcmp(h, "Velmar RWF v4.0", 15) == 0 || std::memcmp(h, "Velmar RWF v4.9", 15) == 0) return HDR_40X;
  uint16_t word = le16(h);
  if (word != 0xFFFE && word != 0xFFFA) return HDR_NONE;
  if (dos_fseek(fp, 31, SEEK_SET) != 0 || dos_fread(letter, 1, 1, fp) != 1) return HDR_NONE;
  return *letter == 'B' || *letter == 'C' ? HDR_3XX : HDR_NONE;
}

// The first two lines of the warning about a file that cannot be used.
static void warn_head(const char* path, const char* verb) {
  PrintErr("\nWARNING - The following report writer file cannot be %s:\n", verb);
  PrintErr("%s, Title unknown\n", path);
}

void WarnUnsupported(const char* path, const char* verb) {
  warn_head(path, verb);
  PrintErr("Report format not supported.\n\n\n");
}

int16_t ReadRwf(const char* path, bool link) {
  DosFile* fp = dos_fopen(path, "rb");
  if (fp == nullptr) {
    PrintMsg("Error RWF8000 : Unable to open RWF file %s.\n", path);
    PrintFileReason(path);
    return -1;
  }
  // Report format files are small: one buffer takes most of them in one
  // read.  One file is read at a time, so the buffer can be the same.
  static char buffer[1 << 15];
  std::setvbuf(fp->fp, buffer, _IOFBF, sizeof buffer);
  unsigned char h[16] = {0};  // bytes the file does not have count as NUL
  dos_fread(h, 1, sizeof h, fp);
  unsigned char letter = 0;
  HeaderKind kind = recognise(fp, h, &letter);
  int16_t result = 2;
  if (kind != HDR_NONE) {
    // The reader replaces the block's content: release what the previous
    // file left behind before the reader resets the list heads.
    rel_mem();
    if (kind == HDR_3XX) {
      std::memcpy(szFileFormat, "3.00", 5);
      szFileFormat[3] = static_cast<char>(letter);
      Rptblk.cVersion = static_cast<char>(letter);
      result = ReadRwf3xx(fp);
    } else {
      std::memcpy(szFileFormat, h + 12, 4);
      szFileFormat[4] = '\0';
      result = kind == HDR_41X ? ReadRwf41x(fp) : ReadRwf40x(fp);
    }
    // A failed read leaves no records behind.
    if (result != 0) rel_mem();
  }
  if (result == RWF_DAMAGED) {
    warn_head(path, "converted");
    PrintErr("Error RWF%04d : Report format file is damaged.\n\n\n", RwfDamageNumber());
  }
  (void)dos_fclose(fp);  // a read stream: nothing to lose at its close
  if (link) (void)link_sfld(szFileFormat);  // whether the columns were renumbered: nothing the caller needs
  return result;
}
