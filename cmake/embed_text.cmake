# Embeds text files (the page scripts) into generated headers at build time.
#
# kestav_embed_text(<target> <namespace> <file>...) generates one header per file,
# "<stem>.js.hpp", declaring `inline constexpr std::string_view <camelStem>`.
# Run as a script (-P) it converts one file: -DIN=<file> -DOUT=<header> -DNAME=<identifier> -DNS=<namespace>.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Keep generated lines short so compilers and diff tools stay happy.
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" bytes "${bytes}")
  file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#pragma once\n#include <string_view>\n\nnamespace ${NS} {\ninline constexpr char ${NAME}Data[] = {\n${bytes}'\\0'};\ninline constexpr std::string_view ${NAME}{${NAME}Data, ${byte_count}};\n}  // namespace ${NS}\n")
  file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}.tmp")
  return()
endif()

set(KESTAV_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(kestav_embed_text target ns)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  foreach(file IN LISTS ARGN)
    get_filename_component(abs "${file}" ABSOLUTE)
    get_filename_component(stem "${file}" NAME_WE)
    # some-script -> someScript
    string(REGEX MATCHALL "[^-_]+" parts "${stem}")
    set(name "")
    foreach(part IN LISTS parts)
      if(name STREQUAL "")
        set(name "${part}")
      else()
        string(SUBSTRING "${part}" 0 1 first)
        string(TOUPPER "${first}" first)
        string(SUBSTRING "${part}" 1 -1 rest)
        set(name "${name}${first}${rest}")
      endif()
    endforeach()
    set(out "${out_dir}/${stem}.js.hpp")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DNAME=${name} -DNS=${ns} -P "${KESTAV_EMBED_SCRIPT}"
      DEPENDS "${abs}" "${KESTAV_EMBED_SCRIPT}"
      COMMENT "Embedding ${file}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}")
  endforeach()
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
