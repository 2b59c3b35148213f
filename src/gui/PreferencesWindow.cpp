/*
 * Builds the preferences window and keeps its controls in step with the settings store. Helpers
 * such as checkBox and lineEdit make a control, record in m_bindings how to load it, and connect
 * its change signal so that an edit is stored at once, with no apply step. loadSettings fills the
 * controls while m_loading is set, which stops the loaded values from being stored back, then
 * refreshes enabled states, the naming preview and the sample rates. The pane builders have to run
 * before it, since it works on their controls. switchView swaps the pane in the holder and resizes
 * the window to it.
 */
#include "PreferencesWindow.h"

#include "conversion/UtilityFunctions.h"
#include "FormatSpecifierPullDown.h"
#include "HelpWindow.h"
#include "PaletteIcon.h"
#include "platform/ApplicationDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "QBOutputFolderPopupButton.h"
#include "UIText.h"
#include "WindowActions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QThread>
#include <QVBoxLayout>

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

constexpr int kFastResizeMs = 100;
constexpr int kSlowResizeMs = 1000; // with Shift held, to watch it happen
// In hertz: 64 times 44100 is 2822400, and twice that is the 5644800 below. dsdDecimationDidChange
// divides both by the chosen decimation.
constexpr int kDSD64Rate = 2822400;
constexpr int kDSD128Rate = 5644800;

// A row of a field with its format-specifier pull-down beside it; the
// row's label names the field.
void addRowWithPullDown(QFormLayout* form, const QString& title, QWidget* field, QWidget* pullDown)
{
    // The field takes the spare width (stretch 1) and the pull-down keeps its own, at the top so
    // that it stays level with the first line of a tall text field. QFormLayout ties a label to
    // its field only when the field is a widget; here it is a layout, so the label is made and
    // tied by hand.
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(pullDown, 0, Qt::AlignTop);
    auto* label = new QLabel(title);
    labelControl(label, field);
    form->addRow(label, row);
}

QLabel* explanation(const QString& text)
{
    auto* label = new QLabel(text);
    // Wrapping makes the label's height depend on its width. This is why the constructor asks the
    // panes for heightForWidth before it settles their minimum heights.
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    return label;
}

// A titled group of rows within a pane.
QFormLayout* section(QVBoxLayout* column, const QString& title)
{
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    // Fields without a fixed size policy stretch to the width of the group, so text fields use the
    // room that the widest pane gives.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addWidget(box);
    return form;
}

QWidget* pane(QLayout* layout)
{
    // The widget takes ownership of the layout, and the controls placed in it become its children.
    // It has no parent itself until the constructor puts it into the pane holder.
    auto* widget = new QWidget;
    widget->setLayout(layout);
    return widget;
}

} // namespace

PreferencesWindow::PreferencesWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_testEncoderSettings(nullptr)
{
    setWindowTitle(uiText("Brisola Preferences"));
    WindowActions::addCloseShortcuts(this);
    HelpWindow::setSection(this, uiText("Preferences"));

    // A pane's place in this list is its tag. The same number indexes m_panes and is the index of
    // its tab, so the titles in makePaneBar have to stand in the same order; moving a pane in one
    // list only would open it under another's title.
    m_panes = {makeGeneralPane(),  makePlaylistPane(), makeQueuePane(), makeAlbumArtworkPane(),
               makeMetadataPane(), makeErrorLogPane(), makeDSDPane()};
    auto* content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // The pane bar joins the Tab chain first, then the panes' controls.
    makePaneBar();
    contentLayout->addWidget(m_paneBar);
    m_paneHolder = new QWidget(content);
    auto* holderLayout = new QVBoxLayout(m_paneHolder);
    // The holder's minimum size follows the layout, and so the pane that is in it at the moment.
    // switchView relies on this when it asks the window for its height after swapping panes.
    holderLayout->setSizeConstraint(QLayout::SetMinimumSize);
    int width = 0;
    for (QWidget* p : m_panes) {
        p->setParent(m_paneHolder);
        // Qt shows the children of a widget along with it unless they were hidden explicitly.
        // Without this call the panes not yet in the layout would appear on top of each other when
        // the window opens.
        p->hide();
        width = std::max(width, p->sizeHint().width());
    }
    // Every pane is as wide as the widest, so that the window keeps its width
    // from pane to pane. Explanations wrap: at that width a pane needs the
    // height its wrapped lines take, which its minimum size does not count.
    for (QWidget* p : m_panes) {
        // This takes a second loop because the common width is known only after every pane has
        // been measured.
        p->setMinimumWidth(width);
        if (p->hasHeightForWidth())
            p->setMinimumHeight(std::max(p->minimumSizeHint().height(), p->heightForWidth(width)));
    }
    contentLayout->addWidget(m_paneHolder);
    setCentralWidget(content);

    // One animation object serves all resizes; switchView stops it and gives it new end points
    // each time. It drives the window's geometry property and belongs to the window.
    m_resize = new QPropertyAnimation(this, "geometry", this);

    // The general pane is shown first, in a window centred on the screen.
    holderLayout->addWidget(m_panes[GeneralPane]);
    m_panes[GeneralPane]->show();
    m_currentViewTag = GeneralPane;
    adjustSize();
    // The window has its final size from adjustSize by now, so moving the centre of its rectangle
    // is enough. Without a screen it stays where the window system puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        setGeometry(frame);
    }

    // A stored "Same As Source" folder is the old way of choosing outputs beside the sources.
    ApplicationDefaults::applyLegacyOutputFolderRule();
    NotificationCenter::defaultCenter().addObserver(QBOutputFolderPopupButton::kOutputDirectoryDidChangeNotification,
                                                    this, [this](const Notification&) {
                                                        // The pop-up is refreshed first because
                                                        // configureCheckboxes asks it for its selected tag;
                                                        // the other way round the boxes would be enabled by
                                                        // the former folder. loadSettings keeps the same
                                                        // order.
                                                        m_outputDirectoryPopUp->refresh();
                                                        configureCheckboxes();
                                                    });

    // The sample has to be filled before the settings are loaded: setting the naming scheme's text
    // emits textChanged, and namingSchemeChanged then formats that text with this track and output
    // format.
    makeSampleTrack();
    loadSettings();
}

