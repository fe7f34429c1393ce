# The styled writer read by real clients (tests/styled_write_test.py):
# python-docx from Debian's python3, LibreOffice headless. Plain build only,
# as the clients run outside the sanitizers.
if(FDX_SANITIZE STREQUAL "")
  find_program(FDX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT FDX_DEBIAN_PYTHON)
    set(FDX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
  endif()
  set(fdx_styled_env "FDX_LIB=$<TARGET_FILE:fennwick_docx>" "PYTHONDONTWRITEBYTECODE=1")
  if(EXISTS "${FDX_CORPUS_DIR}/MANIFEST.tsv")
    list(APPEND fdx_styled_env "FDX_CORPUS_DIR=${FDX_CORPUS_DIR}")
  endif()
  add_test(NAME styled_write COMMAND ${FDX_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/styled_write_test.py -v)
  set_tests_properties(styled_write PROPERTIES ENVIRONMENT "${fdx_styled_env}" TIMEOUT 900)
endif()
