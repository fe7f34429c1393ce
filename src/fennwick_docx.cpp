// Public entry points and the table of open documents.
//
// Every entry point but docx_close and docx_last_error clears the calling
// thread's error text, checks its arguments in a fixed order, then either
// resolves a handle or works on paths, and reports the outcome by its
// return value alone. No C++ exception leaves this file: the work behind
// each call uses malloc'd blocks, and the guard below turns a stray
// std::bad_alloc into the library's "out of memory".
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "fennwick_docx.h"
#include "common/owners.h"
#include "package/package.h"
#include "edit/replace_many.h"
#include "edit/compose/merge_documents.h"
#include "package/parts.h"
#include "read/rich_media.h"
#include "read/rich_render.h"
#include "write/gfm_writer.h"

namespace {

docx_doc g_docs[MAX_DOCS];
// Each open document's view of its other parts, beside the record (whose
// layout is public and stays as it is). Made and dropped with the slot,
// under g_lock; read without a lock like the record.
std::unique_ptr<fdx::Parts> g_parts[MAX_DOCS];
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

template <class R, class F>
R guarded(R fail, F &&work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc &) {
    docx_set_error("out of memory");
  } catch (...) {
    docx_set_error("internal error");
  }
  return fail;
}

// The open document behind a handle, or null with "invalid handle".
const docx_doc *held_document(int handle) noexcept {
  const docx_doc *d = docx_doc_get(handle);
  if (!d) docx_set_error("invalid handle");
  return d;
}

// Runs a text-producing work function into a fresh buffer and hands the
// result to the thread's result buffer; `empty` stands in when nothing was
// built at all.
template <class F>
const char *text_result(F &&build, const char *empty) noexcept {
  return guarded<const char *>(nullptr, [&]() -> const char * {
    fdx::Buf out;
    if (build(out.get()) != 0) return nullptr;
    if (!out->data) return docx_tls_put(empty, std::strlen(empty));
    return docx_tls_put(out->data, out.size());
  });
}

}  // namespace

namespace fdx {
const Parts *parts_of(int handle) noexcept { return docx_doc_get(handle) ? g_parts[handle].get() : nullptr; }
}  // namespace fdx

