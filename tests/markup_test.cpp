// The scanning primitives: tag search, element ends, attributes, escaping,
// entity decoding and the body cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fennwick_docx.h"

namespace {

// Offset of a found pointer in s, or -1.
long at(const std::string &s, const char *p) { return p ? static_cast<long>(p - s.data()) : -1; }

// The search covers the whole string, so s must outlive the call: the result is a pointer into it,
// which at() turns into an offset.
long find_tag(const std::string &s, const char *name) {
  return at(s, docx_find_tag(s.data(), s.data() + s.size(), name));
}

// A name matches only when a delimiter follows it. In the first row "<w:tab/>" fails at 'a' after
// "w:t", and the search goes on to the tag at offset 8.
TEST(FindTag, MatchesExactNamesOnly) {
  struct Case {
    std::string text;
    const char *name;
    long expect;
  } cases[] = {
      {"<w:tab/><w:t xml:space=\"preserve\">x</w:t>", "w:t", 8},
      {"<w:pPr/><w:p/>", "w:p", 8},
      {"</w:p><w:p>", "w:p", 6},
      {"<w:p", "w:p", -1},          // name runs into the end of the range
      {"<w:p>", "w:p", 0},
      {"<w:p\n>", "w:p", 0},
      {"<!-- <w:p> -->", "w:p", 5},  // comments hide nothing
      {"<?w:p?><!w:p>", "w:p", -1},
      {"<w:pict>", "w:p", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(find_tag(c.text, c.name), c.expect) << c.text;
  // An empty range given as two null pointers is legal and finds nothing.
  EXPECT_EQ(docx_find_tag(nullptr, nullptr, "w:p"), nullptr);
}

// Offsets are one past the '>' that brings the depth to zero. In the first row the inner pair
// closes at 18, "<w:p/>" ends at 24 without adding depth, and the outer end tag closes at 31.
TEST(FindClose, CountsNestingAndSkipsEmptyElements) {
  struct Case {
    std::string text;
    const char *name;
    long expect;  // offset one past the closing end tag
  } cases[] = {
      {"<w:p><w:p>in</w:p><w:p/>x</w:p>tail", "w:p", 31},
      {"<w:p>a</w:p >", "w:p", 13},  // white space before '>'
      {"<w:p><w:pPr></w:pPr>a</w:p>", "w:p", 27},
      {"<w:p>a</w:pPr>", "w:p", -1},
      {"<w:p>a</w:p", "w:p", -1},  // no '>'
      {"<w:tbl><w:tblPr/></w:tbl>", "w:tbl", 25},
      {"<w:p><w:p </w:p />x</w:p>", "w:p", 25},  // an end tag inside an empty element's tag
  };
  for (const Case &c : cases) {
    // The search starts one byte in, past the '<' of the opening tag. Started at 0 it would count
    // that tag as a nested one and need one more end tag.
    EXPECT_EQ(at(c.text, docx_find_close(c.text.data() + 1, c.text.data() + c.text.size(), c.name)), c.expect)
        << c.text;
  }
}

// The searches skip ahead with vector filters; their results must be those
// of the plain rules, read one '<' at a time. These models restate the
// rules; random markup made of the tokens that decide them (names that
// share a prefix, '/', '!', white space, empty elements, block boundaries
// at every offset) must give the same answers from every start.
const char *model_find_tag(const char *p, const char *end, const std::string &name) {
  for (; p < end; ++p) {
    if (*p != '<') continue;
    const size_t l = name.size();
    // A match needs '<', the name and one delimiter, so l + 2 bytes. Checking this first keeps p[1
    // + l] and the memcmp inside the range.
    if (static_cast<size_t>(end - p) < l + 2 || p[1] == '/' || p[1] == '?' || p[1] == '!') continue;
    const char c = p[1 + l];
    if (std::memcmp(p + 1, name.data(), l) == 0 && (c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/'))
      return p;
  }
  return nullptr;
}

// The caller stands inside an open element, so depth starts at 1 and the first unmatched end tag
// of that name closes it.
const char *model_find_close(const char *p, const char *end, const std::string &name) {
  const size_t l = name.size();
  // The range '\t' to '\r' also takes in vertical tab and form feed, which model_find_tag does not
  // accept after a name.
  auto ends_name = [](char c) { return c == '>' || c == ' ' || (c >= '\t' && c <= '\r'); };
  int depth = 1;
  for (; p < end; ++p) {
    if (*p != '<' || end - p < 2) continue;
    const size_t r = static_cast<size_t>(end - p);
    if (p[1] == '/') {
      // An end tag with no '>' after it gives null even when it balances the depth, as in
      // "<w:p>a</w:p".
      if (r > l + 2 && std::memcmp(p + 2, name.data(), l) == 0 && ends_name(p[2 + l]) && --depth == 0) {
        const char *gt = static_cast<const char *>(std::memchr(p, '>', r));
        return gt ? gt + 1 : nullptr;
      }
      continue;
    }
    if (r > l + 1 && p[1] != '!' && std::memcmp(p + 1, name.data(), l) == 0 &&
        (ends_name(p[1 + l]) || p[1 + l] == '/')) {
      const char *gt = static_cast<const char *>(std::memchr(p, '>', r));
      // Jumping to the '>' of an empty element hides an end tag written inside it. In "<w:p><w:p
      // </w:p />x</w:p>" the end tag at 10 is skipped and the result is 25. An ordinary start tag
      // adds depth, and the scan goes on inside it.
      if (gt && gt[-1] == '/') p = gt;
      else ++depth;
    }
  }
  return nullptr;
}

TEST(Searches, AgreeWithThePlainRulesOnRandomMarkup) {
  const char *tokens[] = {"<", "</", ">", "/>", " ", "\n", "!", "w:p", "w:pPr", "w:r", "w:rsidR=\"00A1\"", "x",
                          "<w:p>", "</w:p>", "<w:p/>", "<w:r>", "</w:r>", "<w:pPr>", "<!w:p>", "\"", "/",
                          "<w:p </w:p />", "<//w:p>", "</!w>"};
  // Names of many lengths, so the searched "<name" needles straddle the
  // filters' 16-byte blocks and the end of the range.
  const std::string names[] = {"w:p", "w:r", "w:pPr", "p", "", "/w:p", "!w", "w:p<", "w:rsidR=\"00A1\"",
                               "w:pPr><w:r>x</w:r", std::string(70, 'w')};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  uint32_t seed = 7;
  // A linear congruential step that relies on unsigned wraparound. The low bits of such a
  // generator repeat quickly, so the result is taken from bit 8 upwards.
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const uint32_t pieces = 1 + rnd(60);
    for (uint32_t i = 0; i < pieces; ++i) text += tokens[rnd(sizeof tokens / sizeof *tokens)];
    // The tokens cannot form a run of 70 'w', so eight of the 400 rounds use a text where that
    // long name does occur, at offset 75. The random text is drawn first, so the later rounds see
    // the same sequence either way.
    if (round % 50 == 0) text = "<w:p>" + std::string(70, 'w') + "<" + std::string(70, 'w') + "></w:p>";
    const char *b = text.data();
    const char *e = b + text.size();
    for (const std::string &name : names) {
      // Starts fall in the middle of tags and names too, while the end stays fixed, so the
      // distance to the end takes each value from the full length down to 1.
      for (size_t from = 0; from < text.size(); ++from) {
        ASSERT_EQ(docx_find_tag(b + from, e, name.c_str()), model_find_tag(b + from, e, name))
            << "find_tag '" << name << "' from " << from << " in " << text;
        ASSERT_EQ(docx_find_close(b + from, e, name.c_str()), model_find_close(b + from, e, name))
            << "find_close '" << name << "' from " << from << " in " << text;
      }
    }
  }
}

// Truncation is not an error: with room for 4 bytes the call returns 0 and stores three characters
// and the terminator.
TEST(AttrVal, CopiesDoubleQuotedValuesWithinTheRange) {
  std::string tag = "<w:pStyle w:val=\"Heading1\"/>";
  const char *b = tag.data(), *e = b + tag.size();
  char out[128];
  EXPECT_EQ(docx_attr_val(b, e, "w:val", out, sizeof out), 0);
  EXPECT_STREQ(out, "Heading1");
  EXPECT_EQ(docx_attr_val(b, e, "w:val", out, 4), 0);
  EXPECT_STREQ(out, "Hea");

  // Single quotes and white space around '=' do not count as the attribute. The call then returns
  // -1 and empties out, which the junk put there beforehand makes visible.
  for (std::string bad : {"<w:pStyle w:val='Heading1'/>", "<w:pStyle w:val =\"x\"/>", "<w:pStyle w:val= \"x\"/>"}) {
    std::strcpy(out, "junk");
    EXPECT_EQ(docx_attr_val(bad.data(), bad.data() + bad.size(), "w:val", out, sizeof out), -1) << bad;
    EXPECT_STREQ(out, "");
  }

  // The value is cut where the range ends.
  EXPECT_EQ(docx_attr_val(b, b + 20, "w:val", out, sizeof out), 0);
  // The value starts at offset 17 of the tag, so a range of 20 bytes holds just three of its
  // characters.
  EXPECT_STREQ(out, "Hea");
  // Bad arguments leave out untouched.
  std::strcpy(out, "keep");
  // A name of 124 bytes is refused before out is touched, while one of 123 is searched for; the
  // pair fixes the limit from both sides.
  EXPECT_EQ(docx_attr_val(b, e, std::string(124, 'a').c_str(), out, sizeof out), -1);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(docx_attr_val(b, e, "w:val", out, 0), -1);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(docx_attr_val(b, e, std::string(123, 'a').c_str(), out, sizeof out), -1);
  EXPECT_STREQ(out, "");  // searched, not found
}

// The text is copied before the buffer is freed. A buffer that received nothing may have null
// data, hence the fallback to "".
std::string escape(const char *s) {
  docx_buf b;
  docx_buf_init(&b);
  docx_xml_escape(s, &b);
  std::string r(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return r;
}

// The length is passed on, so a zero byte in the input goes through like any other, which one of
// the Decode rows depends on.
std::string decode(const std::string &s) {
  docx_buf b;
  docx_buf_init(&b);
  docx_xml_decode_entities(s.data(), s.size(), &b);
  std::string r(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return r;
}

TEST(Escape, EscapesMarkupAndDropsControlBytes) {
  EXPECT_EQ(escape("a\f\t<b"), "a\t&lt;b");
  EXPECT_EQ(escape("\"&'<>"), "&quot;&amp;&apos;&lt;&gt;");
  EXPECT_EQ(escape("\x01\n\r\x7f\xc3\xa9"), "\n\r\x7f\xc3\xa9");
  EXPECT_EQ(escape(""), "");
  EXPECT_EQ(escape(nullptr), "");
}

// Decoding is a single pass: "&amp;lt;" becomes "&lt;" and stays so. Unknown names are kept as
// written, but a numeric reference without a usable value disappears, and digits stop at the first
// character that is not one, so "&#65abc;" gives "A".
TEST(Decode, NamedAndNumericReferences) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"&#65;", "A"},
      {"&#x44;&#X45;", "DE"},
      {"&#0;&#65536;", ""},
      {"&#xE9;", "\xc3\xa9"},
      {"&#x20AC;", "\xe2\x82\xac"},
      {"&nbsp;", "&nbsp;"},
      {"&&amp;", "&&"},
      {"&amp;lt;", "&lt;"},
      {"&AMP;", "&AMP;"},
      {"&#65abc;", "A"},
      {"&#;", ""},
      {"&" + std::string(16, 'a') + ";", "&" + std::string(16, 'a') + ";"},  // ';' 17 bytes on
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"tail&amp", "tail&amp"},
  };
  for (const Case &c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
}

struct Cut {
  std::string xml;
  const char *inner;  // null: failure
  const char *error;
};

// A w:sectPr inside a paragraph's properties belongs to the content and stays; the one that ends
// the body is cut off.
TEST(BodyInner, CutsBeforeTheLastSectionProperties) {
  const Cut cases[] = {
      {"<w:document><w:body><w:p><w:pPr><w:sectPr/></w:pPr></w:p><w:sectPr><w:pgSz/></w:sectPr></w:body>",
       "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>", ""},
      {"<w:body a=\"1\"><w:p/></w:body></w:document>", "<w:p/>", ""},
      {"<w:body><w:p/>", nullptr, "unclosed w:body"},
      {"<w:document/>", nullptr, "no w:body in document"},
      {"<w:body a=\"1\"", nullptr, "earlier"},  // no '>': no message of its own
  };
  for (const Cut &c : cases) {
    // A known message is set beforehand, so the row expecting "earlier" proves that the failing
    // call left it alone.
    docx_set_error("earlier");
    // The value 99 shows that a failing call sets the length to 0.
    size_t n = 99;
    char *inner = docx_extract_body_inner(c.xml.c_str(), c.xml.size(), &n);
    if (c.inner) {
      ASSERT_NE(inner, nullptr) << c.xml;
      EXPECT_EQ(std::string(inner, n), c.inner);
      EXPECT_EQ(inner[n], '\0');
    } else {
      EXPECT_EQ(inner, nullptr) << c.xml;
      EXPECT_EQ(n, 0u);
      EXPECT_STREQ(docx_last_error(), c.error);
    }
    // The returned text belongs to the caller, and freeing null after a failure does nothing.
    std::free(inner);
  }
}

}  // namespace
