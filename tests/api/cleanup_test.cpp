/*
 * Pins down the exact text that local_cleanup returns for a given input and tone, and then checks
 * the command line driver around it. Most tests are tables of input, tone and expected output
 * handed to expect_table. Each group isolates one step, such as fillers, slang or capitals, but
 * the expected text shows the effect of the whole chain. The driver tests run the program with
 * text on standard input and look at its exit status and output.
 */
#include "api/cleanup.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cli_run.h"

namespace {

using voxalune::cleanup::local_cleanup;

// The fields are C strings, so a text with a NUL byte inside cannot go in a table.
struct Case {
  const char* input;
  const char* tone;
  const char* expected;
};

void expect_table(const std::initializer_list<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(local_cleanup(c.input, c.tone), c.expected) << "input [" << c.input << "] tone " << c.tone;
  }
}

// Mixes the steps to show how they combine. In "version 2.0 is out" the point counts as a sentence
// end and the capital goes to the next letter, giving "2.0 Is". Casual adds no full stop, as "What
// about you" shows. The last two rows differ in their final script: the text ending in Latin
// letters gets a full stop, the other does not.
TEST(LocalCleanup, WorkedExamples) {
  expect_table({
      {"um, so, like, I was gonna say, you know, that it's done", "neutral",
       "I was gonna say, that it's done."},
      {"um, so, like, I was gonna say, you know, that it's done", "formal",
       "I was going to say, that it's done."},
      {"Okay so i think we should ship it", "neutral", "I think we should ship it."},
      {"iwant to go home. what about you", "casual", "I want to go home. What about you"},
      {"yeah , you know,, it's basically fine, right. thanks", "neutral", ", It's fine. Thanks."},
      {"a, you know, you know, b", "neutral", "A, b."},
      {"gonna do it. gonna finish it.gonna", "professional",
       "Going to do it. Going to finish it.Going to."},
      {"the gonnabe plan", "formal", "The gonnabe plan."},
      {"Um, uh", "neutral", "Uh."},
      {"um, uh, like", "neutral", "Like."},
      {"version 2.0 is out", "neutral", "Version 2.0 Is out."},
      {"i.e. this is it", "neutral", "I.E. This is it."},
      {"iamazing", "neutral", "I amazing."},
      {"42", "neutral", "42."},
      {"So what?", "neutral", "What?"},
      {"You know, I mean, basically, right, it works", "neutral", "It works."},
      {"UM, HELLO", "neutral", "HELLO."},
      {"fine,", "neutral", "Fine,."},
      {"Meeting at 午後", "neutral", "Meeting at 午後"},
      {"日本 ok", "neutral", "日本 ok."},
  });
}

// Blank includes Unicode spaces and the line separator. No full stop is added to an empty result.
TEST(LocalCleanup, BlankInputGivesEmptyText) {
  expect_table({
      {"", "neutral", ""},
      {" \t\n\r ", "formal", ""},
      {"\u00A0\u2003\u3000\u2028", "neutral", ""},
  });
}

// Leading fillers go one after another, but one with nothing after it stays: "well well well"
// loses two words and keeps the third. Inside a sentence a filler needs its comma, so "we like it"
// is untouched.
TEST(LocalCleanup, Fillers) {
  expect_table({
      {"like, we met", "neutral", "We met."},
      {"we met, like, today", "neutral", "We met, today."},
      {"we like it", "neutral", "We like it."},
      {"so we shipped", "neutral", "We shipped."},
      // Upper-case fillers go; what follows keeps its own case.
      {"UM, So The PLAN", "neutral", "The PLAN."},
      // The Kelvin sign lower-cases to "k".
      {"o\u212A, let's go", "neutral", "Let's go."},
      {"a, LI\u212AE, b", "neutral", "A, b."},
      // All white space after a filler goes, but only an ASCII space ends a filler.
      {"um, \u00A0\t hello", "neutral", "Hello."},
      {"um,\u00A0hello", "neutral", "Um,\u00A0hello."},
      {"well well well", "neutral", "Well."},
      // No word boundary in the middle of a sentence.
      {"this is so basically, done", "neutral", "This is so, done."},
      {"we, honestly, literally agree", "neutral", "We, agree."},
      {"x, you know, you know, you know, y", "neutral", "X, y."},
  });
}

