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
