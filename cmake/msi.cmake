# The Windows Installer package, built by wixl (Debian's msitools) from
# src/resources/kestav-admin.wxs, so that the package is made wherever the Windows
# build is, Linux included.
#
# kestav_add_msi(<target> SHELL <exe target> LOADER <WebView2Loader.dll> OUTPUT <file.msi>
#                [VERSION <semver>] [ALL])
# VERSION defaults to the project's; it must be the version compiled into the shell.

find_program(KESTAV_WIXL wixl)
find_program(KESTAV_MSIBUILD msibuild)

function(kestav_add_msi target)
  cmake_parse_arguments(ARG "ALL" "SHELL;LOADER;OUTPUT;VERSION" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  # Windows Installer versions are numbers only (major.minor.build).
  if(NOT ARG_VERSION MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "kestav_add_msi: ${ARG_VERSION} is not a semantic version")
  endif()
  set(msi_version "${CMAKE_MATCH_1}")
  # What wixl cannot write, added to its package with msitools' msibuild:
  # - a rebuilt package of the same version replaces the installed one (the upgrade row's
  #   maximum inclusive: 1 migrate features + 512), instead of installing beside it;
  # - the installed product is removed only after the new one's files are in place, in the
  #   same transaction (as WiX's Schedule="afterInstallExecute", which wixl does not write):
  #   a package that fails before then leaves the installed release as it was, where
  #   removing it first (wixl's placement, after InstallValidate) leaves no shell at all;
  # - the launch condition for the WebView2 runtime, over the properties the .wxs searches
  #   (a "pv" of 0.0.0.0 is a runtime being removed). "Installed" lets an installed product
  #   be repaired or removed without the runtime.
  set(upgrade_row "'{${KESTAV_UPGRADE_CODE}}', '${msi_version}', 513, 'WIX_UPGRADE_DETECTED'")
  set(runtime_found "")
  foreach(property IN ITEMS WEBVIEW2_MACHINE WEBVIEW2_MACHINE32 WEBVIEW2_USER)
    string(APPEND runtime_found " OR (${property} AND ${property} <> \"0.0.0.0\")")
  endforeach()
  set(runtime_message "KESTAV Admin needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. Install the Evergreen WebView2 Runtime (https://developer.microsoft.com/microsoft-edge/webview2/), then run this setup again.")
  # The packaging maintainer, "Name <address>": the name is the publisher, the whole the contact.
  string(REGEX REPLACE " *<.*$" "" publisher "${KESTAV_PACKAGE_MAINTAINER}")
  get_property(icon_dir GLOBAL PROPERTY KESTAV_ICON_DIR)
  set(source "${PROJECT_SOURCE_DIR}/src/resources/kestav-admin.wxs")
  set(task_xml "${PROJECT_SOURCE_DIR}/src/resources/update-task.xml")
  # wixl reads only sources named relative to the .wxs file: everything is gathered
  # into one folder first.
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(MAKE_DIRECTORY "${stage}")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${stage}/kestav-admin.wxs"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${ARG_SHELL}>" "${stage}/kestav-admin.exe"
    COMMAND "${CMAKE_COMMAND}" -E copy "${ARG_LOADER}" "${stage}/WebView2Loader.dll"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${ARG_SHELL}-update>" "${stage}/kestav-admin-update.exe"
    # The task definition as UTF-16 with its byte-order mark and CRLF lines.
    COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/utf16_crlf.sh" "${task_xml}" "${stage}/update-task.xml"
    COMMAND "${CMAKE_COMMAND}" -E copy "${icon_dir}/kestav-admin.ico" "${stage}/kestav-admin.ico"
    COMMAND "${KESTAV_WIXL}" -a x64 -o "${ARG_OUTPUT}"
            -D "Version=${msi_version}" -D "UpgradeCode=${KESTAV_UPGRADE_CODE}"
            -D "Manufacturer=${publisher}" -D "Contact=${KESTAV_PACKAGE_MAINTAINER}"
            -D "ShellExe=kestav-admin.exe" -D "LoaderDll=WebView2Loader.dll" -D "IconFile=kestav-admin.ico"
            -D "UpdateTaskExe=kestav-admin-update.exe" -D "UpdateTaskXml=update-task.xml"
            "${stage}/kestav-admin.wxs"
    COMMAND "${KESTAV_MSIBUILD}" "${ARG_OUTPUT}" -q "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
    COMMAND "${KESTAV_MSIBUILD}" "${ARG_OUTPUT}"
            -q "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES (${upgrade_row})"
    COMMAND "${KESTAV_MSIBUILD}" "${ARG_OUTPUT}" -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('InstallExecute', 6500)"
    COMMAND "${KESTAV_MSIBUILD}" "${ARG_OUTPUT}" -q "UPDATE `InstallExecuteSequence` SET `Sequence` = 6550 WHERE `Action` = 'RemoveExistingProducts'"
    COMMAND "${KESTAV_MSIBUILD}" "${ARG_OUTPUT}" -q "INSERT INTO `LaunchCondition` (`Condition`, `Description`) VALUES ('Installed${runtime_found}', '${runtime_message}')"
    DEPENDS "${source}" ${ARG_SHELL} "$<TARGET_FILE:${ARG_SHELL}>" "${ARG_LOADER}" kestav-icons
            ${ARG_SHELL}-update "$<TARGET_FILE:${ARG_SHELL}-update>" "${task_xml}"
            "${icon_dir}/kestav-admin.ico"
    WORKING_DIRECTORY "${stage}"
    COMMENT "Packaging ${ARG_OUTPUT}"
    VERBATIM)
  if(ARG_ALL)
    add_custom_target(${target} ALL DEPENDS "${ARG_OUTPUT}")
  else()
    add_custom_target(${target} DEPENDS "${ARG_OUTPUT}")
  endif()
endfunction()
