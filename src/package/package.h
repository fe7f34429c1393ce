// Package internals shared by loading, writing and the editor: an archive
// over bytes in memory (read from its own directory, or through libzip),
// entry lookup and verified extraction, and the writers of new packages
// (zip_writer.h holds their container).
#ifndef FENNWICK_PACKAGE_H
#define FENNWICK_PACKAGE_H

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>

#include "fennwick_docx.h"
#include "common/helper_thread.h"
#include "common/owners.h"
#include "package/zip_directory.h"

namespace fdx {

class ZipWriter;

struct ZipDiscard {
  void operator()(zip_t *z) const noexcept { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

constexpr std::string_view kMainPart = "word/document.xml";

// A read-only archive over `bytes` bytes in memory (not copied; they must
// outlive it). The size bounds what any entry can really hold. Where the
// directory is certain (plain archives, every real package), entries are
// read from it and libzip is never loaded; any other archive is read
// through libzip, opened at once. Like libzip's reader, one archive is
// read by one thread at a time.
struct Archive {
  size_t bytes = 0;
  const char *data = nullptr;  // the bytes themselves
  ZipDirectory dir;            // the entries, when `certain`
  bool certain = false;
  explicit operator bool() const noexcept { return certain || zip != nullptr; }
  // libzip's reader on the same bytes, for what only it does (streaming a
  // large entry); opened at the first call when the directory served so
  // far. Null when it cannot be.
  zip_t *libzip() const noexcept;

  mutable ZipPtr zip;
};

// Empty when the bytes are no ZIP archive: shorter than an end record, or
// refused by libzip.
Archive open_archive(const char *data, size_t len) noexcept;

uint64_t entry_count(const Archive &ar) noexcept;

// The entry's stored name, bytes as in the archive (never re-encoded);
// its data() is null when there is no entry i.
std::string_view entry_name(const Archive &ar, uint64_t i) noexcept;

// Directory entries: the name ends in '/', or the DOS directory attribute.
bool is_directory(const Archive &ar, uint64_t i) noexcept;

// ASCII letters compared without regard to case, all other bytes exactly.
bool equals_nocase(std::string_view a, std::string_view b) noexcept;

// First non-directory entry whose name equals `name` ignoring ASCII case,
// or -1.
int64_t locate(const Archive &ar, std::string_view name) noexcept;

// What the directory declares of an entry (claims, checked on extraction).
struct EntryInfo {
  uint64_t size = 0;
  uint64_t comp_size = 0;
  uint32_t crc = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated, others rare
  bool encrypted = false;
};

// False when there is no entry i or one of those fields is unknown.
bool entry_info(const Archive &ar, uint64_t i, EntryInfo *info) noexcept;

// Decompresses entry i into a new block with a NUL after it, checking the
// declared size, DOCX_MAX_PART and the CRC-32. Null on any failure (no
// message set).
MallocPtr<char> extract_entry(const Archive &ar, uint64_t i, size_t *out_len) noexcept;

// The first `limit` bytes of entry i (all of it when it is no larger, as
// extract_entry gives it), with a NUL after them; of a larger entry only
// that much is inflated, unchecked beyond. Null on any failure.
MallocPtr<char> extract_prefix(const Archive &ar, uint64_t i, size_t limit, size_t *out_len) noexcept;

// Whether entry i inflates to its declared size with its CRC, as
// extract_entry checks, in bounded memory however large it is.
bool verify_entry(const Archive &ar, uint64_t i) noexcept;

// The index of the main document part: the entry named word/document.xml
// (any case), else the target of the officeDocument relationship in
// _rels/.rels. -1 when there is neither.
int64_t locate_main_part(const Archive &ar) noexcept;

// The name of another non-directory entry whose name equals entry i's
// ignoring ASCII case, or a view with null data(). No reader can tell
// which of two such entries counts, so a main part that has one is
// refused.
std::string_view duplicate_entry(const Archive &ar, int64_t i) noexcept;

// Extracts the main document part like docx_zip_extract does, with its
// messages ("missing part in DOCX: word/document.xml" when there is none,
// "duplicate part in DOCX: NAME" when it is there twice).
MallocPtr<char> extract_main_part(const char *data, size_t len, size_t *out_len) noexcept;

// docx_detect_encrypted's test and then extract_main_part, on one opening
// of the archive (each opening parses the central directory, converting
// every entry's time). Null with *encrypted set, and no message, where
// docx_detect_encrypted answers 1; otherwise as extract_main_part.
MallocPtr<char> extract_unencrypted_main_part(const char *data, size_t len, size_t *out_len,
                                              bool *encrypted) noexcept;

// Why this thread's last output could not be created ("No such file or
// directory", "not a regular file", ...), or null when that is not known.
// Messages keep to "cannot create output: PATH"; the command adds this.
const char *output_failure_reason() noexcept;

// One entry of a new package: its name (NUL-terminated where it is stored,
// as every name given here is) and its bytes.
struct PackagePart {
  std::string_view name;
  std::string_view bytes;
};

// Writes a new package of exactly these entries, in this order, each
// deflated, with the messages of docx_zip_write_simple; atomic like it.
int zip_write_parts(const char *out_path, const PackagePart *parts, size_t count,
                    const HelperThread *helper) noexcept;

// docx_zip_write_simple and docx_zip_rewrite_document, with a helper
// thread (when not null) that deflates the first half of a large document
// part while the caller deflates the rest.
int zip_write_simple(const char *out_path, const char *doc, size_t doc_len, const char *core, size_t core_len,
                     const HelperThread *helper) noexcept;
int zip_rewrite_document(const char *zip, size_t zip_len, const char *doc, size_t doc_len, const char *out_path,
                         const HelperThread *helper) noexcept;

// A part written anew in a rewritten package: every entry of that name
// (ASCII case ignored) gets these bytes.
struct NewPart {
  std::string_view name;
  std::string_view bytes;
};

// zip_rewrite_document with further parts written anew besides the main
// part (which `parts` must not name); every other entry is copied as
// stored.
int zip_rewrite_parts(const char *zip, size_t zip_len, const char *doc, size_t doc_len, const NewPart *parts,
                      size_t part_count, const char *out_path, const HelperThread *helper) noexcept;

// A part's bytes in two pieces, the first and then the second (which may
// be empty).
struct PartBytes {
  std::string_view first;
  std::string_view second;
};

// zip_rewrite_parts with the new main part in two pieces. Pieces that meet
// at the middle of a large part are deflated where they lie, each half on
// its own thread (deflate_halves); others are joined first.
int zip_rewrite_pieces(const char *zip, size_t zip_len, PartBytes doc, const NewPart *parts, size_t part_count,
                       const char *out_path, const HelperThread *helper) noexcept;

constexpr std::string_view kCorePart = "docProps/core.xml";
// What a handle keeps of the core properties: they are read for three
// short fields, and real ones hold a few kilobytes, so a larger part is
// held only as far as this and costs a handle no more.
constexpr size_t kCoreHeld = size_t{1} << 20;

// Whether the core part `doc` holds is the first kCoreHeld bytes of a
// larger one, cut when it was opened (a field may then run past its end).
bool core_part_cut(const docx_doc *doc) noexcept;

// The stored bytes of entry i where they lie in the archive's held bytes
// (compressed as stored), with their length in *comp_len; null unless the
// directory is certain.
const char *stored_entry_data(const Archive &ar, uint64_t i, size_t *comp_len) noexcept;

// What a copy of entry i carries over: its stored bytes (where they lie in
// the held archive, or read out by libzip into `owned` where the directory
// is not certain), sizes, CRC-32 and method, the general-purpose flags,
// the internal and external attributes and the system it was made on.
// libzip does not tell the flags and internal attributes: where it reads
// the archive they are taken from the central header found by a walk of
// the directory, and are 0 where that walk is not certain (a ZIP64
// archive, say). False when the entry's fields are unknown or its bytes
// cannot be read.
struct StoredEntry {
  const char *data = nullptr;
  MallocPtr<char> owned;
  size_t comp_size = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t internal_attributes = 0;
  uint8_t host = 0;
  uint32_t external_attributes = 0;
};
bool stored_entry(const Archive &ar, uint64_t i, StoredEntry *out) noexcept;

// A package written part by part to out_path, atomically like the others:
// new parts are deflated as they are added (their bytes may be freed
// after), copied parts keep the bytes their source stores, taken where
// they lie in the source archive's held bytes, which must outlive the
// writer.
class PackageWriter {
 public:
  explicit PackageWriter(const char *out_path) noexcept;
  ~PackageWriter();
  PackageWriter(const PackageWriter &) = delete;
  PackageWriter &operator=(const PackageWriter &) = delete;

  // False when out_path cannot be written at all; nothing is created.
  bool ok() const noexcept { return zip_ != nullptr; }
  // False when memory runs out or the archive refuses the entry (no
  // message set). A helper, when given, deflates half of a large part.
  bool add_new(std::string_view name, std::string_view bytes, const HelperThread *helper = nullptr) noexcept;
  bool add_copy(std::string_view name, const Archive &src, uint64_t i) noexcept;
  // Writes the archive: 0, or -1 with "cannot create output: PATH" or
  // "failed to finalize zip: PATH".
  int commit() noexcept;

 private:
  std::unique_ptr<ZipWriter> zip_;
  const char *path_;
  struct Codec;
  std::unique_ptr<Codec> codec_;
};

// Reads the package at `path` into `doc` as docx_open holds it: the whole
// file, its main part and docProps/core.xml (its first kCoreHeld bytes)
// when there is one. 0, or -1
// with the message of the step that failed (encrypted packages refused);
// `doc` is untouched then. in_use is left for the caller. With `opened`,
// the archive the loading read is handed over there, open on doc->zip_data
// (which must outlive it), for a caller that reads more of the package at
// once: opening it again costs as much as the loading of a small document.
int load_document(const char *path, docx_doc *doc, Archive *opened = nullptr) noexcept;

// The same over a package already read into memory (a block with a NUL
// after its len bytes, taken over whatever the outcome): for a package that
// arrives on a stream rather than from a path. `name` names it in messages
// (null: "standard input").
int load_document_bytes(MallocPtr<char> zip, size_t zip_len, docx_doc *doc, const char *name = nullptr,
                        Archive *opened = nullptr) noexcept;

// Frees what load_document put in `doc` and zeroes it.
void release_document(docx_doc *doc) noexcept;

}  // namespace fdx

#endif
