/*
 * Lets the user choose message fonts, colours and styles, and switches for voxclips, archiving,
 * recalled messages and tabs, and shows the looks in a small made-up conversation. loadView
 * creates the controls and initializeFromDefaults then fills them from the preferences, so the two
 * must run in that order. Handlers go the other way: they read a control, store its value and,
 * where others must react, post a notification. Font choices pass through a responder on the
 * preferences window, whose callbacks store the result and rebuild the sample. The preview reads
 * that sample through discussion(), so a new one is put in place before the preview reloads.
 */
#include "app/PreferencePanes/PrlMessagingPreferences.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Styles/PrlStyle.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/WebWindows/PrlWebModule.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Fonts.h"
#include "platform/appframe/NotificationCenter.h"

// Posted without a payload by doEnableVoxclips. initializeFromDefaults calls that handler too, so
// observers also hear it while the pane is being set up.
QString const kVoxclipsEnableChange APPFRAME_CONSTANT = QStringLiteral("PrlP_VoxclipsEnableChange");
QString const kDefaultFontChanged APPFRAME_CONSTANT = QStringLiteral("PrlP_DefaltFontChanged");
QString const kTabbedMessagingModeChanged APPFRAME_CONSTANT = QStringLiteral("PrlP_MessagingModeChanged");

namespace {

appframe::NotificationCenter& center() { return appframe::NotificationCenter::defaultCenter(); }

bool isOn(QCheckBox const* box) { return box && box->isChecked(); }

// The identity of the sample conversation's peer.
QString const sampleUserID = QStringLiteral("ZGuonfkIdgg");
// Shared by the font rows and the preview so that they line up. updateFontButton meets it as the
// parent's width and keeps each button inside it.
int const fontAreaWidth = 360;

} // namespace

PrlMessagingPreferences::PrlMessagingPreferences(PrlPreferencesEnvironment& environment)
    : PrlPreferencesModule(environment, QStringLiteral("MessagingPreferences"), QStringLiteral("MessagingPreferences"))
{
}

// The observer added in initializeFromDefaults captures this pane, so it has to be removed before
// the pane is gone. The font responders are made with the pane as their parent, hence the window
// must stop referring to them here.
PrlMessagingPreferences::~PrlMessagingPreferences()
{
    center().removeObserver(this);
    if (QWidget* const window = this->window() ? this->window()->window() : nullptr)
        appframe::setResponder(window, nullptr);
}

// Null until the first buildSampleConversation. The object belongs to m_sampleConversation, and
// each rebuild puts a new one there, so a caller should ask again after a rebuild and not keep the
// old pointer.
OrvTranscriptDiscussion* PrlMessagingPreferences::discussion() { return m_sampleConversation.get(); }

// Clamps on reading as well as on writing, so a number stored by other means cannot leave the
// range: 50 reads as 20 and -3 as 0.
int PrlMessagingPreferences::showLastMessages() const
{
    return std::clamp<qint32>(m_preferences.showNumberLastMessages(), 0, mostLastMessages);
}

// Stores first and then fills both controls from showLastMessages(), so the text and the stepper
// agree and show the clamped number: 35 ends as 20 in the preferences and in both controls.
void PrlMessagingPreferences::setShowLastMessages(int count)
{
    m_preferences.setShowNumberLastMessages(std::clamp(count, 0, mostLastMessages));
    showLastMessagesText->setText(QString::number(showLastMessages()));
    // A changed value would emit valueChanged, which is connected to this very method. The blocker
    // keeps the update from calling back in here.
    QSignalBlocker const quiet(showLastMessagesStepper);
    showLastMessagesStepper->setValue(showLastMessages());
}

