# Checks that reach inside the library, for what the exported functions
# cannot show: that every way the renderer has of reaching a result gives
# the same bytes. The library's sources are compiled once more into a
# static library whose internal symbols the checks can call.
get_target_property(fdx_lib_sources fennwick_docx SOURCES)
list(TRANSFORM fdx_lib_sources PREPEND "${PROJECT_SOURCE_DIR}/")
add_library(fdx_internal STATIC ${fdx_lib_sources})
target_include_directories(fdx_internal PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(fdx_internal PUBLIC PkgConfig::LIBZIP PkgConfig::LIBDEFLATE simdjson::simdjson Threads::Threads)

file(GLOB fdx_internal_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/internal/*_test.cpp)
add_executable(fdx_internal_tests ${fdx_internal_tests})
target_link_libraries(fdx_internal_tests PRIVATE fdx_internal GTest::gtest_main)
gtest_discover_tests(fdx_internal_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
