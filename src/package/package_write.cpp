// Package writing: a fresh minimal package, or a copy of a held package
// with a new main document part. New parts are deflated by libdeflate and
// handed to libzip pre-compressed; copied parts keep their stored
// compressed bytes. libzip writes everything at zip_close, through
// open_output_archive, into a temporary file beside the output that is
// renamed over the output only when complete, so a failure leaves the
// output path as it was.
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
#include "write/skeleton.h"

namespace {

using fdx::MallocPtr;
using fdx::ZipPtr;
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

// A deflated part that libzip writes exactly as it is: the source's stat
// declares method, sizes and CRC, so libzip neither recompresses it nor
// computes a CRC of its own. Its stream may come in pieces (deflate_jobs.h),
// read one after the other.
struct Deflated {
  std::vector<fdx::DeflatedPiece> pieces;
  size_t comp_size = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  time_t mtime = 0;
  size_t piece = 0, pos = 0;  // the next byte read: pieces[piece], at pos
  zip_error_t error;
};

zip_int64_t deflated_source(void *ud, void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto *d = static_cast<Deflated *>(ud);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      d->piece = d->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      size_t done = 0;
      while (done < len && d->piece < d->pieces.size()) {
        const fdx::DeflatedPiece &p = d->pieces[d->piece];
        size_t n = p.len - d->pos;
        if (n > len - done) n = static_cast<size_t>(len - done);
        if (n) std::memcpy(static_cast<char *>(data) + done, p.data + d->pos, n);
        done += n;
        d->pos += n;
        if (d->pos == p.len) ++d->piece, d->pos = 0;
      }
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto *st = static_cast<zip_stat_t *>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                  ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
      st->size = d->size;
      st->comp_size = d->comp_size;
      st->comp_method = ZIP_CM_DEFLATE;
      st->encryption_method = ZIP_EM_NONE;
      st->crc = d->crc;
      st->mtime = d->mtime;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&d->error);
      delete d;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// One level-6 compressor for all the parts of a package: it is large
// (hash tables for the whole window), and a fresh one per part would cost
// more than deflating the small fixed parts does.
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;
Compressor new_compressor() { return Compressor(libdeflate_alloc_compressor(kDeflateLevel)); }

// Adds the deflated part as entry `name`; frees it on failure. False when
// libzip refuses the entry.
bool add_stream(zip_t *za, std::string_view name, Deflated *d) {
  zip_source_t *src = zip_source_function(za, deflated_source, d);
  if (!src) {
    zip_error_fini(&d->error);
    delete d;
    return false;
  }
  // The name is NUL-terminated where it comes from (constants, entry names).
  if (zip_file_add(za, name.data(), src, ZIP_FL_ENC_GUESS) < 0) {
    zip_source_free(src);  // frees d through ZIP_SOURCE_FREE
    return false;
  }
  return true;
}

Deflated *new_deflated(uint64_t size, uint32_t crc, time_t now) {
  auto *d = new (std::nothrow) Deflated;
  if (!d) return nullptr;
  zip_error_init(&d->error);
  d->size = size;
  d->crc = crc;
  d->mtime = now;
  return d;
}

// Deflates `bytes` and adds it as entry `name`. False when memory runs out
// or libzip refuses the entry.
// A helper, when given, deflates the first half of a large part where the
// process may run on two processors at once.
bool add_deflated(zip_t *za, libdeflate_compressor *c, std::string_view name, std::string_view bytes, time_t now,
                  const fdx::HelperThread *helper = nullptr) {
  Deflated *d = new_deflated(bytes.size(), 0, now);
  if (!d) return false;
  if (helper && bytes.size() >= fdx::kSplitDeflateMin && !fdx::may_run_two_at_once()) helper = nullptr;
  size_t len = 0;
  fdx::MallocPtr<char> stream = fdx::deflate_whole(c, kDeflateLevel, bytes.data(), bytes.size(), helper, &len);
  bool ok = stream != nullptr;
  if (ok) {
    try {
      const char *data = stream.get();
      d->pieces.push_back({std::move(stream), data, len});
    } catch (const std::bad_alloc &) {
      ok = false;
    }
  }
  if (!ok) {
    zip_error_fini(&d->error);
    delete d;
    return false;
  }
  d->comp_size = len;
  d->crc = libdeflate_crc32(0, bytes.data(), bytes.size());
  return add_stream(za, name, d);
}

// A writer for out_path. Nothing is created until zip_close; a path that
// cannot be written at all (a directory, say) fails here.
ZipPtr open_writer(const char *out_path) { return fdx::open_output_archive(out_path); }

// Writes the archive. A temporary file that cannot be created means the
// output cannot be created; any later failure is the caller's finalize
// message. The archive is discarded either way.
enum class CloseResult { ok, cannot_create, failed };
CloseResult close_writer(ZipPtr za) {
  if (zip_close(za.get()) == 0) {
    za.release();
    return CloseResult::ok;
  }
  const int code = zip_error_code_zip(zip_get_error(za.get()));
  return code == ZIP_ER_TMPOPEN ? CloseResult::cannot_create : CloseResult::failed;
}

}  // namespace

