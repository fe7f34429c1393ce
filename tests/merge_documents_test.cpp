// docx_merge_documents: each input's body arrives with what it refers to.
// Every fixture is one small package per rule, built with libzip: styles
// whose ids clash, lists that must restart, a picture two inputs share,
// notes numbered alike, headers per section, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "doc_checks.h"
#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

// kR is the namespace bound to the r prefix, while kRelType ends in a slash so that a type name
// such as "header" can be appended to it.
const std::string kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kWml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// One part of a fixture package beyond the main part: its name, bytes,
// content type (empty: covered by a default) and the main part's
// relationship to it (type name and id; empty: none).
struct Part {
  // A part with a rel_type must have a name starting with "word/", because write_package cuts
  // those five characters off to form the target.
  std::string name, data, type, rel_type, rel_id;
};

// Only the start tag is written, and the caller must close it. The prefixes w and r are declared
// here; fixtures that use others declare them where they occur.
std::string root_of(const std::string &element) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:" + element + " xmlns:w=\"" + kW +
         "\" xmlns:r=\"" + kR + "\">";
}
std::string part_xml(const std::string &element, const std::string &inner) {
  return root_of(element) + inner + "</w:" + element + ">";
}

// A package around a body, with the parts given and the relationships
// the main part has to them (plus any `extra_rels`, such as hyperlinks).
std::string write_package(const fixture::TempDir &dir, const std::string &file, const std::string &body,
                          const std::vector<Part> &parts, const std::string &extra_rels = "") {
  // Parts without a type of their own are covered by the extension defaults here, so their names
  // must end in rels, xml or png.
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Override PartName=\"/word/document.xml\" ContentType=\"" + kWml + "document.main+xml\"/>";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<fixture::Entry> entries;
  for (const Part &p : parts) {
    if (!p.type.empty()) types += "<Override PartName=\"/" + p.name + "\" ContentType=\"" + p.type + "\"/>";
    // Targets are relative to the main part's folder: "word/media/image1.png" becomes
    // "media/image1.png". A part without a rel_type, such as the numbering part's own
    // relationships, is stored but not linked from the main part.
    if (!p.rel_type.empty())
      rels += "<Relationship Id=\"" + p.rel_id + "\" Type=\"" + kRelType + p.rel_type + "\" Target=\"" +
              p.name.substr(5) + "\"/>";
    entries.push_back({p.name, p.data});
  }
  types += "</Types>";
  rels += extra_rels + "</Relationships>";
  // The content types are complete only after the loop over the parts, so they are inserted at the
  // front to remain the first entry of the archive.
  entries.insert(entries.begin(), {"[Content_Types].xml", types});
  entries.push_back({"_rels/.rels",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                     "Id=\"rId1\" Type=\"" + kRelType + "officeDocument\" Target=\"word/document.xml\"/>"
                     "</Relationships>"});
  entries.push_back({"word/document.xml", part_xml("document", "<w:body>" + body + "</w:body>")});
  entries.push_back({"word/_rels/document.xml.rels", rels});
  const std::string path = dir.file(file);
  fixture::write_zip(path, entries);
  return path;
}

// An empty ppr writes no w:pPr at all, which differs from an empty one for the tests of default
// styles. The text goes in unescaped, so it must not contain markup characters.
std::string para(const std::string &text, const std::string &ppr = "", const std::string &run_extra = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + "<w:r>" + run_extra + "<w:t>" + text +
         "</w:t></w:r></w:p>";
}

// A final section of the body, as most documents end.
std::string final_section() { return "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"; }

// The extra markup stands between the name and the run properties, which is where the schema
// expects w:basedOn. The style is not marked as a default.
std::string style(const std::string &id, const std::string &name, const std::string &rpr,
                  const std::string &extra = "") {
  return "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name + "\"/>" + extra +
         "<w:rPr>" + rpr + "</w:rPr></w:style>";
}
Part styles_part(const std::string &inner) {
  return {"word/styles.xml", part_xml("styles", inner), kWml + "styles+xml", "styles", "rIdS"};
}

// Merges and returns the output's entries by name; the XML parts are
// checked well-formed.
std::map<std::string, std::string> merge(const std::vector<std::string> &inputs, const std::string &out,
                                         unsigned options = 0) {
  // The pointers refer to the strings in inputs, which stay unchanged until the call is over.
  std::vector<const char *> paths;
  for (const std::string &p : inputs) paths.push_back(p.c_str());
  // EXPECT is used because ASSERT macros need a function returning void. After a failed merge the
  // reading below still runs, and the message of the library is already reported.
  EXPECT_EQ(docx_merge_documents(paths.data(), paths.size(), out.c_str(), options), 1) << docx_last_error();
  std::map<std::string, std::string> parts;
  for (fixture::Entry &e : fixture::read_zip(out)) {
    // The check must come before the next line, which moves the bytes out of the entry.
    if (e.name.ends_with(".xml") || e.name.ends_with(".rels")) checks::expect_well_formed(e.data);
    parts[e.name] = std::move(e.data);
  }
  // Tests read this map with operator[], so a part the output lacks appears as an empty string in
  // which nothing is found, not as an exception.
  return parts;
}

