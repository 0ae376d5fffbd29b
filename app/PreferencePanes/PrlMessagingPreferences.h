#pragma once
// The Messaging pane: the own message font (face, size, colour, underline) and the peers' font
// when the own fonts override theirs, emoticons, voxclips, archiving, the message styles of
// conversations and conferences, the number of last messages shown and tabbed messaging, with a
// live sample conversation in the chosen style and fonts.

#include <QCheckBox>
#include <QSpinBox>

#include <memory>

#include "app/Conversations/WebView/PrlTranscriptView.h"
#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Controls.h"

class PrlConversation;

extern QString const kVoxclipsEnableChange;
extern QString const kDefaultFontChanged;
extern QString const kTabbedMessagingModeChanged;

class PrlMessagingPreferences : public PrlPreferencesModule, public OrvIMHTMLViewOwner {
    Q_OBJECT
public:
    static constexpr int smallestFontSize = 6;
    static constexpr int largestFontSize = 32;
    static constexpr int mostLastMessages = 20;
    // The font panel's modes: face, size, collection, underline, strike-through, text colour.
    static constexpr unsigned fontPanelModes = 0x707;
    // The space between a font's text and its button, and the button and the pane's edge.
    static constexpr int fontButtonSpacing = 3;

    explicit PrlMessagingPreferences(PrlPreferencesEnvironment& environment);
    ~PrlMessagingPreferences() override;

    // The preview's questions.
    OrvTranscriptDiscussion* discussion() override;
    bool isShowingDisplayImages() const override { return true; }
    bool isConference() const override { return false; }
    bool isChat() const override { return false; }
    void handleURLLoadRequest(QUrl const&, QList<QPair<QString, QString>> const&) override {}

    // "ShowNumberLastMessages", kept between 0 and 20.
    int showLastMessages() const;
    void setShowLastMessages(int count);

    void doEnableEmoticons(appframe::Sender sender);
    void doEnableVoxclips(appframe::Sender sender);
    void doVoxclipCaption(appframe::Sender sender);
    void doVoxclipAudio(appframe::Sender sender);
    void doArchiveMessages(appframe::Sender sender);
    void doArchiveChatRooms(appframe::Sender sender);
    void doMessageStyleChange(appframe::Sender sender);
    void doConferenceStyleChange(appframe::Sender sender);
    void doShowLastMessages(appframe::Sender sender);
    void doOverrideTheirFonts(appframe::Sender sender);
    void doEnableTabbedMessaging(appframe::Sender sender);
    void doSetFont(appframe::Sender sender);
    void doSetTheirFont(appframe::Sender sender);

    // The font panel's results for the own font and the peers' font. Attributes carry
    // "Color" (a QColor) and "Underline" (a number).
    void finishSetFont(QFont const& font);
    void finishSetTheirFont(QFont const& font);
    QVariantMap fontAttributes();
    QVariantMap theirFontAttributes();
    void finishSetFontAttributes(QVariantMap const& attributes);
    void finishSetTheirFontAttributes(QVariantMap const& attributes);
    PrlFontPanelResponder* fontPanelResponder() const { return m_fontPanelResponder; }

    void updateFontLabel();
    void populateStyleList();
    PrlConversation* sampleConversation() const { return m_sampleConversation.get(); }

    QCheckBox* enableEmoticonsCheckbox = nullptr;
    QCheckBox* enableVoxclipsCheckbox = nullptr;
    QCheckBox* voxclipCaptionCheckbox = nullptr;
    QCheckBox* voxclipAudioCheckbox = nullptr;
    QCheckBox* archiveMessagesCheckbox = nullptr;
    QCheckBox* archiveChatRoomsCheckbox = nullptr;
    appframe::Button* setFontButton = nullptr;
    appframe::Button* theirSetFontButton = nullptr;
    appframe::Label* fontLabel = nullptr;
    appframe::Label* theirFontLabel = nullptr;
    appframe::Label* fontFaceLabel = nullptr;
    appframe::Label* theirFontFaceLabel = nullptr;
    appframe::PopUpButton* stylesDropdown = nullptr;
    appframe::PopUpButton* conferenceStylesDropdown = nullptr;
    appframe::TextField* showLastMessagesText = nullptr;
    QSpinBox* showLastMessagesStepper = nullptr;
    QCheckBox* showLastMessagesCheckbox = nullptr;
    PrlTranscriptView* previewWebPane = nullptr;
    QCheckBox* overrideTheirFontsCheckbox = nullptr;
    QCheckBox* tabbedMessagingCheckbox = nullptr;

protected:
    void loadView(QGroupBox& box) override;
    void initializeFromDefaults() override;

private:
    // Places the button after the text, inside its superview, and centres the text on the caption.
    static void updateFontButton(QWidget& button, QWidget const& faceLabel, appframe::Label& text);
    static QFont clampedFont(QFont const& font);
    PrlFontPanelResponder* makeResponder(bool own);
    void openFontPanel(PrlFontPanelResponder* responder, QFont const& font);
    void buildSampleConversation();

    PrlUserPtr m_theOtherUser;
    std::shared_ptr<PrlConversation> m_sampleConversation;
    PrlFontPanelResponder* m_fontPanelResponder = nullptr;
    PrlFontPanelResponder* m_theirFontPanelResponder = nullptr;
};
