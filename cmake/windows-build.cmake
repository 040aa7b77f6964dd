# What the Windows build sets up in place of the Debian packages it cannot use: the options it
# takes, and the header-only and source libraries made for the cross compiler.
set(PELMORA_WITH_APP OFF CACHE BOOL "" FORCE)
set(PELMORA_WITH_BENCH OFF CACHE BOOL "" FORCE)
# Unicode Windows calls: every W function by its plain name, and no narrow TCHAR by accident.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# nlohmann-json's headers alone: its package names /usr/include, whose C headers would take the
# place of the cross compiler's own.
set(pelmora_json_include ${CMAKE_BINARY_DIR}/include-json)
file(MAKE_DIRECTORY ${pelmora_json_include})
file(CREATE_LINK /usr/include/nlohmann ${pelmora_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${pelmora_json_include})

# GoogleTest from Debian's source package, built with the cross compiler (it names its targets
# GTest::gtest and GTest::gmock itself).
set(PELMORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Its own warnings are not ours to mend.
add_subdirectory(${PELMORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                 SYSTEM)

# The fuzz targets' seed corpus comes from the Linux build, whose test site writes it.
set(PELMORA_FUZZ_SEEDS "" CACHE PATH "folder of seed corpora that fuzz-seeds wrote")
