# The layers of the shell as libraries, each seeing only itself and the layers below it.
#
# kestav_layer(<name> PATHS <path>... [DEPENDS <layer>...] [LIBRARIES <library>...])
# makes the library kestav_<name> from the sources under PATHS (folders or single headers,
# relative to src/). Its headers are reachable through an include folder of its own in the
# build tree that links to those paths and nothing else, so code of a layer finds the
# headers of its own layer and of the layers it depends on, and an include of a layer above
# it does not compile. Every program, test, tool and harness links these same libraries.

function(kestav_layer name)
  cmake_parse_arguments(ARG "" "" "PATHS;DEPENDS;LIBRARIES" ${ARGN})
  set(view "${CMAKE_BINARY_DIR}/layers/${name}")
  list(TRANSFORM ARG_DEPENDS PREPEND kestav_)
  set(sources "")
  foreach(path IN LISTS ARG_PATHS)
    set(target "${PROJECT_SOURCE_DIR}/src/${path}")
    get_filename_component(parent "${view}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    # A build folder made before a layer's paths changed may hold a real folder here.
    if(IS_DIRECTORY "${view}/${path}" AND NOT IS_SYMLINK "${view}/${path}")
      file(REMOVE_RECURSE "${view}/${path}")
    endif()
    file(CREATE_LINK "${target}" "${view}/${path}" SYMBOLIC)
    if(IS_DIRECTORY "${target}")
      file(GLOB_RECURSE found CONFIGURE_DEPENDS "${target}/*.cpp")
      list(APPEND sources ${found})
    elseif(path MATCHES "\\.cpp$")
      list(APPEND sources "${target}")
    endif()
  endforeach()
  if(sources)
    add_library(kestav_${name} STATIC ${sources})
    target_include_directories(kestav_${name} PUBLIC "${view}")
    target_link_libraries(kestav_${name} PUBLIC ${ARG_DEPENDS} ${ARG_LIBRARIES})
  else()
    add_library(kestav_${name} INTERFACE)
    target_include_directories(kestav_${name} INTERFACE "${view}")
    target_link_libraries(kestav_${name} INTERFACE ${ARG_DEPENDS} ${ARG_LIBRARIES})
  endif()
endfunction()
