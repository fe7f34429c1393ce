# The styled writer read by real clients (tests/styled_write_test.py):
# python-docx from Debian's python3, LibreOffice headless. Plain build only,
# as the clients run outside the sanitizers.
if(FDX_SANITIZE STREQUAL "")
  find_program(FDX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT FDX_DEBIAN_PYTHON)
    set(FDX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
  endif()
  add_test(NAME styled_write COMMAND ${FDX_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/styled_write_test.py -v)
  set_tests_properties(styled_write PROPERTIES
    ENVIRONMENT "FDX_LIB=$<TARGET_FILE:fennwick_docx>;PYTHONDONTWRITEBYTECODE=1" TIMEOUT 600)
endif()
