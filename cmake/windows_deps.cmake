# The static libraries of the Windows build, from the prefix that
# tools/windows_deps.sh fills (SKARNHOLD_WINDOWS_DEPS, given to the toolchain).
if(NOT SKARNHOLD_WINDOWS_DEPS OR NOT EXISTS ${SKARNHOLD_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "The Windows build needs its libraries: run tools/windows_deps.sh and pass "
                      "the folder it prints as -DSKARNHOLD_WINDOWS_DEPS=...")
endif()
list(APPEND CMAKE_PREFIX_PATH ${SKARNHOLD_WINDOWS_DEPS})

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
# curl's own package file asks for OpenSSL, so it is found first.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR ${SKARNHOLD_WINDOWS_DEPS})
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
# CURL::libcurl carries CURL_STATICLIB and its Windows libraries.
find_package(CURL REQUIRED CONFIG)
# curl names brotli's common library before its decoder, and a static link
# takes from an archive only what the objects before it need.
if(EXISTS ${SKARNHOLD_WINDOWS_DEPS}/lib/libbrotlicommon.a)
  set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    ${SKARNHOLD_WINDOWS_DEPS}/lib/libbrotlicommon.a)
endif()
# libzip's targets name bzip2's, which must be known before they are read.
find_package(BZip2 REQUIRED)
find_package(libzip REQUIRED CONFIG)
set_property(TARGET libzip::zip APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
set_property(TARGET libzip::zip APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB bcrypt advapi32)
