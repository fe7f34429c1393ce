// One forward XML tokenizer for the readers that need XML as a client sees
// it: start, end and empty-element tags with their attributes, character
// data, entity and character references, comments, CDATA sections,
// processing instructions and declarations, and element and attribute
// names resolved to the namespace their prefix is bound to.
//
// Invariants a caller may rely on:
//   - Every token is a range of the input (`raw`), and tokens tile the input
//     in order: the next token begins where the previous one ended. Nothing
//     is copied; the input must outlive the tokenizer and its tokens.
//   - Each call to next() consumes at least one byte until the input is
//     exhausted, after which it returns Kind::done forever. Malformed input
//     never stops it: a '<' that begins no markup is text, an unterminated
//     construct runs to the end of the input, an end tag that closes nothing
//     is still reported (depth never goes below 0).
//   - Namespaces: a prefix resolves through the declarations of the element
//     it is used on and of its open ancestors; `w` means WordprocessingML
//     only when some declaration says so. The Transitional and the Strict
//     URI of each vocabulary resolve to the same Ns. A prefix with no
//     declaration in scope resolves to Ns::unbound; a declared URI outside
//     the table to Ns::other. Unprefixed attributes are in no namespace.
//   - Memory: the scope of namespace declarations is the only allocation,
//     and it grows with nesting of declarations, not with the input.
#ifndef FENNWICK_XML_TOKENS_H
#define FENNWICK_XML_TOKENS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fdx::xml {

// The vocabularies the readers look at.
enum class Ns : uint8_t {
  none,      // no prefix and no default namespace (or an unprefixed attribute)
  unbound,   // a prefix no declaration in scope binds
  other,     // a declared URI outside this table
  xml,       // the predeclared xml: prefix
  w,         // WordprocessingML main
  r,         // officeDocument relationships (r:id, r:embed)
  rels,      // package relationships (.rels parts)
  mc,        // markup compatibility (AlternateContent)
  wp,        // DrawingML placement in WordprocessingML
  a,         // DrawingML main
  pic,       // DrawingML pictures
  wps,       // Word 2010 shapes
  v,         // VML
  o,         // VML Office extensions
};

// The namespace a URI names (Ns::other when none of the table's).
Ns namespace_of(std::string_view uri) noexcept;
// Whether a URI of the table is the Strict edition's.
bool is_strict(std::string_view uri) noexcept;
// The URI the table has for a vocabulary in one edition (empty when none):
// for the writers that must name it as the document they join does.
std::string_view uri_of(Ns ns, bool strict) noexcept;

enum class Kind : uint8_t {
  start,    // <name ...>
  end,      // </name>
  empty,    // <name .../>
  text,     // character data without references
  ref,      // one entity or character reference, "&...;"
  cdata,    // <![CDATA[...]]>; text() is the content
  comment,  // <!--...-->; text() is the content
  pi,       // <?...?> (the XML declaration too); text() is what lies inside
  decl,     // <!DOCTYPE ...> and other <!...> declarations
  done,     // the input is exhausted
};

struct Token {
  Kind kind = Kind::done;
  Ns ns = Ns::none;             // tags: the element's namespace
  std::string_view raw;         // the whole token as written
  std::string_view name;        // tags: the qualified name as written
  std::string_view local;       // tags: the name after its prefix
  std::string_view attrs;       // start and empty tags: the bytes after the name, before '>' or "/>"

  bool is_tag() const noexcept { return kind == Kind::start || kind == Kind::end || kind == Kind::empty; }
  bool opens() const noexcept { return kind == Kind::start || kind == Kind::empty; }
  // A start or empty tag of this element.
  bool is(Ns n, std::string_view l) const noexcept { return opens() && ns == n && local == l; }
  bool closes(Ns n, std::string_view l) const noexcept { return kind == Kind::end && ns == n && local == l; }

  // The character data the token stands for: text and CDATA as written,
  // a reference decoded (empty when XML defines no value for it: an
  // unknown entity, or a character XML cannot hold), comments and PIs
  // their content. Valid while the token is.
  std::string_view text() const noexcept {
    return kind == Kind::ref ? std::string_view(value_, value_len_) : text_;
  }
  // A reference that XML defines a value for.
  bool decoded() const noexcept { return kind != Kind::ref || value_len_ != 0; }

