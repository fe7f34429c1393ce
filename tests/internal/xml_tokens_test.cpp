// The tokenizer against what an XML client reads: each case is an input and
// the tokens it must give, written one per entry as kind and content (tags
// with the namespace their prefix resolves to).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "markup/xml_tokens.h"

namespace {

using fdx::xml::Kind;
using fdx::xml::Ns;
using fdx::xml::Token;
using fdx::xml::Tokenizer;

// Gives the label the expected strings use for a namespace. A tag in no namespace has an empty
// label, so it reads "<|a", while a prefix that nothing declares gives "<?|a"; the two stay
// distinct in every case below. The switch has no default, so a compiler can warn when an Ns value
// has no label, and the "!" after it matches no expectation.
const char *ns_name(Ns n) {
  switch (n) {
    case Ns::none: return "";
    case Ns::unbound: return "?";
    case Ns::other: return "other";
    case Ns::xml: return "xml";
    case Ns::w: return "w";
    case Ns::r: return "r";
    case Ns::rels: return "rels";
    case Ns::mc: return "mc";
    case Ns::wp: return "wp";
    case Ns::a: return "a";
    case Ns::pic: return "pic";
    case Ns::wps: return "wps";
    case Ns::v: return "v";
    case Ns::o: return "o";
  }
  return "!";
}

// Runs the tokenizer over the whole input and writes each token as one string, so a case can
// compare a whole walk at once. The done token ends the loop and is not written. With x bound to
// W, "<x:r/>" becomes "<w|r/": the prefix is gone and only what it resolved to remains.
std::vector<std::string> tokens(std::string_view in) {
  std::vector<std::string> out;
  Tokenizer tk(in);
  for (Token t = tk.next(); t.kind != Kind::done; t = tk.next()) {
    const std::string tag = std::string(ns_name(t.ns)) + "|" + std::string(t.local);
    switch (t.kind) {
      // The depth is read after next() has returned the tag, so a start tag already counts itself
      // and the outermost element is at 1. Its end tag reports that same number, and an end tag
      // with nothing open reports 0.
      case Kind::start: out.push_back("<" + tag + "@" + std::to_string(tk.depth())); break;
      case Kind::end: out.push_back("</" + tag + "@" + std::to_string(tk.depth())); break;
      // Written without a depth, so the cases do not pin what depth() says at an empty element.
      case Kind::empty: out.push_back("<" + tag + "/"); break;
      case Kind::text: out.push_back("T:" + std::string(t.text())); break;
      // A reference that gives no character keeps its raw bytes behind "R?", so "&#0;" and
      // "&unknown;" show up whole instead of as empty text.
      case Kind::ref: out.push_back(t.decoded() ? "R:" + std::string(t.text()) : "R?" + std::string(t.raw)); break;
      case Kind::cdata: out.push_back("C:" + std::string(t.text())); break;
      case Kind::comment: out.push_back("!:" + std::string(t.text())); break;
      case Kind::pi: out.push_back("?:" + std::string(t.text())); break;
      case Kind::decl: out.push_back("D:" + std::string(t.text())); break;
      case Kind::done: break;
    }
  }
  return out;
}

// Both URIs must resolve to Ns::w; the case "strict uri" holds the second one to the same label as
// the first.
constexpr const char *W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char *WStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";

struct Case {
  const char *name;
  std::string in;
  std::vector<std::string> want;
};

TEST(XmlTokens, ReadsWhatAClientReads) {
  const std::string w = std::string("xmlns:w=\"") + W + "\"";
  // Text breaks before every '&' and '<', and one that begins no markup starts the next text
  // token: "a & b < c" gives "a ", "& b " and "< c". A declaration holds for its own element and
  // what is inside it, so a prefix used after that element has closed is unbound again.
  const std::vector<Case> cases = {
      {"tags text and depth", "<w:p " + w + "><w:r><w:t>Hi</w:t></w:r></w:p>",
       {"<w|p@1", "<w|r@2", "<w|t@3", "T:Hi", "</w|t@3", "</w|r@2", "</w|p@1"}},
      {"any prefix bound to the namespace", std::string("<x:p xmlns:x=\"") + W + "\"><x:r/></x:p>",
       {"<w|p@1", "<w|r/", "</w|p@1"}},
      {"strict uri", std::string("<s:p xmlns:s=\"") + WStrict + "\"/>", {"<w|p/"}},
      {"default namespace", std::string("<p xmlns=\"") + W + "\"><r/></p>", {"<w|p@1", "<w|r/", "</w|p@1"}},
      {"w undeclared is not WordprocessingML", "<w:p><w:r/></w:p>", {"<?|p@1", "<?|r/", "</?|p@1"}},
      {"declaration scoped to its element",
       std::string("<root><x:a xmlns:x=\"") + W + "\"/><x:b/></root>",
       {"<|root@1", "<w|a/", "<?|b/", "</|root@1"}},
      {"redeclared inside", std::string("<a xmlns:x=\"") + W + "\"><b xmlns:x=\"urn:other\"><x:c/></b><x:d/></a>",
       {"<|a@1", "<|b@2", "<other|c/", "</|b@2", "<w|d/", "</|a@1"}},
      {"references", "<t>a&amp;b&#65;&#x42;&lt;&unknown;&#0;&#xD800;</t>",
       {"<|t@1", "T:a", "R:&", "T:b", "R:A", "R:B", "R:<", "R?&unknown;", "R?&#0;", "R?&#xD800;", "</|t@1"}},
      {"multi-byte character reference", "<t>&#x20AC;&#128512;</t>", {"<|t@1", "R:\xE2\x82\xAC", "R:\xF0\x9F\x98\x80", "</|t@1"}},
      {"stray ampersand and angle", "<t>a & b < c</t>", {"<|t@1", "T:a ", "T:& b ", "T:< c", "</|t@1"}},
      {"comment cdata pi decl",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"x\">]><d><!-- <w:p> --><![CDATA[<b>&amp;]]></d>",
       {"?:xml version=\"1.0\"", "D:DOCTYPE d [<!ENTITY e \"x\">]", "<|d@1", "!: <w:p> ", "C:<b>&amp;", "</|d@1"}},
      {"quoted angle in attribute", "<a v=\"x>y\" u='1/'/>", {"<|a/"}},
      {"unterminated comment", "<a><!-- open", {"<|a@1", "!: open"}},
      {"unterminated tag", "<a b=\"1", {"<|a@1"}},
      {"end tag that closes nothing", "</a><b>x</b></c>", {"</|a@0", "<|b@1", "T:x", "</|b@1", "</|c@0"}},
      {"nameless angle is text", "<>< a>", {"T:<>", "T:< a>"}},
  };
  for (const Case &c : cases) EXPECT_EQ(tokens(c.in), c.want) << c.name;
}

// Tags are scanned 16 bytes at a time where that many remain: the same
// tags read the same wherever they fall against those steps and against
// the end of the input.
TEST(XmlTokens, TagsReadTheSameAtEveryOffset) {
  const std::string w = std::string("xmlns:w=\"") + W + "\"";
  const std::vector<Case> cases = {
      {"quoted angles and slashes across steps",
       "<w:p " + w + " a=\"x>y/>\" b='q>\"z'><w:r/></w:p>", {"<w|p@1", "<w|r/", "</w|p@1"}},
      {"declaration after a long attribute",
       std::string("<x:p data=\"0123456789abcdefghij\" xmlns:x=\"") + W + "\"/>", {"<w|p/"}},
      {"xml: attribute is no declaration", "<w:t xml:space=\"preserve\">a</w:t>", {"<?|t@1", "T:a", "</?|t@1"}},
      {"long names", "<averyveryverylongprefix:averyverylonglocalname/>", {"<?|averyverylonglocalname/"}},
      // A tag is read from one look at the 16 bytes at its name, a longer
      // one walked on from there; these put each rule of that look to the
      // test.
      {"short tags: quoted angle, single quotes, declaration",
       "<a b=\">\"/><a c='>'/><a xmlns=\"u\"/><q:a/>", {"<|a/", "<|a/", "<other|a/", "<?|a/"}},
      {"short tags: quote in the name, name ended by '='", "<a\"b c=\"1\"><a=b></a=b>", {"<|a\"b@1", "<|a@2", "</|a@2"}},
      {"walked on inside a value, declared in the first bytes",
       "<a b=\"1\" xmlns=\"u\" c=\"x>y\"/><a d=\"0123456789abcdef>\"/>", {"<other|a/", "<|a/"}},
      {"unterminated value", "<a b=\"1>2", {"<|a@1"}},
      // Tags without attributes close at the name's end: names that reach
      // the last bytes of the look, and a '/' that ends no empty tag.
      {"bare tags at the edge of the look", "<abcdefghijklmn/><abcdefghijklmno/><abcdefghijklmno></abcdefghijklmno>"
       "<a/ b=\">\"/><a/b>",
       {"<|abcdefghijklmn/", "<|abcdefghijklmno/", "<|abcdefghijklmno@1", "</|abcdefghijklmno@1", "<|a/", "<|a@1"}},
  };
  for (const Case &c : cases) {
    // Forty offsets exceed two steps of 16 bytes, so every tag start meets each position within a
    // step at least twice.
    for (size_t pad = 0; pad < 40; ++pad) {
      std::vector<std::string> want;
      // The dots come out as one text token ahead of the case's own. Without padding there is no
      // such token, as the tokenizer gives none for empty text.
      if (pad) want.push_back("T:" + std::string(pad, '.'));
      want.insert(want.end(), c.want.begin(), c.want.end());
      EXPECT_EQ(tokens(std::string(pad, '.') + c.in), want) << c.name << " at " << pad;
    }
  }
}

// Three attributes share the local name "val" and differ only by namespace. The one without a
// prefix belongs to no namespace, and the one with an undeclared prefix must not answer for either
// of the others.
TEST(XmlTokens, AttributesResolveTheirPrefixes) {
  const std::string in = std::string("<x:p xmlns:x=\"") + W +
                         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                         "x:val=\"a&amp;b\" r:id='rId7' val=\"plain\" other:val=\"no\"/>";
  Tokenizer tk(in);
  const Token t = tk.next();
  ASSERT_EQ(t.kind, Kind::empty);
  bool found = false;
  // The value comes back as it stands in the input; resolving its references is a separate step,
  // through decoded().
  EXPECT_EQ(tk.attr(t, Ns::w, "val", &found), "a&amp;b");
  EXPECT_TRUE(found);
  EXPECT_EQ(fdx::xml::decoded(tk.attr(t, Ns::w, "val")), "a&b");
  EXPECT_EQ(tk.attr(t, Ns::r, "id"), "rId7");
  EXPECT_EQ(tk.attr(t, Ns::none, "val"), "plain");
  // A missing attribute gives an empty view, as an empty value would, so only the flag tells them
  // apart. It is still true from the earlier call, which makes this check that attr clears it.
  EXPECT_EQ(tk.attr(t, Ns::w, "missing", &found), "");
  EXPECT_FALSE(found);
}

TEST(XmlTokens, SkipReturnsTheContentAndLeavesTheWalkAfterTheEnd) {
  const std::string in = "<a><b><b>x</b><c/></b><d/></a>";
  Tokenizer tk(in);
  tk.next();
  const Token b = tk.next();
  // The inner "</b>" closes the inner b and must not end the skip. The content leaves out the
  // outer b's own tags, and the next token is the one after its end tag.
  EXPECT_EQ(tk.skip(b), "<b>x</b><c/>");
  EXPECT_EQ(tk.next().local, "d");
  // Unclosed: the rest of the input.
  Tokenizer open("<a><b>tail");
  open.next();
  EXPECT_EQ(open.skip(open.next()), "tail");
  EXPECT_EQ(open.next().kind, Kind::done);
}

// Checks rules that hold for any input, however broken: the tokens lie back to back, none is
// empty, and together they cover every byte.
TEST(XmlTokens, AnyBytesTileTheInputAndEnd) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string_view pieces[] = {"<", ">", "/", "&", ";", "\"", "'", "<!--", "-->", "<![CDATA[", "]]>",
                                     "<?", "?>", "<!", "[", "]", "xmlns:w=\"", "w:", "a", " ", "&#x", "="};
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    // From 0 to 39 pieces; with none, the input is empty and the first token must already be done.
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) in += pieces[rng() % std::size(pieces)];
    Tokenizer tk(in);
    size_t covered = 0;
    for (Token t = tk.next(); t.kind != Kind::done; t = tk.next()) {
      // Compares addresses, not bytes: raw must be a view into the input that begins exactly where
      // the previous token ended, so a gap, an overlap or a copy fails here.
      ASSERT_EQ(t.raw.data(), in.data() + covered) << in;
      // An empty token would make no progress, and the walk might never reach done.
      ASSERT_FALSE(t.raw.empty()) << in;
      covered += t.raw.size();
      // End tags are often unmatched in these inputs, and they must not take the depth below zero.
      ASSERT_GE(tk.depth(), 0);
    }
    // The loop only compares where tokens begin, so bytes dropped after the last one would show up
    // here alone.
    EXPECT_EQ(covered, in.size()) << in;
  }
}

}  // namespace
