// A variable's value read from a record image of the personnel data.
#include "driver/bsfetch.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/bsschema.h"
#include "platform/field.h"

namespace {

// recordTable entry 0 for the personnel record type `rec`.
void OneRecord(const char* rec) {
  nRecords = 1;
  std::memset(&recordTable[0], 0, sizeof recordTable[0]);
  int idx = bs_schema_record_index(rec);
  recordTable[0].schemaIndex[0] = static_cast<char>(idx & 0xff);
  recordTable[0].schemaIndex[1] = static_cast<char>(idx >> 8);
  fld_put_blank(recordTable[0].name, sizeof recordTable[0].name, rec);
}

TEST(Fetch, ValuesByTypeAndStoredForm) {
  struct Case {
    const char* rec;
    const char* field;
    int16_t type;
    std::string stored;  // the field's bytes
    BsFetchResult result;
    std::string text;
    double number;
    const char* exact;  // the exact value with its decimals
  } cases[] = {
      {"EMPLOYEE", "EMPNO", 2, "000100", BS_FETCH_OK, "", 100, "100"},
      {"EMPLOYEE", "LNAME", 0, "O'Neil              ", BS_FETCH_OK, "O'Neil", 0, "0"},
      {"EMPLOYEE", "LNAME", 0, std::string(20, ' '), BS_FETCH_NULL, "", 0, "0"},
      {"PAYHIST", "GROSS", 4, "000123450", BS_FETCH_OK, "", 1234.5, "1234.50"},
      {"PAYHIST", "NET", 4, "-00000300", BS_FETCH_OK, "", -3, "-3.00"},
      {"PAYHIST", "NET", 4, "      300", BS_FETCH_OK, "", 3, "3.00"},  // blank-filled digits read too
      {"PAYHIST", "NET", 4, "         ", BS_FETCH_NULL, "", 0, "0"},
      {"PAYHIST", "NET", 4, "12A456789", BS_FETCH_BAD, "", 0, "0"},
      {"PAYHIST", "NET", 4, "-        ", BS_FETCH_BAD, "", 0, "0"},
      {"PAYHIST", "PAYDATE", 5, "011395", BS_FETCH_OK, "011395", 0, "0"},
      {"PAYHIST", "GROSS", 3, "000123450", BS_FETCH_NULL, "", 0, "0"},
      {"PAYRATE", "HRATE", 8, "0123456", BS_FETCH_OK, "", 12.3456, "12.3456"},
      {"ACCUM", "ACCNO", 1, "01", BS_FETCH_OK, "01", 0, "0"},
      {"ACCUM", "ACCNO", 2, "01", BS_FETCH_OK, "", 1, "1"},  // a code read as a number: no decimals
      // 20 digits: past what 64 bits hold.
      {"EMPLOYEE", "LNAME", 2, "12345678901234567890", BS_FETCH_OK, "", 12345678901234567890.0, "12345678901234567890"},
      {"EMPLOYEE", "LNAME", 2, "-0000098765432109876", BS_FETCH_OK, "", -98765432109876.0, "-98765432109876"},
  };
  for (const Case& c : cases) {
    OneRecord(c.rec);
    const BsSchemaRecord* rec = bs_schema_record(c.rec);
    const BsSchemaField* f = bs_schema_field(rec, c.field);
    ASSERT_NE(f, nullptr) << c.field;
    BsVariable v = {};
    v.recIndex = 0;
    v.type = c.type;
    v.fieldOffset = f->offset;
    v.fieldWidth = f->width;
    std::string image(static_cast<size_t>(rec->size), '#');
    image.replace(static_cast<size_t>(f->offset), static_cast<size_t>(f->width), c.stored);
    BsValue out = {};
    out.text[0] = 'x';
    EXPECT_EQ(bs_fetch_value(v, image.data(), out), c.result) << c.field << " " << c.stored;
    EXPECT_EQ(out.isNull, c.result == BS_FETCH_OK ? 0 : 1) << c.stored;
    EXPECT_EQ(std::string(out.text), c.text) << c.stored;
    EXPECT_EQ(out.number, c.number) << c.stored;  // the nearest double, not merely a close one
    EXPECT_EQ(dec_text(out.exact), c.exact) << c.stored;
  }
  nRecords = 0;
}

}  // namespace
