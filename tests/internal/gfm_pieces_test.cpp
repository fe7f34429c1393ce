// The styled writer parses a long text in pieces, on one thread or two.
// These checks hold the pieces to the whole: cmark-gfm's own rendering of
// the pieces, joined, is its rendering of the whole text (so no cut falls
// where the parse of one piece depends on another), and the parts the
// writer builds are the same bytes however the text was cut and whichever
// thread parsed each piece.
#include <gtest/gtest.h>

#include <cmark-gfm.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_text.h"
#include "fennwick_docx.h"
#include "helpers.h"
#include "write/gfm_parse.h"
#include "write/gfm_pieces.h"
#include "write/gfm_writer.h"

namespace {

// Blocks to join into texts: each construct whose parse a blank line does
// not end, the openings the cut rule cannot be sure of, and the lines a cut
// may come before.
constexpr std::string_view kBlocks[] = {
    "Para one\nstill one", "# Heading", "# Heading", "Setext\n===", "Text\n---", "- a\n- b", "- a\n\n  item para",
    "1. one\n2. two", "3) three", "* star", "+ plus", "- [ ] task\n- [x] done", "> quote\nlazy",
    "> quote\n> - item", "    indented code", "```\nfence\n\nblank inside\n```", "```\nunclosed", "~~~ info\ntilde\n~~~",
    "````\n```\n````", "``` a`b\nnot a fence", " ```\nindented fence\n ```", "- ```\n  in item\n\n  more\n  ```",
    "```", "> ```\n> in a quote", "1. ```\n   in an item", "- <!--\n  comment in an item", "<!-- comment -->", "<!-- open\n\nstill", "-->", "<div>\n```\n\nafter", "<script>\nx\n\ny\n</script>",
    "<pre>", "</pre>", "<?php\n\n?>", "<!DOCTYPE html>", "<!doctype\n\nx>", "<![CDATA[\n\n]]>",
    "<textarea>\n\n</textarea>", "| a | b |\n|---|--:|\n| 1 | 2 |", "| c |", "| not | table",
    "Text ~~struck~~ and **bold** [link](https://example.com/x) www.example.com a@b.co",
    "[same link](https://example.com/x) and *emphasis*", "2024 was a year", "12. not after text", "_under_ line",
    "[brackets] and [^1] text", "#hashtag", "\xC3\x9Cnicode start", "\xEF\xBB\xBF" "after a byte order mark",
    "***", "___", "hard\\\nbreak", "tab\tinside", "A<br>b <sup>x</sup>", "Zed", "  two spaces", "\t tab",
};
constexpr std::string_view kJoins[] = {"\n", "\n\n", "\n\n", "\n\n\n", "\n \n", "\r\n\r\n", "\r\r", "\n\t\n"};
// Each resolved across the whole text, so a text holding one is never cut.
constexpr std::string_view kWholeTextOnly[] = {"[ref]: https://example.com/r\n\n[ref]", "Note[^n].\n\n[^n]: The note."};

std::string random_text(std::mt19937 &rng, bool whole_only) {
  std::string text;
  const size_t blocks = 2 + rng() % 24;
  for (size_t i = 0; i < blocks; ++i) {
    text += kBlocks[rng() % std::size(kBlocks)];
    text += kJoins[rng() % std::size(kJoins)];
  }
  if (whole_only) text.insert(text.size() / 2, std::string("\n\n").append(kWholeTextOnly[rng() % 2]) + "\n\n");
  return text;
}

std::string html_of(std::string_view text) {
  fdx::ParseArena arena(text.size());
  const fdx::ParseArena::Use use(arena);
  char *html = cmark_render_html(fdx::parse_markdown(text, arena), CMARK_OPT_UNSAFE, nullptr);
  const std::string out(html);
  arena.release(html);
  return out;
}

std::string html_of_pieces(std::string_view text, const std::vector<size_t> &ends) {
  std::string out;
  for (size_t i = 0, start = 0; i < ends.size(); start = ends[i++]) out += html_of(text.substr(start, ends[i] - start));
  return out;
}

std::string built(std::string_view text, const fdx::HelperThread *helper, size_t target) {
  fdx::StyledBuild b;
  EXPECT_EQ(fdx::build_styled(text, ".", &b, helper, target), 0);
  std::string all;
  for (const fdx::Buf *part : {&b.document, &b.footnotes, &b.numbering_abstracts, &b.numbering_nums,
                               &b.document_rels, &b.footnote_rels})
    all.append(part->data(), part->size()).append("\n--\n");
  return all;
}

TEST(GfmPieces, CutsAreWhereThePiecesParseAsTheWhole) {
  std::mt19937 rng(20261225);
  size_t cut_texts = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string text = random_text(rng, round % 10 == 9);
    const std::vector<size_t> ends = fdx::markdown_piece_ends(text, 1);
    ASSERT_FALSE(ends.empty());
    ASSERT_EQ(ends.back(), text.size());
    cut_texts += ends.size() > 1;
    EXPECT_EQ(html_of_pieces(text, ends), html_of(text)) << "round " << round << ":\n" << text;
    if (HasFailure()) return;
  }
  // The texts exercise the cuts, not only the cases that forbid them.
  EXPECT_GT(cut_texts, 200u);
}

