# What the POSIX system offers beyond POSIX, found by trying it on this system's compiler and C
# library, never by the system's name. The results go into platform_config.h in the build tree,
# which only the platform layer includes; the line editor's library file goes to its one source.
include(CheckCXXSourceCompiles)

option(PORTABLE_POSIX
  "Build the POSIX platform layer without the extensions it would find: as on a system that has \
none of them" OFF)

# check_extension(VARIABLE SOURCE): VARIABLE is 1 where SOURCE compiles and links, else 0. A
# result is kept in the cache, where it can also be set beforehand to skip the check.
function(check_extension variable source)
  check_cxx_source_compiles("${source}" ${variable})
  if(${variable})
    set(${variable} 1 PARENT_SCOPE)
  else()
    set(${variable} 0 PARENT_SCOPE)
  endif()
endfunction()

if(PORTABLE_POSIX)
  # These plain variables hide whatever an earlier configuration put in the cache.
  set(HAVE_RECVMMSG 0)
  set(HAVE_SO_RXQ_OVFL 0)
  set(HAVE_SO_MEMINFO 0)
  set(HAVE_PPOLL 0)
  set(HAVE_MSG_DONTWAIT 0)
  set(HAVE_IP_PKTINFO 0)
  set(HAVE_RTNETLINK 0)
  set(HAVE_ETHTOOL_DRIVER 0)
  set(HAVE_SO_TIMESTAMPNS 0)
