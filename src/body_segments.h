// Rendering a large body on several threads with the very result of one
// walk.
//
// The rendering of a top-level block depends only on the block's own bytes,
// and every block's text ends in a line feed, so the output of the walk is
// the concatenation of its blocks' outputs. The body is cut at w:p start
// tags into stretches; each stretch after the first is rendered by a
// thread of its own, by a walk that starts at its cut. Such a walk sees
// exactly the blocks of the whole walk from there on if the whole walk has
// a block starting at the cut, and that is checked when the stretches are
// joined: a cut that fell inside a block (a paragraph in a table cell or a
// text box) is not one, and the stretch after it is rendered again, on the
// calling thread, from where the walk actually stands. So the result never
// depends on where the cuts fall, only the time does.
#ifndef FENNWICK_BODY_SEGMENTS_H
#define FENNWICK_BODY_SEGMENTS_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <thread>

#include "body_walk.h"
#include "owners.h"
#include "text_sink.h"

namespace fdx {

// Bodies smaller than this per thread are rendered on the calling thread
// alone: starting a thread costs about as much as rendering 100 KB, and the
// joined output is copied once more.
constexpr size_t kMinStretch = 4u << 20;
constexpr unsigned kMaxStretches = 8;

// find_str, with a large range searched in parts on several threads: the
// body's end tag is looked for across the whole document before any
// rendering can start.
inline const char *find_str_on_threads(const char *p, const char *end, std::string_view s) noexcept {
  const size_t len = p && p < end ? static_cast<size_t>(end - p) : 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned parts = static_cast<unsigned>(std::min<size_t>({cores, kMaxStretches, len / kMinStretch}));
  if (parts <= 1 || s.empty()) return find_str(p, end, s);
  // Part k holds the matches that begin in its share of the range, so its
  // search runs on for the needle's length less one byte.
  const char *found[kMaxStretches] = {};
  std::thread threads[kMaxStretches];
  const size_t share = len / parts;
  auto search = [&](unsigned k) {
    const char *from = p + k * share;
    const char *to = k + 1 == parts ? end : std::min(end, from + share + s.size() - 1);
    found[k] = find_str(from, to, s);
  };
  for (unsigned k = 1; k < parts; ++k) {
    try {
      threads[k] = std::thread(search, k);
    } catch (...) {
      search(k);
    }
  }
  search(0);
  for (unsigned k = 1; k < parts; ++k) {
    if (threads[k].joinable()) threads[k].join();
  }
  for (unsigned k = 0; k < parts; ++k) {
    if (found[k]) return found[k];
  }
  return nullptr;
}

// render(from, stop, out) renders the blocks of a walk over `from` (whose
// begin is the body's start or a block's start tag) up to the first block
// starting at or after `stop` (null: to the end) into out, and returns that
// block's start tag, or null when the walk ended before it. It runs on
// several threads at once and must touch nothing but its arguments.
//
// min_stretch is kMinStretch but for the checks, which cut small bodies
// into many stretches so that cuts fall everywhere.
template <class Render>
void render_in_stretches(BodyRange body, Sink &out, Render &&render, size_t min_stretch = kMinStretch) noexcept {
  const size_t len = static_cast<size_t>(body.end - body.begin);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned most = min_stretch == kMinStretch ? std::min(cores, kMaxStretches) : kMaxStretches;
  const unsigned wanted = static_cast<unsigned>(std::min<size_t>(most, len / std::max<size_t>(min_stretch, 1)));
  // cut[k] is where stretch k starts; cut[count] is null (no stop).
  const char *cut[kMaxStretches + 1] = {body.begin};
  unsigned count = 1;
  for (unsigned k = 1; k < wanted; ++k) {
    const char *from = std::max(body.begin + k * (len / wanted), cut[count - 1] + 1);
    const char *at = find_tag(from, body.end, kParagraphTag);
    if (!at) break;
    cut[count++] = at;
  }
  cut[count] = nullptr;
  if (count == 1) {
    render(body, nullptr, out);
    return;
  }

  struct Stretch {
    Buf buf;
    Sink out{buf.get()};
    const char *next = nullptr;
    bool rendered = false;
    std::thread thread;
  };
  Stretch stretches[kMaxStretches];
  for (unsigned k = 1; k < count; ++k) {
    Stretch &s = stretches[k];
    try {
      s.thread = std::thread([&s, &render, body, from = cut[k], stop = cut[k + 1]] {
        s.next = render(BodyRange{from, body.end}, stop, s.out);
        s.rendered = true;
      });
    } catch (...) {
      // No thread to be had: the join below renders this stretch itself.
    }
  }
  const char *next = render(BodyRange{body.begin, body.end}, cut[1], out);
  for (unsigned k = 1; k < count; ++k) {
    if (stretches[k].thread.joinable()) stretches[k].thread.join();
  }
  // The walk so far has rendered every block before `next`, which lies at
  // or after cut[k]. A stretch whose walk did not start where the whole
  // walk stands is rendered again from there.
  unsigned used = 1;
  for (unsigned k = 1; k < count && next && !out.failed(); used = ++k) {
    Stretch &s = stretches[k];
    if (next != cut[k] || !s.rendered) {
      s.buf->len = 0;
      s.out = Sink(s.buf.get());
      s.next = render(BodyRange{next, body.end}, cut[k + 1], s.out);
    }
    out.take_failure(s.out);
    next = s.next;
  }
  // The stretches' texts are copied behind the first in parallel too: the
  // copy touches every page of the output for the first time.
  size_t total = 0;
  for (unsigned k = 1; k < used; ++k) total += stretches[k].out.size();
  char *to = out.extend(total);
  if (!to) return;
  for (unsigned k = 1; k < used; ++k) {
    Stretch &s = stretches[k];
    const auto copy = [to, text = s.out.view()] {
      if (!text.empty()) std::memcpy(to, text.data(), text.size());
    };
    try {
      s.thread = std::thread(copy);
    } catch (...) {
      copy();
    }
    to += s.out.size();
  }
  for (unsigned k = 1; k < used; ++k) {
    if (stretches[k].thread.joinable()) stretches[k].thread.join();
  }
}

}  // namespace fdx

#endif