// Two columns, so that the pane fits a screen of 700 points: the fonts, the styles and the
// preview on the left, the switches on the right.
void PrlMessagingPreferences::loadView(QGroupBox& box)
{
    auto* const columns = new QHBoxLayout(&box);
    auto* const looks = new QVBoxLayout;
    auto* const switches = new QVBoxLayout;
    columns->addLayout(looks);
    columns->addLayout(switches);
    auto const checkBox = [this](QBoxLayout& column, char const* title, void (PrlMessagingPreferences::*action)(appframe::Sender)) {
        return addCheckBox(column, title, action);
    };
    // The font rows: caption, text and button placed by hand (updateFontButton).
    auto const fontRow = [&](char const* caption, appframe::Label*& face, appframe::Label*& text, appframe::Button*& button,
                             void (PrlMessagingPreferences::*action)(appframe::Sender)) {
        // The row has no layout, so its children stay where they are put until updateFontButton
        // moves the text and the button. The reference parameters let one lambda fill the members
        // of both rows.
        auto* const row = new QWidget(&box);
        row->setFixedSize(fontAreaWidth, 28);
        face = new appframe::Label(localized(QString::fromUtf8(caption)), row);
        face->setGeometry(0, 4, 110, 20);
        text = new appframe::Label({}, row);
        text->move(115, 4);
        button = new appframe::Button(localized(QStringLiteral("Select…")), row);
        button->adjustSize();
        connect(button, &QPushButton::clicked, this, [this, button, action] { (this->*action)(button); });
        looks->addWidget(row);
    };
    fontRow("My font:", fontFaceLabel, fontLabel, setFontButton, &PrlMessagingPreferences::doSetFont);
    overrideTheirFontsCheckbox = checkBox(*looks, "Show others' messages in my fonts and colours", &PrlMessagingPreferences::doOverrideTheirFonts);
    fontRow("Their font:", theirFontFaceLabel, theirFontLabel, theirSetFontButton, &PrlMessagingPreferences::doSetTheirFont);
    auto* const styles = new QFormLayout;
    stylesDropdown = new appframe::PopUpButton(&box);
    conferenceStylesDropdown = new appframe::PopUpButton(&box);
    // Qt sends activated for the user's choice and not for changes made in code, so
    // populateStyleList can refill and select without storing a style again.
    connect(stylesDropdown, &QComboBox::activated, this, [this] { doMessageStyleChange(stylesDropdown); });
    connect(conferenceStylesDropdown, &QComboBox::activated, this, [this] { doConferenceStyleChange(conferenceStylesDropdown); });
    styles->addRow(localized(QStringLiteral("Conversation style:")), stylesDropdown);
    styles->addRow(localized(QStringLiteral("Conference style:")), conferenceStylesDropdown);
    looks->addLayout(styles);
    previewWebPane = PrlWebModule::shared().makeTranscriptView(this, &box);
    previewWebPane->widget()->setFixedSize(fontAreaWidth, 220);
    looks->addWidget(previewWebPane->widget());
    looks->addStretch(1);

    enableEmoticonsCheckbox = checkBox(*switches, "Show emoticons", &PrlMessagingPreferences::doEnableEmoticons);
    enableVoxclipsCheckbox = checkBox(*switches, "Enable voxclips", &PrlMessagingPreferences::doEnableVoxclips);
    voxclipCaptionCheckbox = checkBox(*switches, "Show voxclip captions", &PrlMessagingPreferences::doVoxclipCaption);
    voxclipAudioCheckbox = checkBox(*switches, "Play voxclip audio", &PrlMessagingPreferences::doVoxclipAudio);
    archiveMessagesCheckbox = checkBox(*switches, "Archive my conversations", &PrlMessagingPreferences::doArchiveMessages);
    archiveChatRoomsCheckbox = checkBox(*switches, "Archive chat rooms too", &PrlMessagingPreferences::doArchiveChatRooms);
    showLastMessagesCheckbox =
        checkBox(*switches, "Show the last messages when a conversation opens", &PrlMessagingPreferences::doShowLastMessages);
    showLastMessagesText = new appframe::TextField(&box);
    showLastMessagesStepper = new QSpinBox(&box);
    showLastMessagesStepper->setRange(0, mostLastMessages);
    switches->addLayout(numberRow(*showLastMessagesText, *showLastMessagesStepper));
    // The number is narrowed to -1 to 21 while it still has 64 bits, so the cast to int cannot
    // wrap. Both ends lie one outside the valid range and leave the real limit to
    // setShowLastMessages: a parsed 5000000000 becomes 21 here and 20 there, and -7 becomes -1 and
    // then 0.
    connect(showLastMessagesText, &QLineEdit::editingFinished, this,
            [this] { setShowLastMessages(int(std::clamp<qint64>(leadingInteger(showLastMessagesText->text()), -1, mostLastMessages + 1))); });
    connect(showLastMessagesStepper, &QSpinBox::valueChanged, this, [this](int value) { setShowLastMessages(value); });
    tabbedMessagingCheckbox = checkBox(*switches, "Open conversations as tabs of one window", &PrlMessagingPreferences::doEnableTabbedMessaging);
    switches->addStretch(1);
}

