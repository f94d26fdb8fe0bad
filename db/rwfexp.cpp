// The export and import options; see rwfexp.h.
//
// Both stream the records one image at a time, so memory stays flat
// whatever the size of the database or the file.  The export is written
// under a unique temporary name beside the export file (safefile.h) and
// renamed into place only when every record was read, every write and the
// close succeeded: an export that could not be completed never leaves a
// file that looks complete, and the previous export stays as it was.  The
// engine's reads of one run see one snapshot, so the file holds the
// database as it was at one moment.
#include "db/rwfexp.h"

#include <cstring>
#include <string>

#include "db/dbreason.h"
#include "db/dmscall.h"
#include "db/dmskel.h"
#include "front/msg.h"
#include "front/settings.h"
#include "platform/dosfile.h"
#include "platform/safefile.h"

const char szExportHeader[] = "Velmar RPTWRTR Export File v4.12";

int16_t ExportDB() {
  // The temporary file is made before anything is printed: a target that
  // cannot be created or replaced (a directory, a missing or read-only
  // directory, a file we may not write) is refused here.
  SafeFile out;
  if (safe_create(szExportFilename, true, &out) != 0) {
    PrintMsg("Error RWF7006 : Unable to create export file %s.\n", szExportFilename);
    PrintFileReason(szExportFilename);
    return -1;
  }
  PrintMsg("Exporting report writer data to %s.\n", szExportFilename);
  unsigned char header[EXP_HEADER_LEN] = {0};
  std::memcpy(header, szExportHeader, sizeof szExportHeader);  // text and its NUL; byte 33 is 0
  bool written = dos_fwrite(header, 1, sizeof header, out.fp) == sizeof header;
  long count = 0;
  unsigned char buf[KEL_SIZE];
  int16_t rc = dmscall2(OFM, "sskelen", buf);
  while (written && rc == 0) {
    written = dos_fwrite(buf, 1, sizeof buf, out.fp) == sizeof buf;
    if (written) count++;
    rc = dmscall2(ONM, "sskelen", buf);
  }
  if (!written) {
    PrintMsg("Error RWF7015 : Unable to write export file %s.\n", szExportFilename);
    safe_abandon(&out);
    return -1;
  }
  // Only "no more members" ends the records; any other code means the
  // database could not be read to its end.
  if (rc != DMS_NOTFOUND) {
    PrintMsg("Error RWF7040 : Error %d reading report writer data for export file %s.\n", rc, szExportFilename);
    DbReason(rc);
    safe_abandon(&out);
    return -1;
  }
  // Write errors that the buffer hid show at the close; the file takes
  // its name only when everything reached it.
  if (safe_commit(&out) != 0) {
    PrintMsg("Error RWF7007 : Unable to close export file %s.\n", szExportFilename);
    PrintFileReason(szExportFilename);
    return -1;
  }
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
    (void)dos_fclose(fp);  // an import file is only read
    return -1;
  }
  long count = 0;
  unsigned char buf[KEL_SIZE];
  while (dos_fread(buf, 1, sizeof buf, fp) == sizeof buf) {
    if (!bImportAll && (buf[0] == 'F' || buf[0] == 'D')) continue;
    if (int16_t rc = dmscall2(CRS, "keltbl", buf)) {
      PrintMsg("Error RWF7011 : Unable to create record with key %-9.9s.\n", reinterpret_cast<char*>(buf));
      DbReason(rc);
      (void)dos_fclose(fp);  // an import file is only read
      return -1;
    }
    if (int16_t rc = dmscall1(IMS, "sskeld")) {
      PrintMsg("Error RWF7012 : Unable to insert member with key %-9.9s.\n", reinterpret_cast<char*>(buf));
      DbReason(rc);
      (void)dos_fclose(fp);  // an import file is only read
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