// Tones match exactly, so "Formal" with a capital replaces no slang and adds no full stop. Word
// boundaries here are ASCII: a digit after "wanna" blocks the change, while an accented letter
// before "gonna" does not. The replacement is lower case even for "GONNA", and a capital comes
// from the sentence step.
TEST(LocalCleanup, SlangOnlyForFormalTones) {
  expect_table({
      {"kinda nice", "formal", "Kind of nice."},
      {"KINDA nice", "formal", "Kind of nice."},
      {"it is kindaish", "formal", "It is kindaish."},
      {"we GONNA go", "formal", "We going to go."},
      {"(gonna) gonna. wanna2", "professional", "(Going to) going to. Wanna2."},
      {"\u00E9gonna", "formal", "\u00C9going to."},
      {"lotta dunno lemme gimme gotta sorta", "formal",
       "A lot of do not know let me give me got to sort of."},
      {"it ain't so", "professional", "It is not so."},
      {"it ain\u2019t so", "professional", "It ain\u2019t so."},
      {"gonna go", "Formal", "Gonna go"},
      {"gonna go", "casual", "Gonna go"},
      {"gonna go", "neutral", "Gonna go."},
  });
}

TEST(LocalCleanup, PronounAndRunTogetherStart) {
  expect_table({
      {"so i'm here and i. too", "casual", "I'm here and I. Too"},
      {"pi and i2 and (i)", "casual", "Pi and i2 and (I)"},
      {"x \u00E9i\u00E9 i\u0661", "casual", "X \u00E9i\u00E9 i\u0661"},
      {"Ithink so", "casual", "I think so"},
      {"iwantiwill", "casual", "I wantiwill"},
      {"ok iwant", "casual", "I want"},
      // U+0130 lower-cases to "i" and a combining dot, so it starts no fix.
      {"\u0130want", "casual", "\u0130want"},
  });
}

// Runs of ASCII spaces shrink to one, whereas tabs and no-break spaces stay. A comma directly
// before closing punctuation is dropped, even across a space.
TEST(LocalCleanup, SpacesAndCommas) {
  expect_table({
      {"a    b,,,, c", "neutral", "A b, c."},
      {"wait , . really , ? yes , !", "casual", "Wait . Really ? Yes !"},
      {"a\t\tb", "neutral", "A\t\tb."},
      {"a \u00A0 b", "neutral", "A \u00A0 b."},
  });
}

// One letter may grow into two when capitalised, so the result can be longer than the input.
TEST(LocalCleanup, CapitalsAndFullStop) {
  expect_table({
      // Full upper-case mappings.
      {"\u00DF ist gut", "neutral", "SS ist gut."},
      {"\uFB01ne", "neutral", "FIne."},
      {"\"quoted. \"next", "neutral", "\"Quoted. \"Next."},
      {"done\u3002next \uFF1Fmore\uFF01end", "casual", "Done\u3002Next \uFF1FMore\uFF01End"},
      {"123 456", "neutral", "123 456."},
      {"and then\u2026", "neutral", "And then\u2026"},
      {"ok\u3002", "neutral", "Ok\u3002"},
      {"\u0643\u064A\u0641 \u061F", "neutral", "\u0643\u064A\u0641 \u061F"},
      {"hello, world", "formal", "Hello, world."},
      // Scripts other than Latin: capital where the script has case, never a full stop.
      {"\u043F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", "neutral",
       "\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440"},
      {"\u03B3\u03B5\u03B9\u03B1 \u03C3\u03BF\u03C5", "formal",
       "\u0393\u03B5\u03B9\u03B1 \u03C3\u03BF\u03C5"},
      {"\u0645\u0631\u062D\u0628\u0627", "neutral", "\u0645\u0631\u062D\u0628\u0627"},
      {"\u0928\u092E\u0938\u094D\u0924\u0947", "neutral", "\u0928\u092E\u0938\u094D\u0924\u0947"},
      {"\u09A7\u09A8\u09CD\u09AF\u09AC\u09BE\u09A6", "neutral",
       "\u09A7\u09A8\u09CD\u09AF\u09AC\u09BE\u09A6"},
      {"hi \u4F60\u597D", "neutral", "Hi \u4F60\u597D"},
      {"\u01F0", "neutral", "J\u030C."},
  });
}

