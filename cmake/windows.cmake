# The libraries of the Windows build, under the names the Linux build finds them by, so the
# areas' own CMake files stay the same. SKEINFOLD_WIN_DEPS is the folder that
# scripts/build-win-deps.sh fills (the Boost headers' link, libzip and libdeflate).
set(SKEINFOLD_WIN_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Cross-built libraries for Windows")
set(win_prefix "${SKEINFOLD_WIN_DEPS}/prefix")

# Windows 10 API level; UTF-16 ("W") functions throughout.
# The C runtime's localtime_r and gmtime_r come with _POSIX_THREAD_SAFE_FUNCTIONS.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
                        _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
# The program needs no MinGW runtime DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# Boost: Beast/Asio and Regex are header-only; JSON and URL are compiled into the program
# from their source headers (see cmake/boost_sources.cpp).
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE "${SKEINFOLD_WIN_DEPS}/boost-include")
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
add_library(Boost::system ALIAS Boost::headers)
add_library(Boost::regex ALIAS Boost::headers)
add_library(skein_boost_sources STATIC ${PROJECT_SOURCE_DIR}/cmake/boost_sources.cpp)
target_link_libraries(skein_boost_sources PUBLIC Boost::headers)
add_library(Boost::json ALIAS skein_boost_sources)
add_library(Boost::url ALIAS skein_boost_sources)

# {fmt} header-only.
add_library(fmt::fmt INTERFACE IMPORTED)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${SKEINFOLD_WIN_DEPS}/fmt-include")

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
target_include_directories(PkgConfig::LIBZIP SYSTEM INTERFACE "${win_prefix}/include")
target_link_libraries(PkgConfig::LIBZIP INTERFACE "${win_prefix}/lib/libzip.a" ZLIB::ZLIB bcrypt advapi32)
add_library(PkgConfig::LIBDEFLATE INTERFACE IMPORTED)
target_include_directories(PkgConfig::LIBDEFLATE SYSTEM INTERFACE "${win_prefix}/include")
target_link_libraries(PkgConfig::LIBDEFLATE INTERFACE "${win_prefix}/lib/libdeflate.a")
enable_language(RC)
