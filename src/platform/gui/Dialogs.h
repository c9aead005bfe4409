#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"

namespace pingarnya {

// ProgramTitle as Qt holds it.
QString ApplicationTitle();

// Bytes from a file (or an error message holding them) as Qt text: UTF-8 when valid,
// otherwise Windows-1251.
QString DisplayText(std::string_view ABytes);
// DisplayText of at most the first MaxShownChars characters, then "…" when there were more:
// what the grid's cells and the pane's lines show.
QString ShownText(std::string_view ABytes);
// The same with a limit of its own, for a line known to be longer than usual but bounded.
QString ShownText(std::string_view ABytes, std::size_t AMaxChars);

// The modal about notice: no icon, the text word-wrapped to at most half the screen's width,
// one "OK" that is the default and the cancel button, centred. Timers keep ticking while it
// waits. ANotice keeps its exact separators; it is shown with each "\n\r" as one line break.
void ShowAboutNotice(const std::string& ANotice);

// The error box: mouse capture released, the message with the final-dot rule, the stop icon,
// one OK. While it waits the program's other windows are disabled (they take no input, but a
// close request still reaches them) and timers keep ticking; afterwards the window that was
// active gets the focus back. Returns when dismissed, or when the program is told to end.
void ShowErrorBox(const std::string& AMessage);

// The width a box's title needs, in pixels: its text in the box's font and room for the
// window manager's icon and buttons.
int TitleWidth(const QWidget& ABox);
// Makes ABox, its title set, at least TitleWidth wide. Every box of the program is.
void FitTitle(QMessageBox& ABox);

// The warning box: as the error box, with the warning icon and AText as it is (UTF-8, line
// breaks kept).
void ShowWarningBox(const std::string& AText);

// The message the guard shows for the exception in flight.
std::string MessageOf(const std::exception_ptr& AError);

// Runs AHandler and shows whatever escapes it in the error box, so that no exception ever
// crosses Qt's frames. Wrap every place where Qt calls our code in it.
template <class F>
void Guarded(F&& AHandler) noexcept {
    try {
        AHandler();
    } catch (...) {
        try {
            ShowErrorBox(MessageOf(std::current_exception()));
        } catch (...) {
            // Not even the box could be shown; the program goes on.
        }
    }
}

// The last-resort text for an error while the window's parts are built:
// "Exception %s in module %s at %p.\r\n%s\r\n", the message ending in ".".
std::string ApplicationErrorText(const std::string& AClassName, const std::string& AModuleName,
                                 const void* AAddress, const std::string& AMessage);
// Shows it in an "Application Error" box without owner window (stop icon, OK).
void ShowApplicationErrorBox(const std::string& AText);

}  // namespace pingarnya
