# Installs the translated desktop entry `entry` (made by the build) with its program named by
# its full path under the prefix of this install: GLib, and with it GNOME's shell, ignores an
# entry whose program it cannot find, and a vendor's prefix (/opt/...) is on no one's PATH.
# Run by `cmake --install` and by cpack, so the prefix is the one given there.
# Not named "program": the install script that includes this file compares the component
# being installed with the quoted word "program", which cpack's script reads as a variable.
set(installed_program "${CMAKE_INSTALL_PREFIX}/bin/OrvandaleUpdateProgress")
# TryExec is a plain string; Exec's first word is quoted when the path holds a character that
# the desktop entry's command line reserves, and then '"', '`', '$' and '\' are escaped in it.
# Both are string values, whose own escape doubles every backslash.
string(REPLACE "\\" "\\\\" try_exec "${installed_program}")
set(exec "${installed_program}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
file(READ "${entry}" text)
string(REPLACE "@PROGRAM@" "${try_exec}" text "${text}")
string(REPLACE "@PROGRAM_EXEC@" "${exec}" text "${text}")
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/OrvandaleUpdateProgress.desktop")
message(STATUS "Installing: ${destination}")
file(WRITE "${destination}" "${text}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