PreferencesWindow::~PreferencesWindow() = default;

// The built-in sample track and output format of the naming preview.
void PreferencesWindow::makeSampleTrack()
{
    m_testMetadata.setTrackTitle(QString("Clair de lune"));
    m_testMetadata.setTrackArtist(QString("Claude Debussy"));
    m_testMetadata.setAlbumArtist(QString("Claude Debussy"));
    m_testMetadata.setAlbumTitle(QString("Suite bergamasque"));
    m_testMetadata.setTrackComposer(QString("Claude Debussy"));
    m_testMetadata.setTrackGenre(QString("Classical"));
    m_testMetadata.setGrouping(QString("Piano"));
    m_testMetadata.setTrackYear(1905);
    // Track 3 and disc 1 have a single digit, the kind of number that the two-digit option is
    // about, so the example can show what that option changes.
    m_testMetadata.setTrackNumber(3);
    m_testMetadata.setTotalTracks(4);
    m_testMetadata.setDiscNumber(1);
    m_testMetadata.setDiscTotal(1);
    m_testMetadata.setBpm(66);
    m_testMetadata.setKey(QString("Db"));
    m_testMetadata.setISRC(QString("FRZ039000212"));
    m_testMetadata.setSourceKind(QString("FLAC"));
    m_testMetadata.setSourceFormat(QString("Free Lossless Audio Codec"));
    m_testMetadata.setSourceBitrate(903000);
    m_testMetadata.setSourceBitrateMode(QString("VBR"));
    m_testMetadata.setSourceSampleRate(44100);
    m_testMetadata.setSourceChannels(2);
    m_testMetadata.setSourceEncodedWith(QString("reference libFLAC 1.3.4"));
    m_testSourcePath =
        QDir::homePath() + "/Music/iTunes/iTunes Media/Music/Claude Debussy/Suite bergamasque/03 Clair de lune.flac";
    m_testMetadata.setSourceLocation(m_testSourcePath);

    // The sample output format: MP3 at 192 kbps.
    m_testEncoderSettings.setEncoderType(EncoderSettings::MP3);
    m_testEncoderSettings.setEnabled(true);
    m_testEncoderSettings.setBitrate(192);
    m_testEncoderSettings.setQuality(10);
    m_testEncoderSettings.setSampleRate(44100);
    m_testEncoderSettings.setBitrateMethod(EncoderSettings::CBR);
    m_testEncoderSettings.setChannelMode(EncoderSettings::Stereo);
    m_testEncoderSettings.setBitDepth(16);
    m_testEncoderSettings.setVbrQuality(10);
    m_testEncoderSettings.setExtension(QString("mp3"));
}

