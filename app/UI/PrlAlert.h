#pragma once
// An alert with an optional check box under its informative text ("Do not ask me again."), run
// modally or as a sheet like any alert; the caller reads the box's state once the alert ended.
// Turning the box off forgets its title and state: turned on again it is a fresh box. Escape
// answers a Yes/No question with No.

#include "platform/appframe/Alert.h"

class PrlAlert : public appframe::Alert {
    Q_OBJECT
public:
    using appframe::Alert::Alert;
    // The informative text is shown as it stands (never read as a format).
    static PrlAlert* alertWithMessageText(QString const& message, QString const& defaultButton, QString const& alternateButton,
                                          QString const& otherButton, QString const& informativeText);

    bool showsCheckbox() const { return m_showsCheckbox; }
    void setShowsCheckbox(bool shows);
    // Null without a check box; the setter then does nothing.
    QString checkboxText() const;
    void setCheckboxText(QString const& text);
    // 0 off, 1 on; −1 without a check box, whose setter then does nothing.
    int checkboxState() const;
    void setCheckboxState(int state);

protected:
    // The box takes the informative text's font, and the default button the keyboard focus, once
    // the panel is laid out.
    void showEvent(QShowEvent* event) override;
    // Escape cancels; a Yes/No question, which has no Cancel, it answers No.
    void reject() override;

private:
    bool m_showsCheckbox = false;
};
