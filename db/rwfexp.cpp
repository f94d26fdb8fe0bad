// The export and import options; see rwfpdb.h.
//
// Both stream the records one image at a time, so memory stays flat
// whatever the size of the database or the file.  The export is written
// under a temporary name beside the export file and renamed into place
// only when every write and the close succeeded: an export that could not
// be completed never leaves a file that looks complete.
#include <cstring>
#include <string>

#include "db/dmscall.h"
#include "db/rwfpdb.h"
#include "front/msg.h"
#include "front/settings.h"
#include "platform/dosfile.h"

const char szExportHeader[] = "Velmar RPTWRTR Export File v4.12";

// Gives up an unfinished export: deletes the temporary file.
static void drop_export(const std::string& tmp) {
  dos_remove(tmp.c_str());
  dos_pending_remove(tmp.c_str());
}

int16_t ExportDB() {
  std::string tmp = std::string(szExportFilename) + ".tmp";
  DosFile* fp = szExportFilename[0] ? dos_fopen(tmp.c_str(), "wb") : nullptr;
  if (fp == nullptr) {
    PrintMsg("Error RWF7006 : Unable to create export file %s.\n", szExportFilename);
    PrintFileReason(szExportFilename);
    return -1;
  }
  dos_pending_add(tmp.c_str());
  PrintMsg("Exporting report writer data to %s.\n", szExportFilename);
  unsigned char header[EXP_HEADER_LEN] = {0};
  std::memcpy(header, szExportHeader, sizeof szExportHeader);  // text and its NUL; byte 33 is 0
  bool written = dos_fwrite(header, 1, sizeof header, fp) == sizeof header;
  long count = 0;
  unsigned char buf[KEL_SIZE];
  int16_t rc = dmscall2(OFM, "sskelen", buf);
  while (written && rc == 0) {
    written = dos_fwrite(buf, 1, sizeof buf, fp) == sizeof buf;
    if (written) count++;
    rc = dmscall2(ONM, "sskelen", buf);
  }
  if (!written) {
    PrintMsg("Error RWF7015 : Unable to write export file %s.\n", szExportFilename);
    dos_fclose(fp);
    drop_export(tmp);
    return -1;
  }
  // Write errors that the buffer hid show at the close; the file takes
  // its name only when everything reached it.
  if (dos_fclose(fp) != 0 || dos_rename(tmp.c_str(), szExportFilename) != 0) {
    PrintMsg("Error RWF7007 : Unable to close export file %s.\n", szExportFilename);
    drop_export(tmp);
    return -1;
  }
  dos_pending_remove(tmp.c_str());
  PrintMsg("\n%ld records exported.\n\n", count);
  return 0;
}

// True when the 34 bytes read are a valid export file header: the text and
// its NUL; the last byte is not significant.
static bool header_ok(const unsigned char* h) {
  return std::memcmp(h, szExportHeader, sizeof szExportHeader) == 0;
}

int16_t ImportDB() {
  DosFile* fp = szImportFilename[0] ? dos_fopen(szImportFilename, "rb") : nullptr;
  if (fp == nullptr) {
    PrintMsg("Error RWF7008 : Unable to open import file %s.\n", szImportFilename);
    PrintFileReason(szImportFilename);
    return -1;
  }
  PrintMsg("Importing report writer data from %s.\n", szImportFilename);
  unsigned char header[EXP_HEADER_LEN];
  if (dos_fread(header, 1, sizeof header, fp) != sizeof header || !header_ok(header)) {
    PrintMsg("Error RWF7009 : Invalid import file %s.\n", szImportFilename);
    dos_fclose(fp);
    return -1;
  }
  long count = 0;
  unsigned char buf[KEL_SIZE];
  while (dos_fread(buf, 1, sizeof buf, fp) == sizeof buf) {
    if (!bImportAll && (buf[0] == 'F' || buf[0] == 'D')) continue;
    if (dmscall2(CRS, "keltbl", buf) != 0) {
      PrintMsg("Error RWF7011 : Unable to create record with key %-9.9s.\n", reinterpret_cast<char*>(buf));
      dos_fclose(fp);
      return -1;
    }
    if (dmscall1(IMS, "sskeld") != 0) {
      PrintMsg("Error RWF7012 : Unable to insert member with key %-9.9s.\n", reinterpret_cast<char*>(buf));
      dos_fclose(fp);
      return -1;
    }
    count++;
  }
  if (dos_fclose(fp) != 0) {
    PrintMsg("Error RWF7014 : Unable to close import file %s.\n", szImportFilename);
    return -1;
  }
  PrintMsg("\n%ld records imported.\n\n", count);
  return 0;
}
