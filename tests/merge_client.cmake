# Merges of the real-world documents, loaded by LibreOffice and python-docx
# (tests/merge_client_test.py); like the other real-client test, in the
# plain build only, and only where the corpus is.
if(FDX_SANITIZE STREQUAL "" AND EXISTS "${FDX_CORPUS_DIR}/MANIFEST.tsv")
  find_program(FDX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT FDX_DEBIAN_PYTHON)
    set(FDX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
  endif()
  add_test(NAME merge_real_clients COMMAND ${FDX_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/merge_client_test.py -v)
  set_tests_properties(merge_real_clients PROPERTIES
    ENVIRONMENT "FDX_LIB=$<TARGET_FILE:fennwick_docx>;FDX_CORPUS_DIR=${FDX_CORPUS_DIR};PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 900)
endif()
