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

long find_tag(const std::string &s, const char *name) {
  return at(s, docx_find_tag(s.data(), s.data() + s.size(), name));
}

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
  EXPECT_EQ(docx_find_tag(nullptr, nullptr, "w:p"), nullptr);
}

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
  };
  for (const Case &c : cases) {
    EXPECT_EQ(at(c.text, docx_find_close(c.text.data() + 1, c.text.data() + c.text.size(), c.name)), c.expect)
        << c.text;
  }
}

TEST(AttrVal, CopiesDoubleQuotedValuesWithinTheRange) {
  std::string tag = "<w:pStyle w:val=\"Heading1\"/>";
  const char *b = tag.data(), *e = b + tag.size();
  char out[128];
  EXPECT_EQ(docx_attr_val(b, e, "w:val", out, sizeof out), 0);
  EXPECT_STREQ(out, "Heading1");
  EXPECT_EQ(docx_attr_val(b, e, "w:val", out, 4), 0);
  EXPECT_STREQ(out, "Hea");

  for (std::string bad : {"<w:pStyle w:val='Heading1'/>", "<w:pStyle w:val =\"x\"/>", "<w:pStyle w:val= \"x\"/>"}) {
    std::strcpy(out, "junk");
    EXPECT_EQ(docx_attr_val(bad.data(), bad.data() + bad.size(), "w:val", out, sizeof out), -1) << bad;
    EXPECT_STREQ(out, "");
  }

  // The value is cut where the range ends.
  EXPECT_EQ(docx_attr_val(b, b + 20, "w:val", out, sizeof out), 0);
  EXPECT_STREQ(out, "Hea");
  // Bad arguments leave out untouched.
  std::strcpy(out, "keep");
  EXPECT_EQ(docx_attr_val(b, e, std::string(124, 'a').c_str(), out, sizeof out), -1);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(docx_attr_val(b, e, "w:val", out, 0), -1);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(docx_attr_val(b, e, std::string(123, 'a').c_str(), out, sizeof out), -1);
  EXPECT_STREQ(out, "");  // searched, not found
}

std::string escape(const char *s) {
  docx_buf b;
  docx_buf_init(&b);
  docx_xml_escape(s, &b);
  std::string r(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return r;
}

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
    docx_set_error("earlier");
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
    std::free(inner);
  }
}

}  // namespace
