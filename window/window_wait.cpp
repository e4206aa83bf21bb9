// A wait for the next message with a time limit.
#include "window/window.h"
#include "window/window_win32.h"

void window_wait_message(window_t* window, u32 milliseconds)
{
    (void)window;
    // MWMO_INPUTAVAILABLE: a message already in the queue ends the wait at once, even one
    // that an earlier peek has seen.
    MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}
