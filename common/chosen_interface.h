// The interfaces a user chooses with -i NAME or -i ADDRESS, for both programs.
#pragma once

#include <stddef.h>

#include "console.h"
#include "interfaces.h"

// Whether the user's choice names the interface: its name as the system's tools show it, or its
// IPv4 address. The choice comes in the bytes of the command line; where they are not those of
// the console's set (a Windows console in UTF-8, where the command line is in the ANSI code page),
// they are compared once more converted into it.
bool is_chosen(const host_interface *candidate, const char *choice, console_charset charset);

// The place in list of the first interface that choice names, or -1.
int find_chosen(const host_interface *list, int count, const char *choice,
                console_charset charset);

// Ends the process with a usage error (status 2) that names the first choice that no interface of
// the host answers to, and the names and addresses the host has; returns when each names one
// (also one that is down or has no address yet). Called before any socket is opened.
void refuse_unknown_interfaces(const char *const *choices, size_t count,
                               console_charset charset);
