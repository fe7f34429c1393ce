// Generated document bodies for the checks that hold the readers' faster
// ways to the plain one: random markup that mixes what Word writes with the
// constructs that send a block back to the slower ways, and Word-like
// bodies of any length.
#ifndef FENNWICK_TESTS_INTERNAL_BODIES_H
#define FENNWICK_TESTS_INTERNAL_BODIES_H

#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace testing_bodies {

// Pieces of body markup: what Word writes, and what a damaged or
// hand-written file may hold. Any sequence of them is a body to render.
inline constexpr std::string_view kPieces[] = {
    "<w:p>", "<w:p w:rsidR=\"00A1\">", "</w:p>", "<w:p/>", "<w:r>", "<w:r w:rsidRPr=\"00B2\">", "</w:r>", "<w:r/>",
    "<w:rPr>", "</w:rPr>", "<w:rPr/>", "<w:b/>", "<w:b w:val=\"0\"/>", "<w:i/>", "<w:i w:val=\"false\"/>",
    "<w:bCs/>", "<w:t>", "<w:t xml:space=\"preserve\">", "</w:t>", "<w:t/>", "text", " more ", "a&amp;b",
    "&lt;x&gt;", "&#233;&#x4E2D;", "<w:br/>", "<w:br w:type=\"page\"/>", "<w:tab/>", "<w:tabs>", "</w:tabs>",
    "<w:pPr>", "</w:pPr>", "<w:pStyle w:val=\"Heading2\"/>", "<w:pStyle w:val=\"Title\"/>", "<w:tbl>",
    "</w:tbl>", "<w:tr>", "</w:tr>", "<w:tc>", "</w:tc>", "<w:hyperlink w:id=\"1\">", "</w:hyperlink>",
    "<w:drawing><w:txbxContent>", "</w:txbxContent></w:drawing>", "<w:proofErr w:type=\"spellStart\"/>",
    // Constructs a tag list cannot stand for, or that end tags oddly.
    "<w:t a=\"<\">", "<w:t a=\"</w:t>", "<w:r\v>", "<w:p\f>", "</w:t >", "</w:t/>", "</w:p/>", "</w:r\t>", "<!-- <w:p> -->", "a > b", "<",
    ">", "<w:", "</w:p", "\0",
    // Comments, CDATA sections and processing instructions holding '<': the
    // lists pass over a '<' cut short by another unless its name may be
    // listed, and every later '<' is read as the searches read it.
    "<!-- a<b and <w:t>not text</w:t> -->", "<![CDATA[x<y & <z>]]>", "<?pi a<b?>", "<!-- <w:r <w:t -->",
    "<!-- a</w:t <b> -->", "<!-- <w:p <", "<w:t<", "<!-- x<w:b -->", "<!-- -->",
    // Table markup whose names begin like the export's (w:tblPr, w:trPr,
    // w:tcPr, w:tab), and the export's names ended oddly.
    "<w:tblPr><w:tblW w:w=\"0\"/></w:tblPr>", "<w:trPr/>", "<w:tcPr><w:tcW/></w:tcPr>", "<w:tc\v>", "</w:tr/>",
    "<w:tbl\f>", "</w:tc\f>", "<w:tr\v/>",
    // An end of the body before the last one cuts the walk short there.
    "</w:body>", "</w:body >",
    // Alternative renderings: a fallback beside a choice is passed over,
    // one alone is read; so are the odd ones.
    "<mc:AlternateContent>", "</mc:AlternateContent>", "<mc:Choice Requires=\"wps\">", "</mc:Choice>",
    "<mc:Choice/>", "</mc:Choice>\n <mc:Fallback>", "<mc:Fallback>", "</mc:Fallback>", "<mc:Fallback/>",
    "</mc:Choice><mc:Fallback\v>", "</mc:Choice><mc:Fallbxyz>",
};

// Random markup: blocks, runs and pieces in the shapes Word writes them,
// with a random piece from the list above in place of any part now and
// then, so the odd constructs land inside paragraphs, runs and texts.
class RandomBody {
 public:
  explicit RandomBody(unsigned seed) : rng_(seed) {}

  std::string body(size_t blocks) {
    std::string out;
    for (size_t k = 0; k < blocks; ++k) {
      if (chance(16)) {
        alternatives(out, [&] { chance(3) ? table(out) : paragraph(out); });
      } else if (chance(8)) {
        table(out);
      } else {
        paragraph(out);
      }
    }
    return out;
  }

 private:
  bool chance(unsigned in) { return std::uniform_int_distribution<unsigned>(0, in - 1)(rng_) == 0; }
  void noise(std::string &out) {
    const std::string_view piece = kPieces[std::uniform_int_distribution<size_t>(0, std::size(kPieces) - 1)(rng_)];
    out.append(piece.empty() ? std::string_view("\0", 1) : piece);
  }
  // A part of the markup, or now and then a random piece instead.
  void part(std::string &out, std::string_view markup) {
    if (chance(12)) {
      noise(out);
    } else {
      out += markup;
    }
  }

