# The Python bindings' unittest suite, run against the library just built.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The interpreter itself, not a launcher script in front of it (pyenv and
# the like), so that a preloaded sanitizer runtime lands in Python only.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE FDX_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE)

set(FDX_PYTHON_ENV
  "FENNWICK_DOCX_LIB=$<TARGET_FILE:fennwick_docx>"
  "PYTHONDONTWRITEBYTECODE=1")
# The interpreter is not built with the sanitizers, so their runtime has to
# be loaded ahead of it for the library to load at all. Python's own
# allocations are not ours to report: leak checking stays off there.
if(FDX_SANITIZE STREQUAL "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE FDX_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND FDX_PYTHON_ENV "LD_PRELOAD=${FDX_ASAN_RUNTIME}" "ASAN_OPTIONS=detect_leaks=0")
elseif(FDX_SANITIZE STREQUAL "thread")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                  OUTPUT_VARIABLE FDX_TSAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND FDX_PYTHON_ENV "LD_PRELOAD=${FDX_TSAN_RUNTIME}")
endif()

# The suite runs threads on shared documents; in the ThreadSanitizer build
# its name joins the threaded tests that `make test-tsan` selects.
set(FDX_PYTHON_TEST python_bindings)
if(FDX_SANITIZE STREQUAL "thread")
  set(FDX_PYTHON_TEST python_bindings_ThreadSanitizer)
endif()
add_test(NAME ${FDX_PYTHON_TEST}
  COMMAND ${FDX_PYTHON} -m unittest discover -s tests
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python)
set_tests_properties(${FDX_PYTHON_TEST} PROPERTIES ENVIRONMENT "${FDX_PYTHON_ENV}" TIMEOUT 300)
