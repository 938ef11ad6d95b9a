# kestav_test_update_key(<folder> <pubkey variable>)
# Makes a minisign key pair for signing test updates in <folder> (at configure time,
# once; no secret key is ever committed) and sets <pubkey variable> to the base64 of
# its public-key file, the form the shell is built with.
function(kestav_test_update_key folder out)
  if(NOT EXISTS "${folder}/update.pub")
    file(MAKE_DIRECTORY "${folder}")
    execute_process(COMMAND minisign -G -W -p "${folder}/update.pub" -s "${folder}/update.key"
                    RESULT_VARIABLE keygen OUTPUT_QUIET ERROR_QUIET)
    if(NOT keygen EQUAL 0)
      message(FATAL_ERROR "minisign could not make the test key pair")
    endif()
  endif()
  execute_process(COMMAND base64 -w0 "${folder}/update.pub" OUTPUT_VARIABLE pubkey OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${pubkey}" PARENT_SCOPE)
endfunction()
