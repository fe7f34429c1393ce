# The container of what is written, read by zipfile, unzip and libzip and
# checked field by field (tests/container_test.py): outputs of the command
# and a rewrite of every corpus package. Plain build only, like the other
# checks run by Debian's python3.
if(FDX_SANITIZE STREQUAL "")
  find_program(FDX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT FDX_DEBIAN_PYTHON)
    set(FDX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
  endif()
  set(fdx_container_env "FDX_LIB=$<TARGET_FILE:fennwick_docx>" "FDX_CLI=$<TARGET_FILE:fennwick-docx>"
      "PYTHONDONTWRITEBYTECODE=1")
  if(EXISTS "${FDX_CORPUS_DIR}/MANIFEST.tsv")
    list(APPEND fdx_container_env "FDX_CORPUS_DIR=${FDX_CORPUS_DIR}")
  endif()
  add_test(NAME zip_container COMMAND ${FDX_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/container_test.py -v)
  set_tests_properties(zip_container PROPERTIES ENVIRONMENT "${fdx_container_env}" TIMEOUT 600)
endif()