extern "C" {

#define FDX_STR2(x) #x
#define FDX_STR(x) FDX_STR2(x)
const char *docx_version(void) {
  return FDX_STR(DOCX_VERSION_MAJOR) "." FDX_STR(DOCX_VERSION_MINOR) "." FDX_STR(DOCX_VERSION_PATCH);
}
#undef FDX_STR
#undef FDX_STR2

docx_doc *docx_doc_get(int handle) {
  const uint32_t h = static_cast<uint32_t>(handle);
  if (h >= MAX_DOCS || !g_docs[h].in_use) return nullptr;
  return &g_docs[h];
}

void docx_table_lock(void) { pthread_mutex_lock(&g_lock); }
void docx_table_unlock(void) { pthread_mutex_unlock(&g_lock); }

int docx_open(const char *path) {
  docx_clear_error();
  if (!path) {
    docx_set_error("NULL path");
    return -1;
  }
  return guarded(-1, [&] {
    docx_doc loaded{};
    if (fdx::load_document(path, &loaded) != 0) return -1;

    docx_table_lock();
    for (int h = 0; h < MAX_DOCS; ++h) {
      docx_doc &d = g_docs[h];
      if (d.in_use) continue;
      // The view reads nothing yet; only its own memory can fail here.
      std::unique_ptr<fdx::Parts> view(new (std::nothrow) fdx::Parts(d));
      if (!view) break;
      d = loaded;
      d.in_use = 1;
      g_parts[h] = std::move(view);
      docx_table_unlock();
      return h;
    }
    const bool full = [] {
      for (const docx_doc &d : g_docs) {
        if (!d.in_use) return false;
      }
      return true;
    }();
    docx_table_unlock();
    fdx::release_document(&loaded);
    if (full) docx_set_error("too many open handles (max %d)", MAX_DOCS);
    else docx_set_error("out of memory");
    return -1;
  });
}

void docx_close(int handle) {
  docx_table_lock();
  if (docx_doc *d = docx_doc_get(handle)) {
    g_parts[handle].reset();
    fdx::release_document(d);
  }
  docx_table_unlock();
}

const char *docx_content(int handle, int format) {
  docx_clear_error();
  const docx_doc *d = held_document(handle);
  if (!d) return nullptr;
  if (static_cast<uint32_t>(format) > 1) {
    docx_set_error("format must be 0 (markdown) or 1 (plain)");
    return nullptr;
  }
  return text_result(
      [&](docx_buf *out) { return docx_extract_content(d->doc_xml, d->doc_xml_len, format, out); }, "");
}

const char *docx_tables(int handle) {
  docx_clear_error();
  const docx_doc *d = held_document(handle);
  if (!d) return nullptr;
  return text_result([&](docx_buf *out) { return docx_extract_tables_json(d->doc_xml, d->doc_xml_len, out); },
                     "[]");
}

const char *docx_info(int handle) {
  docx_clear_error();
  const docx_doc *d = held_document(handle);
  if (!d) return nullptr;
  return text_result([&](docx_buf *out) { return docx_build_info_json(d, out); }, "");
}

const char *docx_content_rich(int handle, unsigned options) {
  docx_clear_error();
  const docx_doc *d = held_document(handle);
  if (!d) return nullptr;
  if (options & ~static_cast<unsigned>(DOCX_RICH_ALL)) {
    docx_set_error("options must be DOCX_RICH_* bits");
    return nullptr;
  }
  return guarded<const char *>(nullptr, [&]() -> const char * {
    fdx::rich::Rendered r;
    fdx::rich::render(*fdx::parts_of(handle), options, r);
    return docx_tls_put(r.markdown.data(), r.markdown.size());
  });
}

int docx_extract_media(int handle, const char *dir) {
  docx_clear_error();
  if (!dir) {
    docx_set_error("NULL argument to docx_extract_media");
    return -1;
  }
  if (!held_document(handle)) return -1;
  return guarded(-1, [&] { return fdx::rich::extract_media(*fdx::parts_of(handle), dir); });
}

int docx_write(const char *text, int format, const char *out_path) {
  docx_clear_error();
  if (!text || !out_path) {
    docx_set_error("NULL argument to docx_write");
    return 0;
  }
  if (format != 0 && format != 1) {
    docx_set_error("format must be 0 (markdown) or 1 (plain)");
    return 0;
  }
  return guarded(0, [&] {
    int rc = format == 0 ? docx_write_from_md(text, out_path) : docx_write_from_plain(text, out_path);
    return rc == 0 ? 1 : 0;
  });
}

int docx_write_markdown(const char *text, const char *out_path, const docx_write_options *opts) {
  docx_clear_error();
  if (!text || !out_path) {
    docx_set_error("NULL argument to docx_write_markdown");
    return 0;
  }
  return guarded(0, [&] { return fdx::write_markdown(text, out_path, opts, nullptr) == 0 ? 1 : 0; });
}

int docx_merge(const char *paths_json, const char *out_path) {
  docx_clear_error();
  if (!paths_json || !out_path) {
    docx_set_error("NULL argument to docx_merge");
    return 0;
  }
  return guarded(0, [&] { return docx_merge_impl(paths_json, out_path) == 0 ? 1 : 0; });
}

int docx_merge_documents(const char *const *paths, size_t count, const char *out_path, unsigned options) {
  docx_clear_error();
  if (!paths || !out_path) {
    docx_set_error("NULL argument to docx_merge_documents");
    return 0;
  }
  if (count == 0) {
    docx_set_error("no documents to merge");
    return 0;
  }
  return guarded(0, [&] { return fdx::merge_documents(paths, count, out_path, options, nullptr) == 0 ? 1 : 0; });
}

int docx_text_replace(int handle, const char *find, const char *replace, const char *out_path) {
  return docx_text_replace_opt(handle, find, replace, out_path, 1, 0);
}

int docx_text_replace_opt(int handle, const char *find, const char *replace, const char *out_path,
                          int match_case, int whole_word) {
  docx_clear_error();
  if (!replace || !out_path || !find) {
    docx_set_error("NULL argument to docx_text_replace_opt");
    return -1;
  }
  if (!*find) {
    docx_set_error("empty find string");
    return -1;
  }
  const docx_doc *d = held_document(handle);
  if (!d) return -1;
  return guarded(-1, [&] {
    int count = 0;
    if (docx_replace_impl(d, find, replace, out_path, &count, match_case ? 1 : 0, whole_word ? 1 : 0) != 0)
      return -1;
    return count;
  });
}

int docx_replace_many(int handle, const char *const *finds, const char *const *replacements, size_t count,
                      const char *out_path, unsigned options, int *counts) {
  docx_clear_error();
  bool null_element = false;
  for (size_t i = 0; finds && replacements && i < count && !null_element; ++i)
    null_element = !finds[i] || !replacements[i];
  if (((!finds || !replacements) && count > 0) || !out_path || null_element) {
    docx_set_error("NULL argument to docx_replace_many");
    return -1;
  }
  constexpr unsigned kKnown = DOCX_REPLACE_MATCH_CASE | DOCX_REPLACE_WHOLE_WORD | DOCX_REPLACE_ALL_PARTS;
  if (options & ~kKnown) {
    docx_set_error("unknown options to docx_replace_many");
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!*finds[i]) {
      docx_set_error("empty find string");
      return -1;
    }
  }
  const docx_doc *d = held_document(handle);
  if (!d) return -1;
  return guarded(-1, [&] {
    int total = 0;
    if (fdx::replace_many(d, finds, replacements, count, out_path, options, counts, nullptr, &total) != 0) return -1;
    return total;
  });
}

}  // extern "C"