TEST(GfmPieces, WhereTheRuleCuts) {
  const struct {
    std::string_view text;
    std::vector<size_t> ends;  // with a target of one byte
  } cases[] = {
      {"a\n\nb\n\n# c\n", {3, 6, 10}},
      {"a\nb\n", {4}},                                    // no blank line before
      {"- a\n\n- b\n\n1. c\n\n2) d\n", {21}},            // items go on past blank lines
      {"- a\n\nb\n", {5, 7}},                           // but not past a line at the margin
      {"a\r\n\r\nb\rc\r\rd", {5, 10, 11}},               // CR LF and lone CR
      {"```\n\nx\n```\n\ny\n", {12, 14}},                // after the fence closes
      {"~~~~\n~~~\n\nx\n", {12}},                       // a shorter fence does not close it
      {"``` a`b\n\nx\n", {9, 11}},                       // no fence: a backtick in its info
      {" ```\n\nx\n```\n\ny\n", {15}},                   // indented: perhaps in a list item
      {"a\n```\n\nx\n\ny\n", {12}},                       // right after text: perhaps in an HTML block
      {"<!-- a\n\nb -->\n\nc\n", {15, 17}},
      {"<!-- a -->\nb\n\nc\n", {11, 14, 16}},
      {"<SCRIPT>\n\n</style>\n\nx\n", {20, 22}},         // any of the three end tags ends it
      {"<textarea>\n\nx\n", {14}},                       // read differently across releases
      {"a\n\n\xEF\xBB\xBF" "b\n\nc\n", {9, 11}},          // a byte order mark stays inside its piece
      {"a\n\n[b]: /u\n\nc\n", {14}},                     // a link reference definition
  };
  for (const auto &c : cases) EXPECT_EQ(fdx::markdown_piece_ends(c.text, 1), c.ends) << c.text;
  // Pieces reach the target before a cut.
  EXPECT_EQ(fdx::markdown_piece_ends("aa\n\nbb\n\ncc\n\ndd\n", 8), (std::vector<size_t>{8, 15}));
}

TEST(GfmPieces, PartsAreTheSameHoweverTheTextIsParsed) {
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < (200u << 10)) text += random_text(rng, false) + "\n\nParagraph between.\n\n";
  const std::string whole = built(text, nullptr, SIZE_MAX);
  testing_helpers::OwnThread thread;
  const fdx::HelperThread own = thread.helper(), at_once = testing_helpers::at_once();
  for (size_t target : {size_t{1}, size_t{500}, fdx::kPieceTarget}) {
    EXPECT_EQ(built(text, nullptr, target), whole) << "alone, target " << target;
    EXPECT_EQ(built(text, &at_once, target), whole) << "helper at once, target " << target;
    EXPECT_EQ(built(text, &own, target), whole) << "own thread, target " << target;
  }
}

TEST(GfmPieces, TheFirstFaultIsNamedWhicheverPieceHoldsIt) {
  // Pieces are checked as they are parsed, perhaps the later first.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Paragraph " + std::to_string(i) + " of the text.\n\n";
  const std::string faults[] = {"caf\xE9", "a\x01" "b"};
  testing_helpers::OwnThread thread;
  const fdx::HelperThread own = thread.helper();
  for (size_t at : {size_t{0}, text.size() / 2, text.size() - 3}) {
    std::string bad = text;
    bad.insert(at, faults[at % 2]);
    bad.insert(bad.size() - 1, faults[0]);  // a later fault, not named
    ASSERT_FALSE(fdx::check_document_text(bad, "text"));
    const std::string expected = docx_last_error();
    for (const fdx::HelperThread *helper : {static_cast<const fdx::HelperThread *>(nullptr), &own}) {
      fdx::StyledBuild b;
      docx_clear_error();
      EXPECT_EQ(fdx::build_styled(bad, ".", &b, helper, 64), -1);
      EXPECT_EQ(std::string(docx_last_error()), expected) << "fault at " << at;
    }
  }
}

}  // namespace
