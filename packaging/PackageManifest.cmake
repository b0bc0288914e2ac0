# Run by CPack on the staged files before it packs them: a package's manifest says that the package
# manager installed it, so the installed program leaves its updates to the package manager.
set(manifest "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/ostrilan/install.json")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "The staged files hold no manifest at ${manifest}")
endif()
file(READ "${manifest}" text)
string(REGEX REPLACE "\"installedBy\": \"[a-z-]+\"" "\"installedBy\": \"package\"" text "${text}")
file(WRITE "${manifest}" "${text}")
