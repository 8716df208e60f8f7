# Run by CPack once the .deb is made: its three ar members (debian-binary, control.tar.*,
# data.tar.*) take the mode of the files CPack wrote them from, which the umask of the run
# decides. dpkg reads no member's mode; they are set to 644 here so that the package's bytes do
# not depend on the umask either.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} total)
  set(position 8) # after "!<arch>\n"
  while(position LESS total)
    # A member's header: name 16, date 12, owner 6, group 6, mode 8, size 10, end 2 (ASCII).
    file(READ ${package} header OFFSET ${position} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${position}")
    endif()
    math(EXPR mode_at "${position} + 40")
    execute_process(COMMAND sh -c "printf '100644  ' |
                                   dd of='${package}' bs=1 seek=${mode_at} conv=notrunc status=none"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${package}: setting a member's mode failed")
    endif()
    # Members start at even positions.
    math(EXPR position "${position} + 60 + ${size} + (${size} % 2)")
  endwhile()
endforeach()
