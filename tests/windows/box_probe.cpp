// Prints, one a line, what the box test must see of the top-level window captioned as the first
// argument: "box" and its screen rectangle, then for each control its class, whether it is an
// icon, its text and its rectangle. Status 1 while there is no such window shown. With an error
// code as the second argument, first "text" and the system's text for it, which the box must say.
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static void print_rect(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
}

static BOOL CALLBACK print_control(HWND control, LPARAM)
{
    char kind[64], text[512];
    GetClassNameA(control, kind, sizeof kind);
    GetWindowTextA(control, text, sizeof text);
    bool icon = (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
    printf("control\t%s\t%s\t%s\t", kind, icon ? "icon" : "-", text);
    print_rect(control);
    return TRUE;
}

int main(int argc, char **argv)
{
    if (argc == 3) {
        char *text = NULL;
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, NULL,
                       (DWORD)atoi(argv[2]), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       (LPSTR)&text, 0, NULL);
        printf("text\t%s", text != NULL ? text : "\n");
        LocalFree(text);
    }
    HWND box = argc >= 2 ? FindWindowA(NULL, argv[1]) : NULL;
    // The box has its caption before it has its controls: it is made from a template with every
    // button, and those it does not show go only while it is set up, before it first shows. Until
    // it is visible, it is not there yet.
    if (box == NULL || !IsWindowVisible(box))
        return 1;
    printf("box\t");
    print_rect(box);
    EnumChildWindows(box, print_control, 0);
    return 0;
}
