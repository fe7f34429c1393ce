# Installs into a temporary prefix and builds examples/c against it, with
# pkg-config and with find_package. Sanitizer builds hand their flags on, as
# a program linked against an instrumented library needs them too.
if(TARGET fennwick-docx AND TARGET docx_example)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  include(GNUInstallDirs)
  set(FDX_EXAMPLE_FLAGS "")
  if(FDX_SANITIZE STREQUAL "address")
    set(FDX_EXAMPLE_FLAGS "-fsanitize=address,undefined")
  elseif(FDX_SANITIZE STREQUAL "thread")
    set(FDX_EXAMPLE_FLAGS "-fsanitize=thread")
  endif()
  add_test(NAME install
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/install_test.py
      ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_C_COMPILER} "${FDX_EXAMPLE_FLAGS}")
  # The Python package is installed into a virtual environment of Debian's
  # own interpreter, whose setuptools and wheel build it offline.
  find_program(FDX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT FDX_DEBIAN_PYTHON)
    set(FDX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
  endif()
  set_tests_properties(install PROPERTIES TIMEOUT 300 ENVIRONMENT "FDX_VENV_PYTHON=${FDX_DEBIAN_PYTHON}")
endif()
