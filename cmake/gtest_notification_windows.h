// GoogleTest's Notification for MinGW-w64's default (win32) thread model, which lacks the
// std::mutex that GoogleTest's own one needs: a Windows event. Only GoogleTest's own tests use it.
#pragma once

#include <winsock2.h> // before windows.h, which it includes, as the platform layer has it

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventA(NULL, TRUE, FALSE, NULL)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

} // namespace internal
} // namespace testing
