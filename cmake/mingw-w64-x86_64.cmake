# Cross-compiling for Windows x64 with Debian's mingw-w64 (posix thread model, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The cross-built libraries of scripts/build-windows-deps: its "current" build unless named.
if(NOT TAVLO_WINDOWS_DEPS)
  if(DEFINED ENV{TAVLO_WINDOWS_DEPS})
    set(TAVLO_WINDOWS_DEPS "$ENV{TAVLO_WINDOWS_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(TAVLO_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/tavlo-windows-deps/current")
  else()
    set(TAVLO_WINDOWS_DEPS "$ENV{HOME}/.cache/tavlo-windows-deps/current")
  endif()
endif()
set(TAVLO_WINDOWS_DEPS "${TAVLO_WINDOWS_DEPS}" CACHE PATH "Install prefix of the cross-built libraries")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${TAVLO_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross-built libraries only, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "${TAVLO_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The C++ runtime is linked in, so the programs run without mingw's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