// Some handlers are called from here with the pane as the sender. That writes the loaded values
// back unchanged, but it also sets the dependent controls, so the rule for them stays in the
// handler alone.
void PrlMessagingPreferences::initializeFromDefaults()
{
    PrlPreferencesModule::initializeFromDefaults();
    enableEmoticonsCheckbox->setChecked(m_preferences.enableEmoticons());
    enableVoxclipsCheckbox->setChecked(m_preferences.enableVoxclips());
    doEnableVoxclips(this);
    bool const archiving = m_preferences.archiveMessages();
    archiveMessagesCheckbox->setChecked(archiving);
    archiveChatRoomsCheckbox->setChecked(archiving && m_preferences.archiveChatRooms());
    archiveChatRoomsCheckbox->setEnabled(archiving);
    updateFontLabel();
    populateStyleList();
    showLastMessagesCheckbox->setChecked(m_preferences.showLastMessages());
    setShowLastMessages(m_preferences.showNumberLastMessages());
    doShowLastMessages(this);
    overrideTheirFontsCheckbox->setChecked(m_preferences.useMyFontsAndColors());
    // With the pane as the sender the handler does not rebuild the sample. The preview has not
    // been given its style yet, and the sample is built once further down.
    doOverrideTheirFonts(this);
    tabbedMessagingCheckbox->setChecked(m_preferences.enabledTabbedMessaging());
    // The preview always shows the current conversation style.
    PrlStyleController& controller = m_environment.styleController();
    previewWebPane->setStyle(controller.currentStyle());
    // The preview's widget is the context object, so Qt drops the connection when that widget is
    // destroyed and the lambda cannot reach a preview that is gone.
    connect(&controller, &PrlStyleController::currentStyleChanged, previewWebPane->widget(),
            [this, &controller] { previewWebPane->setStyle(controller.currentStyle()); });
    previewWebPane->displayUserImages(true);
    buildSampleConversation();
    center().addObserver(this, kPrlStyleInstalled, {}, [this](appframe::Notification const&) { populateStyleList(); });
}

void PrlMessagingPreferences::doEnableEmoticons(appframe::Sender) { m_preferences.setEnableEmoticons(isOn(enableEmoticonsCheckbox)); }

// The caption box depends on the main switch. With voxclips off it shows unchecked and disabled,
// whatever is stored for it; when they come on again it is filled from the stored flag.
void PrlMessagingPreferences::doEnableVoxclips(appframe::Sender)
{
    bool const on = isOn(enableVoxclipsCheckbox);
    m_preferences.setEnableVoxclips(on);
    voxclipCaptionCheckbox->setChecked(on && m_preferences.showVoxclipCaptions());
    voxclipCaptionCheckbox->setEnabled(on);
    voxclipAudioCheckbox->setChecked(on && m_preferences.playVoxclipAudio());
    voxclipAudioCheckbox->setEnabled(false);
    center().post(kVoxclipsEnableChange);
}

void PrlMessagingPreferences::doVoxclipCaption(appframe::Sender) { m_preferences.setShowVoxclipCaptions(isOn(voxclipCaptionCheckbox)); }
void PrlMessagingPreferences::doVoxclipAudio(appframe::Sender) { m_preferences.setPlayVoxclipAudio(isOn(voxclipAudioCheckbox)); }