 private:
  friend class Tokenizer;
  std::string_view text_;
  char value_[4] = {};
  uint8_t value_len_ = 0;
};

// One attribute of a tag, as written.
struct Attr {
  std::string_view name;   // qualified name
  std::string_view local;  // after the prefix
  std::string_view prefix; // empty when unprefixed
  std::string_view value;  // raw: references not decoded
};

// Walks the attributes of Token::attrs. Lenient like the tokenizer: an
// attribute without '=' or quotes ends the walk.
class AttrCursor {
 public:
  explicit AttrCursor(std::string_view attrs) noexcept : p_(attrs.data()), end_(attrs.data() + attrs.size()) {}
  bool next(Attr &out) noexcept;

 private:
  const char *p_;
  const char *end_;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view input) noexcept;
  // A tokenizer over a range cut out of a larger document, in the scope of
  // the namespace declarations among `scope_attrs` (the attribute bytes of
  // an enclosing start tag, usually the root's: Token::attrs).
  Tokenizer(std::string_view input, std::string_view scope_attrs);

  Token next();
  // The same into a token the caller holds; false once the input is
  // exhausted (t is then Kind::done). The walks of the readers use this
  // form: the token's fields are written where they are read, and no
  // token is copied.
  bool next(Token &t);

  // The depth of the last token: for a start tag, the number of open
  // elements including it; for an end tag, including the element it
  // closes; for an empty tag, as if it were open; otherwise the number of
  // open elements.
  int depth() const noexcept { return depth_; }
  // Offset of the next token in the input.
  size_t offset() const noexcept { return static_cast<size_t>(p_ - begin_); }
  std::string_view input() const noexcept { return {begin_, static_cast<size_t>(end_ - begin_)}; }

  // After a start tag: consumes everything up to and including the end tag
  // that closes it (or the end of the input) and returns the content in
  // between. After any other token: returns an empty range and consumes
  // nothing.
  std::string_view skip(const Token &start);

  // The raw value of the attribute of tag `t` in namespace `ns` with local
  // name `local`; found tells whether there is one. The namespace is
  // resolved in the scope of the last token, so `t` must be that token.
  std::string_view attr(const Token &t, Ns ns, std::string_view local, bool *found = nullptr) const noexcept;

  // The namespace bound to a prefix in the current scope ("" for the
  // default namespace).
  Ns resolve(std::string_view prefix) const noexcept {
    // Nearly every name repeats the last prefix: that case is inline.
    if (cached_ && prefix.size() == cached_prefix_.size()) {
      size_t k = 0;
      while (k < prefix.size() && prefix[k] == cached_prefix_[k]) ++k;
      if (k == prefix.size()) return cached_ns_;
    }
    return resolve_in_scope(prefix);
  }

 private:
  struct Binding {
    std::string_view prefix;
    Ns ns;
    int depth;
  };
  // resolve() past its cache: the scope searched, the cache set.
  Ns resolve_in_scope(std::string_view prefix) const noexcept;
  void declare(std::string_view attrs, int depth);
  void pop_to(int depth) noexcept;
  void tag(const char *lt, Token &t);

  const char *begin_;
  const char *p_;
  const char *end_;
  // The last prefix resolved and its namespace: nearly every tag of a
  // document uses one prefix, and the scope of a Word document holds some
  // thirty declarations. Cleared whenever the scope changes.
  mutable std::string_view cached_prefix_;
  mutable Ns cached_ns_ = Ns::none;
  mutable bool cached_ = false;
  int open_ = 0;     // elements open after the last token is taken in
  int depth_ = 0;    // what depth() reports for the last token
  bool pop_after_ = false;  // the last token was an end or empty tag
  std::vector<Binding> scope_;
};

// Appends a raw attribute value or character data with the references
// XML defines decoded; any other reference is kept as written.
void append_decoded(std::string_view raw, std::string &out);
std::string decoded(std::string_view raw);

// Reads the value of a reference body (between '&' and ';'): the five
// named entities and numeric references to characters XML can hold, as
// UTF-8 into out (room for 4). Returns the byte count, 0 when undefined.
size_t decode_reference(std::string_view body, char *out) noexcept;

}  // namespace fdx::xml

#endif
