#pragma once
// Alerts: a message, an informative text, up to three buttons, an accessory view and a check
// box, run modally or as a sheet on a window. Every text is shown as plain text.
//
// The buttons answer, in the order they were added, AlertDefaultReturn (1), AlertAlternateReturn
// (0) and AlertOtherReturn (-1). Return presses the first button; Escape presses a button titled
// "Cancel", or the only button of an alert that has one, else the alert stays. When the program
// ends, every alert still open takes its quit answer: the one it names, else Cancel, else the
// alternate button (No, Decline), else its only button. A quit agrees to nothing in the user's
// name: no deletion, no permission, no change of the desktop's settings (Application::terminateNow).

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>
#include <vector>

namespace appframe {

class Label;

enum AlertReturn : int { AlertDefaultReturn = 1, AlertAlternateReturn = 0, AlertOtherReturn = -1 };

class Alert : public QDialog {
    Q_OBJECT
public:
    explicit Alert(QWidget* parent = nullptr);
    // An alert with the message, the buttons whose titles are not empty, and the informative
    // text as it stands (it is never read as a format).
    static Alert* alertWithMessageText(QString const& message, QString const& defaultButton, QString const& alternateButton,
                                       QString const& otherButton, QString const& informativeText);

    // Gives the alert the texts and the buttons whose titles are not empty (for the factories of
    // subclasses).
    void setUp(QString const& message, QString const& defaultButton, QString const& alternateButton,
               QString const& otherButton, QString const& informativeText);

    void setMessageText(QString const& text);
    QString messageText() const;
    void setInformativeText(QString const& text);
    QString informativeText() const;

    // A fourth button is not added (null).
    QPushButton* addButtonWithTitle(QString const& title);
    std::vector<QPushButton*> buttons() const { return m_buttons; }

    // A view under the informative text; the alert takes it over and a later one replaces it.
    void setAccessoryView(QWidget* view);
    QWidget* accessoryView() const { return m_accessory; }
    // The check box under the informative text, made on first use.
    QCheckBox* checkBox();
    void setShowsCheckBox(bool shows);
    bool showsCheckBox() const { return m_checkBox && !m_checkBox->isHidden(); }

    // Runs application-modal; the return code of the button pressed (AlertOtherReturn when the
    // session was aborted).
    int runModal();
    // Shows the alert as a sheet on the window (modal to that window only) and returns at once;
    // the callback gets the return code once a button is pressed. The alert deletes itself after.
    void beginSheetModalForWindow(QWidget* window, std::function<void(Alert&, int)> end);

    // Ends the sheet with the code, as a button of that code would (a sheet taken down by its owner).
    void endSheet(int code);

    // Names the button that a quit presses, for an alert whose buttons do not say which is the
    // refusal; a code of no button of the alert leaves the choice to the titles.
    void setQuitAnswer(AlertReturn code) { m_quitAnswer = code; }
    // Ends the alert, modal or sheet, as the program quits, with its quit answer.
    void endAtQuit() { press(quitAnswer()); }

    // The code of the button pressed last; AlertOtherReturn before any.
    int returnCode() const { return m_code; }

protected:
    void reject() override;

private:
    void press(int index);
    // The button that Escape presses: Cancel, or the only one; none otherwise.
    std::optional<int> escapeAnswer() const;
    // The button that a quit presses: the one named, Cancel, the alternate or the only one.
    int quitAnswer() const;

    Label* m_message;
    Label* m_informative;
    QPointer<QWidget> m_accessory;
    QCheckBox* m_checkBox = nullptr;
    std::vector<QPushButton*> m_buttons;
    std::function<void(Alert&, int)> m_sheetEnd;
    int m_code = AlertOtherReturn;
    std::optional<AlertReturn> m_quitAnswer;
    bool m_modal = false;
    bool m_answered = false;  // a modal run's button was pressed
};

} // namespace appframe
