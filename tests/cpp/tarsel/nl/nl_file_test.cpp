/*
 * Parses small .nl texts and checks the resulting fields or the exact wording of the refusal. One
 * text holds all kinds of segment and serves twice: whole, to check what each segment gives, and
 * damaged, to check that the parser ends in a usable model or a one-line error. The last tests go
 * through real files, where the search for the model, its name lists and the errors of the system
 * come in.
 */
#include "tarsel/nl/nl_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "support/nl_text.h"
#include "support/temporary_directory.h"

namespace tarsel::nl {
namespace {

using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::IsEmpty;
using testing::nl_text;
using ::testing::Pair;

std::string refusal_of(std::string_view text) {
  const auto file = parse_nl(text);
  return file ? "accepted" : file.error();
}

/// Every kind of segment, some of them twice.
constexpr std::string_view kAllSegments =
    "F0 1 -1 unused;F2;S0 1 status;2 3;S5 1 weight;1 1.5;S3 1 level;7 4;S6 0 none;"
    "V3 2 0;0 2.5;1 1;o2;v0;v2;V4 0 0;v3;"
    "C0;n1;CC0;o35;o22;v0;n0;o11;2;v4;v1;o41;v3;C1;o54;3 # terms;o82;v0;o5;v1;n 2.5;o3;v0;v2;"
    "O0 1;o2;v3;v4;O1 0;n7;d1;1 -2;x3;0 0.25;1 0.5;1 0.75;"
    "r;1 3;4 7;b;0 1 2;2 -1;3 ignored;k2;1;2;"
    "J1 1;2 4;J0 1;1 0;J1 2;0 -1;2 1;G0 1;0 9;G0 1;2 1e1;G1 1;1 5";

TEST(ParseNl, ReadsEverySegment) {
  const NlFile file = parse_nl(nl_text(3, 2, kAllSegments)).value();
  // The sense comes from the first objective, whose 1 means maximise; the second one says 0 and
  // has no say.
  EXPECT_FALSE(file.minimize);
  // Bounds of kind 0 give both sides, kind 2 the lower side and kind 3 none, whatever follows on
  // the line. A missing side becomes 1e19 with its sign.
  EXPECT_THAT(file.x_l, ElementsAre(1, -1, -1e19));
  EXPECT_THAT(file.x_u, ElementsAre(2, 1e19, 1e19));
  // Kind 1 gives the upper side, 3, and kind 4 sets both sides to 7.
  EXPECT_THAT(file.g_l, ElementsAre(-1e19, 7));
  EXPECT_THAT(file.g_u, ElementsAre(3, 7));
  // Variable 1 is listed twice, and the later 0.75 wins over 0.5. Variable 2 is not listed and
  // starts at 0.
  EXPECT_THAT(file.x0, ElementsAre(0.25, 0.75, 0));
  EXPECT_THAT(file.lambda0, ElementsAre(0, -2));
  // The second G0 replaces the first, so the term of variable 0 is gone. G1 belongs to the second
  // objective and adds nothing.
  EXPECT_THAT(file.obj_linear, ElementsAre(FieldsAre(2, 10)));
  // Repeated J segments are appended, unlike G: both J1 segments stay, in the order of the text,
  // and variable 2 appears twice without being merged.
  const auto terms = file.con_linear[1];
  EXPECT_THAT(std::vector(terms.begin(), terms.end()),
              ElementsAre(FieldsAre(2, 4), FieldsAre(0, -1), FieldsAre(2, 1)));
  // The later body of constraint 0 replaces the constant n1 given first.
  EXPECT_EQ(file.expressions[file.con_exprs[0]].op, TapeOp::IfThenElse);
  // F2 carries nothing but its id, so the other fields stay empty or 0.
  EXPECT_THAT(file.funcs, ElementsAre(FieldsAre("unused", 0, 1, -1), FieldsAre("", 2, 0, 0)));
  // The two low bits of the kind choose the target and 4 marks real values: 0 is an integer for
  // variables, 5 = 4 + 1 a real for constraints, 6 = 4 + 2 a real for objectives, and 3 an integer
  // for the problem.
  EXPECT_THAT(file.suffixes.var_int, ElementsAre(Pair("status", ElementsAre(Pair(2, 3)))));
  EXPECT_THAT(file.suffixes.con_real, ElementsAre(Pair("weight", ElementsAre(Pair(1, 1.5)))));
  // A suffix with no entries is kept under its name.
  EXPECT_THAT(file.suffixes.obj_real, ElementsAre(Pair("none", IsEmpty())));
  // A problem suffix holds a single value, and the index 7 before it is not checked.
  EXPECT_THAT(file.suffixes.prob_int, ElementsAre(Pair("level", 4)));
}

TEST(ParseNl, SkipsCommentsAndAnyWhiteSpace) {
  // Blank lines and lines with just a comment do not count as data, even before the header or
  // between x1 and its entry. Unicode blanks separate fields as well.
  const std::string text =
      "\n # first\r\n" + nl_text(2, 0, "\u00A0x1\r;;#;\t1\u2003+5e-1\u3000# x");
  EXPECT_THAT(parse_nl(text).value().x0, ElementsAre(0, 0.5));
}

TEST(ParseNl, RefusesBadHeaders) {
  // The limit on counts grows with the text: 1048577 is refused in a short file but accepted in
  // one of at least that many bytes. A quoted header is shown without its comment.
  const std::pair<std::string, std::string_view> cases[] = {
      {" \n# nothing\n", "empty .nl file"},
      {"b3 1 1 0 # x", "only ASCII (g-) .nl files supported; got header 'b3 1 1 0'"},
      {"g\n2 1", "malformed line 2: '2 1'"},
      {"g\n2 -1 1", "m: invalid digit found in string"},
      {"g\n2 1 99999999999999999999", "num_obj: number too large to fit in target type"},
      {"g\n2 1 1\n0\n0\n0\n0\n0\n0\n0\n", "unexpected end of file in data line"},
      {nl_text(2'000'000'000, 0, ""), "n: 2000000000 exceeds the limit of 1048576 for this file"},
      {nl_text(0, 1'048'577, ""), "m: 1048577 exceeds the limit of 1048576 for this file"},
      {nl_text(1'048'577, 0, std::string(1'048'577, ' ')), "accepted"},
  };
  for (const auto& [text, refusal] : cases) EXPECT_EQ(refusal_of(text), refusal);
}

TEST(ParseNl, RefusesBadSegmentsAndExpressions) {
  // These run with two variables and one constraint. A count of 18446744073709551615 is refused
  // because the lines run out, so it must not be used to reserve memory beforehand. Hollerith
  // lengths count bytes: é takes two in UTF-8, so a length of 1 would cut it in half.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"L0", "unknown .nl segment tag 'L'"},
      {"é1", "unknown .nl segment tag 'é'"},
      {"C", "malformed C-segment index 'C': cannot parse integer from empty string"},
      {"C1;n0", "C1 out of range; m=1"},
      {"G0", "malformed G-segment header: G0"},
      {"G0 x", "G nz: invalid digit found in string"},
      {"G1 1;2 1", "G1 entry variable index 2 out of range (n=2)"},
      {"J5 0", "J5 out of range"},
      {"J0 18446744073709551615;0 1", "unexpected end of file in data line"},
      {"J0 1;0", "malformed var/coef line: '0'"},
      {"J0 1;0 1d3", "coef: invalid float literal"},
      {"O0 -3000000000", "O kind: number too small to fit in target type"},
      {"S0 1", "malformed S-segment header: 'S0 1' (expected `S<kind> <n> <name>`)"},
      {"Sx 1 a", "S kind 'x': invalid digit found in string"},
      {"S0 1 a;0", "malformed S-segment entry '0' (expected `<idx> <value>`)"},
      {"S1 1 a;1 0", "S-suffix 'a' index 1 out of range for target dim 1"},
      {"S0 1 a;0 1.5", "S int entry value '1.5': invalid digit found in string"},
      {"V1 0;n0", "V1 below n=2"},
      {"V3 0;n0", "V-segment index V3 out of order; expected V2"},
      {"V2 1;2 1;n0", "v2 references CSE 0 but only 0 have been defined"},
      {"d", "malformed d-segment header: d"},
      {"d1;1 0", "d-segment constraint index 1 out of range (m=1)"},
      {"x1;2 0", "x-segment variable index 2 out of range (n=2)"},
      {"k2",
       "k-segment declares 2 column-count lines but the standard count for n=2 variables is 1"},
      {"r;0 1", "bound kind 0 needs 2 values: '0 1'"},
      {"r;1", "bound kind 1 needs 1 value: '1'"},
      {"r;4 x", "eq: invalid float literal"},
      {"r;0 nan 1", "bound kind 0 has a NaN value: '0 nan 1'"},
      {"b;3;2 -NaN", "bound kind 2 has a NaN value: '2 -NaN'"},
      {"r;5 0 1", "complementarity (kind 5) bounds are not supported"},
      {"r;-1", "unknown bound kind -1"},
      {"C0;o2;v0", "expected expression token"},
      {"C0;o54;18446744073709551615;v0", "expected expression token"},
      {"C0;o4", "unsupported opcode o4"},
      {"C0;n", "n value: cannot parse float from empty string"},
      {"C0;v-1", "v index: invalid digit found in string"},
      {"C0;o11;x", "min/max list count: invalid digit found in string"},
      {"C0;t1", "unsupported expression token 't1'"},
      {"C0;h1:a", "unexpected expression token start 'h': 'h1:a'"},
      {"C0;f", "missing function id in 'f'"},
      {"C0;fx", "missing nargs in 'fx'"},
      {"C0;fx 1", "bad function id 'x': invalid digit found in string"},
      {"C0;f0 1", "expected funcall argument"},
      {"C0;f0 1;h3", "malformed Hollerith string arg (no ':'): h3"},
      {"C0;f0 1; h:x", "Hollerith length in h:x: cannot parse integer from empty string"},
      {"C0;f0 1;h5:a#c\r", "Hollerith string shorter than declared length 5: a#c"},
      {"C0;f0 1;h1:é", "Hollerith length 1 splits a multibyte char in é"},
  };
  for (const auto& [segments, refusal] : cases) {
    EXPECT_EQ(refusal_of(nl_text(2, 1, segments)), refusal);
  }
}

TEST(ParseNl, DamagedFilesGiveAModelOrOneLine) {
  const std::string intact = nl_text(3, 2, kAllSegments);
  int models = 0;
  const auto try_text = [&](std::string_view text) {
    auto model = testing::try_nl_model(text);
    if (!model) {
      // The message must be a single line that is not empty.
      EXPECT_THAT(model.error(), ::testing::MatchesRegex("[^\n]+"));
      return;
    }
    // Evaluating the model shows that indices which passed the parser are good enough for all the
    // derivatives too.
    const testing::NlEvaluation evaluation(*model, model->x0());
    ++models;
  };
  // Cuts the text at each length short of the full one, in the middle of a number or token as
  // well.
  for (std::size_t length = 0; length < intact.size(); ++length) try_text(intact.substr(0, length));

  // Made of digits, line ends and tag letters, so that many damaged texts still look like a model
  // and get past the first checks.
  constexpr std::string_view kLetters = "0123456789-.e \n#novfhCOVJ";
  std::mt19937 random(1);
  for (int trial = 0; trial < 5000; ++trial) {
    std::string text = intact;
    // Makes one to three replacements, which may fall on the same place.
    for (int k = 0; k <= trial % 3; ++k) {
      text[random() % text.size()] = kLetters[random() % kLetters.size()];
    }
    try_text(text);
  }
  // Were nearly all the texts refused, the evaluation above would hardly be tested.
  EXPECT_GT(models, 200);
}

class ReadNlFile : public ::testing::Test {
 protected:
  void write(const std::string& name, std::string_view text) {
    // Binary mode keeps \r\n as given. The stream is a temporary, so the file is closed and
    // complete before the test reads it.
    std::ofstream(directory / name, std::ios::binary) << text;
  }

  testing::TemporaryDirectory directory;
};

TEST_F(ReadNlFile, FindsTheModelAndItsNames) {
  write("m.old.nl", nl_text(3, 2, ""));
  write("m.old.col", "x\r\n y\n\nsurplus");
  write("m.old.row", "too few\n");
  // The suffix is added to the whole name: m.old leads to m.old.nl, and .old is not taken for an
  // extension to replace.
  for (const char* name : {"m.old", "m.old.nl"}) {
    const NlFile file = read_nl_file(directory / name).value();
    // Names lose the \r of their line end but keep a leading blank. An empty line is an empty
    // name, and lines beyond the third variable are ignored.
    EXPECT_THAT(file.var_names, ElementsAre("x", " y", ""));
    // One name for two constraints is too few, so none is used.
    EXPECT_THAT(file.con_names, IsEmpty());
  }
}

TEST_F(ReadNlFile, SaysWhyItCannotRead) {
  write("latin.nl", "g \xE9");
  // The directory and this model share a stem. A path that exists is read as it stands, so asking
  // for folder reports the directory and does not go on to folder.nl.
  write("folder.nl", nl_text(1, 0, ""));
  std::filesystem::create_directory(directory / "folder");
  // The last name is given with its length of 11, as the literal would otherwise end at the NUL.
  // Without a check, the system would see just folder.nl, which exists, and open it.
  const std::pair<std::string, std::string_view> cases[] = {
      {"absent", "No such file or directory (os error 2)"},
      {"folder", "Is a directory (os error 21)"},
      {"latin.nl", "stream did not contain valid UTF-8"},
      {std::string("folder.nl\0x", 11), "file name contained an unexpected NUL byte"},
  };
  for (const auto& [name, reason] : cases) {
    const std::string path = directory / name;
    EXPECT_EQ(read_nl_file(path).error(), base::format("could not read {}: {}", path, reason));
  }
}

}  // namespace
}  // namespace tarsel::nl
