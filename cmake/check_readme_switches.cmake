# cmake -DSOURCE_DIR=<repo> -DLAYERS=platform,runtime,... -P check_readme_switches.cmake
# Every environment switch the program's code reads ("VEK_..." or
# "VEKGS_..." as a string in a layer's sources) is named in README.md; each
# missing one is listed, and the check fails when there is any.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT LAYERS)
  message(FATAL_ERROR "check_readme_switches.cmake needs SOURCE_DIR and LAYERS")
endif()
string(REPLACE "," ";" LAYERS "${LAYERS}")

set(switches "")
foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "\"VEK(GS)?_[A-Z0-9_]*[A-Z0-9]\"")
    foreach(line IN LISTS lines)
      string(REGEX MATCHALL "\"VEK(GS)?_[A-Z0-9_]*[A-Z0-9]\"" found "${line}")
      foreach(name IN LISTS found)
        string(REPLACE "\"" "" name "${name}")
        list(APPEND switches "${name}")
      endforeach()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES switches)
list(SORT switches)

file(READ "${SOURCE_DIR}/README.md" readme)
set(missing "")
foreach(name IN LISTS switches)
  # The name as a whole word: VEK_VU1 is not found inside VEK_VU1_CLAMP.
  string(REGEX MATCH "[^A-Z0-9_]${name}[^A-Z0-9_]" seen "${readme}")
  if(NOT seen)
    list(APPEND missing "${name}")
  endif()
endforeach()
list(LENGTH switches count)
if(missing)
  string(REPLACE ";" "\n  " listed "${missing}")
  message(FATAL_ERROR "switches read by the code but not named in README.md:\n  ${listed}")
endif()
message(STATUS "README.md names all ${count} switches the code reads")