// The chat room box follows the same rule as in initializeFromDefaults: it can be checked only
// while archiving is on. A change to the rule has to be made in both places.
void PrlMessagingPreferences::doArchiveMessages(appframe::Sender)
{
    bool const on = isOn(archiveMessagesCheckbox);
    m_preferences.setArchiveMessages(on);
    archiveChatRoomsCheckbox->setChecked(on && m_preferences.archiveChatRooms());
    archiveChatRoomsCheckbox->setEnabled(on);
}

void PrlMessagingPreferences::doArchiveChatRooms(appframe::Sender) { m_preferences.setArchiveChatRooms(isOn(archiveChatRoomsCheckbox)); }

// The preference keeps the choice, and the style controller applies it. The preview is not touched
// here: it follows the controller's currentStyleChanged signal, connected in
// initializeFromDefaults.
void PrlMessagingPreferences::doMessageStyleChange(appframe::Sender)
{
    m_preferences.setMessageTheme(stylesDropdown->currentText());
    m_environment.styleController().setCurrentStyleName(stylesDropdown->currentText());
}

void PrlMessagingPreferences::doConferenceStyleChange(appframe::Sender)
{
    m_preferences.setConferenceTheme(conferenceStylesDropdown->currentText());
    m_environment.styleController().setConferenceStyleName(conferenceStylesDropdown->currentText());
}

void PrlMessagingPreferences::doShowLastMessages(appframe::Sender)
{
    bool const on = isOn(showLastMessagesCheckbox);
    m_preferences.setShowLastMessages(on);
    showLastMessagesText->setEnabled(on);
    showLastMessagesStepper->setEnabled(on);
}

void PrlMessagingPreferences::doOverrideTheirFonts(appframe::Sender sender)
{
    bool const on = isOn(overrideTheirFontsCheckbox);
    theirSetFontButton->setEnabled(on);
    m_preferences.setUseMyFontsAndColors(on);
    // Rebuilds for a real control only. A null sender is skipped as well as the pane itself.
    if (sender && sender != this)
        buildSampleConversation();
}

void PrlMessagingPreferences::doEnableTabbedMessaging(appframe::Sender)
{
    bool const on = isOn(tabbedMessagingCheckbox);
    m_preferences.setEnableTabbedMessaging(on);
    center().post(kTabbedMessagingModeChanged, {}, {{QStringLiteral("tabbedMessaging"), on}});
}

// ---- fonts

PrlFontPanelResponder* PrlMessagingPreferences::makeResponder(bool own)
{
    // Each callback captures the flag by value, so the chosen font, the attributes shown and the
    // attributes changed all go to the own-font methods or all to the peers' methods. The allowed
    // panel modes are the same for both.
    PrlFontPanelResponder::Delegate delegate;
    delegate.action = [this, own](QFont const& font) { own ? finishSetFont(font) : finishSetTheirFont(font); };
    delegate.attributesAction = [this, own] { return own ? fontAttributes() : theirFontAttributes(); };
    delegate.changeAttributesAction = [this, own](QVariantMap const& attributes) {
        own ? finishSetFontAttributes(attributes) : finishSetTheirFontAttributes(attributes);
    };
    delegate.validateAction = [] { return fontPanelModes; };
    return new PrlFontPanelResponder(std::move(delegate), this);
}

void PrlMessagingPreferences::openFontPanel(PrlFontPanelResponder* responder, QFont const& font)
{
    // The responder is the preferences window's first responder while the panel is used.
    if (QWidget* const window = this->window() ? this->window()->window() : view()->window())
        appframe::setResponder(window, responder);
    appframe::FontManager::shared().setSelectedFont(font, false);
    appframe::FontManager::shared().orderFrontFontPanel();
}

void PrlMessagingPreferences::doSetFont(appframe::Sender)
{
    // Made on first use and kept, so that opening the panel again installs the same responder. The
    // peers' font has its own, and the one installed last decides which font the panel edits.
    if (!m_fontPanelResponder)
        m_fontPanelResponder = makeResponder(true);
    openFontPanel(m_fontPanelResponder, m_preferences.messageFont());
}

