# Installs BUILD into PREFIX and checks what is there.
include(GNUInstallDirs)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/rpadmin bin/rpadmin-desktop ${CMAKE_INSTALL_LIBDIR}/libplatform.so ${CMAKE_INSTALL_LIBDIR}/libhost.so
        ${CMAKE_INSTALL_LIBDIR}/libreplacewiz.so ${CMAKE_INSTALL_MANDIR}/man1/rpadmin.1
        ${CMAKE_INSTALL_DATADIR}/bash-completion/completions/rpadmin
        ${CMAKE_INSTALL_DATADIR}/applications/rpadmin-desktop.desktop
        ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps/rpadmin-desktop.svg)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The installed program finds the installed libraries, not those of the build.
file(REMOVE_RECURSE ${PREFIX}-moved)
file(RENAME ${PREFIX} ${PREFIX}-moved)
execute_process(COMMAND ${PREFIX}-moved/bin/rpadmin --version RESULT_VARIABLE status
                OUTPUT_VARIABLE version)
execute_process(COMMAND ldd ${PREFIX}-moved/bin/rpadmin OUTPUT_VARIABLE libraries)
execute_process(COMMAND ldd ${PREFIX}-moved/bin/rpadmin-desktop OUTPUT_VARIABLE desktopLibraries)
execute_process(COMMAND ${PREFIX}-moved/bin/rpadmin-desktop --help RESULT_VARIABLE desktopStatus
                OUTPUT_QUIET)
file(REMOVE_RECURSE ${PREFIX}-moved)
foreach(library platform host replacewiz)
  if(NOT libraries MATCHES "lib${library}\\.so => ${PREFIX}-moved/")
    message(FATAL_ERROR "the installed rpadmin does not load the installed lib${library}.so:\n${libraries}")
  endif()
  if(NOT desktopLibraries MATCHES "lib${library}\\.so => ${PREFIX}-moved/")
    message(FATAL_ERROR "the installed rpadmin-desktop does not load the installed lib${library}.so:\n${desktopLibraries}")
  endif()
endforeach()
if(NOT status EQUAL 0 OR NOT version MATCHES "^rpadmin [0-9]")
  message(FATAL_ERROR "the installed rpadmin did not run: ${status} ${version}")
endif()
if(NOT desktopStatus EQUAL 0)
  message(FATAL_ERROR "the installed rpadmin-desktop did not run: ${desktopStatus}")
endif()
file(READ ${BUILD}/share/man/man1/rpadmin.1 man)
foreach(section "NAME" "SYNOPSIS" "COMMANDS" "OPTIONS OF EVERY COMMAND" "EXIT STATUS"
        "ENVIRONMENT" "FILES" "EXAMPLES" "SEE ALSO")
  if(NOT man MATCHES "\n\\.SH ${section}\n")
    message(FATAL_ERROR "the manual page has no section ${section}")
  endif()
endforeach()
if(NOT man MATCHES "\n\\.SH SYNOPSIS\n\\.in 2n\n\\.nf\nrpadmin COMMAND \\[ARGS\\.\\.\\.\\]\n")
  message(FATAL_ERROR "the manual page's synopsis is not the usage lines:\n${man}")
endif()
# Every variable the program reads is in ENVIRONMENT.
foreach(variable NO_COLOR TERM RPADMIN_LOCK_WAIT XDG_CONFIG_HOME HOME RPADMIN_TEST_MODE RPADMIN_FAULT
        RPADMIN_KILL_AT)
  if(NOT man MATCHES "\n\\.SH ENVIRONMENT\n[^\n]*\n\\.nf\n([^.][^\n]*\n)*[^\n]*${variable}")
    message(FATAL_ERROR "the manual page's ENVIRONMENT does not name ${variable}")
  endif()
endforeach()
# Set on 80 columns, as man shows it on an 80-column terminal, no line is
# longer.
find_program(NROFF nroff REQUIRED)
execute_process(COMMAND ${NROFF} -man -Tascii -rLL=80n ${BUILD}/share/man/man1/rpadmin.1
                OUTPUT_VARIABLE shown RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nroff could not set the manual page: ${status}")
endif()
string(ASCII 8 backspace)
string(ASCII 27 escape)
string(REGEX REPLACE ".${backspace}" "" shown "${shown}") # bold and underline by overstrike
string(REGEX REPLACE "${escape}\\[[0-9;]*m" "" shown "${shown}") # or by escape sequence
# A list does not split within brackets nor after a backslash: those go
# first, width for width.
foreach(special "[" "]" "\\" ";")
  string(REPLACE "${special}" "_" shown "${shown}")
endforeach()
string(REPLACE "\n" ";" lines "${shown}")
foreach(line IN LISTS lines)
  string(LENGTH "${line}" length)
  if(length GREATER 80)
    message(FATAL_ERROR "a line of the manual page is wider than 80 columns:\n${line}")
  endif()
endforeach()
