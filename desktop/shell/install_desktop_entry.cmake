# Runs at install time, so the entry names the program under the prefix actually installed to (`cmake --install
# --prefix`, or /usr when packaged), not the one the build was configured with. Expects LUMRA_PRODUCT_NAME,
# LUMRA_APP_ID, LUMRA_ENTRY_TEMPLATE, LUMRA_ENTRY_STAGING (a folder of the build tree) and LUMRA_DATADIR from
# the install rule.

set(program "${CMAKE_INSTALL_PREFIX}/bin/lumra-desktop")
if(program MATCHES "[\"`$\\\\\n]")
  message(FATAL_ERROR "the desktop entry cannot name a program whose path holds quotes, $, \\ or line breaks: "
                      "${program}")
endif()
# Exec is split like a shell command line and % starts a field code; TryExec is taken as it stands.
set(LUMRA_TRY_EXEC "${program}")
string(REPLACE "%" "%%" LUMRA_EXEC "${program}")
if(program MATCHES "[ \t'><~|&;*?#()]")
  set(LUMRA_EXEC "\"${LUMRA_EXEC}\"")
endif()

# One staging folder per destination, so installs of one build to different places cannot mix their entries.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(staged "${LUMRA_ENTRY_STAGING}/${destination}/${LUMRA_APP_ID}.desktop")
configure_file("${LUMRA_ENTRY_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${LUMRA_DATADIR}/applications" TYPE FILE FILES "${staged}")
