// The ZIP container of every package written: local headers, the entries'
// stored bytes, the central directory and the end record, written front to
// back in one pass at commit().
//
// Every entry's method, sizes and CRC-32 are known when it is added (new
// parts are deflated before, copied ones keep what their source declares),
// so each local header is complete when written: no data descriptors, and
// no step back to finish a header. Sizes, offsets and counts past what the
// classic fields hold get ZIP64 extra fields and end records; no archive is
// refused for its size.
//
// The header fields follow what the packages written before this writer
// had, which readers have accepted since: made by version 6.3 on Unix
// (a copied entry keeps its source's system and attributes), version
// needed from the method, the UTF-8 flag where the name is UTF-8 and not
// plain ASCII, the time of writing as DOS date and time, no extra fields
// but ZIP64's.
#ifndef FENNWICK_ZIP_WRITER_H
#define FENNWICK_ZIP_WRITER_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "package/deflate_jobs.h"

namespace fdx {

class OutputFile;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// One entry as it is written. The stored bytes are `pieces` one after the
// other (a piece that owns nothing points into memory that must outlive
// the writer's commit()).
struct WrittenEntry {
  std::string name;  // bytes as stored; the UTF-8 flag is derived from them
  uint16_t method = kMethodDeflated;
  uint16_t flags = 0;  // besides the UTF-8 flag: what a copy keeps of its source's
  uint8_t host = 3;    // the system that made the entry (3: Unix)
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0100666u << 16;  // a Unix regular file, rw for all
  uint32_t crc = 0;
  uint64_t comp_size = 0;
  uint64_t size = 0;
  std::vector<DeflatedPiece> pieces;
};

// How commit() ended: the temporary file could not be created (the
// callers' "cannot create output"), or a later step failed.
enum class WriteResult { ok, cannot_create, failed };

class ZipWriter {
 public:
  // A writer for out_path. Nothing is created until commit(); ok() is
  // false when the path names something other than a regular file (or a
  // link to one), or a directory that does not exist.
  explicit ZipWriter(const char *out_path) noexcept;
  ~ZipWriter();
  ZipWriter(const ZipWriter &) = delete;
  ZipWriter &operator=(const ZipWriter &) = delete;

  bool ok() const noexcept { return out_ != nullptr; }

  // Adds the entry after the others. False, and the entry dropped, when
  // an entry of exactly that name is there already, its pieces do not add
  // up to its comp_size, or memory runs out.
  bool add(WrittenEntry &&entry) noexcept;

  // Writes the archive into a temporary file beside the path and renames
  // it over the path; any failure removes the temporary again and leaves
  // the path as it was. Entries' times are the time the writer was made.
  WriteResult commit() noexcept;

 private:
  std::unique_ptr<OutputFile> out_;
  time_t now_;
  std::deque<WrittenEntry> entries_;  // a deque: names_ views their names
  std::unordered_set<std::string_view> names_;
};

// Whether an entry of this name gets the UTF-8 flag: some byte above 0x7F,
// each such byte leading a complete sequence of continuation bytes, and no
// control character but tab, line feed and carriage return. Anything else
// is taken for ASCII or CP437, which the flag's absence means. (Sequences
// are checked for their shape only, as the packages written before did.)
bool name_is_utf8(std::string_view name) noexcept;

// For tests only: sizes and offsets from `field` up and entry counts from
// `count` up are written as ZIP64, as 0xFFFFFFFF and 0xFFFF are. Zero
// restores those.
void set_zip64_thresholds_for_tests(uint64_t field, uint64_t count) noexcept;

}  // namespace fdx

#endif
