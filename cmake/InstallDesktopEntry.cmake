# Run by `cmake --install`: writes the desktop entry with Exec naming the installed executable by its
# absolute path, so that the menu and the "kanvel:" links start it even where <prefix>/bin is not on
# PATH (~/.local/bin often is not). Expects TEMPLATE and WORK; CMAKE_INSTALL_PREFIX is the prefix the
# install was given.
set(executable "${CMAKE_INSTALL_PREFIX}/bin/kanvel")
# A desktop entry's Exec takes a quoted argument for anything beyond plain path characters: inside the
# quotes ", `, $ and \ are escaped with a backslash, and the value's own escaping doubles every
# backslash once more; a % is written %%.
if(executable MATCHES "^[A-Za-z0-9_./+-]+$")
  set(KANVEL_DESKTOP_EXEC "${executable}")
else()
  string(REPLACE "\\" "\\\\\\\\" quoted "${executable}")
  string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\\\`" quoted "${quoted}")
  string(REPLACE "$" "\\\\$" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(KANVEL_DESKTOP_EXEC "\"${quoted}\"")
endif()
# A folder of this prefix's own, so that installs into two prefixes at once do not share the file.
string(SHA1 prefixHash "${CMAKE_INSTALL_PREFIX}")
set(entry "${WORK}/${prefixHash}/com.tessaforge.kanvel.desktop")
configure_file("${TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${entry}")
