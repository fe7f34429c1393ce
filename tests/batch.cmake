# The batch command over the real-world corpus and small trees:
# tests/batch_test.py, one ctest entry per group.
# In the ThreadSanitizer build the stopped runs, where the threads meet
# most, join the threaded tests that `make test-tsan` selects.
if(TARGET fennwick-docx)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(group BatchOverCorpus BatchInputs BatchOutputs BatchInterrupted)
    set(name cli.${group})
    if(FDX_SANITIZE STREQUAL "thread" AND group STREQUAL "BatchInterrupted")
      set(name cli.${group}_Threads)
    endif()
    add_test(NAME ${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/batch_test.py ${group})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "FDX_CLI=$<TARGET_FILE:fennwick-docx>;FDX_CORPUS_DIR=${FDX_CORPUS_DIR}" TIMEOUT 120)
  endforeach()
endif()

# The Python batch and fennwick_docx.dask against the command. The cluster
# test needs Debian's dask, distributed and pandas: the interpreter found
# for the build may be another, so the system one is tried as well.
find_package(Python3 COMPONENTS Interpreter)
set(FDX_DASK_PYTHON "")
foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
  execute_process(COMMAND ${candidate} -c "import dask.bag, dask.dataframe, distributed"
                  RESULT_VARIABLE fdx_dask_missing OUTPUT_QUIET ERROR_QUIET)
  if(fdx_dask_missing EQUAL 0)
    set(FDX_DASK_PYTHON ${candidate})
    break()
  endif()
endforeach()
if(NOT FDX_DASK_PYTHON)
  message(STATUS "dask, distributed or pandas missing: the cluster test is skipped (scripts/setup-deps.sh --test)")
  set(FDX_DASK_PYTHON ${Python3_EXECUTABLE})
endif()
if(TARGET fennwick-docx AND FDX_SANITIZE STREQUAL "")
  foreach(group PoolMatchesCommand DaskCluster)
    add_test(NAME python.${group}
      COMMAND ${FDX_DASK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/batch_python_test.py ${group})
    set_tests_properties(python.${group} PROPERTIES
      ENVIRONMENT "FDX_CLI=$<TARGET_FILE:fennwick-docx>;FDX_CORPUS_DIR=${FDX_CORPUS_DIR};FENNWICK_DOCX_LIB=$<TARGET_FILE:fennwick_docx>;PYTHONPATH=${PROJECT_SOURCE_DIR}/bindings/python;PYTHONDONTWRITEBYTECODE=1"
      TIMEOUT 180)
  endforeach()
endif()

# The command's own mktime, against glibc's in two zones: in UTC it is
# arithmetic, elsewhere glibc's answers remembered.
add_executable(fdx_cli_mktime_test cli_units/mktime_test.cpp ${PROJECT_SOURCE_DIR}/cli/mktime_memo.cpp)
target_link_libraries(fdx_cli_mktime_test PRIVATE GTest::gtest_main)
foreach(zone UTC Europe/Berlin)
  string(REPLACE "/" "_" zone_name ${zone})
  add_test(NAME CommandMktime.${zone_name} COMMAND fdx_cli_mktime_test)
  set_tests_properties(CommandMktime.${zone_name} PROPERTIES ENVIRONMENT "TZ=${zone}" TIMEOUT 60)
endforeach()
