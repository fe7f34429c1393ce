// libzip for the command, loaded at the first call into it rather than at
// the start of every process.
//
// Loading libzip brings libcrypto, libbz2 and libz with it, and libcrypto
// binds thousands of symbols as it is loaded: together about 1.3 ms, more
// than the whole reading of a small document. The library reads and writes
// ordinary packages without libzip and turns to it only for archives its
// own reading is not certain of, so most commands never need it.
//
// Each function below stands in for libzip's function of the same name and
// forwards to it. The command is linked without libzip (the linker drops it
// as not needed, since these definitions satisfy every reference), so these
// names are not exported and libzip's own calls between its functions never
// reach them. tests/cli_test.py checks that the command neither needs
// libzip nor exports any zip_ name.
#include <dlfcn.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>

#ifndef FDX_LIBZIP_SONAME
#error "FDX_LIBZIP_SONAME must name the libzip the command was built against"
#endif

// Every function forwarded; each has its stand-in below.
#define FDX_LIBZIP_NAMES(X) \
  X(zip_discard) \
  X(zip_error_fini) \
  X(zip_error_init) \
  X(zip_fclose) \
  X(zip_file_get_external_attributes) \
  X(zip_fopen_index) \
  X(zip_fread) \
  X(zip_get_name) \
  X(zip_get_num_entries) \
  X(zip_open_from_source) \
  X(zip_source_buffer_create) \
  X(zip_source_free) \
  X(zip_stat_index)

namespace {

// One pointer per forwarded function, filled once by dlsym.
struct Libzip {
#define FDX_LIBZIP_POINTER(name) decltype(&::name) name;
  FDX_LIBZIP_NAMES(FDX_LIBZIP_POINTER)
#undef FDX_LIBZIP_POINTER
};

[[noreturn]] void fail(const char *what, const char *detail) noexcept {
  // The command cannot go on without the container library it was built
  // with; say so plainly rather than report every package as unreadable.
  const char *parts[] = {"fennwick-docx: cannot load ", what, ": ", detail ? detail : "unknown error", "\n"};
  for (const char *p : parts) {
    const ssize_t ignored = write(STDERR_FILENO, p, std::strlen(p));
    (void)ignored;
  }
  _exit(1);
}

Libzip load() noexcept {
  Libzip lib{};
  void *handle = dlopen(FDX_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) fail(FDX_LIBZIP_SONAME, dlerror());
#define FDX_LIBZIP_RESOLVE(name)                                         \
  lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (!lib.name) fail(FDX_LIBZIP_SONAME, #name " is missing");
  FDX_LIBZIP_NAMES(FDX_LIBZIP_RESOLVE)
#undef FDX_LIBZIP_RESOLVE
  return lib;  // the handle stays open for the life of the process
}

// Loaded by whichever thread calls first; the others wait for it (a local
// static's initialisation is thread-safe).
const Libzip &libzip() noexcept {
  static const Libzip lib = load();
  return lib;
}

}  // namespace

extern "C" {

void zip_discard(zip_t *za) { libzip().zip_discard(za); }
void zip_error_fini(zip_error_t *e) { libzip().zip_error_fini(e); }
void zip_error_init(zip_error_t *e) { libzip().zip_error_init(e); }
int zip_fclose(zip_file_t *f) { return libzip().zip_fclose(f); }
int zip_file_get_external_attributes(zip_t *za, zip_uint64_t i, zip_flags_t flags, zip_uint8_t *opsys,
                                     zip_uint32_t *attributes) {
  return libzip().zip_file_get_external_attributes(za, i, flags, opsys, attributes);
}
zip_file_t *zip_fopen_index(zip_t *za, zip_uint64_t i, zip_flags_t flags) {
  return libzip().zip_fopen_index(za, i, flags);
}
zip_int64_t zip_fread(zip_file_t *f, void *buf, zip_uint64_t n) { return libzip().zip_fread(f, buf, n); }
const char *zip_get_name(zip_t *za, zip_uint64_t i, zip_flags_t flags) { return libzip().zip_get_name(za, i, flags); }
zip_int64_t zip_get_num_entries(zip_t *za, zip_flags_t flags) { return libzip().zip_get_num_entries(za, flags); }
zip_t *zip_open_from_source(zip_source_t *src, int flags, zip_error_t *e) {
  return libzip().zip_open_from_source(src, flags, e);
}
zip_source_t *zip_source_buffer_create(const void *data, zip_uint64_t len, int freep, zip_error_t *e) {
  return libzip().zip_source_buffer_create(data, len, freep, e);
}
void zip_source_free(zip_source_t *src) { libzip().zip_source_free(src); }
int zip_stat_index(zip_t *za, zip_uint64_t i, zip_flags_t flags, zip_stat_t *st) {
  return libzip().zip_stat_index(za, i, flags, st);
}

}  // extern "C"