void PreferencesWindow::makePaneBar()
{
    // The title's "&" marks the letter for Alt. The icon is the style's picture that
    // PaletteIcon::icon falls back on when the icon theme has no symbolic icon of the given name.
    struct Item {
        const char* title; // with the letter that Alt reaches it by
        const char* iconName; // the freedesktop name
        QStyle::StandardPixmap icon;
    };
    // In the order of m_panes, since the index of a tab is used as the tag of its pane. The
    // letters G, P, Q, A, M, E and D are all different; if two titles shared one, Alt with it
    // could not reach either directly.
    const Item items[] = {
        {"&General", "preferences-system", QStyle::SP_ComputerIcon},
        {"&Playlist", "view-list", QStyle::SP_FileDialogDetailedView},
        {"&Queue", "view-list-ordered", QStyle::SP_FileDialogListView},
        {"&Album Artwork", "image-x-generic", QStyle::SP_FileDialogContentsView},
        {"&Metadata", "document-properties", QStyle::SP_FileDialogInfoView},
        {"&Error Log", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"&DSD", "audio-x-generic", QStyle::SP_MediaVolume},
    };
    // A tab bar: screen readers know it as a list of page tabs, it takes the
    // keyboard in the Tab chain (the arrows step through it there), and its
    // underlined letters answer Alt in the whole window.
    m_paneBar = new QTabBar;
    m_paneBar->setAccessibleName(uiText("Preferences"));
    m_paneBar->setExpanding(false);
    // Every pane's title shows: the window is as wide as the bar.
    m_paneBar->setUsesScrollButtons(false);
    m_paneBar->setDrawBase(true);
    m_paneBar->setFocusPolicy(Qt::TabFocus); // a click leaves the keyboard to the pane
    // Every pane's icon is drawn at the same size.
    const int iconSize = style()->pixelMetric(QStyle::PM_ToolBarIconSize);
    m_paneBar->setIconSize(QSize(iconSize, iconSize));
    for (const Item& item : items)
        m_paneBar->addTab(PaletteIcon::icon(QString::fromLatin1(item.iconName), item.icon), uiText(item.title));
    // This turns off the main window's own context menu. The policy applies to this widget alone,
    // so text fields keep their cut and paste menus.
    setContextMenuPolicy(Qt::NoContextMenu);
    // Connected only after the tabs are added: the first addTab makes its tab current and emits
    // this signal, at a time when no pane is in the holder yet. A negative tag means a bar without
    // tabs. The test for the current tag catches the signal that switchView itself causes, which
    // would otherwise switch a second time.
    connect(m_paneBar, &QTabBar::currentChanged, this, [this](int tag) {
        if (tag < 0 || tag == m_currentViewTag)
            return;
        // From the pane bar itself (the arrows) the keyboard stays there;
        // from anywhere else (a click, Alt with a letter) it goes to the pane.
        // (Hiding the pane that had it moves it first.)
        const bool fromBar = m_paneBar->hasFocus();
        switchView(tag);
        if (!fromBar)
            WindowActions::focusFirstControl(currentPane());
    });
    // Shift with Tab can arrive as Backtab or as Tab with the Shift modifier, so the step back is
    // bound to both forms.
    const std::pair<QKeySequence, int> steps[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& [keys, step] : steps) {
        auto* shortcut = new QShortcut(keys, this);
        // The step is captured by a new name of its own because C++17 does not let a lambda
        // capture a structured binding directly. switchViewBy sets the current tag before the bar
        // changes, so the bar's handler returns early and the keyboard has to be moved to the pane
        // here.
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            switchViewBy(step);
            WindowActions::focusFirstControl(currentPane());
        });
    }
}

void PreferencesWindow::switchViewBy(int step)
{
    const int count = int(m_panes.size());
    // The remainder of a negative number is negative in C++, so count is added before the second
    // remainder. With seven panes, one step back from tag 0 gives -1, then 6, the last pane; one
    // step on from 6 gives 7, then 0.
    switchView(((m_currentViewTag + step) % count + count) % count);
}

// --- Bindings between controls and settings keys -------------------------

QCheckBox* PreferencesWindow::checkBox(const QString& key, const QString& title)
{
    auto* box = new QCheckBox(title);
    // The binding pairs the key with the control and with the closure that loads it. loadSettings
    // runs these closures, and controlForKey and boundKeys look the keys up, so a control made
    // here needs no further registration.
    m_bindings.push_back({key, box, [box, key] { box->setChecked(defaults().boolForKey(key)); }});
    // This connection is made first, before a caller can add its own to the same box. Qt calls
    // slots in the order they were connected, so a slot such as configureCheckboxes finds the new
    // value already in the store.
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (!m_loading)
            defaults().setBool(on, key);
    });
    return box;
}

QLineEdit* PreferencesWindow::lineEdit(const QString& key)
{
    auto* field = new QLineEdit;
    m_bindings.push_back({key, field, [field, key] { field->setText(defaults().stringForKey(key)); }});
    // textChanged fires for typing and for setText alike, so a specifier put in by
    // insertFormatSpecifier is stored too; textEdited would miss it. The setting is written at
    // each keystroke, not when editing ends.
    connect(field, &QLineEdit::textChanged, this, [this, key](const QString& text) {
        if (!m_loading)
            defaults().setObject(text, key);
    });
    return field;
}

QPlainTextEdit* PreferencesWindow::textEdit(const QString& key)
{
    // Several lines: Return inserts a line break.
    auto* field = new QPlainTextEdit;
    // Tab moves on to the next control instead of entering a tab character, so that the keyboard
    // can leave the field.
    field->setTabChangesFocus(true);
    // Room for four lines of text plus 12 pixels: a line spacing of 17 gives a height of 80.
    // Longer text scrolls.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 4 + 12);
    m_bindings.push_back({key, field, [field, key] { field->setPlainText(defaults().stringForKey(key)); }});
    connect(field, &QPlainTextEdit::textChanged, this, [this, field, key] {
        if (!m_loading)
            defaults().setObject(field->toPlainText(), key);
    });
    return field;
}

QComboBox* PreferencesWindow::popUp(const QString& key, const std::vector<std::pair<QString, int>>& items)
{
    auto* menu = new QComboBox;
    // Each item carries its setting's number as data, so what is stored does not depend on the
    // item's position and the items can be listed in any order.
    for (const auto& [title, tag] : items)
        menu->addItem(title, tag);
    m_bindings.push_back({key, menu, [menu, key] {
                              // findData returns -1 for a number that no item has, and the first
                              // item is then shown. As this happens while m_loading is set, the
                              // stored number stays as it is until the user picks an item.
                              const int index = menu->findData(int(SettingChoices::choiceNumber(key)));
                              menu->setCurrentIndex(std::max(index, 0));
                          }});
    // Connected after the items are added, because adding the first one to an empty combo box
    // selects it and emits this signal, which could overwrite the stored choice. An index of -1
    // means that nothing is selected, and nothing is stored.
    connect(menu, &QComboBox::currentIndexChanged, this, [this, menu, key](int index) {
        if (!m_loading && index >= 0)
            defaults().setInteger(menu->itemData(index).toInt(), key);
    });
    return menu;
}

