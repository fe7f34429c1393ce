# What the library writes, loaded by real clients: LibreOffice and
# python-docx (tests/real_client_test.py). Debian's python3 carries
# python-docx; the clients run outside the sanitizers, so the test runs in
# the plain build only.
if(FDX_SANITIZE STREQUAL "")
  find_program(FDX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT FDX_DEBIAN_PYTHON)
    set(FDX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
  endif()
  set(fdx_real_client_env "FDX_LIB=$<TARGET_FILE:fennwick_docx>" "PYTHONDONTWRITEBYTECODE=1")
  if(EXISTS "${FDX_CORPUS_DIR}/MANIFEST.tsv")
    list(APPEND fdx_real_client_env "FDX_CORPUS_DIR=${FDX_CORPUS_DIR}")
  endif()
  add_test(NAME real_clients COMMAND ${FDX_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/real_client_test.py -v)
  set_tests_properties(real_clients PROPERTIES ENVIRONMENT "${fdx_real_client_env}" TIMEOUT 900)
endif()
