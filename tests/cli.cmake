# End-to-end tests of the command: tests/cli_test.py runs the real binary on
# documents it builds with Python's zipfile. One ctest entry per group.
if(TARGET fennwick-docx)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(group ReadCommands WriteCommand MergeCommand LargeDocument ReplaceCommand ReplacePairs Usage)
    add_test(NAME cli.${group}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/cli_test.py ${group})
    set_tests_properties(cli.${group} PROPERTIES
      ENVIRONMENT "FDX_CLI=$<TARGET_FILE:fennwick-docx>" TIMEOUT 120)
  endforeach()
endif()
