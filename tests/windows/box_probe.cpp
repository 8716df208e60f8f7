// Finds the top-level window with the caption given as the argument and prints, one a line, what
// the box test must see of it: "box" and its screen rectangle, then for each control its class,
// whether it is an icon, its text and its rectangle. Exit status 1 when there is no such window.
#include <stdio.h>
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
    HWND box = argc == 2 ? FindWindowA(NULL, argv[1]) : NULL;
    if (box == NULL)
        return 1;
    printf("box\t");
    print_rect(box);
    EnumChildWindows(box, print_control, 0);
    return 0;
}
