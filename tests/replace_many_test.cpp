// Many find and replacement pairs at once: the choice among overlapping
// finds, the rules of one pair holding for each, the parts besides the
// body, and agreement with the one-pair call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

using fixture::document_xml;

// finds[i] is replaced by reps[i]. Both must have the same length, as only the number of finds is
// passed on.
struct Pairs {
  std::vector<std::string> finds, reps;
};

// A negative total means failure: error then holds the message and entries stays empty. Otherwise
// entries is filled and error is empty.
struct Result {
  // The return value of the call, passed on unchanged.
  int total;
  // One number for each pair, in the order of the pairs.
  std::vector<int> counts;
  std::vector<fixture::Entry> entries;  // the written package, when written
  std::string error;

  // A missing part is recorded as a test failure, and the empty string lets the caller's
  // comparison go on.
  std::string part(const std::string &name) const {
    for (const auto &e : entries)
      if (e.name == name) return e.data;
    ADD_FAILURE() << "no " << name;
    return "";
  }
};

// Makes the whole round trip for one case: write the package, open it, replace into a second file
// and read that back. The output name lies in a directory made for this call, so a file found
// there afterwards was written by the call.
Result replace_many(const std::vector<fixture::Entry> &package, const Pairs &p, unsigned options) {
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx"), out = dir.file("out.docx");
  fixture::write_zip(in, package);
  const int h = docx_open(in.c_str());
  EXPECT_GE(h, 0) << docx_last_error();
  // These arrays only point into the strings of p, which therefore have to stay unchanged until
  // the call returns.
  std::vector<const char *> finds, reps;
  for (const auto &f : p.finds) finds.push_back(f.c_str());
  for (const auto &r : p.reps) reps.push_back(r.c_str());
  // -7 can be no count, so an element the call failed to fill shows up in the comparison.
  Result r{0, std::vector<int>(finds.size(), -7), {}, ""};
  r.total = docx_replace_many(h, finds.data(), reps.data(), finds.size(), out.c_str(), options, r.counts.data());
  if (r.total >= 0) r.entries = fixture::read_zip(out);
  else r.error = docx_last_error();
  // Checks both directions: success leaves a file and failure leaves none.
  EXPECT_EQ(r.total < 0, !std::filesystem::exists(out));
  docx_close(h);
  return r;
}

