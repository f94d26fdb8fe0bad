// The section readers shared by the 4.x layouts (releases 4.0x, 4.1x and
// 4.2x lay out calculations, selection groups, run-time records and
// qualifier (sok) lists alike).
//
// Each reads from the open binary stream at its current position and
// appends what it reads to the report block Rptblk.  Results:
//   0            read;
//   -1           a text could not be allocated (the message was printed);
//   RWF_DAMAGED  the file ends before the section is complete, holds a
//                negative count or a text without its zero byte; the
//                records read so far stay linked in Rptblk, so the
//                caller's release of the block frees them.
// A caller with its own damaged-file number sets it again with
// RwfDamaged() when it gets RWF_DAMAGED back.
#ifndef RW_RWF_RWFSECT_H
#define RW_RWF_RWFSECT_H

#include <cstddef>
#include <cstdint>

#include "model/rptblk.h"
#include "platform/dosfile.h"

// Stored sizes of the shared 4.x pieces.
//   calculation: cLevel 1, cFlag 1, szName 8, szLabel 21, length L (uint16);
//                then L bytes of expression and a sok list
//   condition:   szOp 3, then L1, text, sok list, L2, text, sok list
//   run-time:    szName 16, cKind 1, nValue 2, szText1 81, szText2 81
//   skey:        cOcc 1, szItem 8, key count 2; then the keys
//   key:         szKey 8, szValue 81
inline constexpr uint16_t kCalc40xWidths[] = {1, 1, 8, 21, 2};
inline constexpr uint16_t kRtp40xWidths[] = {16, 1, 2, 81, 81};
inline constexpr uint16_t kSkey40xWidths[] = {1, 8, 2};
inline constexpr uint16_t kKey40xWidths[] = {8, 81};
constexpr size_t CALC40X_SIZE = 33;
constexpr size_t COND40X_OPSIZE = 3;
constexpr size_t RTP40X_SIZE = 181;
constexpr size_t SKEY40X_SIZE = 11;
constexpr size_t KEY40X_SIZE = 89;

// n calculation records, appended to Rptblk.pCalc.
int16_t ReadCalc40x(DosFile* fp, int16_t n);
// n selection groups (each an int16 count of conditions and the
// conditions), appended to the Rptblk.pSel group chain.
int16_t ReadSel40x(DosFile* fp, int16_t n);
// n run-time records, appended to Rptblk.pRtp.
int16_t ReadRtp40x(DosFile* fp, int16_t n);
// One sok list (an int16 count of skey records, each with its keys), hung
// on *head.
int16_t ReadSok40x(skey** head, DosFile* fp);

#endif
