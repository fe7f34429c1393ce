#include "write/gfm_parse.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/xml_text.h"
#include "package/deflate_parts.h"

namespace fdx {
namespace {

using std::string_view;

// See the header: cmark_parser_finish is taken by one thread at a time.
std::mutex g_finish_lock;

// cmark-gfm's registry of extensions is filled once per process; after
// that it is only read.
void register_extensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// The autolink extension (bare "www." and "https://" addresses, e-mail
// addresses) makes the parser stop at every 'w', ':' and '@' of the text,
// which slows a long text down by half. A text where no such address can
// stand is parsed without it: one without '@' whose every "www." and
// "://" stands in a link destination ("](" or "<" right before the
// address).
bool may_hold_bare_links(string_view text) {
  if (text.find('@') != string_view::npos) return true;
  for (string_view mark : {string_view("www."), string_view("://")}) {
    for (size_t at = text.find(mark); at != string_view::npos; at = text.find(mark, at + 1)) {
      size_t start = at;
      if (mark == "://")
        while (start > 0 && std::isalpha(static_cast<unsigned char>(text[start - 1]))) --start;
      const bool in_destination =
          (start >= 2 && text[start - 1] == '(' && text[start - 2] == ']') || (start >= 1 && text[start - 1] == '<');
      if (!in_destination) return true;
    }
  }
  return false;
}

}  // namespace

cmark_node *parse_markdown(string_view text, ParseArena &arena) {
  register_extensions();
  cmark_parser *parser = cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, arena.mem());
  const bool bare_links = may_hold_bare_links(text);
  for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
    if (std::strcmp(name, "autolink") == 0 && !bare_links) continue;
    cmark_syntax_extension *e = cmark_find_syntax_extension(name);
    if (e) cmark_parser_attach_syntax_extension(parser, e);
  }
  cmark_parser_feed(parser, text.data(), text.size());
  const std::lock_guard<std::mutex> hold(g_finish_lock);
  // The parser itself stays in the arena with the tree, dropped with it.
  return cmark_parser_finish(parser);
}

PieceParser::PieceParser(string_view text, const std::vector<size_t> &ends, const HelperThread *helper)
    : text_(text),
      slots_(ends.size()),
      // On one processor the helper would take turns with the caller.
      helper_(helper && ends.size() > 1 && may_run_two_at_once() ? helper : nullptr) {
  free_arenas_.reserve(kAhead + 1);
  for (size_t i = 0, start = 0; i < ends.size(); start = ends[i++]) {
    slots_[i].text = text.substr(start, ends[i] - start);
    largest_ = std::max(largest_, slots_[i].text.size());
  }
}

PieceParser::~PieceParser() {
  use_.reset();
  if (lent_) helper_->wait(helper_->context);
}

// Takes the first piece no thread has taken, if the window allows, checks
// it, and parses it into an arena from the free ones (or a new one). A cut
// falls after a line ending, so no character of the text spans two pieces.
bool PieceParser::parse_one() {
  size_t i = claimed_.load();
  do {
    if (i >= slots_.size() || i >= walked_.load() + kAhead) return false;
  } while (!claimed_.compare_exchange_weak(i, i + 1));
  if (!find_text_fault(slots_[i].text).ok(slots_[i].text.size())) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      slots_[i].refused = slots_[i].ready = true;
    }
    parsed_.notify_all();
    return true;
  }
  std::unique_ptr<ParseArena> arena;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!free_arenas_.empty()) {
      arena = std::move(free_arenas_.back());
      free_arenas_.pop_back();
    }
  }
  // Out of memory the parser aborts the process anyway (see ParseArena).
  if (!arena) arena.reset(new (std::nothrow) ParseArena(largest_));
  if (!arena) std::abort();
  cmark_node *doc;
  {
    const ParseArena::Use use(*arena);
    doc = parse_markdown(slots_[i].text, *arena);
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    slots_[i].arena = std::move(arena);
    slots_[i].doc = doc;
    slots_[i].ready = true;
  }
  parsed_.notify_all();
  return true;
}

void PieceParser::parse_ahead(void *self) noexcept {
  auto *p = static_cast<PieceParser *>(self);
  while (p->parse_one()) {
  }
  const std::lock_guard<std::mutex> hold(p->lock_);
  p->helper_busy_ = false;
}

// Starts the helper on the pieces ahead when it is idle and half the
// window (or all that is left of the text) is free: a start per piece would
// cost a wake-up each.
void PieceParser::lend_more() {
  if (!helper_) return;
  const size_t limit = std::min(slots_.size(), walked_.load() + kAhead);
  const size_t taken = claimed_.load();
  if (taken >= limit || (limit - taken < kAhead / 2 && limit != slots_.size())) return;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (helper_busy_) return;
    helper_busy_ = true;
  }
  if (lent_) helper_->wait(helper_->context);  // its last work has returned, or is returning
  lent_ = true;
  helper_->start(helper_->context, &PieceParser::parse_ahead, this);
}

cmark_node *PieceParser::next() {
  if (started_) {
    use_.reset();
    Slot &done = slots_[current_];
    done.arena->reset();
    done.doc = nullptr;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      free_arenas_.push_back(std::move(done.arena));
    }
    walked_.store(++current_);
    started_ = false;
  }
  if (current_ == slots_.size() || failed_) return nullptr;
  lend_more();
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (slots_[current_].ready) break;
    }
    if (parse_one()) continue;
    // The piece is the helper's, being parsed.
    std::unique_lock<std::mutex> hold(lock_);
    parsed_.wait(hold, [&] { return slots_[current_].ready; });
    break;
  }
  Slot &s = slots_[current_];
  if (s.refused) {
    // The first fault is in this piece: the message of the text up to its
    // end is the message of the whole.
    failed_ = true;
    check_document_text(text_.substr(0, static_cast<size_t>(s.text.data() + s.text.size() - text_.data())), "text");
    return nullptr;
  }
  use_.emplace(*s.arena);
  started_ = true;
  return s.doc;
}

}  // namespace fdx