QDoubleSpinBox* PreferencesWindow::spinBox(const QString& key, double minimum, double maximum, double step,
                                           const QString& suffix)
{
    auto* box = new QDoubleSpinBox;
    // The range comes before any value: setValue limits what it is given to the range and rounds
    // it to the one decimal set below, so a stored number outside the range shows as the nearest
    // limit.
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setDecimals(1);
    box->setSuffix(suffix);
    m_bindings.push_back({key, box, [box, key] { box->setValue(defaults().floatForKey(key)); }});
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, key](double value) {
        if (!m_loading)
            defaults().setObject(value, key);
    });
    return box;
}

FormatSpecifierPullDown* PreferencesWindow::pullDown()
{
    auto* button = new FormatSpecifierPullDown;
    // The signal carries only the tag, so the button is captured with it; insertFormatSpecifier
    // finds the field to change by comparing this pointer with the members. A new pull-down needs
    // a branch there, or its choices are ignored.
    connect(button, &FormatSpecifierPullDown::specifierChosen, this,
            [this, button](int tag) { insertFormatSpecifier(button, tag); });
    return button;
}

QWidget* PreferencesWindow::controlForKey(const QString& key) const
{
    // The folder pop-up stands for two settings and the encoder count fills its own list, so
    // neither has an entry in m_bindings and both are answered here by hand. boundKeys names the
    // same three keys; the two methods have to be kept alike.
    if (key == SettingsKeys::destinationDirectory || key == SettingsKeys::outputSameAsSource)
        return m_outputDirectoryPopUp;
    if (key == SettingsKeys::numProcesses)
        return m_maxEncodersButton;
    for (const Binding& binding : m_bindings)
        if (binding.key == key)
            return binding.control;
    // No control of this window edits the key; callers have to expect null.
    return nullptr;
}

QStringList PreferencesWindow::boundKeys() const
{
    QStringList keys = {SettingsKeys::destinationDirectory, SettingsKeys::outputSameAsSource,
                        SettingsKeys::numProcesses};
    for (const Binding& binding : m_bindings)
        keys << binding.key;
    return keys;
}

// --- Panes -----------------------------------------------------------------

QWidget* PreferencesWindow::makeGeneralPane()
{
    auto* column = new QVBoxLayout;
    QFormLayout* form = section(column, uiText("Output"));

    m_outputDirectoryPopUp = new QBOutputFolderPopupButton;
    form->addRow(uiText("Output folder:"), m_outputDirectoryPopUp);
    m_preserveDirectoryStructureCheckbox = checkBox(SettingsKeys::preserveInputFileDirectoryStructure,
                                                    uiText("Preserve the folder structure of dropped folders"));
    // This runs after the slot in checkBox that stores the value, which matters because
    // configureCheckboxes reads the setting and not the box.
    connect(m_preserveDirectoryStructureCheckbox, &QCheckBox::toggled, this, &PreferencesWindow::configureCheckboxes);
    form->addRow(QString(), m_preserveDirectoryStructureCheckbox);
    m_openOutputDirectoryCheckbox = checkBox(SettingsKeys::openOutputDirectoryWhenFinished,
                                             uiText("Open the output folder when encoding finishes"));
    form->addRow(QString(), m_openOutputDirectoryCheckbox);

    form = section(column, uiText("File Names"));
    m_useCustomOutputNamingSchemeCheckbox =
        checkBox(SettingsKeys::useCustomNamingScheme, uiText("Name output files by a naming scheme:"));
    connect(m_useCustomOutputNamingSchemeCheckbox, &QCheckBox::toggled, this, &PreferencesWindow::configureCheckboxes);
    form->addRow(QString(), m_useCustomOutputNamingSchemeCheckbox);
    m_customFileNameTextField = lineEdit(SettingsKeys::customNamingScheme);
    // The second slot on this signal: the text is stored first, then the example below is redone
    // from the text that the signal carries.
    connect(m_customFileNameTextField, &QLineEdit::textChanged, this, &PreferencesWindow::namingSchemeChanged);
    m_fileNameFormatSpecifierPopUpButton = pullDown();
    addRowWithPullDown(form, uiText("Naming scheme:"), m_customFileNameTextField, m_fileNameFormatSpecifierPopUpButton);
    m_namingSchemeSample = new QLabel;
    m_namingSchemeSample->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_namingSchemeSample->setWordWrap(true);
    form->addRow(uiText("Example:"), m_namingSchemeSample);
    m_useTwoDigitTrackNumberCheckbox =
        checkBox(SettingsKeys::useTwoDigitNumbers, uiText("Use two-digit track and disc numbers"));
    connect(m_useTwoDigitTrackNumberCheckbox, &QCheckBox::toggled, this, &PreferencesWindow::updatePreview);
    form->addRow(QString(), m_useTwoDigitTrackNumberCheckbox);
    m_renameFilesWhenUpdatingMetadataOnlyCheckbox = checkBox(
        SettingsKeys::renameAfterUpdatingMetadata, uiText("Rename MP3 files when only their tags are updated"));
    form->addRow(QString(), m_renameFilesWhenUpdatingMetadataOnlyCheckbox);

    QCheckBox* windowsSafe = checkBox(SettingsKeys::createWindowsSafeFilenames,
                                      uiText("Replace characters that Windows does not allow in names"));
    QCheckBox* smbSafe = checkBox(SettingsKeys::createSMBSafeFilenames,
                                  uiText("Also replace characters that network shares do not allow"));
    QLineEdit* replacement = lineEdit(SettingsKeys::replaceInvalidCharactersWith);
    replacement->setMaximumWidth(60);
    for (QCheckBox* box : {windowsSafe, smbSafe})
        connect(box, &QCheckBox::toggled, this, &PreferencesWindow::updatePreview);
    connect(replacement, &QLineEdit::textChanged, this, &PreferencesWindow::updatePreview);
    form->addRow(QString(), windowsSafe);
    form->addRow(QString(), smbSafe);
    form->addRow(uiText("Replace them with:"), replacement);
    // Replacing for network shares is an addition to replacing for Windows, so it and the
    // replacement text can be changed only while the first option is on. Their stored values are
    // kept meanwhile.
    enableWhileChecked({windowsSafe}, {smbSafe, replacement});

    form = section(column, uiText("Existing Files"));
    QCheckBox* overwrite = checkBox(SettingsKeys::overwriteOutputFiles, uiText("Overwrite existing output files"));
    QCheckBox* ask = checkBox(SettingsKeys::promptBeforeOverwriting, uiText("Ask before overwriting a file"));
    // Before the two above: an output made from the same source is updated
    // (converted again, or only its tags rewritten) when the source changed,
    // and left alone when it did not.
    QCheckBox* update =
        checkBox(SettingsKeys::updateOutputsWhenSourceChanged, uiText("Update when the source changed"));
    form->addRow(QString(), overwrite);
    form->addRow(QString(), ask);
    form->addRow(QString(), update);
    enableWhileChecked({overwrite}, {ask});
    return pane(column);
}

