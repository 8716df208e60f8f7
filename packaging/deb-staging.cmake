# Run by CPack on its staging tree, after the install and before the package is made. For the
# .deb: the programs without the compiler's notes, the manual pages compressed with gzip -9n, as Debian wants them, and the change log.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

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
execute_process(COMMAND gzip -9nf ${docdir}/changelog RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${docdir}/changelog failed")
endif()