  // An mc:AlternateContent whose choice and fallback each hold what
  // `content` writes: a text box's two renderings, or blocks or runs.
  template <class Content>
  void alternatives(std::string &out, Content &&content) {
    part(out, "<mc:AlternateContent>");
    part(out, "<mc:Choice Requires=\"wps\">");
    content();
    part(out, chance(4) ? "</mc:Choice>\n  " : "</mc:Choice>");
    if (!chance(6)) {
      part(out, "<mc:Fallback>");
      content();
      part(out, "</mc:Fallback>");
    }
    part(out, "</mc:AlternateContent>");
  }
  void text_box(std::string &out) {
    alternatives(out, [&] {
      part(out, "<w:drawing><wps:txbx><w:txbxContent>");
      chance(4) ? table(out) : paragraph(out);
      part(out, "</w:txbxContent></wps:txbx></w:drawing>");
    });
  }

  void text(std::string &out) {
    part(out, chance(2) ? "<w:t>" : "<w:t xml:space=\"preserve\">");
    for (unsigned k = 0; k < 1 + rng_() % 3; ++k) part(out, chance(3) ? "a&amp;b " : "word ");
    part(out, "</w:t>");
  }
  void run(std::string &out) {
    part(out, "<w:r>");
    if (chance(2)) {
      part(out, "<w:rPr>");
      if (chance(2)) part(out, chance(3) ? "<w:b w:val=\"0\"/>" : "<w:b/>");
      if (chance(2)) part(out, chance(3) ? "<w:i w:val=\"false\"/>" : "<w:i/>");
      part(out, "</w:rPr>");
    }
    for (unsigned k = 0; k < 1 + rng_() % 3; ++k) {
      switch (rng_() % 6) {
        case 0: part(out, "<w:tab/>"); break;
        case 1: part(out, chance(2) ? "<w:br/>" : "<w:br w:type=\"page\"/>"); break;
        default: depth_ < 2 && chance(10) ? text_box(out) : text(out); break;
      }
    }
    part(out, "</w:r>");
  }
  void paragraph(std::string &out) {
    part(out, "<w:p>");
    if (chance(3)) part(out, chance(2) ? "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" : "<w:pPr><w:pStyle w:val=\"Title\"/></w:pPr>");
    ++depth_;
    for (unsigned k = 0; k < rng_() % 5; ++k) {
      if (chance(6)) part(out, "<w:hyperlink>");
      if (chance(12)) {
        alternatives(out, [&] { run(out); });
      } else {
        run(out);
      }
      if (chance(6)) part(out, "</w:hyperlink>");
    }
    --depth_;
    if (chance(5)) part(out, "<w:br w:type=\"page\"/>");
    part(out, "</w:p>");
  }
  void table(std::string &out) {
    part(out, chance(10) ? "<w:tbl/>" : "<w:tbl>");
    for (unsigned row = 0; row < 1 + rng_() % 3; ++row) {
      part(out, "<w:tr>");
      for (unsigned cell = 0; cell < 1 + rng_() % 3; ++cell) {
        part(out, "<w:tc>");
        paragraph(out);
        part(out, "</w:tc>");
      }
      part(out, "</w:tr>");
    }
    part(out, "</w:tbl>");
  }

  std::mt19937 rng_;
  unsigned depth_ = 0;  // paragraphs open: text boxes nest no deeper than two
};

// One well-formed paragraph as Word writes it, varied by n.
inline std::string word_paragraph(unsigned n) {
  std::string p = "<w:p w:rsidR=\"00C3\">";
  if (n % 5 == 0) p += "<w:pPr><w:pStyle w:val=\"Heading" + std::to_string(n % 4) + "\"/></w:pPr>";
  for (unsigned r = 0; r < 1 + n % 4; ++r) {
    p += "<w:r><w:rPr>";
    if ((n + r) % 3 == 0) p += "<w:b/>";
    if ((n + r) % 4 == 0) p += "<w:i w:val=\"1\"/>";
    p += "<w:lang w:val=\"en-GB\"/></w:rPr><w:t xml:space=\"preserve\">word " + std::to_string(n) + " &amp; </w:t>";
    if (r == 2) p += "<w:tab/>";
    p += "</w:r>";
  }
  if (n % 7 == 0) p += "<w:r><w:drawing><w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent></w:drawing></w:r>";
  if (n % 13 == 0) {
    // A text box as Word writes it, in both its renderings.
    const std::string box = "<w:txbxContent><w:p><w:r><w:t>box " + std::to_string(n) + "</w:t></w:r></w:p></w:txbxContent>";
    p += "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx>" + box +
         "</wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>" + box +
         "</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
  }
  if (n % 11 == 0) p += "<w:br w:type=\"page\"/>";
  return p + "</w:p>";
}

inline std::string word_table(unsigned n) {
  std::string t = "<w:tbl>";
  for (unsigned row = 0; row < 3; ++row) {
    t += "<w:tr>";
    for (unsigned cell = 0; cell < 2 + n % 3; ++cell) t += "<w:tc>" + word_paragraph(n + row + cell) + "</w:tc>";
    t += "</w:tr>";
  }
  return t + "</w:tbl>";
}

// `blocks` blocks of Word-like markup, every `table_every`th one a table.
inline std::string word_like_body(unsigned blocks, unsigned table_every) {
  std::string body;
  for (unsigned n = 0; n < blocks; ++n)
    body += n % table_every == table_every / 2 ? word_table(n) : word_paragraph(n);
  return body;
}

inline std::string document(const std::string &body) {
  return "<?xml version=\"1.0\"?><w:document><w:body>" + body + "<w:sectPr/></w:body></w:document>";
}
}  // namespace testing_bodies

#endif
