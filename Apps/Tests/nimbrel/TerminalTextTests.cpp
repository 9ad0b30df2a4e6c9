/*
 * Checks the text helpers behind terminal input and display: removing the last character,
 * appending a typed one, and cutting text to a column count. The first two work on UTF-8 bytes and
 * need no locale setup here, while the fitting test switches the process to a UTF-8 locale and
 * back. Expected values are exact strings, so a change in grapheme or width rules shows up as a
 * failed case.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "Apps/nimbrel/TerminalText.h"

namespace nimbrel::cli {
namespace {

TEST(TerminalText, BackspaceRemovesOneUserPerceivedCharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // One removal must take a whole cluster, however many code points it has: the ZWJ emoji is three
  // code points and eleven bytes. A stray byte that is not valid UTF-8 counts as one character.
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII", "abc", "ab"},
      {"two-byte letter", "caf\u00e9", "caf"},
      {"letter and combining accent", "cafe\u0301", "caf"},
      {"CJK", "\u65e5\u672c", "\u65e5"},
      {"flag (two regional indicators)", "a\U0001F1EF\U0001F1F5", "a"},
      {"emoji joined by ZWJ", "x\U0001F469\u200D\U0001F4BB", "x"},
      {"emoji with skin tone", "\U0001F44D\U0001F3FD", ""},
      {"Hangul syllable from jamo", "a\u1100\u1161\u11A8", "a"},
      {"CR LF is one", "a\r\n", "a"},
      {"stray continuation byte", "ab\x80", "ab"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(withoutLastGrapheme(testCase.text), testCase.expected);
  }
}

TEST(TerminalText, TypedCharactersAreUTF8AndControlsAreRefused) {
  std::string text;
  EXPECT_TRUE(appendTypedCharacter(text, U'a'));
  EXPECT_TRUE(appendTypedCharacter(text, U'\u00e9'));
  EXPECT_TRUE(appendTypedCharacter(text, U'\u65e5'));
  EXPECT_TRUE(appendTypedCharacter(text, U'\U0001F600'));
  EXPECT_EQ(text, "a\u00e9\u65e5\U0001F600");
  // The last two values are no characters at all: 0xD800 is a surrogate and 0x110000 is one past
  // the last code point. They need the `char32_t{}` form because a universal character name cannot
  // spell them.
  for (char32_t refused :
       {U'\t', U'\x1b', U'\x7f', char32_t{0x9b}, char32_t{0xD800}, char32_t{0x110000}}) {
    SCOPED_TRACE(static_cast<unsigned>(refused));
    EXPECT_FALSE(appendTypedCharacter(text, refused));
  }
  // A refused character must leave the text as it was.
  EXPECT_EQ(text, "a\u00e9\u65e5\U0001F600");
}

TEST(TerminalText, FitsTextToColumnsCountingWideCharacters) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  int used = -1;
  EXPECT_EQ(fitToColumns("\u65e5\u672c\u8336", 5, &used), L"\u65e5\u672c");
  EXPECT_EQ(used, 4);  // the third wide character would straddle the edge
  EXPECT_EQ(fitToColumns("cafe\u0301!", 5, &used), L"cafe\u0301!");
  EXPECT_EQ(used, 5);  // the combining accent takes no column
  // A tab becomes one space and an invalid byte becomes U+FFFD, so neither can upset the column
  // count.
  EXPECT_EQ(fitToColumns("a\tb\xff", 10, &used), L"a b\uFFFD");
  EXPECT_EQ(fitToColumns("abc", 0, &used), L"");
  EXPECT_EQ(used, 0);
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace nimbrel::cli
