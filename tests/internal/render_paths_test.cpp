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

#include "read/content_rules.h"
#include "read/docx_read.h"
#include "fennwick_docx.h"
#include "bodies.h"
#include "helpers.h"
#include "common/owners.h"

namespace {

using fdx::ContentPath;
using testing_bodies::RandomBody;
using testing_bodies::document;
using testing_bodies::word_like_body;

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

TEST(RenderPaths, TagsNamedFromTheirFirstBytesRenderAlikeEveryWay) {
  // Tags written whole in eight bytes, or whose name a space ends within
  // them (sixteen for the longer names), are named from those bytes alone;
  // names ended otherwise, names that only begin like a listed one, and end
  // tags with a space, are not.
  for (const char *body : {
           "<w:p><w:r><w:rPr><w:b/><w:i/></w:rPr><w:t>a</w:t><w:tab/><w:br/></w:r></w:p>",
           "<w:p><w:pPr/><w:r><w:rPr/><w:t/><w:tab></w:tab></w:r><w:r/></w:p>",
           "<w:p ><w:pPr ><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r ><w:t >b</w:t></w:r></w:p>",
           "<w:p><w:r><w:rPr><w:b /><w:i w:val=\"0\" /></w:rPr><w:t>c</w:t><w:br /><w:tab /></w:r></w:p>",
           "<w:p><w:r><w:rPr><w:b\t/><w:i\n/></w:rPr><w:t\txml:space=\"preserve\">d</w:t></w:r></w:p>",
           "<w:p><w:r\r><w:t\v>e</w:t><w:t\f>f</w:t></w:r></w:p>",
           "<w:p><w:r><w:t>g</w:t ></w:r ></w:p ><w:p><w:r><w:t>h</w:t\t></w:r></w:p>",
           "<w:p><w:r><w:tx >i</w:tx><w:t>j</w:t><w:ta/><w:bx/><w:rP/></w:r><w:rx >k</w:rx></w:p>",
           "<w:p><w:r><w:t> l </w:t><w:t>> m</w:t></w:r></w:p><w:p/><w:p></w:p>",
           "<w:tbl ><w:tr ><w:tc ><w:p><w:r><w:t>n</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
           "<w:p><w:pPr /><w:r /><w:r><w:rPr /><w:t xml:space=\"preserve\"/><w:t>o</w:t></w:r><w:r x=\"1\"/></w:p>",
           // The longer names, whose start tag with a space spans two words.
           "<w:p><w:pPr><w:pStylex w:val=\"Heading3\"/><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>p</w:t></w:r></w:p>",
           "<w:p><w:pPr><w:pStyle\tw:val=\"Heading4\"/></w:pPr><w:r><w:t>q</w:t></w:r></w:p>",
           "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>r</w:t></mc:Choice><mc:Fallback >"
           "<w:t>s</w:t></mc:Fallback></mc:AlternateContent><mc:Fallbacks ><w:t>t</w:t></mc:Fallbacks></w:r></w:p>",
       }) {
    expect_paths_agree(document(body), body);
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

TEST(RenderPaths, HeadingPrefixAsTheLevelRuleGivesIt) {
  // Word's own names are told without measuring the style; every name
  // must get the prefix heading_level gives it.
  for (const char *style : {"Heading1", "Heading6", "Heading7", "Heading0", "Heading12", "Heading1x", "Heading1 ",
                            "Heading 2", "Heading+3", "heading3", "Heading", "Headin", "HeadingX", "Title", "H", "x"}) {
    fdx::Buf buf;
    fdx::Sink out(buf.get());
    fdx::content::put_heading_prefix(style, out);
    const int level = fdx::content::heading_level(style);
    EXPECT_EQ(std::string(out.view()), level ? std::string(static_cast<size_t>(level), '#') + " " : "") << style;
  }
}

TEST(RenderPaths, HeadingLevelReadFromTheTagAsFromItsValue) {
  // The one pass reads a w:pStyle tag's level from its bytes where Word
  // wrote it: every tag must get the level of the value pstyle_value
  // copies, also where the value runs into the '>' or the tag is written
  // otherwise.
  for (const char *style : {"Heading1", "Heading6", "Heading7", "Heading0", "Heading12", "Heading1x", "Heading1 ",
                            "Heading 2", "heading3", "Heading", "HeadingX", "Title", "Titles", "T", "H", "x", ""}) {
    for (const std::string &tag :
         {"<w:pStyle w:val=\"" + std::string(style) + "\"/>", "<w:pStyle w:val=\"" + std::string(style) + ">",
          "<w:pStyle w:val=\"" + std::string(style) + "\">", "<w:pStyle  w:val=\"" + std::string(style) + "\"/>",
          "<w:pStyle w:val='" + std::string(style) + "'/>"}) {
      const std::string bytes = tag + "</w:pPr>";  // the scan reads on past the tag
      const char *gt = bytes.data() + tag.size() - 1;
      char value[fdx::kStyleCap];
      fdx::pstyle_value(bytes.data(), gt, value);
      EXPECT_EQ(fdx::content::pstyle_heading_level(bytes.data(), gt), fdx::content::heading_level(value)) << tag;
    }
  }
}

}  // namespace