void PrlMessagingPreferences::doSetTheirFont(appframe::Sender)
{
    if (!m_theirFontPanelResponder)
        m_theirFontPanelResponder = makeResponder(false);
    openFontPanel(m_theirFontPanelResponder, m_preferences.displayFont());
}

// The fraction is cut before the clamp: 12.7 points become 12, 4 become 6 and 48 become 32. A font
// sized in pixels reports -1 points in Qt and so ends at 6.
QFont PrlMessagingPreferences::clampedFont(QFont const& font)
{
    QFont sized = font;
    sized.setPointSize(std::clamp(int(font.pointSizeF()), smallestFontSize, largestFontSize));
    return sized;
}

// The label and the sample both read the preferences, so the clamped font has to be stored before
// either is refreshed.
void PrlMessagingPreferences::finishSetFont(QFont const& font)
{
    m_preferences.setMessageFont(clampedFont(font));
    updateFontLabel();
    center().post(kDefaultFontChanged);
    buildSampleConversation();
}

void PrlMessagingPreferences::finishSetTheirFont(QFont const& font)
{
    m_preferences.setDisplayFont(clampedFont(font));
    updateFontLabel();
    buildSampleConversation();
}

// Underline is put in only when it is on. finishSetFontAttributes takes a missing entry as off, so
// the two methods must keep to the same convention.
QVariantMap PrlMessagingPreferences::fontAttributes()
{
    QVariantMap attributes{{QStringLiteral("Color"), m_preferences.messageFontColor()}};
    if (m_preferences.messageFontUnderline())
        attributes.insert(QStringLiteral("Underline"), 1);
    return attributes;
}

QVariantMap PrlMessagingPreferences::theirFontAttributes() { return {{QStringLiteral("Color"), m_preferences.displayFontColor()}}; }

// A missing or invalid colour keeps the stored one, while a missing underline switches underlining
// off: a map with nothing but a red Color gives red text without a line.
void PrlMessagingPreferences::finishSetFontAttributes(QVariantMap const& attributes)
{
    if (QColor const color = attributes.value(QStringLiteral("Color")).value<QColor>(); color.isValid())
        m_preferences.setMessageFontColor(color);
    m_preferences.setMessageFontUnderline(attributes.value(QStringLiteral("Underline")).toInt() != 0);
    updateFontLabel();
    center().post(kDefaultFontChanged);
    buildSampleConversation();
}

void PrlMessagingPreferences::finishSetTheirFontAttributes(QVariantMap const& attributes)
{
    if (QColor const color = attributes.value(QStringLiteral("Color")).value<QColor>(); color.isValid())
        m_preferences.setDisplayFontColor(color);
    center().post(kDefaultFontChanged);
    buildSampleConversation();
}

void PrlMessagingPreferences::updateFontLabel()
{
    auto const describe = [](QFont const& font) { return QStringLiteral("%1 %2").arg(font.family()).arg(int(font.pointSizeF())); };
    theirFontLabel->setText(describe(m_preferences.displayFont()));
    fontLabel->setText(describe(m_preferences.messageFont()));
    // The labels need the width of their new text before updateFontButton can place the buttons to
    // the right of them.
    theirFontLabel->adjustSize();
    fontLabel->adjustSize();
    updateFontButton(*setFontButton, *fontFaceLabel, *fontLabel);
    updateFontButton(*theirSetFontButton, *theirFontFaceLabel, *theirFontLabel);
}

void PrlMessagingPreferences::updateFontButton(QWidget& button, QWidget const& faceLabel, appframe::Label& text)
{
    int const superviewWidth = button.parentWidget()->width();
    // In a row 360 wide, with a button 80 wide and the text at 115, a text of 100 gives 115 + 100
    // + 3 = 218, which fits. A text of 200 gives 318, and 318 + 80 + 3 is more than 360, so the
    // button moves back to 360 - 80 - 3 = 277.
    int x = text.x() + text.width() + fontButtonSpacing;
    if (x + button.width() + fontButtonSpacing > superviewWidth)
        x = superviewWidth - button.width() - fontButtonSpacing;
    button.move(x, button.y());
    // Lines up the middles: a caption at 4 and 20 high has its middle at 14, so a text 16 high
    // goes to 6.
    text.move(text.x(), faceLabel.y() + faceLabel.height() / 2 - text.height() / 2);
    button.update();
    text.update();
    button.parentWidget()->update();
}

