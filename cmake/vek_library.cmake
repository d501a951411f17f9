# vek_library(<folder> [DEPS lib...])
# One static library per source folder, named vek_<folder>, built from every
# .cpp in that folder (subfolders included). Sources are globbed so adding a
# file needs no edit here; headers are included from the repository root.
# A folder that holds only headers so far becomes an interface library.
# The runtime object owns members of most subsystems and they call back into
# it, so the libraries depend on each other in a cycle; the linker is given
# the cycle several times so that every symbol reached through it resolves.
function(vek_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(vek_${folder} STATIC ${sources})
    target_include_directories(vek_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vek_${folder} PUBLIC ${ARG_DEPS} Threads::Threads)
    set_property(TARGET vek_${folder} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  else()
    add_library(vek_${folder} INTERFACE)
    target_include_directories(vek_${folder} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(vek_${folder} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()