// The text goes in as it is, without escaping, so callers can pass references such as "&amp;" and
// must escape markup characters themselves.
std::string p(const std::string &text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

constexpr unsigned kCase = DOCX_REPLACE_MATCH_CASE;
constexpr unsigned kWord = DOCX_REPLACE_WHOLE_WORD;

// Both body and expect are wrapped by document_xml, so the comparison covers the whole part, byte
// for byte.
struct Case {
  const char *what;
  std::string body;
  Pairs pairs;
  unsigned options;
  std::vector<int> counts;
  std::string expect;
};

// The first case traced: at the start of "abcd ab bc" both "ab" and "abc" match, and the longer
// one wins and gives "2"; "d" is copied, then "ab" gives "1" and "bc" gives "3", hence "2d 1 3".
// Length decides only between finds with the same start: in "xabc" the find "xa" begins earlier
// and beats "abc", leaving "Sbc".
TEST(ReplaceMany, ChoiceAmongFindsAndTheRulesOfEach) {
  // "{{name}}" starts in the bold run and ends in the second, where "{{town}}" starts, to end in
  // the italic one. Each replacement lands in the run where its find began. The italic run is left
  // without text and disappears, and the second run gains xml:space because its text now begins
  // with a space.
  const std::string split = "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>{{na</w:t></w:r><w:r><w:t>me}} and {{</w:t></w:r>"
                            "<w:r><w:rPr><w:i/></w:rPr><w:t>town}}</w:t></w:r></w:p>";
  // Further rules in these cases: inserted text is not searched again, so "{{b}}" put in for
  // "{{a}}" stays. A tab or line break between two texts stops a match. An undecoded reference is
  // one unit, so the "e" and "t" inside "&testent;" are not found. A match never begins in the
  // middle of a UTF-8 character, and "<and> " is escaped again when written.
  const std::vector<Case> cases = {
      {"first start, then longest", p("abcd ab bc"), {{"ab", "abc", "bc"}, {"1", "2", "3"}}, kCase, {1, 1, 1},
       p("2d 1 3")},
      {"order of the pairs does not matter", p("abcd ab bc"), {{"bc", "abc", "ab"}, {"3", "2", "1"}}, kCase,
       {1, 1, 1}, p("2d 1 3")},
      {"an earlier start beats a longer find", p("xabc"), {{"abc", "xa"}, {"L", "S"}}, kCase, {0, 1}, p("Sbc")},
      {"a replacement holding another find", p("{{a}} {{b}}"), {{"{{a}}", "{{b}}"}, {"{{b}}", "B"}}, kCase, {1, 1},
       p("{{b}} B")},
      {"replacing by a longer find", p("aa"), {{"a", "aa"}, {"aa", "b"}}, kCase, {0, 1}, p("b")},
      {"equal finds: the first counts", p("x x"), {{"x", "x"}, {"1", "2"}}, kCase, {2, 0}, p("1 1")},
      {"ignoring case per pair", p("{{NAME}} {{Town}}"), {{"{{name}}", "{{TOWN}}"}, {"Ann", "Rome"}}, 0, {1, 1},
       p("Ann Rome")},
      {"equal when folded: the first counts", p("Ab aB"), {{"ab", "AB"}, {"1", "2"}}, 0, {2, 0}, p("1 1")},
      {"case matters when asked", p("{{NAME}} {{name}}"), {{"{{name}}", "{{Name}}"}, {"Ann", "Bo"}}, kCase, {1, 0},
       p("{{NAME}} Ann")},
      {"whole words per pair", p("cats cat concat"), {{"cat", "cats"}, {"dog", "dogs"}}, kCase | kWord, {1, 1},
       p("dogs dog concat")},
      {"a longer find that is no whole word gives way", p("foo barx"), {{"foo bar", "foo"}, {"L", "S"}},
       kCase | kWord, {0, 1}, p("S barx")},
      {"across runs, in the run where each starts", split, {{"{{name}}", "{{town}}"}, {"Ann", "Rome"}}, kCase,
       {1, 1},
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Ann</w:t></w:r><w:r><w:t xml:space=\"preserve\"> and Rome</w:t></w:r>"
       "</w:p>"},
      {"breaks stay boundaries", "<w:p><w:r><w:t>{{a</w:t><w:tab/><w:t>}} b</w:t><w:br/><w:t>c</w:t></w:r></w:p>",
       {{"{{a}}", "bc", "b"}, {"X", "Y", "Z"}}, kCase, {0, 0, 1},
       "<w:p><w:r><w:t>{{a</w:t><w:tab/><w:t>}} Z</w:t><w:br/><w:t>c</w:t></w:r></w:p>"},
      {"undecoded references are units", p("e &testent; t"), {{"e", "t", "&testent;"}, {"E", "T", "R"}}, kCase,
       {1, 1, 1}, p("E R T")},
      {"decoded references map back", p("Tom &amp; Jerry"), {{"& J", "Tom"}, {"<and> ", "T"}}, kCase, {1, 1},
       p("T &lt;and&gt; erry")},
      {"steps over whole characters", p("\xC3\xA9" "a"), {{"\xA9", "a"}, {"X", "Y"}}, kCase, {0, 1},
       p("\xC3\xA9Y")},
      {"nothing found", p("plain"), {{"x", "y"}, {"1", "2"}}, kCase, {0, 0}, p("plain")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = replace_many(fixture::docx_entries(document_xml(c.body)), c.pairs, c.options);
    ASSERT_GE(r.total, 0) << r.error;
    EXPECT_EQ(r.counts, c.counts);
    // The total has to be the sum over the pairs, so no match is counted twice or credited to no
    // pair.
    int sum = 0;
    for (int n : r.counts) sum += n;
    EXPECT_EQ(r.total, sum);
    EXPECT_EQ(r.part("word/document.xml"), document_xml(c.expect));
  }
}

// A pair among pairs that are not found gives what the one-pair call
// gives, byte for byte: the trie and the single matcher agree.
TEST(ReplaceMany, OnePairAgreesWithTheOnePairCall) {
  // The text gathers places where two matchers could differ: "World" split over runs, the
  // overlapping "aaaa", "caf" before a letter of two bytes, a "j" written as a number reference,
  // and "abcd" spread over two w:t of one run.
  const std::string body =
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hello Wo</w:t></w:r><w:r><w:t>rld</w:t></w:r>"
      "<w:r><w:t xml:space=\"preserve\"> again</w:t></w:r></w:p>" +
      p("aaaa caf\xC3\xA9 caf &#106;q Z world WORLD") +
      "<w:p><w:r><w:t>ab</w:t><w:t>cd</w:t></w:r><w:r><w:tab/><w:t>xab</w:t></w:r></w:p>";
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx"), one = dir.file("one.docx");
  fixture::write_docx(in, document_xml(body));
  const int h = docx_open(in.c_str());
  ASSERT_GE(h, 0);
  for (const char *find : {"World", "aa", "caf", "jq", "abcd", "b", " ", "world"}) {
    for (unsigned options : {0u, kCase, kWord, kCase | kWord}) {
      SCOPED_TRACE(std::string(find) + " options " + std::to_string(options));
      // one.docx is overwritten in each round, so it must be read before the next call. The masked
      // options only need to be zero or nonzero here.
      const int n = docx_text_replace_opt(h, find, "<R>", one.c_str(), options & kCase, options & kWord);
      ASSERT_GE(n, 0);
      // The second find holds control characters that XML 1.0 text cannot contain. It makes the
      // call carry two pairs without affecting the outcome, so its count must be 0.
      const Result r = replace_many(fixture::docx_entries(document_xml(body)),
                                    {{find, "\x01never\x02"}, {"<R>", "?"}}, options);
      EXPECT_EQ(r.counts, (std::vector<int>{n, 0}));
      EXPECT_EQ(r.part("word/document.xml"), fixture::read_entry(one, "word/document.xml"));
    }
  }
  docx_close(h);
}

// The finds share long beginnings: "{{key1}}", "{{key10}}" and "{{key100}}" part only at the
// closing braces or the next digit, so a matcher that settled on a prefix would fill in the wrong
// value.
TEST(ReplaceMany, AThousandPairs) {
  std::string body, expect;
  Pairs pairs;
  for (int i = 0; i < 1000; ++i) {
    const std::string k = std::to_string(i);
    pairs.finds.push_back("{{key" + k + "}}");
    pairs.reps.push_back("value " + k);
    // Every third placeholder split over two runs; some paragraphs hold two.
    if (i % 3 == 0) body += "<w:p><w:r><w:t>a {{key</w:t></w:r><w:r><w:t>" + k + "}} b</w:t></w:r></w:p>";
    else body += p("{{key" + k + "}} and {{key" + k + "}}");
    // In the split paragraphs the value goes to the first run, and the second keeps " b", whose
    // leading space now calls for xml:space.
    expect += i % 3 == 0 ? "<w:p><w:r><w:t>a value " + k + "</w:t></w:r><w:r><w:t xml:space=\"preserve\"> b</w:t>"
                               "</w:r></w:p>"
                         : p("value " + k + " and value " + k);
  }
  const Result r = replace_many(fixture::docx_entries(document_xml(body + p("{{key1000}}"))), pairs, kCase);
  ASSERT_GE(r.total, 0) << r.error;
  // From 0 to 999 there are 334 multiples of three with one placeholder each, and the other 666
  // paragraphs hold two: 334 + 1332 = 1666.
  EXPECT_EQ(r.total, 1000 / 3 + 1 + 2 * (1000 - (1000 / 3 + 1)));
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(r.counts[i], i % 3 == 0 ? 1 : 2) << i;
  // {{key1000}} is no find, though {{key100}} is nearly it.
  EXPECT_EQ(r.part("word/document.xml"), document_xml(expect + p("{{key1000}}")));
}

// The placeholder spans all three runs. Once it is filled, "Dear Ann" stands in the first, the
// bold middle run has no text left and is dropped, and the last keeps only the comma.
const std::string kSplitName = "<w:p><w:r><w:t>Dear {{</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>na</w:t></w:r>"
                               "<w:r><w:t>me}},</w:t></w:r></w:p>";

// The rule, spelled out on one plain text: from the left, at each position
// the longest find that stands there and is a whole word when asked (the
// first of equal finds), then on after it; else one byte on.
std::string by_the_rule(const std::string &text, const Pairs &p, bool whole_word, std::vector<int> *counts) {
  // The cast keeps a negative char out of isalnum, where it would be undefined.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  counts->assign(p.finds.size(), 0);
  // Each pass must move u forward. An empty find would match everywhere and advance by nothing, so
  // callers have to pass finds of at least one character.
  for (size_t u = 0; u < text.size();) {
    int best = -1;
    for (size_t f = 0; f < p.finds.size(); ++f) {
      const std::string &find = p.finds[f];
      // Near the end compare sees just the rest of the text, so a find that is too long is unequal
      // and nothing is read past the end.
      if (text.compare(u, find.size(), find) != 0) continue;
      const size_t end = u + find.size();
      // The start and end of the text count as word boundaries. A find that fails here is skipped
      // alone, so a shorter one at the same position can still win.
      if (whole_word && ((u > 0 && word(text[u - 1])) || (end < text.size() && word(text[end])))) continue;
      // Strictly longer, so among equal finds the first keeps its place.
      if (best < 0 || find.size() > p.finds[best].size()) best = static_cast<int>(f);
    }
    if (best < 0) {
      out += text[u++];
      continue;
    }
    out += p.reps[best];
    ++(*counts)[best];
    u += p.finds[best].size();
  }
  return out;
}

TEST(ReplaceMany, AgreesWithTheRuleOnRandomTexts) {
  // The fixed seed, with plain remainders in place of library distributions, gives the same texts
  // on every platform, so a failing round can be repeated.
  std::mt19937 rng(19);
  auto random_text = [&](size_t n) {
    // With only two letters and a space, overlaps, equal finds and word boundaries turn up often
    // in short texts.
    static const char kLetters[] = "ab ";
    std::string t;
    for (size_t i = 0; i < n; ++i) t += kLetters[rng() % 3];
    return t;
  };
  for (int round = 0; round < 300; ++round) {
    Pairs p;
    // Two to seven finds of one to four characters, duplicates included.
    const size_t finds = 2 + rng() % 6;
    for (size_t f = 0; f < finds; ++f) {
      std::string find = random_text(1 + rng() % 4);
      p.finds.push_back(find);
      // Brackets and digits do not occur in the random text, so the output shows which pair was
      // chosen at each place.
      p.reps.push_back("[" + std::to_string(f) + "]");
    }
    // The length runs from 0 to 39; an empty text gives a paragraph without runs.
    const std::string text = random_text(rng() % 40);
    const bool whole_word = round % 2;
    std::vector<int> counts;
    const std::string expect = by_the_rule(text, p, whole_word, &counts);
    SCOPED_TRACE("text '" + text + "'");
    // Split over runs at random places: the rule reads the text whole.
    std::string runs;
    // Cuts pieces of one to five bytes, with the last limited to what is left. The text is pure
    // ASCII, so no cut can split a character.
    for (size_t at = 0; at < text.size();) {
      const size_t n = std::min(text.size() - at, size_t{1} + rng() % 5);
      runs += "<w:r><w:t xml:space=\"preserve\">" + text.substr(at, n) + "</w:t></w:r>";
      at += n;
    }
    const Result r = replace_many(fixture::docx_entries(document_xml("<w:p>" + runs + "</w:p>")), p,
                                  kCase | (whole_word ? kWord : 0));
    ASSERT_GE(r.total, 0) << r.error;
    EXPECT_EQ(r.counts, counts);
    std::string got;
    const std::string doc = r.part("word/document.xml");
    // Joins the contents of the text elements again. This simple scan works because the document
    // has no other tag beginning with "<w:t", such as a tab or table, and no text that needs
    // decoding.
    for (size_t at = 0; (at = doc.find("<w:t", at)) != std::string::npos;) {
      const size_t gt = doc.find('>', at), close = doc.find("</w:t>", gt);
      got += doc.substr(gt + 1, close - gt - 1);
      at = close;
    }
    // Only the text is compared, since replacing may empty and drop runs.
    EXPECT_EQ(got, expect);
  }
}

// A package whose header, footnotes and comments hold "{{name}}" split over
// three runs, and whose endnotes hold it whole; the footer holds none, and
// a styles part and a part no relationship names hold it too. Two
// relationships name the header.
std::vector<fixture::Entry> package_with_parts() {
  const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  const std::string &split = kSplitName;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // Type is the last word of the relationship's type address, while the target is relative to the
  // word folder.
  auto r = [&](const char *id, const char *type, const char *target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + rel + type + "\" Target=\"" + target + "\"/>";
  };
  std::vector<fixture::Entry> e = fixture::docx_entries(document_xml(split + p("{{name}} in the body")));
  // The styles part is named by a relationship but is not among the types that get filled, and the
  // header is listed a second time under rId7 to show that it is edited once.
  e.push_back({"word/_rels/document.xml.rels",
               "<?xml version=\"1.0\"?><Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                   r("rId1", "header", "header1.xml") + r("rId2", "footer", "footer1.xml") +
                   r("rId3", "footnotes", "footnotes.xml") + r("rId4", "endnotes", "endnotes.xml") +
                   r("rId5", "comments", "comments.xml") + r("rId6", "styles", "styles.xml") +
                   r("rId7", "header", "header1.xml") + "</Relationships>"});
  e.push_back({"word/header1.xml", "<w:hdr " + ns + ">" + split + "</w:hdr>"});
  e.push_back({"word/footer1.xml", "<w:ftr " + ns + ">" + p("page") + "</w:ftr>"});
  e.push_back({"word/footnotes.xml", "<w:footnotes " + ns + "><w:footnote w:id=\"1\">" + split +
                                         "</w:footnote></w:footnotes>"});
  e.push_back({"word/endnotes.xml", "<w:endnotes " + ns + "><w:endnote w:id=\"1\">" + p("{{name}}") +
                                        "</w:endnote></w:endnotes>"});
  e.push_back({"word/comments.xml", "<w:comments " + ns + "><w:comment w:id=\"0\" w:author=\"A\">" + split +
                                        "</w:comment></w:comments>"});
  e.push_back({"word/styles.xml", "<w:styles " + ns + ">" + p("{{name}}") + "</w:styles>"});
  e.push_back({"word/unrelated.xml", "<w:hdr " + ns + ">" + p("{{name}}") + "</w:hdr>"});
  return e;
}

TEST(ReplaceMany, EveryPartThatShowsText) {
  const std::vector<fixture::Entry> in = package_with_parts();
  // Six matches: two in the body and one each in the header, footnotes, endnotes and comments.
  // Working through both header relationships would give seven. The pair for "Ann" stays at 0
  // because inserted text is not searched.
  const Result all = replace_many(in, {{"{{name}}", "Ann"}, {"Ann", "Bob"}}, DOCX_REPLACE_ALL_PARTS | kCase);
  ASSERT_EQ(all.total, 6) << all.error;
  EXPECT_EQ(all.counts, (std::vector<int>{6, 0}));
  const Result body_only = replace_many(in, {{"{{name}}", "Ann"}, {"Ann", "Bob"}}, kCase);
  ASSERT_EQ(body_only.total, 2) << body_only.error;
  ASSERT_EQ(all.entries.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(in[i].name);
    EXPECT_EQ(all.entries[i].name, in[i].name);
    // Without the all-parts option only the body may differ from the input, and it must come out
    // the same as with the option.
    EXPECT_EQ(body_only.entries[i].data, in[i].name == "word/document.xml" ? all.entries[i].data : in[i].data);
    const std::string name = in[i].name;
    if (name == "word/document.xml") continue;
    const bool shows_text = name == "word/header1.xml" || name == "word/footnotes.xml" ||
                            name == "word/comments.xml" || name == "word/endnotes.xml";
    std::string expect = in[i].data;
    // The endnotes hold the placeholder whole, so the split form is not found there and just its
    // eight characters are exchanged.
    if (shows_text) {
      const size_t at = expect.find(kSplitName);
      if (at != std::string::npos)
        expect.replace(at, kSplitName.size(), "<w:p><w:r><w:t>Dear Ann</w:t></w:r><w:r><w:t>,</w:t></w:r></w:p>");
      else
        expect.replace(expect.find("{{name}}"), 8, "Ann");
    }
    // Parts that show no text, and the footer without a match, must come back byte for byte.
    EXPECT_EQ(all.entries[i].data, expect);
  }
}

// One handle, many threads filling the same template in every part: each
// call reads the held package on its own and writes its own copy.
TEST(ReplaceManyThreads, OneHandleManyFills) {
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx");
  fixture::write_zip(in, package_with_parts());
  const int h = docx_open(in.c_str());
  ASSERT_GE(h, 0);
  const char *finds[] = {"{{name}}", "Dear"}, *reps[] = {"Ann", "Hello"};
  const std::string single = dir.file("single.docx");
  // Ten is the six names plus four times "Dear", which stands in the body, header, footnotes and
  // comments. This single-threaded result is the model for all the threads.
  ASSERT_EQ(docx_replace_many(h, finds, reps, 2, single.c_str(), DOCX_REPLACE_ALL_PARTS | kCase, nullptr), 10);
  const std::vector<fixture::Entry> expect = fixture::read_zip(single);
  constexpr int kThreads = 8;
  // -2 is neither a valid total nor the -1 of a failed call, so a slot that was never written
  // stands out. Each thread writes only its own slot.
  std::vector<int> totals(kThreads, -2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Output file and counts belong to one thread; the handle and the pair arrays are shared and
      // only read. The thread number is captured by value because the loop goes on changing t.
      const std::string out = dir.file("out" + std::to_string(t) + ".docx");
      int counts[2];
      totals[t] = docx_replace_many(h, finds, reps, 2, out.c_str(), DOCX_REPLACE_ALL_PARTS | kCase, counts);
    });
  // The handle may be closed only after the last thread has finished with it.
  for (std::thread &t : threads) t.join();
  docx_close(h);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(totals[t], 10);
    const std::vector<fixture::Entry> got = fixture::read_zip(dir.file("out" + std::to_string(t) + ".docx"));
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].data, expect[i].data) << got[i].name;
  }
}