QWidget* PreferencesWindow::makePlaylistPane()
{
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* playlist = checkBox(SettingsKeys::addToiTunesPlaylist, uiText("Add encoded files to a playlist"));
    form->addRow(QString(), playlist);
    m_playlistTextField = lineEdit(SettingsKeys::iTunesPlaylistName);
    m_playlistFormatSpecifierPopUpButton = pullDown();
    addRowWithPullDown(form, uiText("Playlist name:"), m_playlistTextField, m_playlistFormatSpecifierPopUpButton);
    form->addRow(QString(),
                 explanation(uiText("Each encoded file is added to an M3U8 playlist of that name in the "
                                    "Playlists folder of your Music folder, which music players import.")));
    enableWhileChecked({playlist}, {m_playlistTextField, m_playlistFormatSpecifierPopUpButton});

    auto* library = checkBox(SettingsKeys::addToiTunesLibrary, uiText("Add encoded files to the music library"));
    // No enableWhileChecked rule names this box, so nothing here enables it again. It is still
    // bound to its key and shows the stored value.
    library->setEnabled(false);
    form->addRow(QString(), library);
    form->addRow(QString(),
                 explanation(uiText("No music library application is available on this system, "
                                    "so files are not added to one.")));
    return pane(form);
}

QWidget* PreferencesWindow::makeQueuePane()
{
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_maxEncodersButton = new QComboBox;
    // The list is still empty here and is filled by loadMaxEncoders. Its clearing and filling emit
    // this signal as well, and m_loading keeps those changes out of the store.
    connect(m_maxEncodersButton, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading && m_maxEncodersButton->currentIndex() >= 0)
            defaults().setInteger(maxEncoders(), SettingsKeys::numProcesses);
    });
    form->addRow(uiText("Simultaneous encoders:"), m_maxEncodersButton);
    QCheckBox* keep =
        checkBox(SettingsKeys::keepFilesInQueueAfterEncoding, uiText("Keep files in the queue after encoding"));
    form->addRow(QString(), keep);
    form->addRow(QString(),
                 checkBox(SettingsKeys::keepFilesInQueueAfterWritingMetadata,
                          uiText("Keep files in the queue after updating their tags")));
    QCheckBox* trash = checkBox(SettingsKeys::deleteOriginal, uiText("Move source files to the trash after encoding"));
    form->addRow(QString(), trash);
    // A source moved to the trash takes its row along.
    enableWhileChecked({trash}, {keep}, false);
    m_skipFilesOfSameTypeCheckbox =
        checkBox(SettingsKeys::skipFilesOfSameType, uiText("Skip Encoding MP3 Source Files"));
    m_skipFilesOfSameTypeDescription =
        explanation(uiText("When checked, Brisola will not re-encode MP3 files added to the queue."));
    form->addRow(QString(), m_skipFilesOfSameTypeCheckbox);
    form->addRow(QString(), m_skipFilesOfSameTypeDescription);
    return pane(form);
}

