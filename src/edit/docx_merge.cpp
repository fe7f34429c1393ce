// Merging: the bodies of several packages, in the order they are added,
// joined by one line feed inside a fresh document skeleton.
//
// The body markup is copied byte for byte. What a body needs from the
// elements cut away around it is its namespace declarations: word
// processors put them (wp, a, pic, mc, w14, ...) on the root element, and
// without them the merged part is no namespace-well-formed XML. So the
// output root declares w and r exactly as the skeleton does, then every
// other prefix the inputs declared (the first declaration of a prefix
// wins), then the union of their mc:Ignorable lists.
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "edit/docx_merge.h"
#include "fennwick_docx.h"
#include "markup/markup.h"
#include "common/owners.h"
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

constexpr string_view kXmlnsColon = "xmlns:";
constexpr string_view kIgnorable = "mc:Ignorable";
constexpr string_view kMcPrefix = "mc";
constexpr string_view kIgnorableOpen = " mc:Ignorable=\"";
constexpr string_view kQuote = "\"";

bool is_space(char c) { return fdx::is_space6(static_cast<unsigned char>(c)); }

struct Attr {
  string_view name;
  string_view value;  // between the quotes, as written
  string_view raw;    // from the name to the closing quote
};

// Walks the attributes of the start tag whose '<' is at lt. Values may hold
// '>' inside their quotes, so the tag's end is found attribute by
// attribute. Stops at the tag's end or at anything malformed.
class AttrScanner {
 public:
  AttrScanner(const char *lt, const char *end) noexcept : p_(lt + 1), end_(end) {
    while (p_ < end_ && !is_space(*p_) && *p_ != '>' && *p_ != '/') ++p_;  // the element name
  }
  bool next(Attr *a) noexcept {
    while (p_ < end_ && is_space(*p_)) ++p_;
    const char *name = p_;
    while (p_ < end_ && !is_space(*p_) && *p_ != '=' && *p_ != '>' && *p_ != '/') ++p_;
    if (p_ == name) return false;
    a->name = string_view(name, static_cast<size_t>(p_ - name));
    while (p_ < end_ && is_space(*p_)) ++p_;
    if (p_ >= end_ || *p_ != '=') return false;
    ++p_;
    while (p_ < end_ && is_space(*p_)) ++p_;
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const char *close = fdx::find_byte(p_ + 1, end_, *p_);
    if (!close) return false;
    a->value = string_view(p_ + 1, static_cast<size_t>(close - p_ - 1));
    p_ = close + 1;
    a->raw = string_view(name, static_cast<size_t>(p_ - name));
    return true;
  }

 private:
  const char *p_;
  const char *end_;
};

// The '<' of the document's first element: declarations, processing
// instructions, comments and a doctype before it are passed over.
const char *root_start_tag(const char *p, const char *end) {
  while ((p = fdx::find_byte(p, end, '<'))) {
    if (end - p < 2) return nullptr;
    if (p[1] == '?') {
      p = fdx::find_str(p + 2, end, "?>");
    } else if (end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
      p = fdx::find_str(p + 4, end, "-->");
    } else if (p[1] == '!' || p[1] == '/') {
      p = fdx::find_byte(p + 2, end, '>');
    } else {
      return p;
    }
  }
  return nullptr;
}

class RootNamespaces {
 public:
  RootNamespaces() : declared_{std::string("w"), std::string("r")} {}

  // Takes the declarations and the mc:Ignorable list of one start tag.
  void collect(const char *lt, const char *end) {
    AttrScanner scan(lt, end);
    Attr a;
    while (scan.next(&a)) {
      if (a.name.starts_with(kXmlnsColon)) {
        string_view prefix = a.name.substr(kXmlnsColon.size());
        if (declared_.emplace(prefix).second) {
          decls_ += ' ';
          decls_ += a.raw;
        }
      } else if (a.name == kIgnorable) {
        add_ignorable(a.value);
      }
    }
  }

