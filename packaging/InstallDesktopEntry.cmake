# Installs the desktop entry, its Exec key naming the installed command.
# Run while installing, after PELVANE_DESKTOP_TEMPLATE, PELVANE_DESKTOP_ENTRY
# (relative to the prefix) and PELVANE_BINDIR were set.
set(command "${CMAKE_INSTALL_PREFIX}/${PELVANE_BINDIR}/pelvane")
# A program's path with a reserved character is quoted, and inside the
# quotes '"', '`', '$' and '\' take a backslash; '%' is doubled everywhere.
string(REPLACE "%" "%%" exec "${command}")
if(exec MATCHES "[^-A-Za-z0-9_./+%@,:]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
set(PELVANE_EXEC "${exec}")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${PELVANE_DESKTOP_ENTRY}")
message(STATUS "Installing: ${entry}")
configure_file("${PELVANE_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
