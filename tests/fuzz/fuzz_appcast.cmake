tavlo_add_fuzzer(fuzz_appcast fuzz_appcast.cpp tavlo_version tavlo_text)
target_sources(fuzz_appcast PRIVATE ${CMAKE_SOURCE_DIR}/src/update_library/appcast.cpp)
tavlo_layer_include_root(src/update_library update_library_include)
target_include_directories(fuzz_appcast PRIVATE ${update_library_include})
