// The renderer reaches its result three ways: every block by the bounded
// searches; from the block's tag list where the list can stand for its
// markup; and a paragraph of the usual shape in the one pass that finds its
// end. These checks hold the faster ways to the bytes of the plain one, on
// generated bodies that mix what Word writes with the constructs that send
// a paragraph back to the slower ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "read/docx_read.h"
#include "fennwick_docx.h"
#include "helpers.h"
#include "common/owners.h"

namespace {

using fdx::ContentPath;

struct Rendered {
  int rc;
  std::string text;
  bool operator==(const Rendered &) const = default;
};

Rendered render(const std::string &xml, int format, ContentPath path) {
  fdx::Buf out;
  const int rc = fdx::extract_content(xml.c_str(), xml.size(), format, out.get(), path);
  return {rc, std::string(out.data(), out.size())};
}

// Pieces of body markup: what Word writes, and what a damaged or
// hand-written file may hold. Any sequence of them is a body to render.
constexpr std::string_view kPieces[] = {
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
std::string word_paragraph(unsigned n) {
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

std::string word_table(unsigned n) {
  std::string t = "<w:tbl>";
  for (unsigned row = 0; row < 3; ++row) {
    t += "<w:tr>";
    for (unsigned cell = 0; cell < 2 + n % 3; ++cell) t += "<w:tc>" + word_paragraph(n + row + cell) + "</w:tc>";
    t += "</w:tr>";
  }
  return t + "</w:tbl>";
}

// `blocks` blocks of Word-like markup, every `table_every`th one a table.
std::string word_like_body(unsigned blocks, unsigned table_every) {
  std::string body;
  for (unsigned n = 0; n < blocks; ++n)
    body += n % table_every == table_every / 2 ? word_table(n) : word_paragraph(n);
  return body;
}

std::string document(const std::string &body) {
  return "<?xml version=\"1.0\"?><w:document><w:body>" + body + "<w:sectPr/></w:body></w:document>";
}

void expect_paths_agree(const std::string &xml, const char *what) {
  for (int format = 0; format <= 1; ++format) {
    const Rendered searched = render(xml, format, ContentPath::searches);
    EXPECT_EQ(render(xml, format, ContentPath::fastest), searched) << what << ", format " << format;
    EXPECT_EQ(render(xml, format, ContentPath::lists), searched) << what << ", format " << format;
  }
}

TEST(RenderPaths, RandomMarkupRendersAlikeEveryWay) {
  RandomBody random(20261223);
  for (unsigned round = 0; round < 3000; ++round) {
    const std::string xml = document(random.body(1 + round % 12));
    expect_paths_agree(xml, ("round " + std::to_string(round)).c_str());
    if (HasFailure()) return;  // the first differing input is the one to read
  }
}

TEST(RenderPaths, OverlappingTagsRenderAlikeEveryWay) {
  // A '<' inside a tag starts a tag that ends at the same '>': neither may
  // reach a renderer as a tag, or a text would run backwards.
  for (const char *body : {"<w:p><w:r><w:t>a</w:t><w:t x=\"</w:t></w:r></w:p>",
                           "<w:p><w:r><w:t a=\"</w:t> b</w:t></w:r></w:p><w:p><w:r><w:t>c</w:t></w:r></w:p>",
                           "<w:tbl><w:tr><w:tc><w:p><w:r><w:t a=\"</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"}) {
    expect_paths_agree(document(body), body);
  }
}

TEST(RenderPaths, NamesHoldingNulBytesRenderAlikeEveryWay) {
  // "w:t" and "w:t" followed by NUL bytes share their first eight bytes
  // once the name is cut to its length.
  using namespace std::string_literals;
  for (const std::string &body : {"<w:p><w:r><w:t>a</w:t\0\0\0></w:r></w:p>"s, "<w:p><w:r\0><w:t>b</w:t></w:r></w:p>"s,
                                 "<w:p\0><w:r><w:t>c</w:t></w:r></w:p>"s,
                                 // A long name shares its first eight bytes with others of its length.
                                 "<w:p><w:r><mc:Choice/><mc:Fallbxyz><w:t>d</w:t></mc:Fallbxyz></w:r></w:p>"s,
                                 "<w:p><w:r><mc:Choice/><mc:Fallback\0\0\0><w:t>e</w:t></mc:Fallback></w:r></w:p>"s}) {
    expect_paths_agree(document(body), "a name with NUL bytes");
  }
}

// The text handed over in pieces (of piece_size bytes or more; 0 for one
// piece), then what the buffer holds at the end; rendered in two parts when
// a split is given.
Rendered render_drained(const std::string &xml, int format, size_t piece_size,
                        const fdx::ContentSplit *split = nullptr) {
  std::string text;
  auto take = [](void *into, std::string_view piece) {
    static_cast<std::string *>(into)->append(piece);
    return true;
  };
  const fdx::ContentDrain drain{take, &text, piece_size ? piece_size : SIZE_MAX};
  fdx::Buf out;
  const int rc = fdx::extract_content_drained(xml.c_str(), xml.size(), format, out.get(), drain, split);
  return {rc, text.append(out.data(), out.size())};
}

TEST(RenderPaths, TextInPiecesJoinsToTheWhole) {
  // Pieces end between blocks, so no block's output is split from what it
  // may take back, and a plain table's first cell still sees a line end.
  RandomBody random(20261224);
  const std::string word_like = word_like_body(60, 5);
  for (unsigned round = 0; round < 300; ++round) {
    const std::string xml = document(round == 0 ? word_like : random.body(1 + round % 12));
    for (int format = 0; format <= 1; ++format) {
      const Rendered whole = render(xml, format, ContentPath::fastest);
      for (size_t piece_size : {size_t{1}, size_t{64}}) {
        EXPECT_EQ(render_drained(xml, format, piece_size), whole)
            << "round " << round << ", format " << format << ", pieces of " << piece_size;
      }
    }
    if (HasFailure()) return;
  }
}

// A render split at `at` (null: where the renderer guesses), its second
// part run at once.
Rendered render_split(const std::string &xml, int format, const char *at, size_t piece_size) {
  const fdx::ContentSplit split{testing_helpers::at_once(), at};
  return render_drained(xml, format, piece_size, &split);
}

TEST(RenderPaths, TextInTwoPartsJoinsToTheWhole) {
  // Split at every tag: where the walk starts a block the second part's
  // text is taken, anywhere else (inside a table, a paragraph or a text
  // box, or past an early end of the body) the first part goes on alone.
  RandomBody random(20261223);
  const std::string word_like = word_like_body(40, 5);
  for (unsigned round = 0; round < 60; ++round) {
    const std::string xml = document(round == 0 ? word_like : random.body(1 + round % 12));
    for (int format = 0; format <= 1; ++format) {
      const Rendered whole = render(xml, format, ContentPath::fastest);
      EXPECT_EQ(render_split(xml, format, nullptr, 64), whole) << "round " << round << ", guessed split";
      for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        EXPECT_EQ(render_split(xml, format, xml.c_str() + at, at % 2 ? 0 : 64), whole)
            << "round " << round << ", format " << format << ", split at " << at;
        if (HasFailure()) return;
      }
    }
  }
}

TEST(RenderPaths, SecondPartOnAThreadJoinsToTheWhole) {
  // As the command renders a large body: the second part on a thread of
  // its own while the first is rendered and handed over in pieces.
  const std::string body = word_like_body(3000, 9);
  const std::string xml = document(body);
  testing_helpers::OwnThread thread;
  const fdx::ContentSplit split{thread.helper(), nullptr};
  for (int format = 0; format <= 1; ++format)
    EXPECT_EQ(render_drained(xml, format, 4096, &split), render(xml, format, ContentPath::fastest));
}

TEST(RenderPaths, WordLikeBodyRendersAlikeEveryWay) {
  // Paragraphs, tables whose cells hold paragraphs, and text boxes holding
  // paragraphs inside runs.
  const std::string body = word_like_body(400, 9);
  expect_paths_agree(document(body), "word-like body");
}

}  // namespace
