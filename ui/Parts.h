#pragma once

namespace ui {

// A part of a window, for the tables that make the windows: the member that holds it and its object name,
// which is the member's own name.
template <class Window, class Widget> struct Part
{
    Widget* Window::*member = nullptr;
    const char* name = nullptr;
};

template <class Window, class Widget>
constexpr Part<Window, Widget> part(Widget* Window::*member, const char* name)
{
    return {member, name};
}

} // namespace ui

// The part that the member `member` of `Window` holds, named after it.
#define ZARN_PART(Window, member) ::ui::part(&Window::member, #member)
