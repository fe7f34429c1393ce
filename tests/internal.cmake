# Checks that reach inside the library, for what the exported functions
# cannot show: that every way the renderer has of reaching a result gives
# the same bytes. They link the library's code in whole (fdx_core), so its
# internal functions are theirs to call.
file(GLOB fdx_internal_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/internal/*_test.cpp)
add_executable(fdx_internal_tests ${fdx_internal_tests})
target_link_libraries(fdx_internal_tests PRIVATE fdx_core GTest::gtest_main)
gtest_discover_tests(fdx_internal_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
# The parts view's checks build small packages with libzip, as every fixture.
target_sources(fdx_internal_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/zip_fixture.cpp)
target_include_directories(fdx_internal_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The replace paths' check runs over the real-world documents too.
target_compile_definitions(fdx_internal_tests PRIVATE FDX_CORPUS_DIR="${FDX_CORPUS_DIR}")
# The archive directory's check reads small packages in every shape Python's
# zipfile writes them, generated into the build tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(fdx_zip_variants ${CMAKE_CURRENT_BINARY_DIR}/zip_variants)
add_custom_command(
  OUTPUT ${fdx_zip_variants}/deflated.zip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/zip_variants.py ${fdx_zip_variants}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/zip_variants.py ${CMAKE_CURRENT_SOURCE_DIR}/docx_zip.py
  VERBATIM)
add_custom_target(fdx_zip_variants DEPENDS ${fdx_zip_variants}/deflated.zip)
add_dependencies(fdx_internal_tests fdx_zip_variants)
target_compile_definitions(fdx_internal_tests PRIVATE FDX_ZIP_VARIANTS_DIR="${fdx_zip_variants}")
