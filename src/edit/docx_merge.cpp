// Merging: the bodies of several packages, in the order they are added,
// joined by one line feed inside a fresh document skeleton.
//
// Each body is cut at its own final section properties and carried with
// the edits that keep the output a document word processors open
// (carried_body.h); everything else is copied byte for byte. The
// namespace declarations the bodies need go on the output root
// (root_namespaces.h).
#include <sys/types.h>

#include <cstring>
#include <string>
#include <string_view>

#include "common/owners.h"
#include "edit/carried_body.h"
#include "edit/docx_merge.h"
#include "edit/root_namespaces.h"
#include "edit/unique_ids.h"
#include "fennwick_docx.h"
#include "markup/markup.h"
#include "package/compound_file.h"
#include "package/package.h"
#include "write/skeleton.h"

namespace {

using std::string_view;

// The prolog ends by closing the root start tag and opening the body; the
// inputs' declarations go in between.
constexpr string_view kRootEndBodyOpen = "><w:body>";
static_assert(fdx::kDocumentPrologue.ends_with(kRootEndBodyOpen));
constexpr string_view kRootHead =
    fdx::kDocumentPrologue.substr(0, fdx::kDocumentPrologue.size() - kRootEndBodyOpen.size());
static_assert(kRootHead.ends_with(fdx::kNsR));

constexpr string_view kSectPr = "w:sectPr";

// The '<' of the body's own final section properties: the body's last
// child, which ends where the body's end tag at `end` begins (white space
// aside). Null when the last child is anything else; a w:sectPr inside a
// paragraph's properties is that paragraph's, and one inside a tracked
// change of the final section properties belongs to them. Read from the
// back, over the section properties alone.
const char *final_section(const char *begin, const char *end) noexcept {
  const char *e = end;
  while (e > begin && fdx::is_space6(static_cast<unsigned char>(e[-1]))) --e;
  if (e - begin < 2 || e[-1] != '>') return nullptr;
  const char *lt = static_cast<const char *>(memrchr(begin, '<', static_cast<size_t>(e - begin)));
  if (!lt) return nullptr;
  if (e[-2] == '/') return fdx::tag_is(lt, e, kSectPr) ? lt : nullptr;
  if (!fdx::end_tag_is(lt, e, kSectPr)) return nullptr;
  int depth = 1;
  for (const char *q = lt; (q = static_cast<const char *>(memrchr(begin, '<', static_cast<size_t>(q - begin))));) {
    if (fdx::end_tag_is(q, e, kSectPr)) {
      ++depth;
    } else if (fdx::tag_is(q, e, kSectPr) && !fdx::is_empty_element(q, e) && --depth == 0) {
      return q;
    }
  }
  return nullptr;
}

// Where the carried body ends: before its final section properties, or
// at the body's end tag when it has none of its own. A body without an end
// tag is cut at its last w:sectPr start tag, as far as one can tell what
// it held. Null with the message set when there is no body to cut.
const char *body_cut(const char *xml, size_t len, const char **begin) {
  fdx::BodyRange body;
  switch (fdx::locate_body(xml, len, &body)) {
    case fdx::BodyStatus::no_body_tag:
      docx_set_error("no w:body in document");
      return nullptr;
    case fdx::BodyStatus::no_gt:
      return nullptr;  // no message, as the body cut of the building blocks
    case fdx::BodyStatus::ok:
      break;
  }
  *begin = body.begin;
  const char *end = xml + len;
  if (body.end < end) {
    const char *section = final_section(body.begin, body.end);
    return section ? section : body.end;
  }
  const char *last = nullptr;
  for (const char *p = body.begin; (p = fdx::find_tag(p, end, kSectPr)); ++p) last = p;
  if (!last) docx_set_error("unclosed w:body");
  return last;
}

// What a body's room is reserved with beyond its own size and a
// sixteenth: the root start tag with its declarations, say.
constexpr size_t kRoomBeyond = 4096;

struct Inputs {
  fdx::RootNamespaces ns;
  fdx::BodyIds ids;
  bool first = true;
  bool strict = false;  // the first input's vocabulary
};

// Reads one input and appends its carried body to `bodies`, after a line
// feed unless it is the first. The input's bytes are released once its
// main part is out. 0 or -1 with the message of the step that failed.
int append_input(const char *path, docx_buf *bodies, Inputs *inputs) {
  char *raw = nullptr;
  size_t raw_len = 0;
  if (docx_read_file(path, &raw, &raw_len) != 0) return -1;
  fdx::MallocPtr<char> file(raw);
  size_t xml_len = 0;
  bool encrypted = false;
  fdx::MallocPtr<char> xml = fdx::extract_unencrypted_main_part(file.get(), raw_len, &xml_len, &encrypted);
  if (encrypted) {
    if (fdx::is_legacy_word_document(file.get(), raw_len)) {
      docx_set_error("legacy Word 97-2003 document (.doc) is not supported: %s", path);
    } else {
      docx_set_error("encrypted document in merge list: %s (encrypted:true)", path);
    }
    return -1;
  }
  file.reset();
  if (!xml) return -1;

  const char *body = nullptr;
  const char *cut = body_cut(xml.get(), xml_len, &body);
  if (!cut) return -1;
  // The body's start tag is cut away as well, with any declarations on it.
  const char *end = xml.get() + xml_len;
  fdx::InputNamespaces input;
  const char *root = fdx::root_start_tag(xml.get(), end);
  if (root) input.read(root, end);
  const char *body_tag = fdx::find_tag(xml.get(), end, "w:body");
  if (body_tag && body_tag != root) input.read(body_tag, end);
  // One part holds one vocabulary: Strict and Transitional markup share
  // their prefixes but not their namespaces, and no reader takes a body
  // that mixes them.
  if (inputs->first) {
    inputs->strict = input.strict;
  } else if (input.strict != inputs->strict) {
    docx_set_error("cannot merge Strict and Transitional documents: %s", path);
    return -1;
  }
  if (root) inputs->ns.collect(root, end);
  if (body_tag && body_tag != root) inputs->ns.collect(body_tag, end);

  // Room for this body and a little more (its edits, the next line feed,
  // the root tag at the end) at once, rather than by doubling from the
  // first append: the joined bodies are the size of the output.
  const size_t carried = static_cast<size_t>(cut - body);
  if (docx_buf_reserve(bodies, static_cast<size_t>(bodies->len) + carried + carried / 16 + kRoomBeyond) != 0)
    return -1;
  if (!inputs->first && docx_buf_append(bodies, "\n", 1) != 0) return -1;
  inputs->ids.next_input();
  if (fdx::carry_body(body, cut, input, &inputs->ids, &inputs->ns, bodies) != 0) return -1;
  inputs->first = false;
  return 0;
}

// Turns the joined bodies in `doc` into the whole document part: the root
// start tag with every input's declarations goes in front, the closing
// after. The declarations are known only once the last input is read, so
// the bodies are gathered first and moved up once to make room, rather
// than copied into a second buffer of the same size.
int enclose_bodies(docx_buf *doc, const fdx::RootNamespaces &ns) {
  const std::string attrs = ns.attributes();
  const string_view head[] = {kRootHead, string_view(attrs), kRootEndBodyOpen};
  size_t head_len = 0;
  for (string_view piece : head) head_len += piece.size();
  const size_t bodies_len = static_cast<size_t>(doc->len);
  if (docx_buf_reserve(doc, head_len + bodies_len + fdx::kDocumentClosing.size() + 1) != 0) return -1;
  if (bodies_len) std::memmove(doc->data + head_len, doc->data, bodies_len);
  char *at = doc->data;
  for (string_view piece : head) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  }
  doc->len = head_len + bodies_len;
  doc->data[doc->len] = '\0';
  return docx_buf_append(doc, fdx::kDocumentClosing.data(), fdx::kDocumentClosing.size());  // cannot fail: reserved
}

}  // namespace

namespace fdx {

struct MergeJob::State {
  Buf doc;  // the bodies, then the whole part
  Inputs inputs;
};

MergeJob::MergeJob() : state_(std::make_unique<State>()) {}
MergeJob::~MergeJob() = default;

int MergeJob::add(const char *path) {
  return append_input(path, state_->doc.get(), &state_->inputs);
}

size_t MergeJob::size() const noexcept { return state_->doc.size(); }

int MergeJob::write(const char *out_path, const HelperThread *helper) {
  if (enclose_bodies(state_->doc.get(), state_->inputs.ns) != 0) return -1;
  return zip_write_simple(out_path, state_->doc.data(), state_->doc.size(), nullptr, 0, helper);
}

}  // namespace fdx
