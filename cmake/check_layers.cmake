# cmake -DSOURCE_DIR=<repo> -DLAYERS=platform,runtime,... -P check_layers.cmake
# The folder include graph against the layer order, lowest layer first: a
# file of a layer, of that layer's tests (tests/<folder>/) or of its test
# support (tests/support/<folder>/) includes headers of its own layer and of
# layers before it only, test support of other layers counted as theirs. A layer is a folder
# or a subfolder (demo/guest); a file and an included path belong to the
# longest layer their path starts with. Every include that breaks the order is
# listed, and the check fails when there is any.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT LAYERS)
  message(FATAL_ERROR "check_layers.cmake needs SOURCE_DIR and LAYERS")
endif()
string(REPLACE "," ";" LAYERS "${LAYERS}")

# The rank (index in LAYERS) of the longest layer that path starts with; -1 for none.
function(layer_rank path out)
  set(best -1)
  set(best_length 0)
  set(rank 0)
  foreach(layer IN LISTS LAYERS)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${layer}/" AND length GREATER best_length)
      set(best ${rank})
      set(best_length ${length})
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

set(violations "")
set(folders "")
foreach(layer IN LISTS LAYERS)
  string(REGEX REPLACE "/.*$" "" folder "${layer}")
  list(APPEND folders ${folder})
endforeach()
list(REMOVE_DUPLICATES folders)

foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c
       ${SOURCE_DIR}/tests/${folder}/*.h ${SOURCE_DIR}/tests/${folder}/*.cpp
       ${SOURCE_DIR}/tests/support/${folder}/*.h ${SOURCE_DIR}/tests/support/${folder}/*.cpp)
  foreach(file IN LISTS files)
    string(REGEX REPLACE "^tests/(support/)?" "" owner "${file}")
    layer_rank("${owner}" own_rank)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_0-9]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" included "${line}")
      if(included MATCHES "^tests/support/")
        string(REGEX REPLACE "^tests/support/" "" included_owner "${included}")
      elseif(included MATCHES "^tests/")
        continue()  # the test helpers of a folder
      else()
        set(included_owner "${included}")
      endif()
      layer_rank("${included_owner}" target_rank)
      if(target_rank GREATER own_rank)
        list(GET LAYERS ${own_rank} own_layer)
        list(GET LAYERS ${target_rank} target_layer)
        list(APPEND violations "${file}: ${included} (${own_layer} is below ${target_layer})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "${count} include(s) reach a higher layer:\n  ${shown}")
endif()
message(STATUS "The include graph follows the layer order: ${LAYERS}")
