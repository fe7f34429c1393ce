// The package around the styled writer's parts: content types and
// relationships that name exactly the parts written, the styles, the list
// definitions with the text's own lists, the core properties from the
// caller with the time of writing, and the pictures.
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_text.h"
#include "package/fixed_parts.h"
#include "package/package.h"
#include "write/gfm_writer.h"
#include "write/styled_parts.h"
#include "write/xml_out.h"

namespace fdx {
namespace {

using std::string_view;
namespace st = styled;

// The author recorded when the caller gives none. A null author selects it, while an empty string
// is kept as an empty author.
constexpr string_view kLibraryName = "fennwick-docx-tools";

// The content types of the parts written: one of the whole constants for a
// package without pictures, else built in `o` with the pictures' types.
string_view content_types(XmlOut &o, const StyledBuild &b, bool footnotes, bool lists) {
  // Footnotes without lists give index 2, both give 3. Nothing is put in `o` on this path, so the
  // caller must use the returned view, not the buffer.
  if (b.media.empty()) return st::kContentTypes[(lists ? 1 : 0) + (footnotes ? 2 : 0)];
  o.put(st::kTypesOpen);
  // Looping over the kinds, not the pictures, writes one Default per extension however many
  // pictures share it: three PNGs and a GIF give two entries. A repeated extension would make the
  // part invalid.
  for (ImageKind kind : {ImageKind::png, ImageKind::jpeg, ImageKind::gif, ImageKind::bmp, ImageKind::tiff,
                         ImageKind::emf, ImageKind::wmf}) {
    bool used = false;
    for (const MediaPart &m : b.media) used = used || m.kind == kind;
    if (!used) continue;
    o.put("<Default Extension=\"");
    o.put(image_extension(kind));
    o.put("\" ContentType=\"");
    o.put(image_content_type(kind));
    o.put("\"/>");
  }
  o.put(st::kTypesBody);
  if (lists) o.put(st::kTypesNumbering);
  if (footnotes) o.put(st::kTypesFootnotes);
  o.put(st::kTypesClose);
  // The view borrows the buffer behind `o`, so nothing more may be put there while the view is in
  // use.
  return string_view(o.buf()->data ? o.buf()->data : "", o.buf()->len);
}

// All three values go in unescaped, so they must already be fit for an attribute. `type` is only
// the last segment of the type's URI, such as "styles".
void relationship(XmlOut &o, string_view id, string_view type, string_view target) {
  o.put("<Relationship Id=\"");
  o.put(id);
  o.put("\" Type=\"" FDX_REL_TYPE);
  o.put(type);
  o.put("\" Target=\"");
  o.put(target);
  o.put("\"/>");
}

constexpr string_view kRelsOpen = FDX_XML_DECL "<Relationships xmlns=\"" FDX_NS_REL "\">";
constexpr string_view kRelsClose = "</Relationships>";

// Ids rId1 to rId4 are fixed, and 3 or 4 is left out when its part is absent. The entries in
// `b.document_rels` are appended as ready markup, so their ids must not repeat these.
void document_rels(XmlOut &o, StyledBuild &b, bool footnotes, bool lists) {
  o.put(kRelsOpen);
  relationship(o, "rId1", "styles", "styles.xml");
  relationship(o, "rId2", "settings", "settings.xml");
  if (lists) relationship(o, "rId3", "numbering", "numbering.xml");
  if (footnotes) relationship(o, "rId4", "footnotes", "footnotes.xml");
  o.put(string_view(b.document_rels.data(), b.document_rels.size()));
  o.put(kRelsClose);
}

// W3CDTF in UTC, as core properties store dates.
std::string now_w3cdtf() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // A four-digit year takes 20 characters and the terminator. Were the result not to fit, strftime
  // would return 0 and the string would be empty.
  char out[32];
  const size_t n = std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(out, n);
}

// Only the value is escaped, as it may be the caller's text; the name must be a valid tag.
void element(XmlOut &o, string_view name, string_view value) {
  o.put("<");
  o.put(name);
  o.put(">");
  o.put_escaped(value);
  o.put("</");
  o.put(name);
  o.put(">");
}

void core_properties(XmlOut &o, const docx_write_options *opts) {
  // A string_view must not be built from a null pointer, so an unset option becomes an empty view.
  auto text = [](const char *s) { return s ? string_view(s) : string_view(); };
  const string_view title = opts ? text(opts->title) : string_view();
  const string_view subject = opts ? text(opts->subject) : string_view();
  const string_view author = opts && opts->author ? text(opts->author) : kLibraryName;
  const std::string when = now_w3cdtf();
  o.put(FDX_XML_DECL "<cp:coreProperties"
        " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:dcterms=\"http://purl.org/dc/terms/\""
        " xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
  element(o, "dc:title", title);
  if (!subject.empty()) element(o, "dc:subject", subject);
  element(o, "dc:creator", author);
  element(o, "cp:lastModifiedBy", author);
  // Both dates use the one reading of the clock, so they cannot differ by a second.
  for (string_view name : {"created", "modified"}) {
    o.put("<dcterms:");
    o.put(name);
    o.put(" xsi:type=\"dcterms:W3CDTF\">");
    o.put(when);
    o.put("</dcterms:");
    o.put(name);
    o.put(">");
  }
  o.put("</cp:coreProperties>");
}

string_view view(Buf &b) { return string_view(b.data(), b.size()); }

}  // namespace

// Builds the body first, because its result decides which optional parts exist, then the parts
// that refer to them, and zips the lot last.
int write_markdown(string_view text, const char *out_path, const docx_write_options *opts,
                   const HelperThread *helper) {
  // The text is checked as it is parsed (see build_styled); a fault in it
  // is named before one in the properties.
  if (opts) {
    const struct {
      const char *value, *what;
    } props[] = {{opts->title, "title"}, {opts->author, "author"}, {opts->subject, "subject"}};
    for (const auto &p : props) {
      if (p.value && !find_text_fault(p.value).ok(std::strlen(p.value))) {
        // This path returns before build_styled, so the text is checked here. Only if it passes
        // does the second call report the property, and the first faulty one in the order above
        // ends the loop.
        if (check_document_text(text, "text")) check_document_text(p.value, p.what);
        return -1;
      }
    }
  }
  StyledBuild b;
  if (build_styled(text, opts && opts->base_dir ? string_view(opts->base_dir) : string_view(), &b, helper) != 0)
    return -1;
  // These two flags drive the content types, relationships, settings and parts list alike, which
  // keeps a part from being declared but not written.
  const bool footnotes = b.footnotes->len != 0;
  const bool lists = b.numbering_nums->len != 0;

  // These buffers back the views listed in `parts`, so they must live until zip_write_parts
  // returns.
  Buf types, rels, numbering, notes_rels, core;
  XmlOut t(types.get()), r(rels.get()), n(numbering.get()), fr(notes_rels.get()), c(core.get());
  const string_view types_part = content_types(t, b, footnotes, lists);
  document_rels(r, b, footnotes, lists);
  if (lists) {
    n.put(st::kNumberingOpen);
    n.put(view(b.numbering_abstracts));
    n.put(view(b.numbering_nums));
    n.put(st::kNumberingClose);
  }
  if (b.footnote_rels->len) {
    fr.put(kRelsOpen);
    fr.put(view(b.footnote_rels));
    fr.put(kRelsClose);
  }
  core_properties(c, opts);
  // No put above is checked on its own; a failure in any of the five outputs is caught here,
  // before a truncated part can reach the archive.
  if (!t.ok() || !r.ok() || !n.ok() || !fr.ok() || !c.ok()) {
    docx_set_error("out of memory");
    return -1;
  }

  std::vector<PackagePart> parts = {
      {"[Content_Types].xml", types_part},
      {"_rels/.rels", kPackageRels},
      {kMainPart, view(b.document)},
      {"word/_rels/document.xml.rels", view(rels)},
      {"word/styles.xml", st::kStyles},
      {"word/settings.xml", footnotes ? st::kSettingsWithFootnotes : st::kSettings},
  };
  if (lists) parts.push_back({"word/numbering.xml", view(numbering)});
  if (footnotes) parts.push_back({"word/footnotes.xml", view(b.footnotes)});
  // Written only when a footnote has relationships of its own. It needs no entry in the content
  // types, since the Default for "rels" covers it.
  if (b.footnote_rels->len) parts.push_back({"word/_rels/footnotes.xml.rels", view(notes_rels)});
  // Pictures get no Override, so their type is found by extension: each name must end in what
  // image_extension gives for its kind.
  for (const MediaPart &m : b.media) parts.push_back({m.name, m.bytes});
  parts.push_back({"docProps/core.xml", view(core)});
  parts.push_back({"docProps/app.xml", kAppProps});
  return zip_write_parts(out_path, parts.data(), parts.size(), helper);
}

}  // namespace fdx