// Each bad call must return -1 with its own message, leave the counts alone and write no file. The
// calls that work come last, as the file they create would spoil the check that none exists.
TEST(ReplaceMany, ArgumentsAndFailures) {
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx"), out = dir.file("out.docx");
  fixture::write_docx(in, document_xml(p("a b")));
  const int h = docx_open(in.c_str());
  ASSERT_GE(h, 0);
  const char *finds[] = {"a", "b"}, *reps[] = {"x", "y"};
  // The fault sits in the second element, so checking the first pair alone would not find it.
  const char *null_find[] = {"a", nullptr}, *null_rep[] = {"x", nullptr}, *empty_find[] = {"a", ""};
  // The bytes are the UTF-8 form of U+FFFE, which XML 1.0 does not allow as a character.
  const char *bad_rep[] = {"x", "\xEF\xBF\xBE"};
  // The row with handle 99 holds two faults, a bad handle and an empty find, and expects the
  // message about the find: the pairs are checked before the handle.
  struct Bad {
    int handle;
    const char *const *finds, *const *reps;
    size_t count;
    const char *out;
    unsigned options;
    const char *error;
  } cases[] = {
      {h, nullptr, reps, 2, out.c_str(), 0, "NULL argument to docx_replace_many"},
      {h, finds, nullptr, 2, out.c_str(), 0, "NULL argument to docx_replace_many"},
      {h, finds, reps, 2, nullptr, 0, "NULL argument to docx_replace_many"},
      {h, null_find, reps, 2, out.c_str(), 0, "NULL argument to docx_replace_many"},
      {h, finds, null_rep, 2, out.c_str(), 0, "NULL argument to docx_replace_many"},
      {h, finds, reps, 2, out.c_str(), 8, "unknown options to docx_replace_many"},
      {99, empty_find, reps, 2, out.c_str(), 0, "empty find string"},
      {-1, finds, reps, 2, out.c_str(), 0, "invalid handle"},
      {h, finds, bad_rep, 2, out.c_str(), 0, "replacement holds U+FFFE, which a document cannot store (byte 0)"},
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.error);
    int counts[2] = {-7, -7};
    EXPECT_EQ(docx_replace_many(b.handle, b.finds, b.reps, b.count, b.out, b.options, counts), -1);
    EXPECT_STREQ(docx_last_error(), b.error);
    EXPECT_EQ(counts[0], -7);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // No pairs copy the document; counts may be left out.
  EXPECT_EQ(docx_replace_many(h, nullptr, nullptr, 0, out.c_str(), 0, nullptr), 0) << docx_last_error();
  EXPECT_EQ(fixture::read_entry(out, "word/document.xml"), document_xml(p("a b")));
  // The file from the call without pairs is still there, so this also shows that an existing
  // output is replaced.
  EXPECT_EQ(docx_replace_many(h, finds, reps, 2, out.c_str(), kCase, nullptr), 2);
  EXPECT_EQ(fixture::read_entry(out, "word/document.xml"), document_xml(p("x y")));
  docx_close(h);
}

}  // namespace
