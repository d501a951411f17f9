# vek_library(<folder> [DEPS lib...])
# One static library per source folder, named vek_<folder>, built from every
# .cpp in that folder (subfolders included). Sources are globbed so adding a
# file needs no edit here; headers are included from the repository root.
# A folder that holds only headers so far becomes an interface library.
# DEPS names only libraries of lower layers (VEK_LAYERS in the top
# CMakeLists.txt); vek_check_layer_deps() refuses any other.
function(vek_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(vek_${folder} STATIC ${sources})
    target_include_directories(vek_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vek_${folder} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(vek_${folder} INTERFACE)
    target_include_directories(vek_${folder} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(vek_${folder} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# Fails the configuration when a library links one of its own layer or of a
# higher one. <layer>=<target> pairs name the libraries of each layer.
function(vek_check_layer_deps)
  set(ranked "")
  set(rank 0)
  foreach(layer IN LISTS VEK_LAYERS)
    string(REPLACE "/" "_" key "${layer}")
    set(rank_of_${key} ${rank})
    math(EXPR rank "${rank} + 1")
  endforeach()
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 layer)
    list(GET parts 1 target)
    string(REPLACE "/" "_" key "${layer}")
    set(layer_of_${target} ${layer})
    set(target_rank_${target} ${rank_of_${key}})
  endforeach()
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 layer)
    list(GET parts 1 target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${target} LINK_LIBRARIES)
    endif()
    if(NOT deps)
      continue()
    endif()
    foreach(dep IN LISTS deps)
      if(DEFINED target_rank_${dep} AND NOT target_rank_${dep} LESS target_rank_${target})
        message(FATAL_ERROR "${target} (layer ${layer}) links ${dep} (layer ${layer_of_${dep}}), which is not below it")
      endif()
    endforeach()
  endforeach()
endfunction()

# One program per layer library that links every object of it with only the
# libraries it names as DEPS (all of lower layers): a call from anywhere in a
# library to code of a higher layer fails this link, even when no program of
# the tree pulls that object in. <layer>=<target> pairs as for
# vek_check_layer_deps(); the target vek_link_checks builds them all.
function(vek_add_link_checks)
  add_custom_target(vek_link_checks ALL)
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 1 target)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    add_executable(${target}_link_check EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/link_check_main.cpp)
    set_target_properties(${target}_link_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/link-checks)
    target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
    add_dependencies(vek_link_checks ${target}_link_check)
  endforeach()
endfunction()