  // The output root's attributes after xmlns:w and xmlns:r. Ignorable
  // prefixes that no input declared are left out, since a listed prefix
  // must be in scope; with none left there is no mc:Ignorable.
  std::string attributes() const {
    std::string out = decls_;
    if (!declared_.count(std::string(kMcPrefix))) return out;
    std::string list;
    for (const std::string &p : ignorable_) {
      if (!declared_.count(p)) continue;
      if (!list.empty()) list += ' ';
      list += p;
    }
    if (list.empty()) return out;
    out += kIgnorableOpen;
    out += list;
    out += kQuote;
    return out;
  }

 private:
  void add_ignorable(string_view list) {
    size_t i = 0;
    while (i < list.size()) {
      while (i < list.size() && is_space(list[i])) ++i;
      size_t j = i;
      while (j < list.size() && !is_space(list[j])) ++j;
      if (j > i && ignorable_seen_.emplace(list.substr(i, j - i)).second)
        ignorable_.emplace_back(list.substr(i, j - i));
      i = j;
    }
  }

  std::unordered_set<std::string> declared_;
  std::string decls_;  // " xmlns:p=\"...\"" for each new prefix, as written
  std::unordered_set<std::string> ignorable_seen_;
  std::vector<std::string> ignorable_;  // first-seen order
};

// Reads one input and appends its inner body to `bodies`, after a line
// feed unless it is the first. The input's bytes are released once its
// main part is out, the part once its body is cut. 0 or -1 with the
// message of the step that failed.
int append_input(const char *path, bool first, docx_buf *bodies, RootNamespaces *ns) {
  char *raw = nullptr;
  size_t raw_len = 0;
  if (docx_read_file(path, &raw, &raw_len) != 0) return -1;
  fdx::MallocPtr<char> file(raw);
  if (docx_detect_encrypted(file.get(), raw_len)) {
    docx_set_error("encrypted document in merge list: %s (encrypted:true)", path);
    return -1;
  }
  size_t xml_len = 0;
  fdx::MallocPtr<char> xml = fdx::extract_main_part(file.get(), raw_len, &xml_len);
  file.reset();
  if (!xml) return -1;

  size_t body_len = 0;
  fdx::MallocPtr<char> body(docx_extract_body_inner(xml.get(), xml_len, &body_len));
  if (!body) return -1;
  // The body's start tag is cut away as well, with any declarations on it.
  const char *end = xml.get() + xml_len;
  const char *root = root_start_tag(xml.get(), end);
  if (root) ns->collect(root, end);
  const char *body_tag = fdx::find_tag(xml.get(), end, "w:body");
  if (body_tag && body_tag != root) ns->collect(body_tag, end);
  xml.reset();

  if (!first && docx_buf_append(bodies, "\n", 1) != 0) return -1;
  return docx_buf_append(bodies, body.get(), body_len);
}

// Turns the joined bodies in `doc` into the whole document part: the root
// start tag with every input's declarations goes in front, the closing
// after. The declarations are known only once the last input is read, so
// the bodies are gathered first and moved up once to make room, rather
// than copied into a second buffer of the same size.
int enclose_bodies(docx_buf *doc, const RootNamespaces &ns) {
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
  RootNamespaces ns;
  bool first = true;
};

MergeJob::MergeJob() : state_(std::make_unique<State>()) {}
MergeJob::~MergeJob() = default;

int MergeJob::add(const char *path) {
  if (append_input(path, state_->first, state_->doc.get(), &state_->ns) != 0) return -1;
  state_->first = false;
  return 0;
}

size_t MergeJob::size() const noexcept { return state_->doc.size(); }

int MergeJob::write(const char *out_path, const HelperThread *helper) {
  if (enclose_bodies(state_->doc.get(), state_->ns) != 0) return -1;
  return zip_write_simple(out_path, state_->doc.data(), state_->doc.size(), nullptr, 0, helper);
}

}  // namespace fdx
