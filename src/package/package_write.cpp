// Package writing: a fresh minimal package, or a copy of a held package
// with a new main document part. New parts are deflated by libdeflate;
// copied parts keep their stored compressed bytes. The container is
// zip_writer.h's, written at commit into a temporary file beside the
// output that is renamed over the output only when complete, so a failure
// leaves the output path as it was.
#include <libdeflate.h>
#include <zip.h>

#include <cstring>
#include <iterator>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "package/deflate_jobs.h"
#include "package/deflate_parts.h"
#include "package/prebuilt_parts.h"
#include "fennwick_docx.h"
#include "package/fixed_parts.h"
#include "package/package.h"
#include "package/zip_writer.h"
#include "write/skeleton.h"

namespace {

using fdx::MallocPtr;
using fdx::kAppProps;
using fdx::kPackageRels;

constexpr int kDeflateLevel = fdx::kNewPartLevel;

// The fixed parts of every new package (lengths as the format requires).
constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";
static_assert(kContentTypes.size() == 669);

constexpr std::string_view kDocumentRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "</Relationships>";
static_assert(kDocumentRels.size() == 157);

constexpr std::string_view kDefaultCore =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<cp:coreProperties"
    " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:dcterms=\"http://purl.org/dc/terms/\""
    " xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:title></dc:title><dc:creator>fennwick-docx-tools</dc:creator>"
    "<cp:lastModifiedBy>fennwick-docx-tools</cp:lastModifiedBy>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-09-12T00:00:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2026-09-12T00:00:00Z</dcterms:modified>"
    "</cp:coreProperties>";
static_assert(kDefaultCore.size() == 652);

struct CompressorFree {
  void operator()(libdeflate_compressor *c) const noexcept { libdeflate_free_compressor(c); }
};

// One level-6 compressor for all the parts of a package: it is large
// (hash tables for the whole window), and a fresh one per part would cost
// more than deflating the small fixed parts does.
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;
Compressor new_compressor() { return Compressor(libdeflate_alloc_compressor(kDeflateLevel)); }

// A new entry: deflated bytes of a part, with that part's size and CRC.
fdx::WrittenEntry new_entry(std::string_view name, std::vector<fdx::DeflatedPiece> pieces, size_t comp_size,
                        uint64_t size, uint32_t crc) {
  fdx::WrittenEntry e;
  e.name.assign(name);
  e.pieces = std::move(pieces);
  e.comp_size = comp_size;
  e.size = size;
  e.crc = crc;
  return e;
}

// Deflates the part whose bytes are `first` and then `second` and adds it
// as entry `name`. False when memory runs out or the name is there
// already. A helper, when given, deflates the first half of a large part
// where the process may run on two processors at once; a part made in two
// pieces that meet at the middle is deflated from where they lie
// (deflate_halves).
bool add_deflated(fdx::ZipWriter &zw, libdeflate_compressor *c, std::string_view name, std::string_view first,
                  std::string_view second = {}, const fdx::HelperThread *helper = nullptr) {
  const size_t size = first.size() + second.size();
  if (helper && size >= fdx::kSplitDeflateMin && !fdx::may_run_two_at_once()) helper = nullptr;
  fdx::DeflatedPart d;
  if (!fdx::deflate_halves(c, kDeflateLevel, first, second, helper, &d)) return false;
  try {
    return zw.add(new_entry(name, std::move(d.pieces), d.comp_size, size, d.crc));
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// Adds entry i of `src` as entry `name`, its stored bytes as they are:
// recompressing images and embedded objects gains nothing and would
// dominate the time of a rewrite. The entry keeps its method, CRC and
// sizes, and of its header what a copy has always kept: the system it was
// made on, its attributes, and the flags that describe its stored bytes
// (the deflate level's hints, enhanced deflate, patched data). The time
// is the time of writing. False when the source cannot tell what it
// stores, memory runs out or the name is there already.
bool add_copied(fdx::ZipWriter &zw, std::string_view name, const fdx::Archive &src, uint64_t i) {
  constexpr uint16_t kKeptFlags = 0x0036;
  fdx::StoredEntry st;
  if (!fdx::stored_entry(src, i, &st)) return false;
  try {
    fdx::WrittenEntry e;
    e.name.assign(name);
    e.method = st.method;
    e.flags = st.flags & kKeptFlags;
    e.host = st.host;
    e.internal_attributes = st.internal_attributes & 1;  // only the text bit
    e.external_attributes = st.external_attributes;
    e.crc = st.crc;
    e.comp_size = st.comp_size;
    e.size = st.size;
    e.pieces.push_back({std::move(st.owned), st.data, st.comp_size});
    return zw.add(std::move(e));
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// Writes the archive, and the message of its failure: a temporary file
// that cannot be created means the output cannot be created; any later
// failure is the caller's finalize message.
// (A rewrite has always said it in words of its own.)
enum class Finalize { zip, rewrite };
int finish(fdx::ZipWriter &zw, const char *out_path, Finalize words) {
  switch (zw.commit()) {
    case fdx::WriteResult::ok: return 0;
    case fdx::WriteResult::cannot_create: docx_set_error("cannot create output: %s", out_path); return -1;
    case fdx::WriteResult::failed: break;
  }
  if (words == Finalize::rewrite) docx_set_error("finalize failed: %s", out_path);
  else docx_set_error("failed to finalize zip: %s", out_path);
  return -1;
}

}  // namespace

namespace fdx {

int zip_write_parts(const char *out_path, const PackagePart *parts, size_t count,
                    const HelperThread *helper) noexcept {
  ZipWriter zw(out_path);
  if (!zw.ok()) {
    docx_set_error("cannot create output: %s", out_path);
    return -1;
  }
  const Compressor c = new_compressor();
  std::vector<std::string_view> bytes;
  std::vector<fdx::DeflatedPart> streams;
  bool deflated = false;
  try {
    bytes.reserve(count);
    for (size_t i = 0; i < count; ++i) bytes.push_back(parts[i].bytes);
    deflated = c && fdx::deflate_all(c.get(), kDeflateLevel, bytes.data(), count, helper, &streams);
  } catch (const std::bad_alloc &) {
  }
  for (size_t i = 0; i < count; ++i) {
    const PackagePart &part = parts[i];
    bool added = false;
    if (deflated) {
      try {
        DeflatedPart &d = streams[i];
        added = zw.add(new_entry(part.name, std::move(d.pieces), d.comp_size, part.bytes.size(), d.crc));
      } catch (const std::bad_alloc &) {
      }
    }
    if (!added) {
      docx_set_error("failed to add zip part: %s", part.name.data());
      return -1;
    }
  }
  return finish(zw, out_path, Finalize::zip);
}

int zip_write_simple(const char *out_path, const char *doc, size_t doc_len, const char *core, size_t core_len,
                     const HelperThread *helper) noexcept {
  const std::string_view core_part = core ? std::string_view(core, core_len) : kDefaultCore;
  const PackagePart parts[] = {
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kPackageRels},
      {fdx::kMainPart, std::string_view(doc ? doc : "", doc ? doc_len : 0)},
      {"word/_rels/document.xml.rels", kDocumentRels},
      {"docProps/core.xml", core_part},
      {"docProps/app.xml", kAppProps},
  };
  return zip_write_parts(out_path, parts, std::size(parts), helper);
}

int zip_rewrite_document(const char *zip, size_t zip_len, const char *doc, size_t doc_len, const char *out_path,
                         const HelperThread *helper) noexcept {
  return zip_rewrite_parts(zip, zip_len, doc, doc_len, nullptr, 0, out_path, helper);
}

// The new part of that name (ASCII case ignored), or null.
const NewPart *new_part_named(const NewPart *parts, size_t count, std::string_view name) noexcept {
  for (size_t i = 0; i < count; ++i)
    if (equals_nocase(parts[i].name, name)) return &parts[i];
  return nullptr;
}

int zip_rewrite_parts(const char *zip, size_t zip_len, const char *doc, size_t doc_len, const NewPart *parts,
                      size_t part_count, const char *out_path, const HelperThread *helper) noexcept {
  return zip_rewrite_pieces(zip, zip_len, {std::string_view(doc ? doc : "", doc ? doc_len : 0), {}}, parts,
                            part_count, out_path, helper);
}

int zip_rewrite_pieces(const char *zip, size_t zip_len, PartBytes doc, const NewPart *parts, size_t part_count,
                       const char *out_path, const HelperThread *helper) noexcept {
  fdx::Archive in = fdx::open_archive(zip, zip_len);
  if (!in) {
    docx_set_error("cannot re-open zip for rewrite");
    return -1;
  }
  // Every entry named word/document.xml (any case) receives the new part;
  // a package that has none uses the part its relationships name. With
  // neither, writing would report success and lose the document.
  const uint64_t n = fdx::entry_count(in);
  int64_t main_alt = -1;
  const int64_t main_usual = fdx::locate(in, fdx::kMainPart);
  if (main_usual < 0) {
    main_alt = fdx::locate_main_part(in);
    if (main_alt < 0) {
      docx_set_error("missing part in DOCX: %s", fdx::kMainPart.data());
      return -1;
    }
  }
  // Two main parts: which one the new part replaces is anyone's guess.
  if (const std::string_view twin = fdx::duplicate_entry(in, main_alt >= 0 ? main_alt : main_usual); twin.data()) {
    docx_set_error("duplicate part in DOCX: %.*s", static_cast<int>(twin.size()), twin.data());
    return -1;
  }
  ZipWriter out(out_path);
  if (!out.ok()) {
    docx_set_error("cannot create output: %s", out_path);
    return -1;
  }
  Compressor c;  // made at the first part written anew
  for (uint64_t idx = 0; idx < n; ++idx) {
    const std::string_view stored = fdx::entry_name(in, idx);
    if (!stored.data()) {
      docx_set_error("failed extracting %s", "");
      return -1;
    }
    if (fdx::is_directory(in, idx)) continue;
    const std::string held(stored);  // NUL-terminated for the messages
    const char *name = held.c_str();
    const bool is_main =
        main_alt >= 0 ? idx == static_cast<uint64_t>(main_alt) : fdx::equals_nocase(name, fdx::kMainPart);
    if (is_main) {
      if (!c) c = new_compressor();
      if (!c || !add_deflated(out, c.get(), stored, doc.first, doc.second, helper)) {
        docx_set_error("failed writing document.xml");
        return -1;
      }
      continue;
    }
    if (const NewPart *part = new_part_named(parts, part_count, name)) {
      if (!c) c = new_compressor();
      if (!c || !add_deflated(out, c.get(), stored, part->bytes)) {
        docx_set_error("failed writing %s", name);
        return -1;
      }
      continue;
    }
    // Inflate once (a large part through a window) to prove the stored
    // bytes sound before they are copied as they are.
    if (!fdx::verify_entry(in, idx)) {
      docx_set_error("failed extracting %s", name);
      return -1;
    }
    if (!add_copied(out, stored, in, idx)) {
      docx_set_error("failed writing %s", name);
      return -1;
    }
  }
  // The reader must outlive the commit, which writes the copied bytes
  // from where they lie in it.
  return finish(out, out_path, Finalize::rewrite);
}

struct PackageWriter::Codec {
  Compressor c = new_compressor();
};

PackageWriter::PackageWriter(const char *out_path) noexcept
    : zip_(new (std::nothrow) ZipWriter(out_path)), path_(out_path) {
  codec_.reset(new (std::nothrow) Codec);
  if (!codec_ || !codec_->c || (zip_ && !zip_->ok())) zip_.reset();
}

PackageWriter::~PackageWriter() = default;

bool PackageWriter::add_new(std::string_view name, std::string_view bytes, const HelperThread *helper) noexcept {
  if (!ok()) return false;
  try {
    return add_deflated(*zip_, codec_->c.get(), name, bytes, {}, helper);
  } catch (...) {
    return false;
  }
}

bool PackageWriter::add_copy(std::string_view name, const Archive &src, uint64_t i) noexcept {
  if (!ok()) return false;
  try {
    return add_copied(*zip_, name, src, i);
  } catch (...) {
    return false;
  }
}

int PackageWriter::commit() noexcept {
  if (!ok()) {
    docx_set_error("cannot create output: %s", path_);
    return -1;
  }
  return finish(*zip_, path_, Finalize::zip);
}

}  // namespace fdx

extern "C" {

int docx_zip_write_simple(const char *out_path, const char *doc, size_t doc_len, const char *core,
                          size_t core_len) {
  return fdx::zip_write_simple(out_path, doc, doc_len, core, core_len, nullptr);
}

int docx_zip_rewrite_document(const char *zip, size_t zip_len, const char *doc, size_t doc_len,
                              const char *out_path) {
  return fdx::zip_rewrite_document(zip, zip_len, doc, doc_len, out_path, nullptr);
}

}  // extern "C"
