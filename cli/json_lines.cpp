#include "json_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json_text.h"
#include "common/owners.h"

namespace cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of s, or 0 with
// `bad` set to the length of its maximal ill-formed subpart (at least 1).
size_t sequence_length(std::string_view s, size_t &bad) {
  const unsigned char c = static_cast<unsigned char>(s[0]);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    const unsigned char b = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
    const bool ok = i < s.size() && (i == 1 ? b >= lo && b <= hi : b >= 0x80 && b <= 0xBF);
    if (!ok) {
      bad = i;
      return 0;
    }
  }
  return need;
}

}  // namespace

void append_utf8_repaired(std::string &out, std::string_view bytes) {
  size_t plain = 0;  // start of the pending run of well-formed bytes
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    const size_t n = sequence_length(bytes.substr(i), bad);
    if (n) {
      i += n;
      continue;
    }
    out.append(bytes.substr(plain, i - plain));
    out.append(kReplacement);
    i += bad;
    plain = i;
  }
  out.append(bytes.substr(plain));
}

void append_json_string(std::string &out, std::string_view text) {
  std::string repaired;
  append_utf8_repaired(repaired, text);
  fdx::Buf escaped;
  fdx::Sink sink(escaped.get());
  fdx::put_json_escaped(sink, repaired, fdx::JsonTab::letter);
  if (sink.failed()) throw std::bad_alloc();
  out += '"';
  out.append(escaped.data(), escaped.size());
  out += '"';
}

JsonLinesFile::~JsonLinesFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool JsonLinesFile::open(const char *path, std::string &error) {
  if (std::strcmp(path, "-") == 0) {
    fd_ = STDOUT_FILENO;
    name_ = "standard output";
    return true;
  }
  name_ = path;
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = "cannot open " + name_ + " (" + std::strerror(errno) + ")";
    return false;
  }
  owned_ = true;
  return true;
}

bool JsonLinesFile::write_line(std::string_view line, std::string &error) {
  if (broken_) return false;
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n >= 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    const int err = errno;
    broken_ = true;
    // A part line would be a broken record: what holds is cut back to the
    // whole lines before it (possible on a file, not on a pipe).
    const bool whole = rest.size() == line.size() || (owned_ && ::ftruncate(fd_, whole_) == 0);
    error = "cannot write " + name_ + " (" + std::strerror(err) + ")" + (whole ? "" : "; its last line is cut short");
    return false;
  }
  whole_ += static_cast<long long>(line.size());
  return true;
}

bool JsonLinesFile::close(std::string &error) {
  if (!owned_ || fd_ < 0) return !broken_;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && !broken_) {
    error = "cannot write " + name_ + " (" + std::strerror(errno) + ")";
    return false;
  }
  return !broken_;
}

}  // namespace cli
