/*
 * Tests text helpers whose unit is the user-visible character, that is the grapheme cluster, and
 * not the byte or the Unicode scalar. The shared constants spell characters that consist of
 * several scalars, and the prefix, search and emoji tests use them to show that a cluster is never
 * split and that equivalent spellings match. Other tests cover encoding, escaping, slugs, hashing
 * and number formatting, mostly as tables of input and expected output. Input that is not valid
 * UTF-8 gives an empty or missing result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Extensions/Float+Additions.h"
#include "Extensions/String+Additions.h"

namespace nimbrel {
namespace {

// "é" spelled as "e" plus a combining acute accent: one character, two scalars.
const std::string kDecomposedE = "e\xCC\x81";
// A single scalar with other bytes than kDecomposedE, yet canonically equivalent to it, so the
// helpers must treat the two as equal.
const std::string kPrecomposedE = "é";
// Two scalars, the thumb and a skin tone modifier, that form one character.
const std::string kThumbsUpMediumSkin = "👍🏽";
const std::string kFlagFrance = "🇫🇷";
const std::string kKeycapOne = "1\uFE0F\u20E3";  // 1️⃣
// Three emoji joined by zero-width joiners (U+200D) into one character.
const std::string kFamily = "👨\u200D👩\u200D👧";

// Splitting must keep "\r\n" together as well as the accent, the family and the flag, which makes
// five characters here.
TEST(StringAdditionsTest, CharactersAreGraphemeClusters) {
  const std::string text = "a" + kDecomposedE + kFamily + "\r\n" + kFlagFrance;
  std::vector<std::string> seen;
  for (const auto& c : characters(text)) seen.emplace_back(c.utf8);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", kDecomposedE, kFamily, "\r\n", kFlagFrance}));
  EXPECT_TRUE(characters("").empty());
}

// An empty argument is a prefix of any text and contained in it, the empty text included. Case
// folding goes beyond ASCII, as the umlaut and the Greek letters show.
TEST(StringAdditionsTest, CaseInsensitiveTests) {
  struct Case {
    std::string text, argument;
    bool starts, contains;
  };
  const std::vector<Case> cases = {
      {"Hello", "", true, true},
      {"", "", true, true},
      {"", "a", false, false},
      {"Hello", "hE", true, true},
      {"Hello World", "O W", false, true},
      {"Hello", "hello!", false, false},
      {"Ärger", "äR", true, true},
      {"CAFÉ", "caf" + kDecomposedE, true, true},    // canonical equivalence
      {"caf" + kDecomposedE, "cafe", false, false},  // "e" is not "é"
      {"ΣΑΣ", "σα", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.argument);
    EXPECT_EQ(startsCaseInsensitive(c.text, c.argument), c.starts);
    EXPECT_EQ(containsCaseInsensitive(c.text, c.argument), c.contains);
  }
}

// Trailing whitespace is left alone, and a text made of whitespace alone becomes empty.
TEST(StringAdditionsTest, RemoveLeadingWhitespace) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"  \t\r\n\n text  ", "text  "},
      {" \u00A0\u2003x", "x"},  // no-break space, em space
      {" \n\t ", ""},
      {"", ""},
      {"x ", "x "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(removeLeadingWhitespace(c.text), c.expected);
  }
}

// One, two and three input bytes show both padding lengths and no padding. The accented letter is
// encoded from its two UTF-8 bytes, hence "w6k=".
TEST(StringAdditionsTest, Base64OfUTF8Bytes) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64(kPrecomposedE), "w6k=");
  // A hundred bytes encode to 136 characters, long enough for a line-wrapping encoder to insert a
  // break.
  EXPECT_EQ(base64(std::string(100, 'a')).find('\n'), std::string::npos);
  EXPECT_EQ(base64("\xFF\xFE"), "");  // no UTF-8 form
}

// Line feed, tab, carriage return and the double quote gain a backslash, but existing backslashes
// are not doubled. The function is therefore not idempotent: a second pass over \" escapes the
// quote once more and yields two backslashes before it.
TEST(StringAdditionsTest, WithEscapedCharacters) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"a\nb\tc\rd\"e", "a\\nb\\tc\\rd\\\"e"},
      {"already \\n", "already \\n"},
      {"\"", "\\\""},
      {"\\\"", "\\\\\""},  // escaping the result of "\"" again: backslashes stay as they are
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(withEscapedCharacters(c.text), c.expected);
  }
  EXPECT_EQ(withEscapedCharacters(withEscapedCharacters("\"")), "\\\\\"");
}

// The list starts with 0 and gains the position after each line break, so a final break adds an
// offset equal to the text's length. "\r\n" is one break: "a\r\nb" gives 0 and 3, never 2.
TEST(StringAdditionsTest, LineOffsets) {
  struct Case {
    std::string text;
    std::vector<std::size_t> offsets;
  };
  const std::vector<Case> cases = {
      {"", {0}},
      {"one line", {0}},
      {"a\nb", {0, 2}},
      {"a\n", {0, 2}},
      {"a\r\nb", {0, 3}},
      {"a\rb\n\nc\r", {0, 2, 4, 5, 7}},
      {"\n\r\n", {0, 1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(lineOffsets(c.text), c.offsets);
  }
}

// Text is transliterated to lowercase Latin first. Spaces, hyphens and underscores each give a
// hyphen, and runs are not merged, so "a - b" becomes "a---b". Hyphens do not remain at the ends,
// and a text with nothing usable yields nullopt and not an empty slug.
TEST(StringAdditionsTest, Slugified) {
  struct Case {
    std::string text;
    std::optional<std::string> slug;
  };
  const std::vector<Case> cases = {
      {"Hello, World!", "hello-world"},
      {"  Leading and trailing  ", "leading-and-trailing"},
      {"a - b", "a---b"},
      {"Crème Brûlée", "creme-brulee"},
      {"Привет мир", "privet-mir"},
      {"東京", "dong-jing"},
      {"!!! ... ???", std::nullopt},
      {"", std::nullopt},
      {"snake_case_name", "snake-case-name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(slugified(c.text), c.slug);
  }
}

TEST(StringAdditionsTest, SlugsAndCharactersFromManyThreadsAtOnce) {
  // The transform and the break iterator are per thread; the results must
  // not depend on which thread asks.
  std::vector<std::thread> threads;
  // Atomic because four threads may increment it at once. It is declared outside the workers,
  // which capture it by reference, and so has to outlive them.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&mismatches] {
      for (int i = 0; i < 50; ++i) {
        if (slugified("Привет, Crème " + std::to_string(i)) !=
            "privet-creme-" + std::to_string(i)) {
          ++mismatches;
        }
        if (characters("a" + kFamily + kFlagFrance).size() != 3) ++mismatches;
      }
    });
  }
  // Joining comes before the count is read; otherwise the total could miss mismatches, and
  // destroying a thread that is still joinable would terminate the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// A text equal to the affix becomes empty, while an empty affix or one longer than the text
// changes nothing. A precomposed letter is removed by its decomposed spelling, but a thumb without
// a skin tone does not match one that has it.
TEST(StringAdditionsTest, RemovingPrefixAndSuffix) {
  struct Case {
    std::string text, affix, withoutPrefix, withoutSuffix;
  };
  const std::vector<Case> cases = {
      {"prefix-body", "prefix-", "body", "prefix-body"},
      {"body.txt", ".txt", "body.txt", "body"},
      {"same", "same", "", ""},
      {"text", "", "text", "text"},
      {"ab", "abc", "ab", "ab"},
      // Whole characters only: "e" is not a prefix of "é" spelled decomposed.
      {kDecomposedE + "x", "e", kDecomposedE + "x", kDecomposedE + "x"},
      {kPrecomposedE + "x" + kPrecomposedE, kDecomposedE, "x" + kPrecomposedE, kPrecomposedE + "x"},
      {kThumbsUpMediumSkin + "!", "👍", kThumbsUpMediumSkin + "!", kThumbsUpMediumSkin + "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.affix);
    EXPECT_EQ(removingPrefix(c.text, c.affix), c.withoutPrefix);
    EXPECT_EQ(removingSuffix(c.text, c.affix), c.withoutSuffix);
  }
}

// A tag needs something between its brackets and a closing one, so "<>", a lone "<" and an
// unclosed tag stay. It may span lines, and in "<<b>x" the match begins at the first bracket,
// leaving "x".
TEST(StringAdditionsTest, RemovingHTMLTags) {
  struct Case {
    std::string text, replacement, expected;
  };
  const std::vector<Case> cases = {
      {"<b>bold</b>", "", "bold"},
      {"a<br/>b", " ", "a b"},
      {"1 < 2", "", "1 < 2"},
      {"a <> b", "", "a <> b"},
      {"<<b>x", "", "x"},
      {"<p\nclass=\"x\">multi\nline</p>", "", "multi\nline"},
      {"x<i>y", "$1\\0", "x$1\\0y"},  // the replacement is literal text
      {"tail <unclosed", "-", "tail <unclosed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(removingHTMLTags(c.text, c.replacement), c.expected);
  }
}

// Percent and hash signs are encoded like other reserved input: "50%" becomes "50%25", and "#frag"
// turns into part of the query instead of a fragment.
TEST(StringAdditionsTest, EncodedURL) {
  const auto url = encodedURL("https://example.com/a path?q=café&x=50%#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->absoluteString(), "https://example.com/a%20path?q=caf%C3%A9&x=50%25%23frag");
  EXPECT_EQ(encodedURL("plain words")->absoluteString(), "plain%20words");
  EXPECT_FALSE(encodedURL("").has_value());
}

TEST(StringAdditionsTest, Sha256OfText) {
  EXPECT_EQ(sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The second argument is appended before hashing, so the split point makes no difference to the
  // digest.
  EXPECT_EQ(sha256("ab", "c"), sha256("abc"));
  EXPECT_EQ(sha256("", "abc"), sha256("abc"));
  EXPECT_EQ(sha256("\xC3"), std::nullopt);  // truncated UTF-8
}

// 64 lowercase hex digits are the length of a SHA-256 digest. The set would shrink below 16 if a
// key came up twice.
TEST(StringAdditionsTest, RandomKeysAreFreshHexDigests) {
  std::set<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    const auto key = randomKey();
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 64u);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 16u);
}

// The simple test goes by the first scalar and the combined one by several scalars forming an
// emoji. The keycap begins with a digit and so passes only the second; a digit alone passes
// neither, although Unicode lists digits among the emoji scalars.
TEST(StringAdditionsTest, EmojiTestsOnCharacters) {
  struct Case {
    std::string character;
    bool simple, combined;
  };
  const std::vector<Case> cases = {
      {"😀", true, false},
      {"⌚", false, false},  // U+231A: an emoji scalar, but below U+238D
      {"⏩", true, false},   // U+23E9
      {kThumbsUpMediumSkin, true, true},
      {kFlagFrance, true, true},
      {kKeycapOne, false, true},  // starts with the digit 1
      {kFamily, true, true},
      {"1", false, false},
      {"#", false, false},
      {"a", false, false},
      {kDecomposedE, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(isSimpleEmoji(Character{c.character}), c.simple);
    EXPECT_EQ(isCombinedIntoEmoji(Character{c.character}), c.combined);
    EXPECT_EQ(isEmoji(Character{c.character}), c.simple || c.combined);
  }
}

// Empty text contains no emoji and does not count as "only emoji" either. A single emoji means one
// character, so a flag of two scalars qualifies while two emoji in a row do not.
TEST(StringAdditionsTest, EmojiTestsOnText) {
  struct Case {
    std::string text;
    bool contains, only, single;
    std::vector<std::string> emojis;
  };
  const std::string smile = "😀";
  const std::vector<Case> cases = {
      {"", false, false, false, {}},
      {"1", false, false, false, {}},
      {kFlagFrance, true, true, true, {kFlagFrance}},
      {"hi " + smile + " " + kFamily, true, false, false, {smile, kFamily}},
      {smile + kKeycapOne, true, true, false, {smile, kKeycapOne}},
      {"plain text", false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(containsEmoji(c.text), c.contains);
    EXPECT_EQ(containsOnlyEmoji(c.text), c.only);
    EXPECT_EQ(isSingleEmoji(c.text), c.single);
    EXPECT_EQ(emojis(c.text), c.emojis);
    // The joined list doubles as the expected emojiString(), which ties the two functions to the
    // same order and selection.
    std::string joined;
    for (const auto& e : c.emojis) joined += e;
    EXPECT_EQ(emojiString(c.text), joined);
  }
  // Scalars are listed for the emoji characters as a whole, so the digit, the variation selector
  // and the keycap mark are included while the plain "a" is left out.
  EXPECT_EQ(emojiScalars("a" + kThumbsUpMediumSkin + kKeycapOne),
            (std::vector<char32_t>{0x1F44D, 0x1F3FD, U'1', 0xFE0F, 0x20E3}));
}

TEST(StringAdditionsTest, RedactedUserNameLeavesOtherTextAlone) {
  const std::string text = "no login name in here: \x01\x02";
  // A short login name could happen to occur in this sentence, in which case the text would
  // rightly change; the check is skipped then.
  if (currentUserName().empty() || text.find(currentUserName()) == std::string::npos) {
    EXPECT_EQ(redactedUserName(text), text);
  }
  if (!currentUserName().empty()) {
    EXPECT_EQ(redactedUserName("/home/" + currentUserName() + "/x"), "/home/<redacted>/x");
  }
}

// Whole numbers print without a fraction or exponent, even 1e10, and negative zero keeps its sign.
// Other values use few digits, so 0.1f does not expose its binary rounding error, and very small
// ones switch to exponent form.
TEST(FloatAdditionsTest, Pretty) {
  struct Case {
    float value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {3.0f, "3"},
      {2.5f, "2.5"},
      {0.1f, "0.1"},
      {-0.0f, "-0"},
      {-7.0f, "-7"},
      {1e10f, "10000000000"},
      {0.3333333f, "0.3333333"},
      {1e-5f, "1e-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(pretty(c.value), c.expected);
  }
}

}  // namespace
}  // namespace nimbrel
