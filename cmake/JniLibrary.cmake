# fsn_jni_library(NAME CORE_TARGET SOURCES...)
# Builds lib<NAME>.so (Linux) or <NAME>.dll (Windows) from the binding sources on top of a static
# core. Only the JNI entry points leave the library, so it carries no private copies of spdlog or
# fmt state that another library in the same JVM could see: on Linux the version script keeps the
# dynamic symbol table to them; on Windows a DLL exports only what is marked dllexport, which
# JNIEXPORT does and nothing else (hidden visibility keeps inline functions from being exported).
function(fsn_jni_library name core)
  add_library(${name} SHARED ${ARGN})
  fsn_warnings(${name})
  target_link_libraries(${name} PRIVATE ${core} JNI::JNI)
  target_include_directories(${name} PRIVATE ${JNI_INCLUDE_DIRS})
  if(WIN32)
    # System.loadLibrary("NAME") looks for NAME.dll; no import library is needed by anyone.
    set_target_properties(${name} PROPERTIES
      PREFIX ""
      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
      ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/import)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  else()
    target_link_options(${name} PRIVATE
      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/jni-exports.map"
      "LINKER:--no-undefined")
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/jni-exports.map)
  endif()
endfunction()
