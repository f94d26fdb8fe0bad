// Code page 437 decoding, JSON quoting and hex images.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {

TEST(CodePage, DecodesDosBytes) {
  struct Case {
    std::string dos;
    std::string utf8;
  } cases[] = {
      {"PAY", "PAY"},
      {"\x81", "\xc3\xbc"},               // u with diaeresis
      {"\x9a", "\xc3\x9c"},               // U with diaeresis
      {"\xe1", "\xc3\x9f"},               // sharp s
      {"\xc4", "\xe2\x94\x80"},           // box drawing horizontal
      {"\x9c", "\xc2\xa3"},               // pound sign
      {std::string("A\0B", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosToUtf8(c.dos.data(), c.dos.size()), c.utf8) << HexBytes(c.dos.data(), c.dos.size());
}

TEST(CodePage, WindowsCodePageForDif) {
  struct Case {
    std::string dos;
    std::string cp1252;
  } cases[] = {
      {"PAY \"x\"", "PAY \"x\""},
      {"\x81\x82\xA3\xA4", "\xFC\xE9\xFA\xF1"},  // u-umlaut, e-acute, u-acute, n-tilde
      {"\x9C\xE1", "\xA3\xDF"},                  // pound, sharp s
      {"\xC4\xCD\xB3\xBA", "-=||"},                // box lines
      {"\xDA\xC5\xC9", "+++"},                     // corners and a cross
      {"\xDB\xB0", "##"},                           // a block and a shade
      {"\xE9\xEC", "??"},                           // Theta, infinity: not in the set
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosToWindows1252(c.dos.data(), c.dos.size()), c.cp1252) << HexBytes(c.dos.data(), c.dos.size());
}

TEST(CodePage, QuotesJson) {
  EXPECT_EQ(JsonQuote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonQuote(std::string("\x01\n", 2)), "\"\\u0001\\n\"");
  EXPECT_EQ(JsonQuote(std::string("\0", 1)), "\"\\u0000\"");
  EXPECT_EQ(JsonQuote("\xc3\xbc"), "\"\xc3\xbc\"");
}

TEST(CodePage, HexImage) {
  EXPECT_EQ(HexBytes("\x00\x7f\xff", 3), "007fff");
  EXPECT_EQ(HexBytes("", 0), "");
}

}  // namespace
