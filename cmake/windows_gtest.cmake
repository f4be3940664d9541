# GoogleTest for the Windows test programs: compiled by the cross compiler from Debian's
# source of it, which names its targets GTest::gtest, GTest::gmock and GTest::gtest_main as
# the Linux build finds them. Nothing of it is built unless a test program needs it.
set(SKEINFOLD_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, for the Windows tests")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${SKEINFOLD_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
