# fsn_warnings(TARGET...)
# The project's warning flags, given to each target of its own (C and C++ alike): every program,
# library and test program of the project carries them, nothing that comes from outside does.
# scripts/test fails the build on any warning they raise.
set(FSN_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

function(fsn_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${FSN_WARNING_FLAGS})
    set_property(TARGET ${target} PROPERTY FSN_WARNINGS ON)
  endforeach()
endfunction()

# fsn_check_warnings()
# Stops the configuration when a target that compiles sources of the project was left without
# fsn_warnings: it would build silently, and its warnings would never reach scripts/test.
function(fsn_check_warnings)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(missing)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        get_target_property(warned ${target} FSN_WARNINGS)
        if(NOT warned)
          list(APPEND missing ${target})
        endif()
      endif()
    endforeach()
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "Targets without fsn_warnings(): ${missing}")
  endif()
endfunction()