// Each bad byte here gives its own replacement character: the encoded surrogate ED A0 80 becomes
// three. The replacement is no letter, so the capital falls on the "o" of "ok".
TEST(LocalCleanup, IllFormedUtf8ReadsAsReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(local_cleanup("caf\xC3", "neutral"), "Caf" + fffd + ".");
  EXPECT_EQ(local_cleanup("\xFF\xFEok", "neutral"), fffd + fffd + "Ok.");
  EXPECT_EQ(local_cleanup("a\xED\xA0\x80z", "casual"), "A" + fffd + fffd + fffd + "z");
  // The length 7 is spelled out because a string built from the literal alone would end at the
  // NUL. After the filler goes, three bytes remain.
  EXPECT_EQ(local_cleanup(std::string("um, x\0y", 7), "casual"), std::string("X\0y", 3));
}

TEST(LocalCleanup, ManyReplacements) {
  std::string input, expected = "A, ";
  // The expected text starts with the capitalised "A, ", so its loop begins at 1 and adds 19999
  // copies to match 20000 in the input.
  for (int i = 0; i < 20000; ++i) input += "a, you know, ";
  for (int i = 1; i < 20000; ++i) expected += "a, ";
  EXPECT_EQ(local_cleanup(input + "end", "neutral"), expected + "end.");
}

// The driver: standard input in, cleaned text and a line feed out.
class CleanupCli : public ::testing::Test {
 protected:
  using Run = voxalune::testing::CliRun;
  Run run(const std::string& input, const std::string& args) { return voxalune::testing::run_cli(dir_.path(), args, input); }

  // GoogleTest builds a new fixture for each test, so each gets its own directory.
  voxalune::testing::TempDir dir_{"cleanup-cli"};
};

TEST_F(CleanupCli, CleansStandardInput) {
  Run formal = run("um, so, like, I was gonna say, you know, that it's done\n", "cleanup --tone formal");
  EXPECT_EQ(formal.status, 0);
  EXPECT_EQ(formal.out, "I was going to say, that it's done.\n");

  // The input is one text, not separate lines: the inner line break stays, "there" gets no
  // capital, and the trailing breaks give way to a single one.
  Run lines = run("hello\nthere\n\n", "cleanup --tone neutral");
  EXPECT_EQ(lines.status, 0);
  EXPECT_EQ(lines.out, "Hello\nthere.\n");

  Run blank = run("", "cleanup --tone neutral");
  EXPECT_EQ(blank.status, 0);
  EXPECT_EQ(blank.out, "\n");

  Run bad_bytes = run("caf\xC3", "cleanup --tone casual");
  EXPECT_EQ(bad_bytes.status, 0);
  EXPECT_EQ(bad_bytes.out, "Caf\xEF\xBF\xBD\n");
}

// A usage error exits with 2 and leaves standard output empty, so that a caller reading it never
// takes the message for cleaned text.
TEST_F(CleanupCli, BadArgumentsAreUsageErrors) {
  // Covers a missing option, a missing value, an unknown option, a bare tone and a surplus
  // argument.
  for (const char* args : {"cleanup", "cleanup --tone", "cleanup --mood neutral", "cleanup neutral",
                           "cleanup --tone neutral extra"}) {
    Run bad = run("hello", args);
    EXPECT_EQ(bad.status, 2) << args;
    EXPECT_EQ(bad.out, "") << args;
    EXPECT_NE(bad.err.find("usage: voxalune-cli cleanup --tone neutral|formal|professional|OTHER < TEXT\n"), std::string::npos) << args;
  }
}

}  // namespace
