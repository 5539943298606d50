# The libraries of the Windows cross build (cmake/mingw64-posix.cmake), from the prefix that
# scripts/windows-deps fills. They carry the names the Linux build finds on the system, so the
# folders' lists are the same for both:
#   spdlog::spdlog_header_only, fmt::fmt  spdlog and fmt header-only (Debian ships no fmt sources)
#   PkgConfig::LIBZIP, PkgConfig::TINYXML2  static, from Debian's source packages
#   GTest::gtest, GTest::gtest_main        static, from /usr/src/googletest
#   JNI::JNI, JNI_INCLUDE_DIRS             the host JDK's jni.h with the project's own jni_md.h
# The capture library is not linked at all: ethercat/platform/CaptureLibraryWindows.cpp loads it
# at run time; only its headers come from Debian's libpcap.
if(NOT EXISTS "${FSN_WINDOWS_DEPS}/.windows-deps-stamp")
  message(FATAL_ERROR "The Windows dependencies are missing in ${FSN_WINDOWS_DEPS}: "
                      "run scripts/windows-deps ${FSN_WINDOWS_DEPS} first.")
endif()
set(FSN_WINDOWS_INCLUDE_DIR "${FSN_WINDOWS_DEPS}/include")

add_library(fmt::fmt INTERFACE IMPORTED)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${FSN_WINDOWS_INCLUDE_DIR}")
add_library(spdlog::spdlog_header_only INTERFACE IMPORTED)
target_compile_definitions(spdlog::spdlog_header_only INTERFACE SPDLOG_HEADER_ONLY)
target_link_libraries(spdlog::spdlog_header_only INTERFACE fmt::fmt)

find_package(ZLIB REQUIRED)
# pkg-config's Libs.private (advapi32, zlib) do not reach an imported target; a static libzip
# needs them.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
target_link_libraries(PkgConfig::LIBZIP INTERFACE ZLIB::ZLIB advapi32)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET GLOBAL tinyxml2)
find_package(GTest REQUIRED CONFIG)

# JNI: jni.h from the JDK that builds the Java side, jni_md.h of our own (the JDK here only
# carries Linux's), never include/linux.
set(FSN_JNI_HEADER_DIR "$ENV{JAVA_HOME}/include")
if(NOT EXISTS "${FSN_JNI_HEADER_DIR}/jni.h")
  message(FATAL_ERROR "No jni.h in ${FSN_JNI_HEADER_DIR}; set JAVA_HOME to a JDK")
endif()
set(JNI_INCLUDE_DIRS "${PROJECT_SOURCE_DIR}/cmake/win64-jni" "${FSN_JNI_HEADER_DIR}")
add_library(JNI::JNI INTERFACE IMPORTED)
target_include_directories(JNI::JNI SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})

# The Linux programs the Wine tests run beside the Windows ones (the simulators, the firmware
# package builder), from a Linux build of the same tree.
set(FSN_HOST_BIN_DIR "" CACHE PATH "bin folder of a Linux build of this tree (simulator programs)")
