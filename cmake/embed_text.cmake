# Embeds text files (the page scripts) into generated headers at build time.
#
# kestav_embed_text(<target> <namespace> [CODE_ONLY] <file>...) generates one header per
# file, "<stem>.js.hpp", declaring `inline constexpr std::string_view <camelStem>`, in a
# folder of the target's own: it and what links it find them, nothing else does. With
# CODE_ONLY the comment lines that open each file and its last line break are left out:
# for the short scripts sent with every answer or event, whose description is for readers.
#
# kestav_join_text(<output> <file>...) writes <output> at build time: the files in the
# order given, each followed by an empty line but the last.
#
# Run as a script (-P) it converts one file: -DIN=<file> -DOUT=<header> -DNAME=<identifier>
# -DNS=<namespace> [-DCODE_ONLY=ON]; or joins files: -DPARTS=<file>|<file>... -DOUT=<file>.

if(CMAKE_SCRIPT_MODE_FILE)
  if(DEFINED PARTS)
    string(REPLACE "|" ";" parts "${PARTS}")
    set(joined "")
    set(separator "")
    foreach(part IN LISTS parts)
      file(READ "${part}" text)
      string(APPEND joined "${separator}${text}")
      set(separator "\n")
    endforeach()
    file(WRITE "${OUT}.tmp" "${joined}")
    file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUT}.tmp")
    return()
  endif()
  set(offset 0)
  set(limit "")
  if(CODE_ONLY)
    file(READ "${IN}" text)
    string(REGEX MATCH "^(//[^\n]*\n)*" description "${text}")
    string(LENGTH "${description}" offset)
    string(LENGTH "${text}" text_length)
    math(EXPR code_length "${text_length} - ${offset}")
    if(text MATCHES "\n$")
      math(EXPR code_length "${code_length} - 1")
    endif()
    set(limit LIMIT ${code_length})
  endif()
  file(READ "${IN}" hex OFFSET ${offset} ${limit} HEX)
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
  cmake_parse_arguments(ARG "CODE_ONLY" "" "" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}")
  foreach(file IN LISTS ARG_UNPARSED_ARGUMENTS)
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
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DNAME=${name} -DNS=${ns} -DCODE_ONLY=${ARG_CODE_ONLY}
              -P "${KESTAV_EMBED_SCRIPT}"
      DEPENDS "${abs}" "${KESTAV_EMBED_SCRIPT}"
      COMMENT "Embedding ${file}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}")
  endforeach()
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()

function(kestav_join_text output)
  set(parts "")
  foreach(file IN LISTS ARGN)
    get_filename_component(abs "${file}" ABSOLUTE)
    list(APPEND parts "${abs}")
  endforeach()
  list(JOIN parts "|" joined)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DPARTS=${joined} -DOUT=${output} -P "${KESTAV_EMBED_SCRIPT}"
    DEPENDS ${parts} "${KESTAV_EMBED_SCRIPT}"
    COMMENT "Joining ${output}"
    VERBATIM)
endfunction()
