# The batch command over the real-world corpus and small trees:
# tests/batch_test.py, one ctest entry per group.
if(TARGET fennwick-docx)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(group BatchOverCorpus BatchInputs BatchOutputs BatchInterrupted)
    add_test(NAME cli.${group}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/batch_test.py ${group})
    set_tests_properties(cli.${group} PROPERTIES
      ENVIRONMENT "FDX_CLI=$<TARGET_FILE:fennwick-docx>;FDX_CORPUS_DIR=${FDX_CORPUS_DIR}" TIMEOUT 120)
  endforeach()
endif()
