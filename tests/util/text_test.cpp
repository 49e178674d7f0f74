// UTF-8 decoding in maximal subparts, the White_Space helpers and quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text.h"
#include "util/utf8.h"

namespace voxalune {
namespace {

// A Step is compared member by member with what decoding at offset 0 has to give. Members left out
// of an expected Step keep their defaults, so {1, false} also pins code and cut_short. The bytes
// E2 82 appear twice: followed by "(" they are plainly ill-formed, but at the end of the input
// they are cut_short, since a third byte could still complete them.
TEST(Utf8, StepsTakeWholeCharactersOrMaximalIllFormedSubparts) {
  struct Case {
    std::string bytes;
    utf8::Step first;
  };
  for (const Case& c : {Case{"a", {1, true, U'a'}}, Case{"\xC3\xA9", {2, true, U'é'}},
                        Case{"\xE6\x97\xA5", {3, true, U'日'}}, Case{"\xF0\x9F\x8E\xA4", {4, true, U'🎤'}},
                        Case{"\xFF", {1, false}}, Case{"\xC0\xAF", {1, false}},          // overlong
                        Case{"\xED\xA0\x80", {1, false}},                                  // a surrogate
                        Case{"\xF4\x90\x80\x80", {1, false}},                              // above U+10FFFF
                        Case{"\xE2\x82(", {2, false}}, Case{"\xE2\x82", {2, false, 0, true}},
                        Case{"\xF0\x90\x80", {3, false, 0, true}}}) {
    const utf8::Step step = utf8::step(c.bytes, 0);
    EXPECT_EQ(step.length, c.first.length) << c.bytes;
    EXPECT_EQ(step.valid, c.first.valid) << c.bytes;
    EXPECT_EQ(step.code, c.first.code) << c.bytes;
    EXPECT_EQ(step.cut_short, c.first.cut_short) << c.bytes;
  }
}

TEST(Utf8, LossyReplacesEachIllFormedSubpartOnce) {
  EXPECT_EQ(utf8::lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split before b because a hex escape takes as many hex digits as follow, and b
  // is one.
  EXPECT_EQ(utf8::lossy("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
  // ED may only be followed by 80 to 9F, so A0 does not continue it. The three bytes are therefore
  // three subparts and give three replacement characters, whereas the truncated F0 9F 8E below is
  // one subpart and gives one.
  EXPECT_EQ(utf8::lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8::lossy("x\xF0\x9F\x8E"), "x\xEF\xBF\xBD");
  std::string encoded;
  for (char32_t c : {U'a', U'é', U'日', U'🎤'}) utf8::append(encoded, c);
  EXPECT_EQ(encoded, "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xA4");
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
  EXPECT_EQ(text::trim_white_space("\u3000 a b\u2029"), "a b");
  EXPECT_EQ(text::trim_white_space("\t\n\u00A0\u1680\u205F"), "");
  EXPECT_EQ(text::trim_white_space("\xFF x \xFF"), "\xFF x \xFF");  // bytes that are not UTF-8 are never space
  EXPECT_EQ(text::trim_white_space("\u200Bword\u200B"), "\u200Bword\u200B");  // zero width: not White_Space
  // A run of separators counts as one, and leading or trailing space yields no empty piece.
  EXPECT_EQ(text::split_white_space(" one\u2003two\n\nthree "), (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_EQ(text::count_words("a\u00A0b\u3000c d"), 4u);
  EXPECT_EQ(text::count_words(" \n "), 0u);
}

TEST(Text, QuotedEscapesWhatAReaderCannotSee) {
  struct Case {
    std::string text, quoted;
  };
  for (const Case& c : {Case{"/models/smol.gguf", "\"/models/smol.gguf\""},
                        Case{"/a \"b\"\\c\n\t\r\x01\x7f" "d", "\"/a \\\"b\\\"\\\\c\\n\\t\\r\\u{1}\\u{7f}d\""},
                        Case{"/a b/\"c\"\\\t\x1b\xff.bin", "\"/a b/\\\"c\\\"\\\\\\t\\u{1b}\\xFF.bin\""},
                        Case{"/caf\xC3\xA9/\xE6\x97\xA5'x", "\"/caf\xC3\xA9/\xE6\x97\xA5'x\""},
                        Case{std::string("nul\0end", 7), "\"nul\\0end\""},
                        Case{"\xE2\x82", "\"\\xE2\\x82\""},
                        Case{"zero\u200Bwidth", "\"zero\\u{200b}width\""}}) {
    EXPECT_EQ(text::quoted(c.text), c.quoted) << c.text;
  }
}

}  // namespace
}  // namespace voxalune
