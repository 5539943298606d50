# Build-time steps of the jar that carries the proxies and the native libraries (cmake -P).
#
# MODE=windows-libs: checks that FROM holds every file of FILES (|-separated) and copies each
#   into TO when its content changed, so that the jar is rebuilt exactly when a library changes.
# MODE=jar: stages the classes of CLASSES_JAR and the libraries of LIBRARIES
#   (|-separated "<platform>/<file>=<source>"; Linux ones lose their debug sections through STRIP
#   when that is set), writes native/libraries.properties (version, then size and SHA-256 of each
#   library: the loader checks extracted copies against it) and packs all into OUTPUT with a
#   manifest naming VERSION, using the JDK's JAR tool.
cmake_minimum_required(VERSION 3.25)

if(MODE STREQUAL "windows-libs")
  string(REPLACE "|" ";" files "${FILES}")
  file(MAKE_DIRECTORY "${TO}")
  foreach(file IN LISTS files)
    if(NOT EXISTS "${FROM}/${file}")
      message(FATAL_ERROR "FSN_WINDOWS_LIB_DIR is ${FROM}, which holds no ${file}. Build the Windows "
        "libraries first (build-win/lib), or configure with -DFSN_WINDOWS_LIB_DIR= for a jar without them.")
    endif()
    file(COPY_FILE "${FROM}/${file}" "${TO}/${file}" ONLY_IF_DIFFERENT)
  endforeach()
  return()
endif()

if(NOT MODE STREQUAL "jar")
  message(FATAL_ERROR "NativeJar.cmake: unknown MODE '${MODE}'")
endif()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/classes" "${STAGE}/native")
file(ARCHIVE_EXTRACT INPUT "${CLASSES_JAR}" DESTINATION "${STAGE}/classes" PATTERNS "com/*")

set(index "version=${VERSION}\n")
string(REPLACE "|" ";" libraries "${LIBRARIES}")
foreach(library IN LISTS libraries)
  string(FIND "${library}" "=" split)
  string(SUBSTRING "${library}" 0 ${split} entry)
  math(EXPR split "${split} + 1")
  string(SUBSTRING "${library}" ${split} -1 source)
  set(staged "${STAGE}/native/${entry}")
  get_filename_component(folder "${staged}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  if(STRIP AND entry MATCHES "^linux-")
    execute_process(COMMAND "${STRIP}" --strip-debug -o "${staged}" "${source}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${STRIP} could not copy ${source}")
    endif()
  else()
    file(COPY_FILE "${source}" "${staged}")
  endif()
  file(SIZE "${staged}" size)
  file(SHA256 "${staged}" sha256)
  string(APPEND index "${entry}=${size} ${sha256}\n")
endforeach()
file(WRITE "${STAGE}/native/libraries.properties" "${index}")

file(WRITE "${STAGE}/manifest.txt"
  "Implementation-Title: fieldservice-native\n"
  "Implementation-Version: ${VERSION}\n")
execute_process(
  COMMAND "${JAR_TOOL}" --create --file "${OUTPUT}.partial" --manifest "${STAGE}/manifest.txt"
    -C "${STAGE}/classes" com -C "${STAGE}" native
  RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUTPUT}.partial")
  message(FATAL_ERROR "${JAR_TOOL} could not write ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