else()
  # Many datagrams in one call, the wait ending at the first one.
  check_extension(HAVE_RECVMMSG "
    #include <sys/socket.h>
    int main() {
      struct mmsghdr batch[2] = {};
      return recvmmsg(0, batch, 2, MSG_WAITFORONE | MSG_DONTWAIT, nullptr);
    }")
  # The socket's count of dropped datagrams, as ancillary data with every datagram.
  check_extension(HAVE_SO_RXQ_OVFL "
    #include <sys/socket.h>
    int main() {
      int on = 1;
      return setsockopt(0, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    }")
  # The same count asked of the socket at any time, among its memory figures.
  check_extension(HAVE_SO_MEMINFO "
    #include <sys/socket.h>
    #include <linux/sock_diag.h>
    int main() {
      unsigned memory[SK_MEMINFO_VARS];
      socklen_t length = sizeof memory;
      return getsockopt(0, SOL_SOCKET, SO_MEMINFO, memory, &length) + (int)memory[SK_MEMINFO_DROPS];
    }")
  # A wait for input that lets chosen signals through for the wait alone (the line editor's).
  check_extension(HAVE_PPOLL "
    #include <poll.h>
    #include <signal.h>
    int main() {
      struct pollfd in = {0, POLLIN, 0};
      sigset_t mask;
      sigemptyset(&mask);
      return ppoll(&in, 1, nullptr, &mask);
    }")
  # A receive that does not wait, asked of one call rather than of the socket.
  check_extension(HAVE_MSG_DONTWAIT "
    #include <sys/socket.h>
    int main() {
      char byte;
      return (int)recv(0, &byte, 1, MSG_DONTWAIT);
    }")
  # The interface each datagram arrived on, as ancillary data.
  check_extension(HAVE_IP_PKTINFO "
    #include <netinet/in.h>
    #include <sys/socket.h>
    int main() {
      int on = 1;
      struct in_pktinfo info = {};
      return setsockopt(0, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) + info.ipi_ifindex;
    }")
  # The time each datagram arrived, to the nanosecond, as ancillary data.
  check_extension(HAVE_SO_TIMESTAMPNS "
    #include <sys/socket.h>
    #include <time.h>
    int main() {
      int on = 1;
      struct timespec stamp = {};
      return setsockopt(0, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) + SCM_TIMESTAMPNS +
             (int)stamp.tv_nsec;
    }")
  # The kernel's notices of changed interfaces, addresses and routes (rtnetlink).
  check_extension(HAVE_RTNETLINK "
    #include <linux/netlink.h>
    #include <linux/rtnetlink.h>
    #include <sys/socket.h>
    int main() {
      struct sockaddr_nl local = {};
      local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
      return socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE) + (int)local.nl_groups;
    }")
  # An interface's driver by name (ethtool's), which tells a TUN or TAP device from a cable.
  check_extension(HAVE_ETHTOOL_DRIVER "
    #include <linux/ethtool.h>
    #include <linux/sockios.h>
    #include <net/if.h>
    #include <sys/ioctl.h>
    int main() {
      struct ethtool_drvinfo driver = {};
      driver.cmd = ETHTOOL_GDRVINFO;
      struct ifreq request = {};
      request.ifr_data = (char *)&driver;
      return ioctl(0, SIOCETHTOOL, &request) + driver.driver[0];
    }")
endif()
# The time each datagram arrived to the microsecond: not POSIX, but what the BSDs and macOS have as
# well, so the portable build keeps it too.
check_extension(HAVE_SO_TIMESTAMP "
  #include <sys/socket.h>
  #include <sys/time.h>
  int main() {
    int on = 1;
    struct timeval stamp = {};
    return setsockopt(0, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) + SCM_TIMESTAMP +
           (int)stamp.tv_usec;
  }")
# Linux has had each of these for more than a decade: one not found there is a fault of its check
# (or of the system's headers), which would otherwise turn the feature off without a word and
# leave its tests skipped. The build stops instead; PORTABLE_POSIX leaves them out on purpose.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT PORTABLE_POSIX)
  foreach(linux_has HAVE_RECVMMSG HAVE_SO_RXQ_OVFL HAVE_PPOLL HAVE_MSG_DONTWAIT HAVE_IP_PKTINFO
                    HAVE_RTNETLINK HAVE_ETHTOOL_DRIVER HAVE_SO_TIMESTAMPNS HAVE_SO_TIMESTAMP)
    if(NOT ${linux_has})
      message(FATAL_ERROR "${linux_has}: its check failed on Linux, which has it; see "
                          "CMakeFiles/CMakeError.log (and remove the cached result), or "
                          "configure with -DPORTABLE_POSIX=ON to build without the extensions")
    endif()
  endforeach()
endif()
# Not an extension but the way to get the other systems' default: where it is missing, a socket
# receives only the groups it joined, so the portable build keeps it where the system has it.
check_extension(HAVE_IP_MULTICAST_ALL "
  #include <netinet/in.h>
  #include <sys/socket.h>
  int main() {
    int all = 0;
    return setsockopt(0, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
  }")

# iconv, which converts the console's text, is in the C library of some systems and a library of
# its own on others.
find_package(Iconv REQUIRED)

set(PLATFORM_CONFIG_DIR ${PROJECT_BINARY_DIR}/platform_config)
configure_file(${PROJECT_SOURCE_DIR}/platform/platform_config.h.in
               ${PLATFORM_CONFIG_DIR}/platform_config.h)
if(HAVE_RECVMMSG)
  set(receiving "batches of up to 32 datagrams per recvmmsg call")
else()
  set(receiving "one recvmsg call per datagram")
endif()
message(STATUS "Receiving: ${receiving}; drop count: ${HAVE_SO_RXQ_OVFL} (reported at once: "
               "${HAVE_SO_MEMINFO}); only joined groups by option: ${HAVE_IP_MULTICAST_ALL}; "
               "ppoll: ${HAVE_PPOLL}; MSG_DONTWAIT: ${HAVE_MSG_DONTWAIT}; arrival interface: "
               "${HAVE_IP_PKTINFO}; interface notices: ${HAVE_RTNETLINK}; TUN/TAP devices told: "
               "${HAVE_ETHTOOL_DRIVER}; arrival time: "
               "${HAVE_SO_TIMESTAMPNS} (ns), ${HAVE_SO_TIMESTAMP} (us)")

# The line editor's library (libedit) is never linked but loaded by the file name the loader
# opens for a program linked with it, which a probe so linked tells (cmake/line_editor_probe.cpp);
# empty where there is none. Without its header the sender reads a terminal in its own line mode.
option(LINE_EDITOR "Build the line editor where its header (histedit.h) is found; OFF builds \
as on a system without the header" ON)
set(LINE_EDITOR_SOURCES platform/line_editor_posix.cpp platform/line_editor_library_posix.cpp
                        platform/line_editor_terminal_posix.cpp platform/line_editor_paste_posix.cpp)
set(histedit_dir "") # without the header, or with LINE_EDITOR=OFF: no folder of its own
if(LINE_EDITOR)
  find_path(HISTEDIT_INCLUDE_DIR histedit.h)
  if(HISTEDIT_INCLUDE_DIR) # not its NOTFOUND value, which no include list may hold
    set(histedit_dir ${HISTEDIT_INCLUDE_DIR})
  endif()
endif()
if(NOT histedit_dir)
  if(LINE_EDITOR)
    message(WARNING "histedit.h not found (Debian: libedit-dev): the sender is built without "
                    "its line editor, and lines typed at a terminal are read without editing")
  else()
    message(STATUS "Line editor: not built (LINE_EDITOR=OFF)")
  endif()
  set(LINE_EDITOR_SOURCES platform/line_editor_none_posix.cpp)
  set(LINE_EDITOR_FILE "")
else()
  set(LINE_EDITOR_LIBRARY "" CACHE STRING
    "File name of the line editor library to load; empty: the one the build finds; OFF: none")
  if(CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static( |$)")
    # A program linked statically would load the library with a second C library beside its own,
    # which does not work: it reads the terminal plainly.
    set(LINE_EDITOR_FILE "")
  elseif(LINE_EDITOR_LIBRARY)
    set(LINE_EDITOR_FILE ${LINE_EDITOR_LIBRARY})
  elseif(NOT LINE_EDITOR_LIBRARY STREQUAL "")
    set(LINE_EDITOR_FILE "") # set false by hand: none
  else()
    if(NOT LINE_EDITOR_FOUND) # asked again until found
      find_library(LINE_EDITOR_LINK_LIBRARY edit)
      set(found "")
      if(LINE_EDITOR_LINK_LIBRARY AND NOT CMAKE_CROSSCOMPILING)
        try_run(probe_ran probe_built ${PROJECT_BINARY_DIR}/line_editor_probe
                ${PROJECT_SOURCE_DIR}/cmake/line_editor_probe.cpp
                CMAKE_FLAGS -DINCLUDE_DIRECTORIES=${HISTEDIT_INCLUDE_DIR}
                LINK_LIBRARIES ${LINE_EDITOR_LINK_LIBRARY} ${CMAKE_DL_LIBS}
                RUN_OUTPUT_VARIABLE probe_output)
        if(probe_built AND probe_ran EQUAL 0)
          string(STRIP "${probe_output}" found)
        endif()
      endif()
      set(LINE_EDITOR_FOUND "${found}" CACHE INTERNAL "The line editor library's file, as found")
      if(found)
        message(STATUS "Line editor library: ${found}")
      else()
        message(WARNING "No line editor library (libedit) found: lines typed at a terminal are "
                        "read without editing")
      endif()
    endif()
    set(LINE_EDITOR_FILE "${LINE_EDITOR_FOUND}")
  endif()
endif()