QWidget* PreferencesWindow::makeAlbumArtworkPane()
{
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QCheckBox* read =
        checkBox(SettingsKeys::readAlbumArtworkFromFile, uiText("Read artwork from an image file beside the source"));
    form->addRow(QString(), read);
    m_albumArtworkReadNameTextField = lineEdit(SettingsKeys::readAlbumArtworkFileName);
    m_albumArtworkReadNameFormatSpecifierPopupButton = pullDown();
    addRowWithPullDown(form, uiText("Image file name:"), m_albumArtworkReadNameTextField,
                       m_albumArtworkReadNameFormatSpecifierPopupButton);
    form->addRow(QString(), explanation(uiText("\"*\" stands for any text and \"?\" for any one character.")));
    enableWhileChecked({read}, {m_albumArtworkReadNameTextField, m_albumArtworkReadNameFormatSpecifierPopupButton});
    QCheckBox* save =
        checkBox(SettingsKeys::saveAlbumArtworkToFile, uiText("Save artwork as an image file beside each output"));
    form->addRow(QString(), save);
    m_albumArtworkFileNameTextField = lineEdit(SettingsKeys::albumArtworkFileName);
    m_albumArtworkFileNameFormatSpecifierPopupButton = pullDown();
    addRowWithPullDown(form, uiText("Saved file name:"), m_albumArtworkFileNameTextField,
                       m_albumArtworkFileNameFormatSpecifierPopupButton);
    enableWhileChecked({save}, {m_albumArtworkFileNameTextField, m_albumArtworkFileNameFormatSpecifierPopupButton});
    return pane(form);
}

QWidget* PreferencesWindow::makeMetadataPane()
{
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QCheckBox* write = checkBox(SettingsKeys::writeMetadata, uiText("Write tags into encoded files"));
    form->addRow(QString(), write);
    QCheckBox* id3v2 = checkBox(SettingsKeys::writeMP3ID3v2Tag, uiText("Write an ID3v2 tag"));
    form->addRow(QString(), id3v2);
    // The first entry is the one shown when the stored number matches none of them, so its place
    // matters while the order of the others is free.
    QComboBox* version = popUp(SettingsKeys::WriteMP3ID3v2TagVersion,
                               {{uiText("ID3v2.4 (UTF-8)"), int(SettingChoices::ID3v2Tag::V24UTF8)},
                                {uiText("ID3v2.3 (UTF-16)"), int(SettingChoices::ID3v2Tag::V23UTF16)},
                                {uiText("ID3v2.3 (ISO-8859-1)"), int(SettingChoices::ID3v2Tag::V23Latin1)},
                                {uiText("ID3v2.4 (UTF-16)"), int(SettingChoices::ID3v2Tag::V24UTF16)},
                                {uiText("ID3v2.4 (ISO-8859-1)"), int(SettingChoices::ID3v2Tag::V24Latin1)}});
    form->addRow(uiText("ID3v2 version:"), version);
    QCheckBox* id3v1 = checkBox(SettingsKeys::writeMP3ID3v1Tag, uiText("Write an ID3v1 tag"));
    QCheckBox* ape = checkBox(SettingsKeys::writeMP3ApeTag, uiText("Write an APE tag"));
    QCheckBox* encodedBy =
        checkBox(SettingsKeys::writeEncodedByMetadataTag, uiText("Name the encoder in the \"encoded by\" tag"));
    for (QCheckBox* box : {id3v1, ape, encodedBy})
        form->addRow(QString(), box);
    QComboBox* replayGain =
        popUp(SettingsKeys::replayGain,
              {{uiText("Off (keep the source's own)"), int(SettingChoices::ReplayGain::Off)},
               {uiText("Measure track gain"), int(SettingChoices::ReplayGain::Track)},
               {uiText("Measure track and album gain"), int(SettingChoices::ReplayGain::TrackAndAlbum)}});
    form->addRow(uiText("ReplayGain:"), replayGain);
    // The title taken from the file name also names outputs, so this one
    // matters with tags off too.
    form->addRow(QString(),
                 checkBox(SettingsKeys::fallbackOnFilenameWhenTitleIsMissing,
                          uiText("Use the file name as title when a source has none")));
    QCheckBox* comments = checkBox(SettingsKeys::writeFormatStringToComments, uiText("Replace the comment by:"));
    form->addRow(QString(), comments);
    m_commentsFormatStringTextField = textEdit(SettingsKeys::commentsFormatString);
    m_commentsFormatSpecifierPopupButton = pullDown();
    addRowWithPullDown(form, uiText("Comment:"), m_commentsFormatStringTextField, m_commentsFormatSpecifierPopupButton);
    // Without tags none of these is written; the version and the
    // comment's text matter only with their own option on too.
    enableWhileChecked({write}, {id3v2, id3v1, ape, encodedBy, replayGain, comments});
    // A box that is greyed can still be checked, and only isChecked is tested. With tags off but
    // ID3v2 left checked, naming id3v2 alone would keep the version enabled, so both options are
    // listed.
    enableWhileChecked({write, id3v2}, {version});
    enableWhileChecked({write, comments}, {m_commentsFormatStringTextField, m_commentsFormatSpecifierPopupButton});
    return pane(form);
}

void PreferencesWindow::enableWhileChecked(const QList<QCheckBox*>& options, const QList<QWidget*>& dependents,
                                           bool checked)
{
    // The dependents are enabled only if every option is in the wanted state. With "checked" false
    // the rule turns round: the queue pane's keep box is enabled while the trash box is off and
    // greyed while it is on. The lists are captured by value because the closure outlives this
    // call.
    const auto follow = [this, options, dependents, checked] {
        const bool on = std::all_of(options.begin(), options.end(),
                                    [checked](QCheckBox* box) { return box->isChecked() == checked; });
        for (QWidget* dependent : dependents)
            setEnabledWithLabel(dependent, on);
    };
    for (QCheckBox* option : options)
        connect(option, &QCheckBox::toggled, this, follow);
    // The rule is kept and not run here. The pane under construction is not yet inside the window,
    // so setEnabledWithLabel would not find its labels. loadSettings runs the kept rules, which
    // also covers boxes whose loaded value equals the one they had and which therefore emit no
    // toggled signal.
    m_dependencies.push_back(follow);
}