// The values of attribute `attr` of every `element` tag, in order.
std::vector<std::string> values(const std::string &xml, const std::string &element, const std::string &attr) {
  // The word boundary keeps "w:p" from matching "w:pPr", and the white space before the attribute
  // keeps it from matching the tail of a longer name. Tags without the attribute are skipped, so
  // the list can be shorter than the number of elements.
  std::vector<std::string> out;
  const std::regex re("<" + element + "\\b[^>]*?\\s" + attr + "=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// The target of relationship `id` in a relationships part.
std::string target_of(const std::string &rels, const std::string &id) {
  // The pattern needs Id to stand before Target in the tag. The id goes into the expression as it
  // is, so it must hold no characters special to a regex.
  const std::regex re("<Relationship\\b[^>]*Id=\"" + id + "\"[^>]*Target=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(rels, m, re) ? std::string(m[1]) : std::string();
}

// The second input either repeats Heading1 exactly or defines it in italics and adds a Quote based
// on it, so that one clash also affects a style whose own id is free.
TEST(MergeDocuments, StylesSharedWhenAlikeCopiedWhenTheyClash) {
  fixture::TempDir dir;
  const std::string bold = style("Heading1", "heading 1", "<w:b/>");
  const std::string italic = style("Heading1", "heading 1", "<w:i/>");
  // Quote does not exist in the first document and keeps its id. Its w:basedOn must still follow
  // the copied heading to Heading1-2, or it would inherit bold instead of italics.
  const std::string quote = style("Quote", "Quote", "<w:i/>", "<w:basedOn w:val=\"Heading1\"/>");
  const std::string a = write_package(dir, "a.docx", para("A", "<w:pStyle w:val=\"Heading1\"/>"), {styles_part(bold)});
  const std::string same = write_package(dir, "same.docx", para("S", "<w:pStyle w:val=\"Heading1\"/>"),
                                         {styles_part(bold)});
  const std::string other = write_package(dir, "other.docx", para("O", "<w:pStyle w:val=\"Quote\"/>"),
                                          {styles_part(italic + quote)});
  struct Case {
    const char *name;
    std::string second;
    unsigned options;
    std::vector<std::string> ids;     // the output's style ids, in order
    std::vector<std::string> pstyles; // the body's paragraph styles
    std::vector<std::string> based_on;
  } cases[] = {
      {"same definition shared", same, 0, {"Heading1"}, {"Heading1", "Heading1"}, {}},
      {"clash copied with its chain", other, 0, {"Heading1", "Heading1-2", "Quote"}, {"Heading1", "Quote"},
       {"Heading1-2"}},
      {"first document's styles win", other, DOCX_MERGE_FIRST_STYLES, {"Heading1", "Quote"},
       {"Heading1", "Quote"}, {"Heading1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto out = merge({a, c.second}, dir.file("m.docx"), c.options);
    const std::string &styles = out["word/styles.xml"];
    std::vector<std::string> ids = values(styles, "w:style", "w:styleId");
    // Sorting makes the comparison independent of where copies are inserted; "Heading1" sorts
    // before "Heading1-2" because it is a prefix of it.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(values(out["word/document.xml"], "w:pStyle", "w:val"), c.pstyles);
    EXPECT_EQ(values(styles, "w:basedOn", "w:val"), c.based_on);
    // Names stay unique: a reader keys styles by name.
    std::vector<std::string> names = values(styles, "w:name", "w:val");
    std::sort(names.begin(), names.end());
    // Equal names are neighbours only in a sorted list. A copied style therefore needs a new name
    // as well as a new id.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  }
}

TEST(MergeDocuments, ParagraphsWithoutAStyleKeepTheirDocumentsDefault) {
  fixture::TempDir dir;
  // The mark w:default="1" makes this the style of paragraphs that name none, so a change of size
  // here changes text that has no reference to rewrite.
  auto normal = [](const std::string &size) {
    return "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
           "<w:rPr><w:sz w:val=\"" + size + "\"/></w:rPr></w:style>";
  };
  const std::string a = write_package(dir, "a.docx", para("A"), {styles_part(normal("22"))});
  // The paragraphs cover the places where a style can be missing: no properties, empty properties,
  // properties without a style, a style named outright, and an empty paragraph element.
  const std::string body =
      "<w:p><w:r><w:t>none</w:t></w:r></w:p><w:p><w:pPr/><w:r><w:t>empty</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>jc</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t>named</w:t></w:r></w:p><w:p/>";
  const std::string styled = "<w:pStyle w:val=\"Normal-2\"/>";
  // The style reference goes in as the first child of w:pPr, before w:jc, as the schema orders it.
  // An empty w:pPr is opened to hold it, and the closing "<w:p/>" is expected back unchanged.
  const std::string want = "<w:p><w:pPr>" + styled + "</w:pPr><w:r><w:t>none</w:t></w:r></w:p><w:p><w:pPr>" +
                           styled + "</w:pPr><w:r><w:t>empty</w:t></w:r></w:p><w:p><w:pPr>" + styled +
                           "<w:jc w:val=\"center\"/></w:pPr><w:r><w:t>jc</w:t></w:r></w:p>"
                           "<w:p><w:pPr><w:pStyle w:val=\"Normal-2\"/></w:pPr><w:r><w:t>named</w:t></w:r></w:p><w:p/>";
  struct Case {
    const char *name;
    std::string second_normal;
    unsigned options;
    bool restyled;
  } cases[] = {
      {"another default", "28", 0, true},
      {"the same default", "22", 0, false},
      {"first document's styles win", "28", DOCX_MERGE_FIRST_STYLES, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The second input is written anew for each case, with only the size in its default style
    // varying; 22 equals the first document's.
    const std::string b = write_package(dir, "b.docx", body, {styles_part(normal(c.second_normal))});
    auto out = merge({a, b}, dir.file("m.docx"), c.options);
    const std::string &doc = out["word/document.xml"];
    // The search finds the first restyled paragraph only, and the comparison below then covers all
    // five from there.
    const size_t from = doc.find("<w:p><w:pPr><w:pStyle w:val=\"Normal-2\"/></w:pPr><w:r><w:t>none");
    if (c.restyled) {
      ASSERT_NE(from, std::string::npos) << doc;
      EXPECT_EQ(doc.substr(from, want.size()), want);
    } else {
      // This rules out both a copied style in the text's references and a paragraph restyled
      // without need.
      EXPECT_EQ(doc.find("Normal-2"), std::string::npos);
    }
  }
}

// The style element `id` of a styles part, or "".
std::string style_element(const std::string &styles, const std::string &id) {
  // The id lies inside the start tag, so the nearest "<w:style " before it opens the same element.
  // The space in that pattern keeps it from matching the root "<w:styles", and 10 is the length of
  // "</w:style>".
  const size_t at = styles.find("w:styleId=\"" + id + "\"");
  if (at == std::string::npos) return {};
  const size_t begin = styles.rfind("<w:style ", at);
  return styles.substr(begin, styles.find("</w:style>", at) + 10 - begin);
}

// Document defaults apply beneath all styles, and the output can hold only one set. A later input
// whose defaults differ keeps its look only if those values are written into its copied styles.
TEST(MergeDocuments, LaterDocumentsKeepTheirOwnDefaults) {
  fixture::TempDir dir;
  auto defaults = [](const std::string &rpr, const std::string &ppr) {
    return "<w:docDefaults><w:rPrDefault><w:rPr>" + rpr + "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>" + ppr +
           "</w:pPr></w:pPrDefault></w:docDefaults>";
  };
  // This style sets nothing itself, so it is the same text in both inputs and yet looks different
  // under different defaults. Comparing the definitions alone would wrongly share it.
  const std::string normal = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>";
  // Heading1 is based on Normal; Code sets every property the defaults
  // differ in itself; Quote sets some of them.
  const std::string shared_styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
      "<w:rPr><w:sz w:val=\"32\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><w:pPr><w:spacing w:after=\"0\" "
      "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/>"
      "<w:sz w:val=\"20\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:pPr><w:spacing w:after=\"100\"/>"
      "</w:pPr><w:rPr><w:i/><w:sz w:val=\"28\"/></w:rPr></w:style>";
  const std::string first_defaults = defaults("<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/>",
                                              "<w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/>");
  // There is one paragraph for each style, beginning with one that names none. The expected style
  // lists below follow this order.
  const std::string body = para("none") + para("h", "<w:pStyle w:val=\"Heading1\"/>") +
                           para("c", "<w:pStyle w:val=\"Code\"/>") + para("q", "<w:pStyle w:val=\"Quote\"/>");
  const std::string a = write_package(dir, "a.docx", body, {styles_part(first_defaults + normal + shared_styles)});
  // Children and attributes stand in another order than in the expected strings, so the result
  // must be built in a set order and not copied. Code is absent from the copies because it sets
  // all these properties itself and looks alike under either set.
  const std::string arial = defaults("<w:sz w:val=\"24\"/><w:rFonts w:hAnsi=\"Arial\" w:ascii=\"Arial\"/>",
                                     "<w:spacing w:after=\"0\"/>");
  const std::string arial_rpr = "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:sz w:val=\"24\"/>";
  // The second input's defaults give no line spacing, but the first's give 259. The copy must
  // state 240 and "auto" outright, or it would take over the first document's spacing.
  const std::string arial_spacing = "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>";
  // An input without a styles part still has a look of its own: these values are written out so
  // that it does not pick up Calibri at size 22.
  const std::string none_rpr = "<w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"/><w:sz w:val=\"20\"/>";
  struct Case {
    const char *name;
    std::vector<Part> parts;
    unsigned options;
    std::string normal;                // the second input's default style in the output, "" when shared
    std::string normal_ppr, normal_rpr;  // what it holds
    std::vector<std::string> pstyles;  // the second input's paragraphs' styles
  } cases[] = {
      {"other defaults folded into the roots", {styles_part(arial + normal + shared_styles)}, 0, "Normal-2",
       arial_spacing, arial_rpr, {"Normal-2", "Heading1-2", "Code", "Quote-2"}},
      {"the same defaults written otherwise",
       {styles_part(defaults("<w:sz w:val=\"22\"/><w:rFonts w:hAnsi=\"Calibri\" w:ascii=\"Calibri\"/>",
                             "<w:spacing w:lineRule=\"auto\" w:line=\"259\" w:after=\"160\"/>") + normal + shared_styles)},
       0, "", "", "", {"Heading1", "Code", "Quote"}},
      {"first document's styles win", {styles_part(arial + normal + shared_styles)}, DOCX_MERGE_FIRST_STYLES, "", "",
       "", {"Heading1", "Code", "Quote"}},
      {"no default style of its own", {styles_part(arial + shared_styles)}, 0, "Normal-2", arial_spacing, arial_rpr,
       {"Normal-2", "Heading1-2", "Code", "Quote-2"}},  // Heading1 is based on a style the input lacks
      {"no styles at all", {}, 0, "Normal-2", arial_spacing, none_rpr, {"Normal-2", "Heading1", "Code", "Quote"}},
  };
  // Where the defaults match, or the first document's styles win, normal is empty and the unstyled
  // paragraph gets no reference, so three styles are expected in place of four.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string b = write_package(dir, "b.docx", body, c.parts);
    auto out = merge({a, b}, dir.file("m.docx"), c.options);
    const std::string &styles = out["word/styles.xml"];
    const std::string &doc = out["word/document.xml"];
    // The output's defaults stay the first document's.
    EXPECT_EQ(styles.find("Arial\"/><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"), std::string::npos);
    // Both inputs have the same body. The text "q" first occurs in the first input's last
    // paragraph, after its style reference, so cutting there leaves only the references of the
    // second input.
    const std::vector<std::string> pstyles = values(doc.substr(doc.find("<w:t>q</w:t>")), "w:pStyle", "w:val");
    EXPECT_EQ(pstyles, c.pstyles);
    if (c.normal.empty()) {
      EXPECT_EQ(styles.find("Normal-2"), std::string::npos);
      // With the style shared there is no copy to look into, and the checks below would search an
      // empty string.
      continue;
    }
    // An id that is missing gives an empty string here, so the searches for properties and name
    // fail and print it.
    const std::string copy = style_element(styles, c.normal);
    EXPECT_NE(copy.find("<w:pPr>" + c.normal_ppr + "</w:pPr>"), std::string::npos)
        << copy;
    EXPECT_NE(copy.find("<w:rPr>" + c.normal_rpr + "</w:rPr>"), std::string::npos) << copy;
    // The first document's Normal is still the default paragraph style, and a second one marked so
    // would leave the choice between them open.
    EXPECT_EQ(copy.find("w:default"), std::string::npos) << copy;
    // The id and the visible name get different suffixes: "Normal-2" is the id, "Normal (2)" the
    // name.
    EXPECT_NE(copy.find("<w:name w:val=\"Normal (2)\"/>"), std::string::npos) << copy;
  }
  // Where the defaults differ, a style that sets some of the properties
  // keeps its own and takes the rest; one based on a root is left as it is.
  auto out = merge({a, write_package(dir, "b.docx", body, {styles_part(arial + normal + shared_styles)})}, dir.file("m.docx"));
  const std::string &styles = out["word/styles.xml"];
  // Quote keeps its own 100 after the paragraph and its size 28, and takes line spacing and fonts
  // from the defaults. The fonts are placed before w:i, so they are merged in schema order and not
  // appended.
  EXPECT_NE(style_element(styles, "Quote-2")
                .find("<w:pPr><w:spacing w:after=\"100\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:rPr>"
                      "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:i/><w:sz w:val=\"28\"/></w:rPr>"),
            std::string::npos)
      << style_element(styles, "Quote-2");
  // The copied heading holds only its own size. It is based on Normal-2, which already carries the
  // defaults, so repeating them here would be needless.
  EXPECT_NE(style_element(styles, "Heading1-2").find("<w:basedOn w:val=\"Normal-2\"/><w:rPr><w:sz w:val=\"32\"/></w:rPr>"),
            std::string::npos);
}

// Both inputs carry the same numbering part. Unlike an identical style it must not be shared,
// because items of one list instance count on: "uno" would become number 3 instead of 1.
TEST(MergeDocuments, EachDocumentsListsRestart) {
  fixture::TempDir dir;
  // The chain has three links: a paragraph names a w:num by w:numId, which names a w:abstractNum,
  // which holds the levels. All three have to be renumbered together.
  const std::string numbering = part_xml(
      "numbering",
      "<w:abstractNum w:abstractNumId=\"0\"><w:nsid w:val=\"11111111\"/><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
      "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
  const Part part{"word/numbering.xml", numbering, kWml + "numbering+xml", "numbering", "rIdN"};
  const std::string item = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  const std::string a = write_package(dir, "a.docx", para("one", item) + para("two", item), {part});
  const std::string b = write_package(dir, "b.docx", para("uno", item), {part});
  auto out = merge({a, b}, dir.file("m.docx"));
  const std::string &num = out["word/numbering.xml"];
  EXPECT_EQ(values(num, "w:abstractNum", "w:abstractNumId"), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(values(num, "w:num", "w:numId"), (std::vector<std::string>{"1", "2"}));
  // These are the references inside the w:num elements. The second instance must point to the
  // copied definition 1 and not to the first document's 0.
  EXPECT_EQ(values(num, "w:abstractNumId", "w:val"), (std::vector<std::string>{"0", "1"}));
  const std::vector<std::string> nsids = values(num, "w:nsid", "w:val");
  ASSERT_EQ(nsids.size(), 2u);
  // The inputs' values are equal, so the copied definition must have been given a new one. The
  // size is asserted first because both elements are indexed.
  EXPECT_NE(nsids[0], nsids[1]);
  // The first document's two items keep instance 1, and the second document's single item moves to
  // 2.
  EXPECT_EQ(values(out["word/document.xml"], "w:numId", "w:val"), (std::vector<std::string>{"1", "1", "2"}));
  // All abstract numberings come before the instances, as the schema has it.
  EXPECT_LT(num.rfind("<w:abstractNum "), num.find("<w:num "));
}

// A picture bullet is reached in steps: the level names a bullet id, the bullet names a
// relationship of the numbering part, and that one names the picture. Each input uses the same ids
// and file name, so each step collides.
TEST(MergeDocuments, PictureBulletsCarriedWithTheirPictures) {
  fixture::TempDir dir;
  auto doc = [&](const std::string &file, const std::string &picture) {
    const std::string numbering = part_xml(
        "numbering",
        "<w:numPicBullet w:numPicBulletId=\"0\"><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" "
        "style=\"width:9pt;height:9pt\"><v:imagedata r:id=\"rIdB\"/></v:shape></w:pict></w:numPicBullet>"
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
        "<w:lvlText w:val=\"\xef\x82\xb7\"/><w:lvlPicBulletId w:val=\"0\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
    // The id is resolved against the numbering part's own relationships, not those of the main
    // part, so the merge has to carry over this second relationship part too.
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rIdB\" "
        "Type=\"" + kRelType + "image\" Target=\"media/bullet.png\"/></Relationships>";
    // Only the numbering part is linked from the main part. The relationships and the picture have
    // empty types and relationship fields, being covered by the defaults and reached through the
    // numbering part.
    return write_package(dir, file, para("item", "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"),
                         {{"word/numbering.xml", numbering, kWml + "numbering+xml", "numbering", "rIdN"},
                          {"word/_rels/numbering.xml.rels", rels, "", "", ""},
                          {"word/media/bullet.png", picture, "", "", ""}});
  };
  // Both pictures are 200 bytes long, so a comparison of lengths alone would take them for the
  // same.
  const std::string red(200, 'r'), blue(200, 'b');
  auto out = merge({doc("a.docx", red), doc("b.docx", blue), doc("c.docx", red)}, dir.file("m.docx"));
  const std::string &num = out["word/numbering.xml"];
  // The bullets themselves are not shared: the first and third inputs have the same picture and
  // still get ids 0 and 2, with the levels following.
  EXPECT_EQ(values(num, "w:numPicBullet", "w:numPicBulletId"), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(values(num, "w:lvlPicBulletId", "w:val"), (std::vector<std::string>{"0", "1", "2"}));
  // Picture bullets stand before every abstract numbering.
  EXPECT_LT(num.rfind("<w:numPicBullet "), num.find("<w:abstractNum "));
  // Each bullet shows its own input's picture; the same picture is stored once.
  const std::string &rels = out["word/_rels/numbering.xml.rels"];
  // Each bullet is followed to the bytes it shows, so the test does not depend on the relationship
  // ids or file names chosen by the merge.
  std::vector<std::string> pictures;
  for (const std::string &id : values(num, "v:imagedata", "r:id")) {
    const std::string target = target_of(rels, id);
    // The count is checked before the part is read, because operator[] would add an empty entry
    // for a missing one and hide a dangling target.
    ASSERT_EQ(out.count("word/" + target), 1u) << id << " -> " << target;
    pictures.push_back(out["word/" + target]);
  }
  EXPECT_EQ(pictures, (std::vector<std::string>{red, blue, red}));
  // The red picture keeps its name and the blue one needs a new one. Either suffix is accepted,
  // but the sum must be 1, since 2 would mean that the third input's red picture was stored again.
  EXPECT_EQ(out.count("word/media/bullet-2.png") + out.count("word/media/bullet-3.png"), 1u);
}

TEST(MergeDocuments, MediaStoredOnceWhenAlikeRenamedWhenNot) {
  fixture::TempDir dir;
  // The drawing id is 1 in each input, so three equal ids meet in the output. The prefixes wp and
  // a are declared on the spot because the fixture's root declares only w and r.
  auto picture_body = [](const std::string &id) {
    return "<w:p><w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "wordprocessingDrawing\"><wp:docPr id=\"1\" name=\"P\"/><a:graphic "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData><a:blip r:embed=\"" +
           id + "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  };
  // Equal lengths force the decision between sharing and renaming to rest on the contents.
  const std::string png(300, 'p'), other_png(300, 'q');
  // The part name and relationship id are the same in each input, so only the bytes tell the
  // pictures apart.
  auto with_image = [&](const std::string &file, const std::string &bytes) {
    return write_package(dir, file, picture_body("rIdImg"), {{"word/media/image1.png", bytes, "", "image", "rIdImg"}});
  };
  const std::string a = with_image("a.docx", png), b = with_image("b.docx", png), c = with_image("c.docx", other_png);
  auto out = merge({a, b, c}, dir.file("m.docx"));
  std::vector<std::string> media;
  for (const auto &[name, data] : out)
    if (name.starts_with("word/media/")) media.push_back(name);
  // The map iterates in byte order, and '-' comes before '.', so the renamed picture is listed
  // first.
  EXPECT_EQ(media, (std::vector<std::string>{"word/media/image1-2.png", "word/media/image1.png"}));
  EXPECT_EQ(out["word/media/image1.png"], png);
  EXPECT_EQ(out["word/media/image1-2.png"], other_png);
  const std::string &rels = out["word/_rels/document.xml.rels"];
  const std::vector<std::string> embeds = values(out["word/document.xml"], "a:blip", "r:embed");
  // The merge may keep or change relationship ids, so the checks below go through the targets.
  // They index three elements, which is why a wrong count stops the test here.
  ASSERT_EQ(embeds.size(), 3u);
  EXPECT_EQ(target_of(rels, embeds[0]), "media/image1.png");
  EXPECT_EQ(target_of(rels, embeds[1]), "media/image1.png");
  EXPECT_EQ(target_of(rels, embeds[2]), "media/image1-2.png");
  // Drawing ids stay unique.
  std::vector<std::string> ids = values(out["word/document.xml"], "wp:docPr", "id");
  // Sorting brings equal ids together for adjacent_find; the values themselves are left open.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// Footnotes, comments and bookmarks are numbered independently of one another, so each kind goes
// on from the first document's own highest id.
TEST(MergeDocuments, NotesCommentsAndBookmarksNumberedAfterTheFirst) {
  fixture::TempDir dir;
  // These two are not notes of the text but the lines drawn above notes. The first document's pair
  // serves the whole output, so a second copy must not appear.
  const std::string separators =
      "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
      "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p>"
      "</w:footnote>";
  // The bookmark and the comment both use id 0 and the footnote uses 1. The ids of one kind must
  // be changed without touching equal numbers of another.
  auto doc = [&](const std::string &file, const std::string &word) {
    const std::string body = "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"_GoBack\"/><w:bookmarkEnd w:id=\"0\"/>"
                             "<w:commentRangeStart w:id=\"0\"/><w:r><w:t>" + word + "</w:t></w:r>"
                             "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>"
                             "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>";
    return write_package(
        dir, file, body,
        {{"word/footnotes.xml", part_xml("footnotes", separators + "<w:footnote w:id=\"1\">" + para("note " + word) +
                                                          "</w:footnote>"),
          kWml + "footnotes+xml", "footnotes", "rIdF"},
         {"word/comments.xml", part_xml("comments", "<w:comment w:id=\"0\" w:author=\"x\">" + para("c " + word) +
                                                        "</w:comment>"),
          kWml + "comments+xml", "comments", "rIdC"}});
  };
  auto out = merge({doc("a.docx", "A"), doc("b.docx", "B")}, dir.file("m.docx"));
  const std::string &body = out["word/document.xml"];
  EXPECT_EQ(values(body, "w:footnoteReference", "w:id"), (std::vector<std::string>{"1", "2"}));
  // The second input's note 1 becomes 2, and its separators are dropped, which leaves four
  // elements and not six.
  EXPECT_EQ(values(out["word/footnotes.xml"], "w:footnote", "w:id"), (std::vector<std::string>{"-1", "0", "1", "2"}));
  // The ids alone would also fit if the first note had been copied twice, so the text of the
  // second input's note is looked for.
  EXPECT_NE(out["word/footnotes.xml"].find("note B"), std::string::npos);
  EXPECT_EQ(values(body, "w:commentReference", "w:id"), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(values(out["word/comments.xml"], "w:comment", "w:id"), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(values(body, "w:bookmarkStart", "w:id"), (std::vector<std::string>{"0", "1"}));
  // A bookmark's end is paired with its start by id, so both lists must have changed in the same
  // way.
  EXPECT_EQ(values(body, "w:bookmarkEnd", "w:id"), (std::vector<std::string>{"0", "1"}));
  // Bookmark names must be unique in a document as well. The later one gets a suffix, although
  // both were "_GoBack".
  EXPECT_EQ(values(body, "w:bookmarkStart", "w:name"), (std::vector<std::string>{"_GoBack", "_GoBack_2"}));
}

// The ids form a chain over several parts: a comment's paragraph id occurs in the extended
// properties and in the ids part, which pairs it with a durable id that the extensible part uses.
// A new id must reach each place that refers to it.
TEST(MergeDocuments, ParagraphAndCommentIdsUniqueWithTheirReferences) {
  fixture::TempDir dir;
  // The string starts with a space so that it can be pasted directly after an element name.
  // Paragraphs declare the prefix themselves because the roots do not.
  const std::string w14 = " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  // The namespace declaration is passed in beside the element name, so the end tag can be built
  // from the name alone.
  auto root = [&](const std::string &element, const std::string &ns, const std::string &inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + element + " " + ns + " xmlns:w=\"" + kW + "\">" + inner +
           "</" + element.substr(0, element.find(' ')) + ">";
  };
  // Two comments, the second a reply to the first; every document draws
  // the same paragraph and durable ids. `reader` is the second author.
  auto doc = [&](const std::string &file, const std::string &word, const std::string &reader) {
    // The text id is the same in each paragraph, while the paragraph ids 1 to 4 are distinct
    // within one input and repeat only between inputs.
    auto p = [&](const std::string &id, const std::string &text) {
      return "<w:p" + w14 + " w14:paraId=\"" + id + "\" w14:textId=\"77777777\"><w:r><w:t>" + text +
             "</w:t></w:r></w:p>";
    };
    // Two paragraphs: the first document's first is carried by its ids
    // alone, its last walked tag by tag.
    const std::string body = p("00000004", "lead") + "<w:p" + w14 + " w14:paraId=\"00000003\" w14:textId=\"77777777\">"
                             "<w:commentRangeStart w:id=\"0\"/><w:r><w:t>" + word + "</w:t></w:r>"
                             "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>"
                             "<w:r><w:commentReference w:id=\"1\"/></w:r></w:p>";
    const std::string comments = part_xml(
        "comments", "<w:comment w:id=\"0\" w:author=\"x\">" + p("00000001", "c") + "</w:comment>"
                    "<w:comment w:id=\"1\" w:author=\"" + reader + "\">" + p("00000002", "r") + "</w:comment>");
    const std::string w15 = "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"";
    // The parent attribute makes the second comment a reply. Both attributes name paragraphs in
    // the comments part, so both must follow when those ids change.
    const std::string extended = root("w15:commentsEx", w15,
                                      "<w15:commentEx w15:paraId=\"00000001\" w15:done=\"0\"/>"
                                      "<w15:commentEx w15:paraId=\"00000002\" w15:paraIdParent=\"00000001\" w15:done=\"0\"/>");
    const std::string ids = root("w16cid:commentsIds", "xmlns:w16cid=\"http://schemas.microsoft.com/office/word/2016/wordml/cid\"",
                                 "<w16cid:commentId w16cid:paraId=\"00000001\" w16cid:durableId=\"1A2B3C4D\"/>"
                                 "<w16cid:commentId w16cid:paraId=\"00000002\" w16cid:durableId=\"1A2B3C4E\"/>");
    // This part knows the comments only by their durable ids, so it can be matched to them only
    // through the part before.
    const std::string ext = root("w16cex:commentsExtensible", "xmlns:w16cex=\"http://schemas.microsoft.com/office/word/2018/wordml/cex\"",
                                 "<w16cex:commentExtensible w16cex:durableId=\"1A2B3C4D\" w16cex:dateUtc=\"2024-01-01T00:00:00Z\"/>"
                                 "<w16cex:commentExtensible w16cex:durableId=\"1A2B3C4E\" w16cex:dateUtc=\"2024-01-01T00:00:00Z\"/>");
    auto person = [&](const std::string &name) {
      return "<w15:person w15:author=\"" + name + "\"><w15:presenceInfo w15:providerId=\"None\" w15:userId=\"" + name +
             "\"/></w15:person>";
    };
    // The author "x" occurs in all three inputs and "y" in the first and third, so people need
    // merging by name and not by appending.
    const std::string people = root("w15:people", w15, person("x") + person(reader));
    return write_package(
        dir, file, body,
        {{"word/comments.xml", comments, kWml + "comments+xml", "comments", "rIdC"},
         {"word/commentsExtended.xml", extended, kWml + "commentsExtended+xml", "commentsExtended", "rIdE"},
         {"word/commentsIds.xml", ids, kWml + "commentsIds+xml", "commentsIds", "rIdI"},
         {"word/commentsExtensible.xml", ext, kWml + "commentsExtensible+xml", "commentsExtensible", "rIdX"},
         {"word/people.xml", people, kWml + "people+xml", "people", "rIdP"}});
  };
  auto out = merge({doc("a.docx", "A", "y"), doc("b.docx", "B", "z"), doc("c.docx", "C", "y")}, dir.file("m.docx"));
  std::vector<std::string> para_ids = values(out["word/document.xml"], "w:p", "w14:paraId");
  const std::vector<std::string> comment_paras = values(out["word/comments.xml"], "w:p", "w14:paraId");
  // Two comments in each of three inputs give six paragraphs. The indexes up to 4 below depend on
  // that.
  ASSERT_EQ(comment_paras.size(), 6u);
  para_ids.insert(para_ids.end(), comment_paras.begin(), comment_paras.end());
  // Six paragraphs from the bodies and six from the comments are pooled, because an id must be
  // unique across both parts.
  EXPECT_EQ(para_ids.size(), 12u);
  // The first digit stops at 7 because the format requires these ids to be below 0x80000000.
  for (const std::string &id : para_ids) EXPECT_TRUE(std::regex_match(id, std::regex("[0-7][0-9A-F]{7}"))) << id;
  std::sort(para_ids.begin(), para_ids.end());
  EXPECT_EQ(std::adjacent_find(para_ids.begin(), para_ids.end()), para_ids.end());
  // The first document keeps its ids.
  EXPECT_EQ(comment_paras[0], "00000001");
  // Each input's extended properties name its own comments' paragraphs,
  // its replies their own parents.
  EXPECT_EQ(values(out["word/commentsExtended.xml"], "w15:commentEx", "w15:paraId"), comment_paras);
  std::vector<std::string> parents = values(out["word/commentsExtended.xml"], "w15:commentEx", "w15:paraIdParent");
  // Each input contributes a comment and its reply in turn, so the parents are the elements 0, 2
  // and 4. A reply still naming 00000001 in a later input would point into the first document.
  EXPECT_EQ(parents, (std::vector<std::string>{comment_paras[0], comment_paras[2], comment_paras[4]}));
  EXPECT_EQ(values(out["word/commentsIds.xml"], "w16cid:commentId", "w16cid:paraId"), comment_paras);
  std::vector<std::string> durable = values(out["word/commentsIds.xml"], "w16cid:commentId", "w16cid:durableId");
  // The two parts are compared in document order, so this has to come before durable is sorted for
  // the uniqueness check.
  EXPECT_EQ(values(out["word/commentsExtensible.xml"], "w16cex:commentExtensible", "w16cex:durableId"), durable);
  std::sort(durable.begin(), durable.end());
  EXPECT_EQ(durable.size(), 6u);
  EXPECT_EQ(std::adjacent_find(durable.begin(), durable.end()), durable.end());
  // A text id the first input repeats stays as it is; later inputs' take
  // values of their own.
  std::vector<std::string> text_ids = values(out["word/document.xml"], "w:p", "w14:textId");
  const std::vector<std::string> comment_texts = values(out["word/comments.xml"], "w:p", "w14:textId");
  ASSERT_EQ(text_ids.size(), 6u);
  ASSERT_EQ(comment_texts.size(), 6u);
  EXPECT_EQ(text_ids[0], "77777777");
  EXPECT_EQ(text_ids[1], "77777777");
  EXPECT_EQ(comment_texts[0], "77777777");
  EXPECT_EQ(comment_texts[1], "77777777");
  // The first input's two body ids are removed and the comments' first two are left out, which
  // leaves the eight ids of the later inputs. One copy of 77777777 is then added, so any later id
  // that kept the old value shows up as a duplicate.
  text_ids.erase(text_ids.begin(), text_ids.begin() + 2);
  text_ids.insert(text_ids.end(), comment_texts.begin() + 2, comment_texts.end());
  text_ids.push_back("77777777");
  std::sort(text_ids.begin(), text_ids.end());
  EXPECT_EQ(std::adjacent_find(text_ids.begin(), text_ids.end()), text_ids.end());
  // Each author once.
  EXPECT_EQ(values(out["word/people.xml"], "w15:person", "w15:author"), (std::vector<std::string>{"x", "y", "z"}));
}

// The inputs differ in page width and header text, which makes it visible whose section properties
// and whose header end up where.
TEST(MergeDocuments, EachInputKeepsItsSectionsAndHeaders) {
  fixture::TempDir dir;
  auto doc = [&](const std::string &file, const std::string &word, const std::string &width) {
    const std::string sect = "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:pgSz w:w=\"" +
                             width + "\" w:h=\"15840\"/></w:sectPr>";
    // The section properties stand at the end of the body here. For the first input they must move
    // into a paragraph, because only the last section of a document may be written at that place.
    return write_package(dir, file, para(word) + sect,
                         {{"word/header1.xml", part_xml("hdr", para("Header " + word)), kWml + "header+xml", "header",
                           "rIdH"}});
  };
  // Both header parts are called header1.xml and use the same relationship id, so the second needs
  // a new name as well as a new id.
  const std::string a = doc("a.docx", "A", "12240"), b = doc("b.docx", "B", "16838");
  struct Case {
    const char *name;
    unsigned options;
    std::vector<std::string> widths;  // of each section, in order
    std::vector<std::string> types;   // the break types written
    std::vector<std::string> headers; // each section's header parts, in order
  } cases[] = {
      // The second section names empty headers of the kinds it lacks, so
      // that it shows none of the first's.
      {"new page", DOCX_MERGE_NEW_PAGE, {"12240", "16838"}, {"nextPage"},
       {"header1.xml", "header-empty.xml", "header-empty.xml", "header1-2.xml"}},
      {"continuous", DOCX_MERGE_CONTINUOUS, {"12240", "16838"}, {"continuous"},
       {"header1.xml", "header-empty.xml", "header-empty.xml", "header1-2.xml"}},
      {"no break", DOCX_MERGE_NO_BREAK, {"12240"}, {}, {"header1.xml"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto out = merge({a, b}, dir.file("m.docx"), c.options);
    const std::string &body = out["word/document.xml"];
    // Without a break the output has one section, with the first document's width; the second
    // document's text flows into it and its own page size is gone.
    EXPECT_EQ(values(body, "w:pgSz", "w:w"), c.widths);
    // A section's type says how that section starts. One value is expected, although there are two
    // sections.
    EXPECT_EQ(values(body, "w:type", "w:val"), c.types);
    std::vector<std::string> headers;
    // Ids are turned into targets, so the comparison shows which header file each reference leads
    // to. The second section has three references: two to the empty header and one to its own.
    for (const std::string &id : values(body, "w:headerReference", "r:id"))
      headers.push_back(target_of(out["word/_rels/document.xml.rels"], id));
    EXPECT_EQ(headers, c.headers);
    // The first document's section properties end its last paragraph.
    if (c.widths.size() == 2) {
      // Paragraph "A" had no properties of its own, so w:pPr had to be created to hold the
      // section, and it must stand before the run.
      EXPECT_NE(body.find("</w:sectPr></w:pPr><w:r><w:t>A"), std::string::npos);
    }
    // When the second section is dropped its header must not be left behind as a part that nothing
    // refers to.
    EXPECT_EQ(out.count("word/header1-2.xml"), c.widths.size() == 2 ? 1u : 0u);
  }
}

// Strict files use other namespace and relationship URIs than Transitional ones, so anything the
// merge writes itself, such as the empty header, has to use those of the inputs.
TEST(MergeDocuments, StrictDocumentsMergeInTheirOwnVocabulary) {
  fixture::TempDir dir;
  // A package with every Transitional URI in it written as Strict.
  auto strict = [&](const std::string &file, const std::string &from) {
    // The fixture is read back and rewritten as a whole, so the namespaces in the parts and the
    // types in the relationships change together.
    std::vector<fixture::Entry> entries = fixture::read_zip(from);
    for (fixture::Entry &e : entries) {
      // Each URI is replaced until it no longer occurs. The loop ends because no Strict URI
      // contains the one it replaces.
      for (const auto &[t, st] : {std::pair<std::string, std::string>{kW, "http://purl.oclc.org/ooxml/wordprocessingml/main"},
                                  {kRelType, "http://purl.oclc.org/ooxml/officeDocument/relationships/"},
                                  {kR, "http://purl.oclc.org/ooxml/officeDocument/relationships"}})
        for (size_t at; (at = e.data.find(t)) != std::string::npos;) e.data.replace(at, t.size(), st);
    }
    const std::string path = dir.file(file);
    fixture::write_zip(path, entries);
    return path;
  };
  const std::string sect = "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
  const std::string with_header = write_package(dir, "h.docx", para("A") + sect,
                                                {{"word/header1.xml", part_xml("hdr", para("Header")),
                                                  kWml + "header+xml", "header", "rIdH"}});
  // This input has a section but no header, so in the merged document it would show the first
  // one's header if nothing were written for it.
  const std::string plain = write_package(dir, "p.docx", para("B") + final_section(), {});
  const std::string a = strict("a.docx", with_header), b = strict("b.docx", plain);
  auto out = merge({a, b}, dir.file("m.docx"));
  // The second document shows no header of the first's: an empty one,
  // named as the rest of the package is.
  const std::string &empty = out["word/header-empty.xml"];
  EXPECT_NE(empty.find("xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\""), std::string::npos) << empty;
  // The relationship type has to be Strict too; the namespace inside the part is checked
  // separately above.
  EXPECT_NE(out["word/_rels/document.xml.rels"].find(
                "Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/header\" Target=\"header-empty.xml\""),
            std::string::npos);
  EXPECT_EQ(out["word/document.xml"].find("schemas.openxmlformats.org"), std::string::npos);
  // Strict and Transitional are not joined.
  const char *mixed[] = {a.c_str(), plain.c_str()};
  // The file "plain" is the Transitional original, which strict() copied and did not change. The
  // refusal returns 0 and names the input that does not fit the first.
  EXPECT_EQ(docx_merge_documents(mixed, 2, dir.file("mixed.docx").c_str(), 0), 0);
  EXPECT_EQ(std::string(docx_last_error()), "cannot merge Strict and Transitional documents: " + plain);
}

TEST(MergeDocuments, AnOutputThatIsAnInputIsReplacedAfterAllAreRead) {
  fixture::TempDir dir;
  const std::string a = write_package(dir, "a.docx", para("A"), {});
  const std::string b = write_package(dir, "b.docx", para("B") + final_section(), {});
  // The bytes of the second input are kept so that the test can show it is only read, even while
  // the first is overwritten.
  const std::string b_before = fixture::read_file(b);
  // The output path is the first input's. If it were opened for writing before that input was
  // read, the text "A" would be lost.
  auto out = merge({a, b}, a);
  EXPECT_NE(out["word/document.xml"].find("<w:t>A</w:t>"), std::string::npos);
  EXPECT_NE(out["word/document.xml"].find("<w:t>B</w:t>"), std::string::npos);
  EXPECT_EQ(fixture::read_file(b), b_before);
}

// Each row must return 0, set its message and leave no output. Failures in an input put that
// input's path in the message, so a caller with a long list can tell which one to look at.
TEST(MergeDocuments, RefusalsNameTheInputAndWriteNothing) {
  fixture::TempDir dir;
  const std::string good = write_package(dir, "good.docx", para("x"), {});
  // The file exists and can be opened, which separates the refusal of its contents from that of
  // the missing path below.
  const std::string junk = dir.file("junk.docx");
  fixture::write_file(junk, "not a zip at all, just some bytes long enough");
  const std::string missing = dir.file("missing.docx");
  const std::string out = dir.file("out.docx");
  // A picture stored uncompressed whose bytes no longer match their CRC.
  const std::string corrupt = dir.file("corrupt.docx");
  {
    std::vector<fixture::Entry> entries = fixture::read_zip(write_package(
        dir, "pic.docx", para("x") + "<w:p><w:r><w:drawing><a:blip xmlns:a=\"a\" r:embed=\"rIdP\"/></w:drawing></w:r></w:p>",
        {{"word/media/image1.png", "PICTUREBYTES", "", "image", "rIdP"}}));
    // Only the picture is stored uncompressed, so its text stands readable in the archive and can
    // be found and altered there.
    for (fixture::Entry &e : entries) e.deflate = e.name != "word/media/image1.png";
    std::string bytes = fixture::zip_bytes(entries);
    // Changing one byte leaves the recorded CRC as it was. The archive still opens and lists its
    // entries, and the error appears only when the picture is extracted.
    bytes[bytes.find("PICTUREBYTES")] = 'Q';
    fixture::write_file(corrupt, bytes);
  }
  // The good document comes first, so the refusal arises after the merge already has an input it
  // could use.
  const char *list_corrupt[] = {good.c_str(), corrupt.c_str()};
  const char *list_ok[] = {good.c_str(), good.c_str()};
  // A null inside the list is refused with the same message as a null list.
  const char *list_null[] = {good.c_str(), nullptr};
  const char *list_junk[] = {good.c_str(), junk.c_str()};
  const char *list_missing[] = {missing.c_str()};
  // The rows cover arguments first and files after that. Two options are wrong in different ways:
  // 64 is no known flag, while continuous and no break contradict each other.
  struct Case {
    const char *const *paths;
    size_t count;
    const char *out;
    unsigned options;
    std::string message;  // a prefix
  } cases[] = {
      {nullptr, 1, out.c_str(), 0, "NULL argument to docx_merge_documents"},
      {list_ok, 2, nullptr, 0, "NULL argument to docx_merge_documents"},
      {list_ok, 0, out.c_str(), 0, "no documents to merge"},
      {list_ok, 2, out.c_str(), DOCX_MERGE_CONTINUOUS | DOCX_MERGE_NO_BREAK, "invalid merge options"},
      {list_ok, 2, out.c_str(), 64, "invalid merge options"},
      {list_null, 2, out.c_str(), 0, "NULL argument to docx_merge_documents"},
      {list_junk, 2, out.c_str(), 0, junk + ": not a valid ZIP/DOCX archive"},
      {list_missing, 1, out.c_str(), 0, "cannot open file: " + missing},
      {list_corrupt, 2, out.c_str(), 0, corrupt + ": failed extracting word/media/image1.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(docx_merge_documents(c.paths, c.count, c.out, c.options), 0);
    // Only the start is compared, because the library may add detail after it, such as a reason
    // for the failed extraction.
    EXPECT_EQ(std::string(docx_last_error()).substr(0, c.message.size()), c.message);
    // The rows share one output path and none creates it, so a file left behind by one row would
    // make the later ones fail as well.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
