// The central directory of a ZIP archive held in memory, read forward from
// its end record, with every entry's local header checked on the way.
//
// It reads only the plain archives real packages are: one disk, no ZIP64
// records, stored or deflated entries without encryption, one end record
// whose comment runs to the end, a directory right before it, and entries
// laid one after another in front of it, each local header agreeing with
// its directory entry. For those, libzip is sure to read the same entries
// the same way, and read() answers true; for anything else it answers
// false, and the archive is read through libzip as a whole.
#ifndef FENNWICK_ZIP_DIRECTORY_H
#define FENNWICK_ZIP_DIRECTORY_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fdx {

struct ZipEntry {
  std::string_view name;  // the stored bytes, a view into the archive
  uint64_t data_offset;   // where the stored (compressed) bytes start
  uint32_t crc;
  uint32_t comp_size;
  uint32_t size;
  uint32_t external_attributes;
  uint16_t internal_attributes;
  uint16_t made_by;  // the system (high byte) and version that wrote it
  uint16_t method;   // 0 stored, 8 deflated: no other is read here
  uint16_t flags;    // the general-purpose bits

  // The DOS directory attribute; a name ending in '/' is the other sign.
  bool has_directory_attribute() const noexcept { return (external_attributes & 0x10u) != 0; }
};

class ZipDirectory {
 public:
  // Whether the `len` bytes at `data` are an archive this reading is
  // certain of. The entries are kept only then (they view `data`, which
  // must outlive them); otherwise the directory is left empty.
  bool read(const char *data, size_t len) noexcept;

  size_t size() const noexcept { return entries_.size(); }
  const ZipEntry &operator[](size_t i) const noexcept { return entries_[i]; }

 private:
  std::vector<ZipEntry> entries_;
};

// For an archive the directory is not certain of, which libzip reads: the
// central header of entry i as a walk from the end record finds it, for
// what libzip does not tell of an entry (its flags, its internal
// attributes). False where that walk is not sure to reach the header
// libzip read (a ZIP64 archive, a name or compressed size that differs).
// The entry's data_offset is not known then, and left 0.
bool central_entry(const char *data, size_t len, uint64_t i, std::string_view name, uint64_t comp_size,
                   ZipEntry *out) noexcept;

}  // namespace fdx

#endif