namespace fdx {

int zip_write_parts(const char *out_path, const PackagePart *parts, size_t count,
                    const HelperThread *helper) noexcept {
  ZipPtr za = open_writer(out_path);
  if (!za) {
    docx_set_error("cannot create output: %s", out_path);
    return -1;
  }
  const time_t now = std::time(nullptr);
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
    Deflated *d = deflated ? new_deflated(part.bytes.size(), streams[i].crc, now) : nullptr;
    if (d) {
      d->pieces.swap(streams[i].pieces);
      d->comp_size = streams[i].comp_size;
    }
    if (!d || !add_stream(za.get(), part.name, d)) {
      docx_set_error("failed to add zip part: %s", part.name.data());
      return -1;
    }
  }
  switch (close_writer(std::move(za))) {
    case CloseResult::ok: return 0;
    case CloseResult::cannot_create: docx_set_error("cannot create output: %s", out_path); return -1;
    case CloseResult::failed: break;
  }
  docx_set_error("failed to finalize zip: %s", out_path);
  return -1;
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
  ZipPtr out = open_writer(out_path);
  if (!out) {
    docx_set_error("cannot create output: %s", out_path);
    return -1;
  }
  const time_t now = std::time(nullptr);
  const std::string_view new_doc(doc ? doc : "", doc ? doc_len : 0);
  Compressor c;  // made at the first part written anew
  for (uint64_t idx = 0; idx < n; ++idx) {
    const std::string_view stored = fdx::entry_name(in, idx);
    if (!stored.data()) {
      docx_set_error("failed extracting %s", "");
      return -1;
    }
    if (fdx::is_directory(in, idx)) continue;
    const std::string held(stored);  // libzip takes a NUL-terminated name
    const char *name = held.c_str();
    const bool is_main =
        main_alt >= 0 ? idx == static_cast<uint64_t>(main_alt) : fdx::equals_nocase(name, fdx::kMainPart);
    if (is_main) {
      if (!c) c = new_compressor();
      if (!c || !add_deflated(out.get(), c.get(), name, new_doc, now, helper)) {
        docx_set_error("failed writing document.xml");
        return -1;
      }
      continue;
    }
    if (const NewPart *part = new_part_named(parts, part_count, name)) {
      if (!c) c = new_compressor();
      if (!c || !add_deflated(out.get(), c.get(), name, part->bytes, now)) {
        docx_set_error("failed writing %s", name);
        return -1;
      }
      continue;
    }
    // Inflate once (a large part through a window) to prove the stored
    // bytes sound, then copy them as they are compressed: recompressing images and embedded objects gains
    // nothing and would dominate the time of a rewrite.
    if (!fdx::verify_entry(in, idx)) {
      docx_set_error("failed extracting %s", name);
      return -1;
    }
    zip_source_t *src = zip_source_zip(out.get(), in.libzip(), idx, ZIP_FL_COMPRESSED, 0, -1);
    zip_int64_t added = src ? zip_file_add(out.get(), name, src, ZIP_FL_ENC_GUESS) : -1;
    if (added < 0) {
      if (src) zip_source_free(src);
      docx_set_error("failed writing %s", name);
      return -1;
    }
    // Without this libzip would deflate what the source stored.
    zip_stat_t st;
    if (zip_stat_index(in.libzip(), idx, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD))
      zip_set_file_compression(out.get(), static_cast<zip_uint64_t>(added), st.comp_method, 0);
    zip_file_set_mtime(out.get(), static_cast<zip_uint64_t>(added), now, 0);
  }
  // The reader must outlive zip_close, which pulls the copied bytes from it.
  switch (close_writer(std::move(out))) {
    case CloseResult::ok: return 0;
    case CloseResult::cannot_create: docx_set_error("cannot create output: %s", out_path); return -1;
    case CloseResult::failed: break;
  }
  docx_set_error("finalize failed: %s", out_path);
  return -1;
}

struct PackageWriter::Codec {
  Compressor c = new_compressor();
};

PackageWriter::PackageWriter(const char *out_path) noexcept
    : zip_(open_writer(out_path)), path_(out_path), now_(std::time(nullptr)) {
  codec_.reset(new (std::nothrow) Codec);
  if (!codec_ || !codec_->c) zip_.reset();
}

PackageWriter::~PackageWriter() = default;

bool PackageWriter::add_new(std::string_view name, std::string_view bytes, const HelperThread *helper) noexcept {
  if (!zip_) return false;
  try {
    const std::string n(name);  // libzip takes a NUL-terminated name
    return add_deflated(zip_.get(), codec_->c.get(), n, bytes, now_, helper);
  } catch (...) {
    return false;
  }
}

bool PackageWriter::add_copy(std::string_view name, const Archive &src, uint64_t i) noexcept {
  if (!zip_) return false;
  try {
    const std::string n(name);
    zip_source_t *s = zip_source_zip(zip_.get(), src.libzip(), i, ZIP_FL_COMPRESSED, 0, -1);
    const zip_int64_t added = s ? zip_file_add(zip_.get(), n.c_str(), s, ZIP_FL_ENC_GUESS) : -1;
    if (added < 0) {
      if (s) zip_source_free(s);
      return false;
    }
    // Without this libzip would deflate what the source stored.
    zip_stat_t st;
    if (zip_stat_index(src.libzip(), i, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD))
      zip_set_file_compression(zip_.get(), static_cast<zip_uint64_t>(added), st.comp_method, 0);
    zip_file_set_mtime(zip_.get(), static_cast<zip_uint64_t>(added), now_, 0);
    return true;
  } catch (...) {
    return false;
  }
}

int PackageWriter::commit() noexcept {
  if (!zip_) {
    docx_set_error("cannot create output: %s", path_);
    return -1;
  }
  switch (close_writer(std::move(zip_))) {
    case CloseResult::ok: return 0;
    case CloseResult::cannot_create: docx_set_error("cannot create output: %s", path_); return -1;
    case CloseResult::failed: break;
  }
  docx_set_error("failed to finalize zip: %s", path_);
  return -1;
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