void PreferencesWindow::setEnabledWithLabel(QWidget* control, bool on)
{
    control->setEnabled(on);
    // The label that names a field greys with it.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy() == control)
            label->setEnabled(on);
}

QWidget* PreferencesWindow::makeErrorLogPane()
{
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(QString(),
                 checkBox(SettingsKeys::showLogOnError, uiText("Show the error log as soon as a file fails")));
    return pane(form);
}

QWidget* PreferencesWindow::makeDSDPane()
{
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    std::vector<std::pair<QString, int>> items;
    // The choices come from SettingChoices, with the decimation as both the text and the data of
    // an item. dsdDecimationDidChange reads the data back as its divisor.
    for (const qint64 d : SettingChoices::numbers(SettingsKeys::dsd_decimation))
        items.emplace_back(QString::number(d), int(d));
    m_dsdDecimationPopUpButton = popUp(SettingsKeys::dsd_decimation, items);
    connect(m_dsdDecimationPopUpButton, &QComboBox::currentIndexChanged, this,
            &PreferencesWindow::dsdDecimationDidChange);
    form->addRow(uiText("Decimation:"), m_dsdDecimationPopUpButton);
    m_dsd64SampleRateTextField = new QLabel;
    m_dsd128SampleRateTextField = new QLabel;
    form->addRow(QString(), m_dsd64SampleRateTextField);
    form->addRow(QString(), m_dsd128SampleRateTextField);
    // The step of 0.5 applies to the arrows only; a typed gain such as 1.3 is accepted as well,
    // since the box takes one decimal.
    form->addRow(uiText("Gain:"), spinBox(SettingsKeys::dsd_gain, 0.0, 6.0, 0.5, uiText(" dB")));
    return pane(form);
}

// --- Behaviour ---------------------------------------------------------------

void PreferencesWindow::loadSettings()
{
    // Only the storing slots heed this flag. Others, such as configureCheckboxes and
    // updatePreview, do run during the loading and may see controls that are half loaded, so the
    // dependent states are worked out again once everything is in place.
    m_loading = true;
    for (const Binding& binding : m_bindings)
        binding.load();
    loadMaxEncoders();
    m_loading = false;
    for (const std::function<void()>& follow : m_dependencies)
        follow();
    m_outputDirectoryPopUp->refresh();
    configureCheckboxes();
    updatePreview();
    dsdDecimationDidChange();
}

void PreferencesWindow::showEvent(QShowEvent* event)
{
    // The settings are read anew at every showing, so values changed elsewhere while the window
    // was hidden appear in it.
    loadSettings();
    QMainWindow::showEvent(event);
}

void PreferencesWindow::loadMaxEncoders()
{
    const int processors = std::max(1, QThread::idealThreadCount());
    // This has to run with m_loading set. Adding the first entry selects it and emits
    // currentIndexChanged; without the flag the slot would store 1 over the user's count before it
    // is read below.
    m_maxEncodersButton->clear();
    for (int n = 1; n <= processors; ++n)
        m_maxEncodersButton->addItem(QString::asprintf("%d", n));
    // The entries count from 1 and the indexes from 0, so with 8 processors the texts "1" to "8"
    // have the indexes 0 to 7. The index to select comes from the stored number and the number of
    // processors.
    const ApplicationDefaults::NumProcessesChoice choice =
        ApplicationDefaults::clampedNumProcessesIndex(defaults().integerForKey(SettingsKeys::numProcesses), processors);
    m_maxEncodersButton->setCurrentIndex(choice.index);
    // The corrected value, if there is one, is written directly because the combo box's slot
    // stores nothing during loading.
    if (choice.valueToStore)
        defaults().setInteger(*choice.valueToStore, SettingsKeys::numProcesses);
}

int PreferencesWindow::maxEncoders() const
{
    // The count is read from the entry's text. An empty list has no text, which gives 0.
    return m_maxEncodersButton->currentText().toInt();
}

void PreferencesWindow::setMaxEncoders(int count)
{
    // The entry for a count is one place before it: 4 encoders are at index 3.
    m_maxEncodersButton->setCurrentIndex(count - 1);
}

QWidget* PreferencesWindow::currentPane() const
{
    return m_panes[m_currentViewTag];
}

void PreferencesWindow::switchView(int tag)
{
    // A tag outside the list opens the general pane, so the indexing below stays in range.
    if (tag < 0 || tag >= int(m_panes.size()))
        tag = GeneralPane;
    QWidget* next = m_panes[tag];
    QWidget* previous = currentPane();
    // The bar shows the pane as chosen (its change signal finds the pane
    // already current and does nothing).
    m_currentViewTag = tag;
    m_paneBar->setCurrentIndex(tag);
    if (next != previous) {
        // removeWidget takes the pane out of the layout but leaves it a child of the holder. It is
        // therefore still owned, and its labels are still found by setEnabledWithLabel while it is
        // hidden.
        m_paneHolder->layout()->removeWidget(previous);
        previous->hide();
        m_paneHolder->layout()->addWidget(next);
        next->show();
    }

    // The window keeps its top edge and takes the height the pane needs.
    m_paneHolder->layout()->invalidate();
    const int height = std::max(sizeHint().height(), minimumSizeHint().height());
    const QRect target(geometry().topLeft(), QSize(width(), height));
    const bool slow = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    // A switch can come while the last resize is still running. It is stopped first, and the new
    // one starts from whatever geometry the window has reached, so the window does not jump.
    m_resize->stop();
    m_resize->setDuration(slow ? kSlowResizeMs : kFastResizeMs);
    m_resize->setStartValue(geometry());
    m_resize->setEndValue(target);
    // Nobody would see a hidden window move, so it takes its new size at once and has it when it
    // is next shown.
    if (isVisible())
        m_resize->start();
    else
        setGeometry(target);
}

