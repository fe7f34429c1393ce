// Package loading: whole files into memory, the encrypted-document test and
// verified extraction of one part. A plain archive is read from its own
// directory (zip_directory.h), anything else through libzip; libdeflate
// inflates either way, since it is several times faster than libzip's zlib
// path.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fennwick_docx.h"
#include "common/huge_pages.h"
#include "common/null_argument.h"
#include "package/compound_file.h"
#include "markup/markup.h"
#include "package/package.h"

namespace fdx {

namespace {

constexpr size_t kEndRecordSize = 22;  // smallest possible ZIP archive
constexpr char kCompoundMagic[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
// What is kept of parts read for a few values: the core properties (three
// short fields) and the package relationships (where the main part is).
// Real ones hold a few kilobytes; one that inflates far beyond this costs
// no more than this.
constexpr size_t kRelationshipsHeld = size_t{1} << 20;
// Parts up to this size are proved sound by inflating them whole (the
// quickest way); larger ones stream through a window of this size.
constexpr uint64_t kWholeVerifyLimit = uint64_t{16} << 20;
constexpr size_t kVerifyWindow = size_t{1} << 20;
// Deflate cannot expand data by more than about 1032:1; a declared size
// beyond that bound is a lie, refused before anything is allocated.
constexpr uint64_t kMaxDeflateRatio = 1100;

struct ZipFileCloser {
  void operator()(zip_file_t *f) const noexcept { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct InflaterFree {
  void operator()(libdeflate_decompressor *d) const noexcept { libdeflate_free_decompressor(d); }
};

// This thread's decompressor, made at its first inflate and kept: making
// one (it clears its tables) costs more than inflating a small part, and a
// package's parts are inflated one after another, a rewrite's every one.
// Null when memory runs out; a later call tries again.
libdeflate_decompressor *thread_inflater() noexcept {
  thread_local std::unique_ptr<libdeflate_decompressor, InflaterFree> d;
  if (!d) d.reset(libdeflate_alloc_decompressor());
  return d.get();
}

// Reads exactly n bytes of entry i (raw when `flags` has ZIP_FL_COMPRESSED)
// into dst. With `expect_eof`, one more read must deliver nothing: that is
// where libzip checks the CRC of data it decompressed itself.
bool read_exact(zip_t *za, zip_uint64_t i, zip_flags_t flags, char *dst, uint64_t n, bool expect_eof) {
  ZipFilePtr f(zip_fopen_index(za, i, flags));
  if (!f) return false;
  uint64_t got = 0;
  while (got < n) {
    zip_int64_t r = zip_fread(f.get(), dst + got, n - got);
    if (r <= 0) return false;
    got += static_cast<uint64_t>(r);
  }
  if (expect_eof) {
    char extra;
    if (zip_fread(f.get(), &extra, 1) != 0) return false;
  }
  return true;
}

// libzip's reader over the bytes, or null when it refuses them.
ZipPtr open_libzip(const char *data, size_t len) noexcept {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t *src = zip_source_buffer_create(data, len, 0, &err);
  zip_error_fini(&err);
  if (!src) return nullptr;
  zip_error_init(&err);
  zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &err);
  zip_error_fini(&err);
  if (!za) zip_source_free(src);
  return ZipPtr(za);
}

}  // namespace

zip_t *Archive::libzip() const noexcept {
  if (!zip && certain) zip = open_libzip(data, bytes);
  return zip.get();
}

Archive open_archive(const char *data, size_t len) noexcept {
  Archive ar;
  if (!data || len < kEndRecordSize) return ar;
  ar.data = data;
  ar.bytes = len;
  ar.certain = ar.dir.read(data, len);
  if (!ar.certain) ar.zip = open_libzip(data, len);
  if (!ar) return {};
  return ar;
}

uint64_t entry_count(const Archive &ar) noexcept {
  if (ar.certain) return ar.dir.size();
  const zip_int64_t n = ar.zip ? zip_get_num_entries(ar.zip.get(), 0) : 0;
  return n > 0 ? static_cast<uint64_t>(n) : 0;
}

std::string_view entry_name(const Archive &ar, uint64_t i) noexcept {
  if (ar.certain) return i < ar.dir.size() ? ar.dir[i].name : std::string_view();
  const char *name = ar.zip ? zip_get_name(ar.zip.get(), i, ZIP_FL_ENC_RAW) : nullptr;
  return name ? std::string_view(name) : std::string_view();
}

bool is_directory(const Archive &ar, uint64_t i) noexcept {
  const std::string_view name = entry_name(ar, i);
  if (!name.empty() && name.back() == '/') return true;
  if (ar.certain) return i < ar.dir.size() && ar.dir[i].has_directory_attribute();
  zip_uint8_t opsys;
  zip_uint32_t attr;
  if (!ar.zip || zip_file_get_external_attributes(ar.zip.get(), i, 0, &opsys, &attr) != 0) return false;
  return (attr & 0x10u) != 0;  // MS-DOS directory attribute
}

bool equals_nocase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    unsigned char x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

int64_t locate(const Archive &ar, std::string_view name) noexcept {
  const uint64_t n = entry_count(ar);
  for (uint64_t i = 0; i < n; ++i) {
    const std::string_view nm = entry_name(ar, i);
    if (nm.data() && equals_nocase(nm, name) && !is_directory(ar, i)) return static_cast<int64_t>(i);
  }
  return -1;
}

bool entry_info(const Archive &ar, uint64_t i, EntryInfo *info) noexcept {
  *info = EntryInfo{};
  if (ar.certain) {
    if (i >= ar.dir.size()) return false;
    const ZipEntry &e = ar.dir[i];
    *info = EntryInfo{e.size, e.comp_size, e.crc, e.method, false};
    return true;
  }
  zip_stat_t st;
  if (!ar.zip || zip_stat_index(ar.zip.get(), i, 0, &st) != 0) return false;
  const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((st.valid & need) != need) return false;
  info->size = st.size;
  info->comp_size = st.comp_size;
  info->crc = st.crc;
  info->method = st.comp_method;
  info->encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  return true;
}

const char *stored_entry_data(const Archive &ar, uint64_t i, size_t *comp_len) noexcept {
  *comp_len = 0;
  if (!ar.certain || i >= ar.dir.size()) return nullptr;
  *comp_len = ar.dir[i].comp_size;
  return ar.data + ar.dir[i].data_offset;
}

bool stored_entry(const Archive &ar, uint64_t i, StoredEntry *out) noexcept {
  if (ar.certain) {
    if (i >= ar.dir.size()) return false;
    const ZipEntry &e = ar.dir[i];
    out->data = ar.data + e.data_offset;
    out->comp_size = e.comp_size;
    out->size = e.size;
    out->crc = e.crc;
    out->method = e.method;
    out->flags = e.flags;
    out->internal_attributes = e.internal_attributes;
    out->host = static_cast<uint8_t>(e.made_by >> 8);
    out->external_attributes = e.external_attributes;
    return true;
  }
  zip_t *za = ar.zip.get();
  EntryInfo st;
  if (!za || !entry_info(ar, i, &st)) return false;
  zip_uint8_t host = 0;
  zip_uint32_t external = 0;
  if (st.comp_size > ar.bytes || zip_file_get_external_attributes(za, i, 0, &host, &external) != 0) return false;
  out->comp_size = static_cast<size_t>(st.comp_size);
  out->size = st.size;
  out->crc = st.crc;
  out->method = st.method;
  out->flags = 0;
  out->internal_attributes = 0;
  if (ZipEntry central; central_entry(ar.data, ar.bytes, i, entry_name(ar, i), st.comp_size, &central)) {
    out->flags = central.flags;
    out->internal_attributes = central.internal_attributes;
  }
  out->host = host;
  out->external_attributes = external;
  out->owned.reset(static_cast<char *>(std::malloc(out->comp_size ? out->comp_size : 1)));
  if (!out->owned || !read_exact(za, i, ZIP_FL_COMPRESSED, out->owned.get(), out->comp_size, false)) return false;
  out->data = out->owned.get();
  return true;
}

namespace {

// The stat of entry i when what it declares can be true: sizes, method
// and CRC known, no encryption, the stored bytes inside the archive, the
// size within the part limit and within what its method can expand to.
bool plausible_info(const Archive &ar, uint64_t i, EntryInfo *st) noexcept {
  if (!entry_info(ar, i, st) || st->encrypted) return false;
  // Declared sizes are claims: the stored bytes must fit in the archive,
  // and nothing beyond the part limit is ever allocated.
  if (st->size > DOCX_MAX_PART || st->comp_size > ar.bytes) return false;
  if (st->method == ZIP_CM_STORE && st->comp_size != st->size) return false;
  return !(st->method == ZIP_CM_DEFLATE && st->size > st->comp_size * kMaxDeflateRatio + 65536);
}

// Inflates exactly `size` bytes from `comp` into `out`: a null
// actual-size pointer demands all of them, so shorter data fails, and
// nothing is ever written past the declared size.
bool inflate_exact(const char *comp, uint64_t comp_size, char *out, uint64_t size) noexcept {
  libdeflate_decompressor *d = thread_inflater();
  return d && libdeflate_deflate_decompress(d, comp, comp_size, out, size, nullptr) == LIBDEFLATE_SUCCESS;
}

}  // namespace

MallocPtr<char> extract_entry(const Archive &ar, uint64_t i, size_t *out_len) noexcept {
  *out_len = 0;
  EntryInfo st;
  if (!plausible_info(ar, i, &st)) return nullptr;
  const bool stored = st.method == ZIP_CM_STORE;
  const bool deflated = st.method == ZIP_CM_DEFLATE;

  MallocPtr<char> out(static_cast<char *>(std::malloc(st.size + 1)));
  if (!out) return nullptr;
  prefer_huge_pages(out.get(), st.size + 1);
  if (ar.certain) {
    // The stored bytes are read where the archive holds them.
    const char *held = ar.data + ar.dir[i].data_offset;
    if (stored) {
      std::memcpy(out.get(), held, st.size);
    } else if (!inflate_exact(held, st.comp_size, out.get(), st.size)) {
      return nullptr;
    }
  } else if (stored) {
    if (!read_exact(ar.zip.get(), i, ZIP_FL_COMPRESSED, out.get(), st.size, false)) return nullptr;
  } else if (deflated) {
    // libzip reads out a copy of the stored bytes, which are inflated here.
    MallocPtr<char> raw(static_cast<char *>(std::malloc(st.comp_size ? st.comp_size : 1)));
    if (!raw || !read_exact(ar.zip.get(), i, ZIP_FL_COMPRESSED, raw.get(), st.comp_size, false)) return nullptr;
    if (!inflate_exact(raw.get(), st.comp_size, out.get(), st.size)) return nullptr;
  } else {
    // Rare methods (bzip2, xz, ...) go through libzip, which checks the CRC.
    if (!read_exact(ar.zip.get(), i, 0, out.get(), st.size, true)) return nullptr;
    out.get()[st.size] = '\0';
    *out_len = st.size;
    return out;
  }
  if (libdeflate_crc32(0, out.get(), st.size) != st.crc) return nullptr;
  out.get()[st.size] = '\0';
  *out_len = st.size;
  return out;
}

MallocPtr<char> extract_prefix(const Archive &ar, uint64_t i, size_t limit, size_t *out_len) noexcept {
  *out_len = 0;
  EntryInfo st;
  if (!plausible_info(ar, i, &st)) return nullptr;
  if (st.size <= limit) return extract_entry(ar, i, out_len);
  MallocPtr<char> out(static_cast<char *>(std::malloc(limit + 1)));
  if (!out) return nullptr;
  if (ar.certain && st.method == ZIP_CM_STORE) {
    std::memcpy(out.get(), ar.data + ar.dir[i].data_offset, limit);
  } else {
    // Only the first `limit` bytes are inflated, through libzip's stream
    // (libdeflate inflates only whole streams); the rest is never read, so
    // its CRC cannot be checked.
    zip_t *za = ar.libzip();
    if (!za || !read_exact(za, i, 0, out.get(), limit, false)) return nullptr;
  }
  out.get()[limit] = '\0';
  *out_len = limit;
  return out;
}

bool verify_entry(const Archive &ar, uint64_t i) noexcept {
  EntryInfo st;
  if (!plausible_info(ar, i, &st)) return false;
  size_t len = 0;
  if (st.size <= kWholeVerifyLimit) return extract_entry(ar, i, &len) != nullptr;
  if (ar.certain && st.method == ZIP_CM_STORE)
    return libdeflate_crc32(0, ar.data + ar.dir[i].data_offset, st.size) == st.crc;
  // A large deflated part streams through a window: libzip inflates it and
  // checks its CRC once the read reaches the end.
  MallocPtr<char> window(static_cast<char *>(std::malloc(kVerifyWindow)));
  zip_t *za = window ? ar.libzip() : nullptr;
  ZipFilePtr f(za ? zip_fopen_index(za, i, 0) : nullptr);
  if (!f) return false;
  for (uint64_t left = st.size; left;) {
    const zip_int64_t r = zip_fread(f.get(), window.get(), left < kVerifyWindow ? left : kVerifyWindow);
    if (r <= 0) return false;
    left -= static_cast<uint64_t>(r);
  }
  char extra;
  return zip_fread(f.get(), &extra, 1) == 0;
}

int64_t locate_main_part(const Archive &ar) noexcept {
  int64_t i = locate(ar, kMainPart);
  if (i >= 0) return i;
  int64_t r = locate(ar, "_rels/.rels");
  if (r < 0) return -1;
  size_t n = 0;
  MallocPtr<char> rels = extract_prefix(ar, static_cast<uint64_t>(r), kRelationshipsHeld, &n);
  if (!rels) return -1;
  const char *p = rels.get(), *end = p + n;
  constexpr std::string_view kOfficeDocument = "/officeDocument";
  for (; (p = fdx::find_tag(p, end, "Relationship")); ++p) {
    const char *gt = find_byte(p, end, '>');
    if (!gt) break;
    char type[512], target[512];
    if (docx_attr_val(p, gt, "Type", type, sizeof type) != 0) continue;
    std::string_view t(type);
    if (t.size() < kOfficeDocument.size() ||
        t.substr(t.size() - kOfficeDocument.size()) != kOfficeDocument)
      continue;
    if (docx_attr_val(p, gt, "Target", target, sizeof target) != 0) continue;
    const char *name = target;
    while (*name == '/') ++name;  // targets resolve against the package root
    return *name ? locate(ar, name) : -1;
  }
  return -1;
}

std::string_view duplicate_entry(const Archive &ar, int64_t i) noexcept {
  const std::string_view name = entry_name(ar, static_cast<uint64_t>(i));
  if (!name.data()) return {};
  const uint64_t n = entry_count(ar);
  for (uint64_t k = 0; k < n; ++k) {
    if (k == static_cast<uint64_t>(i)) continue;
    const std::string_view other = entry_name(ar, k);
    if (other.data() && equals_nocase(other, name) && !is_directory(ar, k)) return other;
  }
  return {};
}

namespace {

bool is_compound_file(const char *data, size_t len) noexcept {
  return data && len >= sizeof kCompoundMagic && std::memcmp(data, kCompoundMagic, sizeof kCompoundMagic) == 0;
}

// An archive holding an encrypted package's streams, as some tools write
// them into a ZIP container.
bool has_encrypted_streams(const Archive &ar) noexcept {
  const uint64_t n = entry_count(ar);
  for (uint64_t i = 0; i < n; ++i) {
    const std::string_view nm = entry_name(ar, i);
    if (!nm.data()) continue;
    // Names are compared as a 512-byte buffer would hold them.
    const std::string_view name = nm.substr(0, 511);
    if (name == "EncryptionInfo" || name.find("EncryptedPackage") != std::string_view::npos) return true;
  }
  return false;
}

MallocPtr<char> extract_main_part(const Archive &ar, size_t *out_len) noexcept {
  zip_int64_t i = locate_main_part(ar);
  if (i >= 0) {
    if (const std::string_view twin = duplicate_entry(ar, i); twin.data()) {
      docx_set_error("duplicate part in DOCX: %.*s", static_cast<int>(twin.size()), twin.data());
      return nullptr;
    }
  }
  MallocPtr<char> out;
  if (i >= 0) out = extract_entry(ar, static_cast<uint64_t>(i), out_len);
  if (!out) docx_set_error("missing part in DOCX: %s", kMainPart.data());
  return out;
}

}  // namespace

MallocPtr<char> extract_main_part(const char *data, size_t len, size_t *out_len) noexcept {
  *out_len = 0;
  Archive ar = open_archive(data, len);
  if (!ar) {
    docx_set_error("not a valid ZIP/DOCX archive");
    return nullptr;
  }
  return extract_main_part(ar, out_len);
}

MallocPtr<char> extract_unencrypted_main_part(const char *data, size_t len, size_t *out_len,
                                              bool *encrypted) noexcept {
  *out_len = 0;
  *encrypted = is_compound_file(data, len);
  if (*encrypted) return nullptr;
  Archive ar = open_archive(data, len);
  if (!ar) {
    docx_set_error("not a valid ZIP/DOCX archive");
    return nullptr;
  }
  *encrypted = has_encrypted_streams(ar);
  if (*encrypted) return nullptr;
  return extract_main_part(ar, out_len);
}

int load_document(const char *path, docx_doc *doc, Archive *opened) noexcept {
  char *raw = nullptr;
  size_t zip_len = 0;
  if (docx_read_file(path, &raw, &zip_len) != 0) return -1;
  return load_document_bytes(MallocPtr<char>(raw), zip_len, doc, path, opened);
}

// The steps of docx_detect_encrypted and extract_main_part, with their
// messages in the same order, and the core part, all on one opened
// archive: each opening parses the central directory (libzip converting
// every entry's time as it goes), the better part of loading a small
// document.
int load_document_bytes(MallocPtr<char> zip, size_t zip_len, docx_doc *doc, const char *name,
                        Archive *opened) noexcept {
  constexpr const char *kEncrypted = "encrypted document (encrypted:true); password-protected DOCX is not supported";
  if (is_compound_file(zip.get(), zip_len)) {
    // Both kinds are compound files; only the directory tells them apart.
    if (is_legacy_word_document(zip.get(), zip_len)) {
      docx_set_error("legacy Word 97-2003 document (.doc) is not supported: %s", name ? name : "standard input");
    } else {
      docx_set_error(kEncrypted);
    }
    return -1;
  }
  Archive ar = open_archive(zip.get(), zip_len);
  if (!ar) {
    docx_set_error("not a valid ZIP/DOCX archive");
    return -1;
  }
  if (has_encrypted_streams(ar)) {
    docx_set_error(kEncrypted);
    return -1;
  }
  size_t doc_len = 0, core_len = 0;
  MallocPtr<char> xml = extract_main_part(ar, &doc_len);
  if (!xml) return -1;
  // An absent core part is no failure; its message stays behind. Its
  // first kCoreHeld bytes are all a handle keeps of it.
  MallocPtr<char> core;
  const int64_t core_at = locate(ar, kCorePart);
  if (core_at >= 0) core = extract_prefix(ar, static_cast<uint64_t>(core_at), kCoreHeld, &core_len);
  if (!core) docx_set_error("missing part in DOCX: %s", kCorePart.data());

  *doc = docx_doc{};
  doc->doc_xml = xml.release();
  doc->doc_xml_len = doc_len;
  doc->core_xml = core.release();
  doc->core_xml_len = doc->core_xml ? core_len : 0;
  doc->encrypted = 0;
  doc->zip_data = zip.release();
  doc->zip_len = zip_len;
  // The archive reads the block now held as zip_data, which it was opened on.
  if (opened) *opened = std::move(ar);
  return 0;
}

bool core_part_cut(const docx_doc *doc) noexcept {
  if (doc->core_xml_len != kCoreHeld || !doc->zip_data) return false;
  const Archive ar = open_archive(doc->zip_data, static_cast<size_t>(doc->zip_len));
  const int64_t i = ar ? locate(ar, kCorePart) : -1;
  EntryInfo st;
  return i >= 0 && entry_info(ar, static_cast<uint64_t>(i), &st) && st.size > kCoreHeld;
}

void release_document(docx_doc *doc) noexcept {
  std::free(doc->doc_xml);
  std::free(doc->core_xml);
  std::free(doc->zip_data);
  *doc = docx_doc{};
}

}  // namespace fdx

extern "C" {

int docx_read_file(const char *path, char **out_data, size_t *out_len) {
  if (out_data) *out_data = nullptr;
  if (out_len) *out_len = 0;
  if (!path || !out_data || !out_len) return fdx::null_argument("docx_read_file");
  // Without O_NONBLOCK a FIFO with no writer would block the open forever;
  // a regular file reads the same either way.
  fdx::FileDescriptor f(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!f) {
    docx_set_error("cannot open file: %s (%s)", path, std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (fstat(f.get(), &st) != 0) {
    docx_set_error("cannot stat: %s", path);
    return -1;
  }
  // Only a regular file has a size to read up to: a directory, a pipe or a
  // device is refused at once.
  if (S_ISDIR(st.st_mode)) {
    docx_set_error("cannot open file: %s (%s)", path, std::strerror(EISDIR));
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    docx_set_error("cannot open file: %s (not a regular file)", path);
    return -1;
  }
  const off_t pos = lseek(f.get(), 0, SEEK_END);
  if (pos < 0) {
    docx_set_error("cannot seek: %s", path);
    return -1;
  }
  if (static_cast<uint64_t>(pos) > DOCX_MAX_FILE) {
    docx_set_error("file exceeds 200MB limit: %s", path);
    return -1;
  }
  if (lseek(f.get(), 0, SEEK_SET) != 0) {
    docx_set_error("cannot rewind: %s", path);
    return -1;
  }
  const size_t size = static_cast<size_t>(pos);
  fdx::MallocPtr<char> block(static_cast<char *>(std::malloc(size + 1)));
  if (!block) {
    docx_set_error("out of memory reading %s", path);
    return -1;
  }
  for (size_t got = 0; got < size;) {
    const ssize_t n = read(f.get(), block.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      docx_set_error("short read: %s", path);
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  block.get()[size] = '\0';
  *out_data = block.release();
  *out_len = size;
  return 0;
}

int docx_detect_encrypted(const char *data, size_t len) {
  if (fdx::is_compound_file(data, len)) return 1;
  const fdx::Archive za = fdx::open_archive(data, len);
  return za && fdx::has_encrypted_streams(za) ? 1 : 0;
}

char *docx_zip_extract(const char *data, size_t len, const char *name, size_t *out_len) {
  if (out_len) *out_len = 0;
  if (!data || !name || !out_len) {
    fdx::null_argument("docx_zip_extract");
    return nullptr;
  }
  fdx::Archive za = fdx::open_archive(data, len);
  if (!za) {
    docx_set_error("not a valid ZIP/DOCX archive");
    return nullptr;
  }
  const int64_t i = fdx::locate(za, name);
  fdx::MallocPtr<char> out;
  if (i >= 0) out = fdx::extract_entry(za, static_cast<uint64_t>(i), out_len);
  if (!out) {
    docx_set_error("missing part in DOCX: %s", name);
    return nullptr;
  }
  return out.release();
}

}  // extern "C"
