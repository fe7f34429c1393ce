# docx_merge_documents' output, loaded by LibreOffice and python-docx
# (tests/merge_whole_client_test.py). Like the other real-client test, it
# runs in the plain build only.
if(FDX_SANITIZE STREQUAL "")
  find_program(FDX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT FDX_DEBIAN_PYTHON)
    set(FDX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
  endif()
  set(fdx_merge_client_env "FDX_LIB=$<TARGET_FILE:fennwick_docx>" "PYTHONDONTWRITEBYTECODE=1")
  if(EXISTS "${FDX_CORPUS_DIR}/MANIFEST.tsv")
    list(APPEND fdx_merge_client_env "FDX_CORPUS_DIR=${FDX_CORPUS_DIR}")
  endif()
  add_test(NAME merge_whole_clients COMMAND ${FDX_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/merge_whole_client_test.py -v)
  set_tests_properties(merge_whole_clients PROPERTIES ENVIRONMENT "${fdx_merge_client_env}" TIMEOUT 900)
endif()
