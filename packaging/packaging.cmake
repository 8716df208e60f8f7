# Where everything goes on `cmake --install` (DESTDIR and the prefix apply as usual), and the
# packages that CPack makes of it: a .deb of the Linux programs, and a .zip of the Windows ones.
include(GNUInstallDirs)

# The Windows programs cross-built for the tests and the zip are packed by the outer build, which
# makes the documents too.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(PACKAGE_NAME quellis-orvane)

# The hardening that Debian builds its own packages with: checked libc calls where the
# optimiser can see buffer sizes, and relocations resolved and made read-only at start.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT SANITIZE AND NOT MSVC)
  foreach(part quellis orvane platform common sender_input receiver_output)
    target_compile_definitions(${part} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endforeach()
  foreach(program quellis orvane)
    target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endforeach()
endif()
set(PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})
set(PACKAGE_MAINTAINER "quellis and orvane maintainers <maintainers@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

# What is installed and packed of the documents that name the channel is what the build made of
# their templates, in build/man and build/docs.
channel_documents(${CMAKE_BINARY_DIR})

install(FILES ${CMAKE_BINARY_DIR}/man/quellis.1 ${CMAKE_BINARY_DIR}/man/orvane.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The same pages in each other language, in UTF-8, where `man -L ko` and a Korean locale look for
# them.
foreach(language IN LISTS DOCUMENT_LANGUAGES)
  install(FILES ${CMAKE_BINARY_DIR}/man/${language}/quellis.1
                ${CMAKE_BINARY_DIR}/man/${language}/orvane.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}/man1)
endforeach()
# The README of the source tree speaks to those who build; who installs the programs gets the
# user's guide under that name.
install(FILES ${CMAKE_BINARY_DIR}/docs/user-guide.md DESTINATION ${PACKAGE_DOCDIR} RENAME README.md)
install(FILES packaging/copyright DESTINATION ${PACKAGE_DOCDIR})

# The Windows programs are cross-built into build/windows. They belong to no ordinary install,
# only to the zip that packaging/CPackWindowsConfig.cmake.in makes.
set(PACKAGE_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
install(PROGRAMS ${PACKAGE_WINDOWS_DIR}/quellis.exe ${PACKAGE_WINDOWS_DIR}/orvane.exe
        DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL OPTIONAL)
# Beside them, texts for a Windows user, who has no program for Markdown or manual pages: README.txt
# and the copyright file as COPYRIGHT.txt, with CR LF line ends so that every Notepad shows their
# lines. README.txt starts with the UTF-8 byte order mark, without which an older Notepad reads its
# Korean in the ANSI code page. The sources stay plain text with LF; they are converted here.
set(PACKAGE_WINDOWS_TEXT_DIR ${CMAKE_BINARY_DIR}/windows-text)
set(windows_texts "")
function(windows_text source target mark)
  add_custom_command(OUTPUT ${PACKAGE_WINDOWS_TEXT_DIR}/${target}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DTARGET=${PACKAGE_WINDOWS_TEXT_DIR}/${target}
            -DMARK=${mark} -P ${PROJECT_SOURCE_DIR}/packaging/windows-text.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/packaging/windows-text.cmake VERBATIM)
  set(windows_texts ${windows_texts} ${PACKAGE_WINDOWS_TEXT_DIR}/${target} PARENT_SCOPE)
endfunction()
# A translated guide (0_README_KO.txt) sorts before every other file, in Explorer and in zip
# tools alike, since most users read Korean; its name is ASCII, which every zip tool and code page
# shows the same.
foreach(language IN LISTS DOCUMENT_LANGUAGES)
  string(TOUPPER ${language} name)
  windows_text(${CMAKE_BINARY_DIR}/docs/windows-readme.${language}.txt 0_README_${name}.txt ON)
endforeach()
windows_text(${CMAKE_BINARY_DIR}/docs/windows-readme.txt README.txt ON)
windows_text(${PROJECT_SOURCE_DIR}/packaging/copyright COPYRIGHT.txt OFF)
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})
install(FILES ${windows_texts} DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "quellis and orvane maintainers")
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send and print lines of text over IPv4 multicast")
set(CPACK_PACKAGE_DESCRIPTION [=[
Two small console programs that carry lines of text over IPv4 multicast on a
local network. quellis reads lines on standard input and sends each as one UDP
datagram to the group @CHANNEL_GROUP@, port @CHANNEL_PORT@, with time-to-live
@CHANNEL_TTL@, confirming every send with its byte count. orvane joins that
group and prints every datagram as one line that names its source address and
port.]=])
string(CONFIGURE "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION @ONLY)
set(CPACK_RESOURCE_FILE_README ${CMAKE_BINARY_DIR}/docs/user-guide.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# The zip is made from its own configuration; the .deb takes every ordinary install rule.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")

set(CPACK_DEBIAN_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PACKAGE_MAINTAINER})
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
# quellis loads the line editor only at a terminal, and reads plainly without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libedit2")
# Debian wants the manual pages compressed and a change log beside the copyright file; the zip's
# programs lose their debug sections; both get the last commit's date (packaging/staging.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb-members.cmake)
# CPack hands every CPACK_ variable on to that script.
set(CPACK_QUELLIS_CHANGELOG ${CMAKE_BINARY_DIR}/docs/changelog)
set(CPACK_QUELLIS_DOCDIR ${PACKAGE_DOCDIR})
set(CPACK_QUELLIS_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_QUELLIS_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_QUELLIS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
find_program(MINGW_W64_STRIP x86_64-w64-mingw32-strip)
set(CPACK_QUELLIS_WINDOWS_STRIP ${MINGW_W64_STRIP})

include(CPack)

# The zip: `cmake --build build --target windows_zip`, or `cpack --config CPackWindowsConfig.cmake`
# in the build folder once the Windows programs are there.
configure_file(packaging/CPackWindowsConfig.cmake.in CPackWindowsConfig.cmake @ONLY)
add_custom_target(windows_zip
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackWindowsConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
if(TARGET windows_programs) # the cross-build, where MinGW-w64 is installed
  add_dependencies(windows_zip windows_programs)
endif()

if(BUILD_TESTING)
  list(TRANSFORM MANUAL_PAGES PREPEND ${CMAKE_BINARY_DIR}/ OUTPUT_VARIABLE built_pages)
  add_test(NAME man_pages
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/in_netns --own-tmp ${PROJECT_SOURCE_DIR}/packaging/check-man.sh
            $<TARGET_FILE:quellis> ${built_pages})
  # The same documents for the longest values a channel can have still fit their widths.
  set(longest ${CMAKE_BINARY_DIR}/channel/longest)
  channel_documents_longest(${longest})
  add_test(NAME channel_documents_widths
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/in_netns --own-tmp ${PROJECT_SOURCE_DIR}/packaging/check-widths.sh
            $<TARGET_FILE:quellis> ${longest})
  add_test(NAME install_tree
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/check-install.sh ${CMAKE_BINARY_DIR})
  add_test(NAME deb_package
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/check-deb.sh ${CMAKE_BINARY_DIR})
  add_test(NAME windows_zip
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/check-zip.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(windows_zip PROPERTIES SKIP_RETURN_CODE 77)
  set_tests_properties(man_pages channel_documents_widths install_tree deb_package windows_zip
    PROPERTIES LABELS packaging TIMEOUT 300)
endif()