void PreferencesWindow::configureCheckboxes()
{
    const bool folder = m_outputDirectoryPopUp->selectedTag() != QBOutputFolderPopupButton::SameAsSourceItem;
    const bool preserve = defaults().boolForKey(SettingsKeys::preserveInputFileDirectoryStructure);
    const bool custom = defaults().boolForKey(SettingsKeys::useCustomNamingScheme);
    // The naming scheme is available unless folder structures are preserved in a chosen output
    // folder. With preserve on and a folder chosen this is false; with preserve on and outputs
    // beside their sources it is true, as the preserve option is itself greyed then.
    const bool naming = !preserve || !folder;

    m_preserveDirectoryStructureCheckbox->setEnabled(folder);
    m_openOutputDirectoryCheckbox->setEnabled(folder);
    m_useCustomOutputNamingSchemeCheckbox->setEnabled(naming);
    for (QWidget* control : std::initializer_list<QWidget*>{m_fileNameFormatSpecifierPopUpButton,
                                                            m_customFileNameTextField, m_useTwoDigitTrackNumberCheckbox,
                                                            m_renameFilesWhenUpdatingMetadataOnlyCheckbox})
        setEnabledWithLabel(control, naming && custom);
}

void PreferencesWindow::insertFormatSpecifier(FormatSpecifierPullDown* sender, int tag)
{
    const QString specifier = FormatSpecifierPullDown::specifierForTag(tag);
    if (specifier.isEmpty())
        return;
    // Left null for the comment's pull-down, whose field is a QPlainTextEdit and is handled in the
    // else branch further down. A sender that is none of the five pull-downs changes nothing.
    QLineEdit* line = nullptr;
    if (sender == m_fileNameFormatSpecifierPopUpButton)
        line = m_customFileNameTextField;
    else if (sender == m_playlistFormatSpecifierPopUpButton)
        line = m_playlistTextField;
    else if (sender == m_albumArtworkFileNameFormatSpecifierPopupButton)
        line = m_albumArtworkFileNameTextField;
    else if (sender == m_albumArtworkReadNameFormatSpecifierPopupButton)
        line = m_albumArtworkReadNameTextField;
    else if (sender != m_commentsFormatSpecifierPopupButton)
        return;

    // A field that is not being edited takes the specifier as its whole text;
    // one being edited gets it in place of its selection, and its editing ends.
    // Either way the change writes the field's setting.
    if (line) {
        if (!line->hasFocus()) {
            line->setText(specifier);
        } else if (!line->isReadOnly()) {
            line->insert(specifier);
            line->clearFocus();
        }
    } else {
        QPlainTextEdit* text = m_commentsFormatStringTextField;
        if (!text->hasFocus()) {
            text->setPlainText(specifier);
        } else if (!text->isReadOnly()) {
            text->textCursor().insertText(specifier);
            text->clearFocus();
        }
    }
    updatePreview();
}

void PreferencesWindow::namingSchemeChanged(const QString& scheme)
{
    const QString name = formatNamingScheme(scheme, &m_testMetadata, &m_testEncoderSettings, m_testSourcePath, true);
    // The formatted name has no extension, so that of the sample output format is added, which
    // makes the example end in ".mp3".
    m_namingSchemeSample->setText(name + QLatin1Char('.') + m_testEncoderSettings.extension());
}

void PreferencesWindow::updatePreview()
{
    namingSchemeChanged(m_customFileNameTextField->text());
}

QString PreferencesWindow::namingSchemeSample() const
{
    return m_namingSchemeSample->text();
}

void PreferencesWindow::dsdDecimationDidChange()
{
    const int d = m_dsdDecimationPopUpButton->currentData().toInt();
    // Without a selected item the data is empty and converts to 0. Returning here avoids a
    // division by zero and leaves the labels as they are.
    if (d <= 0)
        return;
    // The text is itself the printf format, so any wording that uiText returns has to keep exactly
    // one %0.1f. The division is between whole numbers and gives hertz; the factor 0.001 turns it
    // into kilohertz. A decimation of 8 gives 352800 and shows 352.8kHz here, and 705.6kHz for the
    // faster rate below.
    m_dsd64SampleRateTextField->setText(
        QString::asprintf(uiText("Output sample rate for 2.8224MHz DSD files will be %0.1fkHz").toUtf8().constData(),
                          (kDSD64Rate / d) * 0.001));
    m_dsd128SampleRateTextField->setText(
        QString::asprintf(uiText("Output sample rate for 5.6448MHz DSD files will be %0.1fkHz").toUtf8().constData(),
                          (kDSD128Rate / d) * 0.001));
}
