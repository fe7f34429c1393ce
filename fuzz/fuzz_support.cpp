/*
 * Gives the fuzz targets their files, input copies and checks, with require turning a failed step
 * into an abort. The shared state is the scratch folder: the first scratch_dir call creates it,
 * enters it and registers its removal, and scratch_file and small_package build their paths
 * through that call.
 */
#include "fuzz_support.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <simdjson.h>

namespace fuzz {

void require(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  // abort runs no atexit handlers, so the scratch folder stays behind after a failed check.
  std::abort();
}

namespace {

std::string make_scratch_dir() {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fdx-fuzz-XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so tmpl holds the real path
  // from here on.
  require(mkdtemp(tmpl.data()) != nullptr, "cannot create a scratch folder");
  require(chdir(tmpl.c_str()) == 0, "cannot enter the scratch folder");
  std::atexit([] {
    // The error_code overload keeps a failed removal from throwing during exit.
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir(), ec);
  });
  return tmpl;
}

}  // namespace

const std::string &scratch_dir() {
  // Never destroyed: the exit handler above still needs it.
  static const std::string &dir = *new std::string(make_scratch_dir());
  return dir;
}

std::string scratch_file(std::string_view name) { return scratch_dir() + "/" + std::string(name); }

void write_file(const std::string &path, const void *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  require(f != nullptr, "cannot create a scratch file");
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write; it also flushes, so a
  // full disk may show only here.
  require(std::fclose(f) == 0 && ok, "cannot write a scratch file");
}

fdx::MallocPtr<char> terminated_copy(const uint8_t *data, size_t size) {
  fdx::MallocPtr<char> p(static_cast<char *>(std::malloc(size + 1)));
  require(p != nullptr, "out of memory");
  // With size 0 data may be null, which memcpy does not allow.
  if (size) std::memcpy(p.get(), data, size);
  p.get()[size] = '\0';
  return p;
}

bool is_json(std::string_view text, bool want_array) {
  simdjson::padded_string padded(text);
  // simdjson rejects invalid UTF-8, so high bytes are overwritten in the padded copy, leaving text
  // untouched. Outside a string the '#' still fails the parse.
  for (size_t i = 0; i < padded.size(); ++i)
    if (static_cast<unsigned char>(padded.data()[i]) >= 0x80) padded.data()[i] = '#';
  // Reused to keep its buffers between calls; root points into it and is valid only until the next
  // parse.
  static thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return false;
  return want_array ? root.is_array() : root.is_object();
}

std::string small_package(std::string_view document_xml) {
  static constexpr std::string_view kRels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  static constexpr std::string_view kCore =
      "<?xml version=\"1.0\"?><cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Fuzz</dc:title></cp:coreProperties>";
  // Every call rewrites this one file and returns its bytes as a string, so earlier results are
  // unaffected.
  const std::string path = scratch_file("small-package.zip");
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  require(za != nullptr, "cannot create the small package");
  const std::pair<const char *, std::string_view> entries[] = {
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
      {"_rels/.rels", kRels},
      {"word/document.xml", document_xml},
      {"docProps/core.xml", kCore},
      {"word/media/image1.png", "\x89PNG\r\n\x1a\n-not-really-an-image"},
  };
  for (const auto &[name, bytes] : entries) {
    // The source borrows the bytes until zip_close reads them, so document_xml must stay valid
    // that long.
    zip_source_t *src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    require(src && zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8) >= 0, "cannot add to the small package");
  }
  require(zip_close(za) == 0, "cannot write the small package");
  FILE *f = std::fopen(path.c_str(), "rb");
  require(f != nullptr, "cannot read the small package");
  std::string out;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.append(chunk, n);
  std::fclose(f);
  return out;
}

}  // namespace fuzz
