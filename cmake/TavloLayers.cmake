# The core is one static library per source folder, each linking only the layers below it.
#
# A library sees the headers of its own folder and of the libraries it links, nothing else: each
# folder is exposed through a directory of its own under the build tree (build/layers/<folder>,
# holding a link to the folder), and that directory is the library's include directory. An include
# that runs the wrong way, or reaches a layer that is not linked, does not compile.

# Definitions and libraries every layer shares.
add_library(tavlo_build_options INTERFACE)
target_link_libraries(tavlo_build_options INTERFACE fmt::fmt Threads::Threads)
target_compile_definitions(tavlo_build_options INTERFACE
  TAVLO_VERSION="${PROJECT_VERSION}"
  TAVLO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  TAVLO_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  TAVLO_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  TAVLO_SERVICE_BASE_URL="${TAVLO_SERVICE_BASE_URL}"
  TAVLO_WEB_DOMAIN="${TAVLO_WEB_DOMAIN}"
  $<$<BOOL:${TAVLO_DEV_OVERRIDES}>:TAVLO_DEV_OVERRIDES=1>)

# The include directory that exposes one folder (below the source root) and nothing else. A folder
# below src/ is included by its path from there ("shell/common/x.hpp"), so the link sits at that path.
function(tavlo_layer_include_root folder out_var)
  string(REGEX REPLACE "^src/" "" include_path ${folder})
  string(REPLACE "/" "_" root_name ${include_path})
  set(include_root ${CMAKE_BINARY_DIR}/layers/${root_name})
  if(NOT IS_SYMLINK ${include_root}/${include_path})
    get_filename_component(link_parent ${include_root}/${include_path} DIRECTORY)
    file(MAKE_DIRECTORY ${link_parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${include_root}/${include_path} SYMBOLIC)
  endif()
  set(${out_var} ${include_root} PARENT_SCOPE)
endfunction()

# Marks a layer the update library links: on Linux that library is a loadable module whose only
# exports are its C functions, so what it links is position-independent with its symbols hidden.
function(tavlo_link_into_module name)
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# tavlo_add_layer(name FOLDER <folder below the source root> [SOURCES ...] [PUBLIC ...] [PRIVATE ...])
# PUBLIC names what the folder's headers include, PRIVATE what only its sources do. Without sources
# the library is header-only.
function(tavlo_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;PUBLIC;PRIVATE")
  tavlo_layer_include_root(${arg_FOLDER} include_root)
  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC tavlo_build_options ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    tavlo_set_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE tavlo_build_options ${arg_PUBLIC})
  endif()
endfunction()
