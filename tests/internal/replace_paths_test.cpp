// Replace reads a paragraph of the common shape in one walk over its tags
// and writes the occurrences of one short find through a window on their
// node; every other paragraph and find goes the general way. Both ways
// must give the same bytes and counts: each case is replaced both ways and
// compared, over paragraphs built to sit on the edges between them (node
// and run edges, references, markup the walk leaves to the general way)
// over random paragraphs of the same pieces, and over the body of every
// document of the corpus.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "fennwick_docx.h"
#include "pair_replace.h"

namespace {

using pair_replace::document;
using pair_replace::Result;

Result replace(const std::string &xml, const std::vector<const char *> &finds, const std::vector<const char *> &reps,
               bool match_case, bool whole_word, bool general) {
  pair_replace::Options o;
  o.match_case = match_case;
  o.whole_word = whole_word;
  o.general_only = general;
  return pair_replace::replace(xml, finds, reps, o);
}

// Replaces xml both ways under every combination of the options and each
// replacement (short ones, as long as some finds, none, one past the
// 16-byte copy, one with white space at its ends) and expects the same
// result.
void expect_same(const std::string &name, const std::string &xml, const std::vector<const char *> &finds) {
  const char *const replacements[] = {"X", "XY", "XYZ", nullptr, "a replacement longer than sixteen", " spaced "};
  for (const char *rep : replacements) {
    const std::vector<const char *> reps(finds.size(), rep);
    for (int options = 0; options < 4; ++options) {
      const bool match_case = options & 1, whole_word = options & 2;
      const Result fast = replace(xml, finds, reps, match_case, whole_word, false);
      const Result general = replace(xml, finds, reps, match_case, whole_word, true);
      const std::string what = name + " (find " + finds[0] + ", replacement " + (rep ? rep : "none") + ", options " +
                               std::to_string(options) + ")";
      ASSERT_EQ(fast.rc, 0) << what;
      ASSERT_EQ(general.rc, 0) << what;
      EXPECT_EQ(fast.changed, general.changed) << what;
      EXPECT_EQ(fast.out, general.out) << what;
      EXPECT_EQ(fast.total, general.total) << what;
      EXPECT_EQ(fast.counts, general.counts) << what;
    }
  }
}

TEST(ReplacePaths, EdgesBetweenTheQuickAndTheGeneralWay) {
  const std::string bold = "<w:rPr><w:b/></w:rPr>";
  const struct {
    const char *name;
    std::string body;
    std::vector<const char *> finds;
  } cases[] = {
      {"at the edges of nodes",
       "<w:p><w:r><w:t>ab</w:t></w:r><w:r>" + bold + "<w:t>cd</w:t></w:r><w:r><w:t>e</w:t></w:r></w:p>",
       {"ab", "bc", "cd", "abcde", "e", "a"}},
      {"the whole node, its run dropped", "<w:p><w:r>" + bold + "<w:t>gone</w:t>" + bold + "</w:r></w:p>",
       {"gone", "on"}},
      {"two nodes in one run", "<w:p><w:r><w:t>one e</w:t><w:t xml:space=\"preserve\"> e two</w:t></w:r></w:p>",
       {"e", "e e", "one"}},
      {"references", "<w:p><w:r><w:t>a&amp;e &lt;e&gt; &#101;e&#x65; &ent; e&amp;</w:t></w:r></w:p>",
       {"e", "&", "<e>", "ee", "&ent;", "t;", "e&"}},
      {"overlapping occurrences", "<w:p><w:r><w:t>aaaaa abababa</w:t></w:r><w:r><w:t>aab</w:t></w:r></w:p>",
       {"aa", "aba", "aaa", "ab"}},
      {"breaks between nodes",
       "<w:p><w:r><w:t>ab</w:t><w:tab/><w:t>cd</w:t></w:r><w:r><w:br/></w:r><w:r><w:t>ef</w:t></w:r></w:p>",
       {"bc", "de", "b", "ef"}},
      {"across the 16-byte blocks",
       "<w:p><w:r><w:t>0123456789abcdeXfXghijklmnopqrsXuvwXyz X</w:t></w:r><w:r><w:t>Xtail</w:t></w:r></w:p>",
       {"X", "fX", "Xt", "XX", "0123456789abcdeX"}},
      {"characters of several bytes",
       "<w:p><w:r><w:t>caf\xC3\xA9 \xC3\xA9t\xC3\xA9 e\xCC\x81</w:t></w:r><w:r><w:t>\xA9 e</w:t></w:r></w:p>",
       {"\xC3\xA9", "\xA9", "e", "\xA9 e"}},
      {"cases and words", "<w:p><w:r><w:t>Word word WORD sword words</w:t></w:r></w:p>", {"word", "Word", "W"}},
      {"a comment", "<w:p><w:r><w:t>e one</w:t></w:r><!-- <w:t>e</w:t> --><w:r><w:t>e two</w:t></w:r></w:p>",
       {"e", "one"}},
      {"a processing instruction and CDATA",
       "<w:p><?x e?><w:r><w:t><![CDATA[e<e]]></w:t></w:r><w:r><w:t>e</w:t></w:r></w:p>", {"e"}},
      {"nested runs", "<w:p><w:r><w:t>e</w:t><w:r><w:t>e e</w:t></w:r></w:r><w:r><w:t>e</w:t></w:r></w:p>", {"e"}},
      {"a run left open", "<w:p><w:r><w:t>e</w:t></w:r><w:r><w:t>e e</w:t></w:p>", {"e", "e e"}},
      {"a node inside run properties", "<w:p><w:r><w:rPr><w:t>e</w:t></w:rPr><w:t>e</w:t></w:r></w:p>", {"e"}},
      {"properties left open", "<w:p><w:r><w:rPr><w:b/><w:t>e</w:t></w:r><w:r><w:t>e</w:t></w:r></w:p>", {"e"}},
      {"markup inside a node", "<w:p><w:r><w:t>e<w:b/>e</w:t></w:r><w:r><w:t>e</w:t></w:r></w:p>", {"e"}},
      {"end tags with white space", "<w:p><w:r><w:t>e</w:t ></w:r ><w:r><w:t>e</w:t></w:r></w:p >", {"e"}},
      {"'<' and '>' where they do not belong",
       "<w:p><w:r w:x=\"a<b\"><w:t>e > e</w:t></w:r><w:r><w:t a=\">\">e</w:t></w:r></w:p>", {"e", "e > e"}},
      {"a nested paragraph",
       "<w:p><w:r><w:t>e</w:t><w:pict><w:txbxContent><w:p><w:r><w:t>e</w:t></w:r></w:p></w:txbxContent></w:pict>"
       "</w:r><w:r><w:t>e</w:t></w:r></w:p>",
       {"e"}},
      {"empty elements and text outside runs",
       "<w:p><w:r/><w:t/><w:r><w:t/><w:t>e</w:t></w:r><w:t>e e</w:t>loose e<w:r><w:t>e</w:t>x</w:r></w:p><w:p/>",
       {"e", "e e"}},
      {"a stray end tag in a run", "<w:p><w:r><w:t>e</w:t></w:rPr></w:r><w:r></w:b><w:t>e</w:t></w:r></w:p>",
       {"e"}},
  };
  for (const auto &c : cases) expect_same(c.name, document(c.body), c.finds);
}

// Paragraphs drawn from the pieces above: run properties, breaks, text
// with references, empty elements, now and then a comment or markup the
// walk does not take, the find's letters dense in the text.
TEST(ReplacePaths, RandomParagraphs) {
  const char *const pieces[] = {
      "<w:r><w:t>", "</w:t></w:r>", "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">", "</w:t>",
      "<w:t>",      "<w:tab/>",     "<w:br/>",                                              "<w:r/>",
      "<!--c-->",   "</w:r>",       "<w:r>",                                                "<w:rPr><w:b/></w:rPr>",
  };
  const char *const texts[] = {"e", "ee", " e", "abe", "E", "&amp;", "&#101;", "\xC3\xA9", "x y", "eab"};
  std::mt19937 rng(20);
  for (int round = 0; round < 300; ++round) {
    std::string body;
    for (int p = 0, paragraphs = 1 + static_cast<int>(rng() % 3); p < paragraphs; ++p) {
      body += "<w:p>";
      for (int k = 0, n = static_cast<int>(rng() % 12); k < n; ++k) {
        const bool open_node = rng() % 2 == 0;
        if (open_node) {
          body += "<w:r><w:t>";
          for (int t = 0, m = 1 + static_cast<int>(rng() % 4); t < m; ++t) body += texts[rng() % 10];
          body += "</w:t></w:r>";
        } else {
          body += pieces[rng() % 12];
        }
      }
      body += "</w:p>";
    }
    const char *const finds[] = {"e", "ee", "eab", "e e", "\xC3\xA9"};
    expect_same("random paragraphs " + std::to_string(round), document(body), {finds[rng() % 5]});
    if (HasFatalFailure()) return;
  }
}

// Several pairs go through the trie, but their paragraphs are read by the
// same walk.
TEST(ReplacePaths, ManyPairsReadByTheWalk) {
  const std::string xml = document(
      "<w:p><w:r><w:t>the tree between</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>levee ee</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>e</w:t><w:tab/><w:t>tr</w:t></w:r><!--x--><w:r><w:t>ee</w:t></w:r></w:p>");
  expect_same("many pairs", xml, {"ee", "e", "tree", "e b", "tr"});
}

// The body of every real document, replaced both ways: a letter by one
// (the one-byte stretch), a word by one as long, by a shorter one and by
// nothing, under the options of each.
TEST(ReplacePaths, CorpusBodiesAgree) {
  FDX_REQUIRE_CORPUS(fixture::corpus_dir());
  const struct {
    const char *find, *rep;
  } pairs[] = {{"e", "E"}, {"the", "THE"}, {"the", "t"}, {"and", nullptr}, {"a", "\xC3\xA5"}};
  int bodies = 0;
  for (const std::string &rel : fixture::corpus_packages()) {
    const int h = docx_open((fixture::corpus_dir() + "/" + rel).c_str());
    if (h < 0) continue;  // refused documents are the loader's concern
    const docx_doc *d = docx_doc_get(h);
    const std::string xml = d->doc_xml ? std::string(d->doc_xml, static_cast<size_t>(d->doc_xml_len)) : "";
    docx_close(h);
    ++bodies;
    for (const auto &pair : pairs) {
      for (int options = 0; options < 4; ++options) {
        const bool match_case = options & 1, whole_word = options & 2;
        const Result fast = replace(xml, {pair.find}, {pair.rep}, match_case, whole_word, false);
        const Result general = replace(xml, {pair.find}, {pair.rep}, match_case, whole_word, true);
        ASSERT_EQ(fast.rc, general.rc) << rel;
        ASSERT_EQ(fast.total, general.total) << rel << " " << pair.find << " " << options;
        ASSERT_TRUE(fast.out == general.out) << rel << " " << pair.find << " " << options;
      }
    }
  }
  EXPECT_GT(bodies, 0);
}

}  // namespace
