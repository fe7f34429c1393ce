/*
 * Builds and reads ZIP and DOCX files with libzip for the tests. write_zip is the base: zip_bytes
 * calls it in a temporary directory, and write_docx feeds it the parts that docx_entries assembles
 * around a document. read_zip goes the other way, loading a whole archive into memory, and
 * read_entry picks one entry from it. Errors from libzip or the file system throw through fail,
 * while an entry missing from a readable archive is recorded as a test failure.
 */
#include "zip_fixture.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fixture {

namespace {

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error("fixture: " + what); }

}  // namespace

void write_zip(const std::string &path, const std::vector<Entry> &entries) {
  int err = 0;
  // ZIP_TRUNCATE empties an archive already at this path, so no old entry mixes with the new ones.
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) fail("cannot create " + path);
  for (const Entry &e : entries) {
    zip_int64_t idx;
    if (e.directory) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      // The last argument, 0, leaves the bytes with the caller: libzip does not copy them and
      // reads them when zip_close writes the archive, so entries must live until then.
      zip_source_t *src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      if (!src) fail("source");
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
      if (idx < 0) {
        // zip_file_add takes over the source only when it succeeds; after a failure it must be
        // freed here.
        zip_source_free(src);
      } else {
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
      }
    }
    if (idx < 0) fail("cannot add " + e.name + ": " + zip_strerror(za));
  }
  if (zip_close(za) != 0) {
    // The message belongs to the archive, so it is copied before zip_discard frees it.
    std::string msg = zip_strerror(za);
    zip_discard(za);
    fail("cannot write " + path + ": " + msg);
  }
}

std::string zip_bytes(const std::vector<Entry> &entries) {
  TempDir dir;
  std::string p = dir.file("f.zip");
  write_zip(p, entries);
  return read_file(p);
}

std::string document_xml(const std::string &body_inner, const std::string &extra_root_attrs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"" +
         (extra_root_attrs.empty() ? std::string() : " " + extra_root_attrs) + "><w:body>" + body_inner +
         "</w:body></w:document>";
}

std::vector<Entry> docx_entries(const std::string &document, const std::string &core, bool with_core) {
  std::vector<Entry> e;
  e.push_back({"[Content_Types].xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
               "Extension=\"xml\" ContentType=\"application/xml\"/></Types>"});
  e.push_back({"_rels/.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
               "Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
               "officeDocument\" Target=\"word/document.xml\"/></Relationships>"});
  e.push_back({"word/document.xml", document});
  // with_core alone decides whether this part exists: when false, a given core is ignored; when
  // true, an empty core gets the default with the title Fixture.
  if (with_core) {
    e.push_back({"docProps/core.xml",
                 core.empty() ? "<?xml version=\"1.0\"?><cp:coreProperties "
                                "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                                "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:"
                                "title>Fixture</dc:title></cp:coreProperties>"
                              : core});
  }
  return e;
}

void write_docx(const std::string &path, const std::string &document, const std::string &core, bool with_core) {
  write_zip(path, docx_entries(document, core, with_core));
}

std::vector<Entry> read_zip(const std::string &path) {
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) fail("cannot open " + path);
  std::vector<Entry> out;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    Entry e;
    e.name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    e.deflate = st.comp_method == ZIP_CM_DEFLATE;
    e.directory = !e.name.empty() && e.name.back() == '/';
    zip_file_t *f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f) fail("cannot read " + e.name);
    e.data.resize(st.size);
    // An empty entry is not read at all. A read error gives -1 and so fails the length check
    // below, as a short read does.
    zip_int64_t got = st.size ? zip_fread(f, e.data.data(), st.size) : 0;
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(st.size)) fail("short entry " + e.name);
    out.push_back(std::move(e));
  }
  // Nothing was changed, so the archive is dropped without being written.
  zip_discard(za);
  return out;
}

std::string read_entry(const std::string &path, const std::string &name) {
  // With duplicate names the first wins. A missing entry gives an empty string, so the caller goes
  // on after the recorded failure.
  for (Entry &e : read_zip(path))
    if (e.name == name) return e.data;
  ADD_FAILURE() << "no entry " << name << " in " << path;
  return {};
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fdx-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's writable buffer.
  if (!mkdtemp(tmpl.data())) fail("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With the error code a failed removal is reported there instead of thrown; an exception leaving
  // a destructor would end the program.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace fixture
