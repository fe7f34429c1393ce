// The library frame: the per-thread error text and result buffer, and the
// growable text buffer every builder appends to.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fennwick_docx.h"
#include "common/null_argument.h"

namespace {

constexpr size_t kErrSize = 512;
constexpr uint64_t kDoubleLimit = 1073741824;  // candidates double while <= 2^30

// Zero memory is the valid initial state of all three: no initialiser runs.
thread_local char g_err[kErrSize];
thread_local char *g_tls;
thread_local uint64_t g_tls_cap;

// Releases the thread's result buffer when the thread ends, so threads that
// come and go leave nothing behind. Constructed on the thread's first
// result; callers never see the difference.
struct TlsRelease {
  ~TlsRelease() {
    std::free(g_tls);
    g_tls = nullptr;
    g_tls_cap = 0;
  }
};
thread_local TlsRelease g_tls_release;

// Shared growth policy: `first` when empty and it fits, else doubling from
// cap (or `first`) while the candidate is at most 2^30, else exactly need.
uint64_t grow_capacity(uint64_t cap, uint64_t need, uint64_t first) {
  if (cap == 0 && need <= first) return first;
  uint64_t c = cap ? cap : first;
  while (c <= kDoubleLimit) {
    c *= 2;
    if (c >= need) return c;
  }
  return need;
}

using fdx::null_argument;

}  // namespace

extern "C" {

const char *docx_last_error(void) { return g_err; }

void docx_clear_error(void) { g_err[0] = '\0'; }

void docx_set_error(const char *fmt, ...) {
  if (!fmt) return;
  va_list ap;
  va_start(ap, fmt);
  if (std::vsnprintf(g_err, kErrSize, fmt, ap) < 0) g_err[0] = '\0';
  va_end(ap);
}

const char *docx_tls_put(const char *text, size_t len) {
  if (!text) {
    docx_set_error("null string");
    return nullptr;
  }
  if (len >= SIZE_MAX) {  // len + 1 would wrap; no such block can exist
    docx_set_error("out of memory for TLS buffer");
    return nullptr;
  }
  uint64_t need = static_cast<uint64_t>(len) + 1;
  if (g_tls_cap < need) {
    uint64_t cap = grow_capacity(g_tls_cap, need, 4096);
    char *p = static_cast<char *>(std::realloc(g_tls, cap));
    if (!p) {
      docx_set_error("out of memory for TLS buffer");
      return nullptr;
    }
    g_tls = p;
    g_tls_cap = cap;
    (void)&g_tls_release;  // registers the release at thread exit
  }
  if (len) std::memcpy(g_tls, text, len);
  g_tls[len] = '\0';
  return g_tls;
}

void docx_buf_init(docx_buf *b) {
  if (!b) return;
  b->data = nullptr;
  b->len = 0;
  b->cap = 0;
}

void docx_buf_free(docx_buf *b) {
  if (!b) return;
  std::free(b->data);
  docx_buf_init(b);
}

void docx_buf_clear(docx_buf *b) {
  if (!b) return;
  b->len = 0;
  if (b->data) b->data[0] = '\0';
}

int docx_buf_reserve(docx_buf *b, size_t need) {
  if (!b) return null_argument("docx_buf_reserve");
  if (b->cap >= need) return 0;
  uint64_t cap = grow_capacity(b->cap, need, 256);
  char *p = static_cast<char *>(std::realloc(b->data, cap));
  if (!p) {
    docx_set_error("out of memory");
    return -1;
  }
  b->data = p;
  b->cap = cap;
  return 0;
}

int docx_buf_append(docx_buf *b, const void *bytes, size_t n) {
  if (!b) return null_argument("docx_buf_append");
  if (n == 0) return 0;
  if (!bytes) return null_argument("docx_buf_append");
  // len + n + 1 must not wrap: no buffer can hold that much.
  if (n >= SIZE_MAX - b->len) {
    docx_set_error("out of memory");
    return -1;
  }
  if (docx_buf_reserve(b, b->len + n + 1) != 0) return -1;
  std::memcpy(b->data + b->len, bytes, n);
  b->len += n;
  b->data[b->len] = '\0';
  return 0;
}

int docx_buf_append_cstr(docx_buf *b, const char *text) {
  if (!b) return null_argument("docx_buf_append_cstr");
  if (!text) return 0;
  return docx_buf_append(b, text, std::strlen(text));
}

int docx_buf_printf(docx_buf *b, const char *fmt, ...) {
  if (!b || !fmt) return null_argument("docx_buf_printf");
  char scratch[512];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(scratch, sizeof scratch, fmt, ap);
  va_end(ap);
  int rc = -1;
  if (n >= 0 && static_cast<size_t>(n) < sizeof scratch) {
    rc = docx_buf_append(b, scratch, static_cast<size_t>(n));
  } else if (n >= 0 && docx_buf_reserve(b, b->len + static_cast<size_t>(n) + 1) == 0) {
    // Too long for the scratch area: format again straight into the storage.
    std::vsnprintf(b->data + b->len, static_cast<size_t>(n) + 1, fmt, again);
    b->len += static_cast<uint64_t>(n);
    b->data[b->len] = '\0';
    rc = 0;
  }
  va_end(again);
  return rc;
}

}  // extern "C"
