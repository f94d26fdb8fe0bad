// Reader of the report format files of release 3.xx (3.0B and 3.0C).
//
// The 3.xx layout has no text header: the file begins with the
// identification word 0xFFFE or 0xFFFA, then four int16 counts (columns,
// breaks, calculations, groups) and the byte image of the report block.
// Every record is stored as the byte image of its record in memory,
// pointer images (4 bytes each) and padding bytes included; these are read
// and dropped.  Texts and qualifier lists follow each image.  The release
// letter at file offset 31 ('B' or 'C', the image's cVersion) chooses the
// column image size: a 'B' image stops before nSortFrom/nSortTo.
#ifndef RW_RWF_RWFRD3XX_H
#define RW_RWF_RWFRD3XX_H

#include <cstddef>
#include <cstdint>

#include "model/rptblk.h"
#include "platform/bytes.h"
#include "platform/dosfile.h"

// Field widths of each image, in stored order; 4 is a pointer image where
// the record has a link, 1 after a text field of odd end a padding byte.
//   report block: pCol pCtrlLast pCtrl pCalc pSel, cFormat, cVersion, pRtp,
//     cPageNo cDateTime cOpt3 cOpt4 cTitleJust cDict, szTitle1, szTitle2,
//     nSettings[12]
inline constexpr uint16_t kRpt3xxWidths[] = {4, 4, 4, 4, 4, 1, 1, 4, 1, 1, 1, 1, 1, 1, 256, 256, 24};
constexpr size_t RPT3XX_SIZE = 568;       // file offsets 10 to 577
constexpr size_t COUNTS3XX_OFFSET = 2;    // the four counts
constexpr size_t DATA3XX_OFFSET = 578;    // the column section
//   column: pNext pTot pTbl pSok pExtra, eight flags, nine int16 values,
//     szMask, szHead1, szHead2, szAux, szCalcName, szItem, nSortFrom, nSortTo
inline constexpr uint16_t kCol3xxWidths[] = {4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                             2, 2, 2, 2, 2, 2, 4, 26, 26, 21, 21, 8, 2, 2};
constexpr size_t COL3XXC_SIZE = 156;  // release 'C'
constexpr size_t COL3XXB_SIZE = 152;  // release 'B': without the sort positions
//   control break: pAux pPrev pNext pCol, eight flags, nColNo, szField,
//     szHeading, padding
inline constexpr uint16_t kCtrl3xxWidths[] = {4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 2, 23, 26, 1};
constexpr size_t CTRL3XX_SIZE = 76;
//   calculation: pNext pSok, cLevel, cFlag, szName, szLabel, padding, pExpr
inline constexpr uint16_t kCalc3xxWidths[] = {4, 4, 1, 1, 8, 21, 1, 4};
constexpr size_t CALC3XX_SIZE = 44;
//   condition: pNextGroup pNextAnd, szOp, padding, pLeft pLeftSok pRight
//     pRightSok pAux1 pAux2
inline constexpr uint16_t kSel3xxWidths[] = {4, 4, 3, 1, 4, 4, 4, 4, 4, 4};
constexpr size_t SEL3XX_SIZE = 36;
//   run-time record: pNext, szName, cKind, padding, nValue, szText1, szText2
inline constexpr uint16_t kRtp3xxWidths[] = {4, 16, 1, 1, 2, 81, 81};
constexpr size_t RTP3XX_SIZE = 186;
//   skey: pNext pKey, cOcc, szItem, padding
inline constexpr uint16_t kSkey3xxWidths[] = {4, 4, 1, 8, 1};
constexpr size_t SKEY3XX_SIZE = 18;
//   key: pNext, szKey, szValue, padding
inline constexpr uint16_t kKey3xxWidths[] = {4, 8, 81, 1};
constexpr size_t KEY3XX_SIZE = 94;

// The four counts in front of the report block image.
struct Counts3xx {
  int16_t nCols, nCtrls, nCalcs, nGroups;
};

// Decoders of one image each, over a reader that holds at least the
// image's size.  Pointer images and padding are dropped; the links of the
// record are left as they were (a cleared record's are empty).
// dec_rpt3xx keeps cVersion from the image.  dec_col3xx reads the sort
// positions only when `withSort` (release 'C').
void dec_rpt3xx(ByteReader& r, RPTBLK* b);
void dec_col3xx(ByteReader& r, col* c, bool withSort);
void dec_ctrl3xx(ByteReader& r, ctrl* c);
void dec_calc3xx(ByteReader& r, calc* c);
void dec_sel3xx(ByteReader& r, sel* s);
void dec_rtp3xx(ByteReader& r, rtp* t);
void dec_skey3xx(ByteReader& r, skey* s);
void dec_key3xx(ByteReader& r, key* k);

// Reads the file from the open binary stream `fp` into Rptblk (reset first
// with clrrpt); the reader positions the stream itself, at offset 2.
//   0            read; cVersion holds the release letter of the image;
//   -1           the stream cannot be positioned ("Error RWF3000" printed);
//   RWF_DAMAGED  (damage number 3100) the file ends early, holds a kept
//                text without its zero byte, or more than RWF_TAIL_MAX
//                bytes behind its last section.
// A negative count reads no records of its kind, a text length of 0 or
// less stores no text.  Fixed fields keep every stored byte.  A file that
// ends right after its selection section has no run-time records.  The
// stream is neither opened nor closed here.
int16_t ReadRwf3xx(DosFile* fp);

#endif
