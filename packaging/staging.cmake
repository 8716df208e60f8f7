# Run by CPack on its staging tree, after the install and before the package is made.
# For the .deb: the programs without the compiler's notes, the manual pages compressed with
# gzip -9n, as Debian wants them, and the change log. For the zip: the Windows programs without
# their debug sections, which the host's strip cannot take away. For both: every file and folder
# dated at the last commit, so that two builds of one commit give the same bytes.

# The time of the last commit, unless the caller gave one. CPack reads it too, for the dates of
# the .deb's own archive members, so it is set for this whole run of CPack.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_QUELLIS_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no SOURCE_DATE_EPOCH and no commit to take it from in "
                        "${CPACK_QUELLIS_SOURCE_DIR}: set SOURCE_DATE_EPOCH")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
# The zip keeps its entries' dates in local time: in UTC, the builder's time zone makes no
# difference. The C library reads TZ again at each conversion, those of CPack's archiver too.
set(ENV{TZ} UTC0)

if(CPACK_GENERATOR STREQUAL "DEB")
  # Stripped programs still carry the compiler's notes, which no one needs at run time.
  file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND ${CPACK_QUELLIS_OBJCOPY} --remove-section=.comment ${program}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objcopy ${program} failed")
    endif()
  endforeach()

  # The staging tree holds the install prefix (/usr) below the temporary folder.
  file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${CPACK_QUELLIS_MANDIR}/man1/*.1"
                          "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${CPACK_QUELLIS_MANDIR}/ko/man1/*.1")
  if(NOT pages)
    message(FATAL_ERROR "no manual pages under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
  foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${page} failed")
    endif()
  endforeach()

  file(GLOB docdir LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${CPACK_QUELLIS_DOCDIR}")
  if(NOT IS_DIRECTORY "${docdir}")
    message(FATAL_ERROR "no ${CPACK_QUELLIS_DOCDIR} under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
  file(COPY_FILE ${CPACK_QUELLIS_CHANGELOG} ${docdir}/changelog)
  # A copy keeps the mode of the checked-out file, which the umask of the checkout decided.
  execute_process(COMMAND gzip -9nf ${docdir}/changelog COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod 644 ${docdir}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # The build keeps its debug sections for the debugger; the zip is for users.
  if(NOT CPACK_QUELLIS_WINDOWS_STRIP)
    message(FATAL_ERROR "x86_64-w64-mingw32-strip not found: the zip would carry debug sections")
  endif()
  file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
  if(NOT programs)
    message(FATAL_ERROR "no .exe under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
  foreach(program IN LISTS programs)
    execute_process(COMMAND ${CPACK_QUELLIS_WINDOWS_STRIP} --strip-all ${program}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "x86_64-w64-mingw32-strip ${program} failed")
    endif()
  endforeach()
else()
  return()
endif()

# Folders as an install with umask 022 makes them, whatever the umask of this run; the files have
# theirs from the install rules.
execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -type d -exec chmod 755 {} +
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "setting the folders' modes under ${CPACK_TEMPORARY_INSTALL_DIRECTORY} "
                      "failed")
endif()
# touch -h dates links themselves; the folder dates last, since what is put in one changes its own.
execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -depth
                        -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dating the files under ${CPACK_TEMPORARY_INSTALL_DIRECTORY} failed")
endif()
