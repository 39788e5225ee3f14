tavlo_add_fuzzer(fuzz_appcast fuzz_appcast.cpp)
target_sources(fuzz_appcast PRIVATE ${CMAKE_SOURCE_DIR}/src/update_library/appcast.cpp)
