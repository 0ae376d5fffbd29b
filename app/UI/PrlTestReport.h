#pragma once
// Lines for a test that drives the program from outside with real input: with PARLANE_TEST_REPORT
// set, the program prints on its standard output where the friend rows, the menu bar's titles and
// the items of every shown menu are on the screen, and each message that reaches a transcript, so
// that the test clicks what the program shows instead of guessing pixels. Off otherwise.
//   report rows N                    (the N rows that follow are all the list shows)
//   report row "NAME" X Y W H        (screen coordinates)
//   report menubar "TITLE" X Y W H
//   report menu "TITLE" X Y W H
//   report focus "CLASS WINDOW-TITLE" X Y W H   (the widget that takes the keyboard focus)
//   report window "TITLE" X Y W H    (a titled window's content as it is shown, retitled and moved)
//   report toolbar "LABEL" X Y W H   (an item of a titled window's toolbar)
//   report status "TEXT" X Y W H     (the friend list's status button, as it reads)
//   report signInStatus "TEXT" X Y W H   (the sign-in pane's line: under way, or why it failed)
//   report message "SENDER" TEXT
//   report transcript N              (a transcript page shows N messages, once it has drawn a change)
//   report archived N                (the message archive lists N entries, each then as)
//   report entry "PARTICIPANTS" X Y W H
//   report card "NAME" X Y W H       (the address book's card chosen, in its window)
//   report cards N                   (the address book lists N cards, as it is shown or changes; each then as)
//   report listed "NAME" X Y W H
//   report button "TITLE" X Y W H    (a push button of a titled window, as the window is shown or moved)
//   report alert "MESSAGE" X Y W H   (an alert as it is shown)
//   report bar "TITLE" X Y W H       (a button of a notifier bar in a transcript, as the page lays it out)
//   report transfers N               (the File Transfers window's N rows, as one changes; each then as)
//   report transfer "NAME" STATUS
//   report transferBar "NAME" PERCENT     (after its row's line, while the row shows its bar)
//   report transferStop "NAME" X Y W H    (after its row's line, while the row's button stops it)
//   report pictures "WINDOW-TITLE" N (a webcam window has drawn N pictures)
//   report call "STATE" STATUS       (a call window's two lines as the call rings, connects and ends)
//   report press "WINDOW-TITLE" X Y 1 1   (a mouse press the program delivered to its window)
//   report xpress "WINDOW-TITLE" X Y 1 1  (a mouse press as the X server gave it, before its delivery)

#include <QRect>
#include <QString>

namespace PrlTestReport {

bool enabled();
void rect(char const* kind, QString const& name, QRect const& onScreen);
void count(char const* kind, int count);
// While one lives, the lines reported wait and go out in one write as the last one ends: a reader
// never sees a block ("transfers N" and its rows) in part, and takes no half-written one for whole.
class Block {
public:
    Block();
    ~Block();
    Block(Block const&) = delete;
    Block& operator=(Block const&) = delete;
};
void message(QString const& sender, QString const& text);
// "KIND "NAME" TEXT", the text on one line.
void text(char const* kind, QString const& name, QString const& text);
// Reports the menu bars' titles and the menus' items as they are shown; once per process.
void watchMenus();

} // namespace PrlTestReport
