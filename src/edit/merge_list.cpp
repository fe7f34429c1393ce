// The JSON list of docx_merge: strict JSON, one array of path strings,
// examined one element at a time so that every input named before a bad
// element has been read when it is reported.
#include <simdjson.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "edit/docx_merge.h"
#include "fennwick_docx.h"

namespace {

int merge_listed(const char *paths_json, const char *out_path) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const simdjson::error_code err = parser.parse(paths_json, std::strlen(paths_json)).get(root);
  if (err == simdjson::MEMALLOC) {
    docx_set_error("out of memory");
    return -1;
  }
  if (err) {
    docx_set_error("invalid paths_json (expected JSON array of paths)");
    return -1;
  }
  simdjson::dom::array list;
  if (root.get_array().get(list) || list.begin() == list.end()) {
    docx_set_error("paths_json must be a non-empty JSON array");
    return -1;
  }

  fdx::MergeJob job;
  for (simdjson::dom::element item : list) {
    std::string_view path;
    if (item.get_string().get(path)) {
      docx_set_error("paths_json elements must be strings");
      return -1;
    }
    const char *c_path = path.data();  // the parser keeps strings NUL-terminated
    if (std::strlen(c_path) != path.size()) {
      // "\u0000" in a path: no file has that name, and the part before the
      // NUL names another file.
      docx_set_error("cannot open file: %s (%s)", c_path, std::strerror(EINVAL));
      return -1;
    }
    if (job.add(c_path) != 0) return -1;
  }
  return job.write(out_path);
}

}  // namespace

extern "C" int docx_merge_impl(const char *paths_json, const char *out_path) {
  if (!paths_json) paths_json = "";
  try {
    return merge_listed(paths_json, out_path);
  } catch (const std::bad_alloc &) {
    docx_set_error("out of memory");
  } catch (...) {
    docx_set_error("internal error");
  }
  return -1;
}