// ---- styles and the sample

void PrlMessagingPreferences::populateStyleList()
{
    // Runs at setup and again whenever a style is installed. Clearing a menu loses its selection,
    // which is why both choices are made anew at the end.
    PrlStyleController& controller = m_environment.styleController();
    for (appframe::PopUpButton* menu : {stylesDropdown, conferenceStylesDropdown}) {
        menu->clear();
        for (PrlStylePtr const& style : controller.builtInStyles())
            menu->addItem(style->name());
        if (!controller.userInstalledStyles().isEmpty()) {
            menu->insertSeparator(menu->count());
            for (PrlStylePtr const& style : controller.userInstalledStyles())
                menu->addItem(style->name());
        }
    }
    // The stored name, else the style in use (a stored name that no style has gave way to it).
    auto const choose = [](appframe::PopUpButton& menu, QString const& stored, QString const& inUse) {
        // findText gives -1 for a name the menu lacks. When the style in use is missing too, -1 is
        // passed on and the menu shows no selection.
        int const index = menu.findText(stored);
        menu.setCurrentIndex(index >= 0 ? index : menu.findText(inUse));
    };
    choose(*stylesDropdown, m_preferences.messageTheme(), controller.currentStyleName());
    choose(*conferenceStylesDropdown, m_preferences.conferenceTheme(), controller.conferenceStyleName());
}

void PrlMessagingPreferences::buildSampleConversation()
{
    // The peer does not depend on the preferences, so it is made once and shared by later samples.
    // The messages are made anew on each call, because the own font and colour are written into
    // them.
    if (!m_theOtherUser) {
        // The program itself speaks in the sample, by its name and with its own picture.
        m_theOtherUser = PrlUser::initWithID(sampleUserID, 0);
        m_theOtherUser->setPrettyName(localized(QStringLiteral("Parlane")));
        m_theOtherUser->setDisplayImage(std::make_shared<PrlDisplayImage>(QByteArray(), appframe::imageNamed(QStringLiteral("NSApplicationIcon"))));
    }
    PrlUserPtr const me = m_environment.account.currentUser();
    QTextDocument own;
    QTextCharFormat format;
    format.setFont(m_preferences.messageFont());
    format.setForeground(m_preferences.messageFontColor());
    format.setFontUnderline(m_preferences.messageFontUnderline());
    auto const message = [&](PrlUserPtr const& sender, char const* text, bool attributed) {
        auto const made = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
        made->setSender(sender);
        if (attributed) {
            // One document serves both own messages. Without the clearing the second would begin
            // with the text of the first.
            own.clear();
            QTextCursor(&own).insertText(localized(QString::fromUtf8(text)), format);
            made->setAttributedText(own);
            made->setSource(PrlDiscussionMessage::LocalSource);
        } else {
            made->setText(localized(QString::fromUtf8(text)));
            made->setSource(PrlDiscussionMessage::RemoteSource);
        }
        return made;
    };
    auto const conversation = std::make_shared<PrlConversation>();
    conversation->setIdentity(me);
    conversation->setParticipants({m_theOtherUser});
    conversation->setArchivable(false);
    conversation->addMessage(message(m_theOtherUser, "Welcome To Parlane", false));
    conversation->addMessage(message(me, "Thanks", true));
    conversation->addMessage(message(me, "What can I do now?", true));
    conversation->addMessage(message(m_theOtherUser,
                                     "Well, you can talk to all your orvane buddies, you can join chats with interesting people around the "
                                     "world, send files, and even call your friends.",
                                     false));
    // The preview asks discussion() for its content, so the new conversation must be in place
    // before the two loads.
    m_sampleConversation = conversation;
    previewWebPane->loadTranscript();
    previewWebPane->loadParticipants();
}
