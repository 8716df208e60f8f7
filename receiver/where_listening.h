// The receiver's line on standard error that says where it listens: at start and at each change.
#pragma once

#include <stddef.h>

#include "channel_sockets.h"

// "orvane: listening on eth0 192.168.1.20, Wi-Fi 192.168.1.31", in the user's language; where it
// listens nowhere, that it waits for an interface; where chosen interfaces (-i) are not there, a
// line that names those it waits for; and where the system refused to let it listen on some, a
// line that names them, each with the system's reason. Each line starts with stamp ("" for
// none).
void say_where_listening(const listening_set *set, const char *const *chosen, size_t chosen_count,
                         interface_choice chosen_by, const char *stamp);
