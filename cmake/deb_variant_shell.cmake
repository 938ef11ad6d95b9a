# Run by CPack between its staging install and the package (kestav_deb_variant in
# packaging.cmake): puts the variant's shell where the product's was, stripped as the
# package's programs are.
set(shell "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/kestav-admin")
file(COPY_FILE "${KESTAV_VARIANT_SHELL}" "${shell}")
if(CPACK_STRIP_FILES)
  execute_process(COMMAND "${KESTAV_VARIANT_STRIP}" "${shell}" COMMAND_ERROR_IS_FATAL ANY)
endif()
