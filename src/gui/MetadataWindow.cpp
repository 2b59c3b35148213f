/*
 * Shows the metadata of one or several selected records in four tabs and writes edits back to all
 * of them together. The tab builders register each widget in a binding, with a function that reads
 * its value from a record and, for the tag fields, one that writes it; the refresh and commit
 * loops run over these bindings. A selection change first commits typing to the old records, then
 * swaps, redraws and observes the new ones. Changes made elsewhere come back through the observers
 * to a queued refresh on the GUI thread. The widgets' modified flags tie the two directions
 * together: they mark typing that is not yet written, which a refresh leaves alone and a commit
 * clears.
 */
#include "MetadataWindow.h"

#include "AccessibleWindow.h"
#include "AlbumArtworkImageView.h"
#include "HelpWindow.h"
#include "platform/BitrateFormatter.h"
#include "platform/FileSizeFormatter.h"
#include "platform/MainThread.h"
#include "platform/SampleRateFormatter.h"
#include "platform/SecondsFormatter.h"
#include "UIText.h"
#include "WindowActions.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kMultipleValues = "Multiple Values";
constexpr int kJPEGQuality = 80; // the compression factor 0.8
// The position in this array is the tab's index in m_tabs, so the order has to match the addTab()
// calls in the constructor.
constexpr int kTabIdentifiers[] = {1, MetadataWindow::kLyricsTabIdentifier, 3, 4};

// Every property of a record that the window shows.
const QStringList& observedKeys()
{
    // A property that the window shows but that is not listed here would be read on a new
    // selection, yet a later change to it alone would not redraw the window.
    static const QStringList keys = {"trackNumber",
                                     "totalTracks",
                                     "trackTitle",
                                     "albumTitle",
                                     "trackArtist",
                                     "albumArtist",
                                     "trackComposer",
                                     "trackYear",
                                     "trackGenre",
                                     "trackComment",
                                     "albumArtwork",
                                     "grouping",
                                     "discNumber",
                                     "discTotal",
                                     "lyrics",
                                     "bpm",
                                     "partOfACompilation",
                                     "trackCopyright",
                                     "ISRC",
                                     "key",
                                     "sourceKind",
                                     "sourceFormat",
                                     "sourceLength",
                                     "sourceFileSize",
                                     "sourceSampleSize",
                                     "sourceSampleRate",
                                     "sourceBitrate",
                                     "sourceBitrateMode",
                                     "sourceChannels",
                                     "sourceChannelMode",
                                     "sourceTagFormat",
                                     "sourceEncodedWith",
                                     "sourceDateModified",
                                     "sourceLocation",
                                     "extraFields"};
    return keys;
}

// An absent text becomes a null string, while a present text that is null is replaced first.
// commonValue() compares nullness too, so a record without a text and one with an empty text count
// as different.
QString textOf(const OptionalText& text)
{
    return text ? (text->isNull() ? QString(QLatin1String("")) : *text) : QString();
}

// Zero shows as "0", while an absent number gives a null string and so leaves its field blank.
QString numberText(const OptionalNumber& number)
{
    return number ? QString::number(*number) : QString();
}

// The value every record shows, or nothing when they differ. `same` is false
// when the records differ.
QString commonValue(const std::vector<AudioMetadataPtr>& records,
                    const std::function<QString(const AudioMetadata&)>& read, bool* same)
{
    *same = true;
    // With no records there is nothing to differ: `same` stays true, and the fields go blank
    // without the "Multiple Values" placeholder.
    if (records.empty())
        return {};
    const QString first = read(*records.front());
    for (const AudioMetadataPtr& record : records) {
        const QString value = read(*record);
        // QString's comparison takes null and empty strings as equal, so nullness is compared
        // apart. Two records with "Rock" give "Rock"; one with "Rock" and one without a genre give
        // a null string and `same` false.
        if (value != first || value.isNull() != first.isNull()) {
            *same = false;
            return {};
        }
    }
    return first;
}

void showArtworkTexts(const std::initializer_list<QLabel*>& labels, bool shown)
{
    for (QLabel* label : labels)
        label->setVisible(shown);
}

} // namespace

// Every tag from kTrackTotalTag to kBpmTag counts as numeric, and its field is stripped of other
// characters as the user types. A new text field therefore needs a tag outside that range.
bool MetadataWindow::isNumericFieldTag(int tag)
{
    return tag == kTrackNumberTag || (tag >= kTrackTotalTag && tag <= kBpmTag);
}

// Keeps the ASCII digits and drops everything else, including signs, separators and the digits of
// other scripts: "12/3" becomes "123" and "-5" becomes "5".
QString MetadataWindow::digitsOnly(const QString& text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

MetadataWindow::MetadataWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    // A frame for screen readers, announced when it opens.
    AccessibleWindow::markAsWindow(this);
    HelpWindow::setSection(this, uiText("The metadata window"));
    setWindowTitle(uiText("Metadata"));
    WindowActions::addCloseShortcuts(this);
    resize(520, 560);

    m_tabs = new QTabWidget(this);
    // Every tab's title shows, however narrow the window.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->addTab(makeTagsTab(), uiText("Tags"));
    m_tabs->addTab(makeLyricsTab(), uiText("Lyrics"));
    m_tabs->addTab(makeArtworkTab(), uiText("Artwork"));
    m_tabs->addTab(makeFileInformationTab(), uiText("File Information"));

    auto* previous = new QPushButton(uiText("Previous"), this);
    auto* next = new QPushButton(uiText("Next"), this);
    // A click on these buttons leaves the keyboard focus in the field being edited, so the field's
    // editingFinished does not fire. That is why the button handlers commit the typing themselves.
    previous->setFocusPolicy(Qt::NoFocus);
    next->setFocusPolicy(Qt::NoFocus);
    previous->setToolTip(WindowActions::previousItemShortcut.toString(QKeySequence::NativeText));
    next->setToolTip(WindowActions::nextItemShortcut.toString(QKeySequence::NativeText));
    connect(previous, &QPushButton::clicked, this, &MetadataWindow::previousButtonPressed);
    connect(next, &QPushButton::clicked, this, &MetadataWindow::nextButtonPressed);
    // The shortcuts run the same slots as the buttons, so they commit and restore the focus in the
    // same way.
    auto* nextShortcut = new QShortcut(WindowActions::nextItemShortcut, this);
    auto* previousShortcut = new QShortcut(WindowActions::previousItemShortcut, this);
    connect(nextShortcut, &QShortcut::activated, this, &MetadataWindow::nextButtonPressed);
    connect(previousShortcut, &QShortcut::activated, this, &MetadataWindow::previousButtonPressed);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(previous);
    buttons->addWidget(next);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);

    // Comes last because it walks both binding lists and touches the lyrics, compilation and
    // artwork widgets, which the tab builders must have made by now. It leaves the window in its
    // empty state, with the editing fields disabled.
    setSelectedRecords({});
}

MetadataWindow::~MetadataWindow()
{
    // The records are shared and can outlive the window, so its observers have to be taken off
    // them here.
    stopObservingRecords();
}

// The getter and setter come as member pointers, which lets one loop read or write every property
// alike. The field is made without a parent; the page takes it over when its layout does.
QBTextField* MetadataWindow::addTextField(int tag, OptionalText (AudioMetadata::*get)() const,
                                          void (AudioMetadata::*set)(const OptionalText&))
{
    auto* field = new QBTextField;
    field->setTag(tag);
    // An emptied field writes an absent value, not an empty text, so clearing a field removes the
    // property from the records.
    m_textBindings.push_back({field, [get](const AudioMetadata& m) { return textOf((m.*get)()); },
                              [set](AudioMetadata& m, const QString& text) {
                                  (m.*set)(text.isEmpty() ? OptionalText() : OptionalText(text));
                              }});
    return field;
}

QBTextField* MetadataWindow::addNumberField(int tag, OptionalNumber (AudioMetadata::*get)() const,
                                            void (AudioMetadata::*set)(const OptionalNumber&))
{
    auto* field = new QBTextField;
    field->setTag(tag);
    field->setMaximumWidth(110);
    m_textBindings.push_back({field, [get](const AudioMetadata& m) { return numberText((m.*get)()); },
                              [set](AudioMetadata& m, const QString& text) {
                                  // The conversion fails for an empty text and for a number beyond
                                  // 64 bits, and both write an absent value. "2004" is stored as
                                  // 2004, while "" or a run of twenty nines stores nothing.
                                  bool ok = false;
                                  const qint64 value = digitsOnly(text).toLongLong(&ok);
                                  (m.*set)(ok ? OptionalNumber(value) : OptionalNumber());
                              }});
    return field;
}

QWidget* MetadataWindow::makeTagsTab()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // Two fields in one row of the form: the form's label names neither, so
    // each gets its own name for screen readers.
    auto pair = [](QWidget* first, const QString& firstName, const QString& between, QWidget* second,
                   const QString& secondName) {
        first->setAccessibleName(firstName);
        second->setAccessibleName(secondName);
        auto* row = new QHBoxLayout;
        row->addWidget(first);
        row->addWidget(new QLabel(between));
        row->addWidget(second);
        row->addStretch();
        return row;
    };

    form->addRow(uiText("Title:"), addTextField(1, &AudioMetadata::trackTitle, &AudioMetadata::setTrackTitle));
    form->addRow(uiText("Artist:"), addTextField(2, &AudioMetadata::trackArtist, &AudioMetadata::setTrackArtist));
    form->addRow(uiText("Album:"), addTextField(3, &AudioMetadata::albumTitle, &AudioMetadata::setAlbumTitle));
    form->addRow(uiText("Album Artist:"), addTextField(4, &AudioMetadata::albumArtist, &AudioMetadata::setAlbumArtist));
    form->addRow(uiText("Composer:"), addTextField(5, &AudioMetadata::trackComposer, &AudioMetadata::setTrackComposer));
    form->addRow(uiText("Genre:"), addTextField(7, &AudioMetadata::trackGenre, &AudioMetadata::setTrackGenre));
    form->addRow(uiText("Grouping:"), addTextField(14, &AudioMetadata::grouping, &AudioMetadata::setGrouping));
    form->addRow(uiText("Year:"),
                 pair(addNumberField(kYearTag, &AudioMetadata::trackYear, &AudioMetadata::setTrackYear), uiText("Year"),
                      uiText("BPM:"), addNumberField(kBpmTag, &AudioMetadata::bpm, &AudioMetadata::setBpm),
                      uiText("BPM")));
    form->addRow(uiText("Track:"),
                 pair(addNumberField(kTrackNumberTag, &AudioMetadata::trackNumber, &AudioMetadata::setTrackNumber),
                      uiText("Track Number"), uiText("of"),
                      addNumberField(kTrackTotalTag, &AudioMetadata::totalTracks, &AudioMetadata::setTotalTracks),
                      uiText("Track Total")));
    form->addRow(uiText("Disc:"),
                 pair(addNumberField(kDiscNumberTag, &AudioMetadata::discNumber, &AudioMetadata::setDiscNumber),
                      uiText("Disc Number"), uiText("of"),
                      addNumberField(kDiscTotalTag, &AudioMetadata::discTotal, &AudioMetadata::setDiscTotal),
                      uiText("Disc Total")));
    form->addRow(uiText("Comment:"), addTextField(8, &AudioMetadata::trackComment, &AudioMetadata::setTrackComment));
    form->addRow(uiText("Copyright:"),
                 addTextField(15, &AudioMetadata::trackCopyright, &AudioMetadata::setTrackCopyright));
    form->addRow(uiText("ISRC:"), addTextField(16, &AudioMetadata::ISRC, &AudioMetadata::setISRC));
    form->addRow(uiText("Key:"), addTextField(17, &AudioMetadata::key, &AudioMetadata::setKey));

    m_compilation = new QCheckBox(uiText("Part of a compilation"));
    // clicked comes from the user's action and not from setCheckState(), so the refresh in
    // refreshFields() does not write back to the records. Unlike the text fields, the box writes
    // at once and has nothing to commit.
    connect(m_compilation, &QCheckBox::clicked, this, [this](bool checked) {
        // A click on the mixed state leads to checked, so every selected record gets 1. Dropping
        // the third state here keeps further clicks between checked and unchecked.
        m_compilation->setTristate(false);
        for (const AudioMetadataPtr& record : m_records)
            record->setPartOfACompilation(checked ? 1 : 0);
    });
    form->addRow(QString(), m_compilation);

    // Runs after all the rows are made, since it wires the fields that are in m_textBindings at
    // this moment; a field added later would get neither the delegate nor the commit.
    for (const TextBinding& binding : m_textBindings) {
        QBTextField* field = binding.field;
        field->setDelegate(this);
        // textEdited fires for typing and not for setText(), so neither a refresh nor the rewrite
        // inside fieldTextEdited() calls this again. The lambda keeps the field's own pointer, as
        // the binding is a reference into the vector.
        connect(field, &QLineEdit::textEdited, this, [this, field] { fieldTextEdited(field); });
        // Fires on Return and when the field loses the focus. The digits are filtered once more
        // before the commit, which costs nothing when the text is already clean.
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            fieldTextEdited(field);
            commitEditing();
        });
    }
    return page;
}

QWidget* MetadataWindow::makeLyricsTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_lyrics = new QPlainTextEdit;
    m_lyrics->setAccessibleName(uiText("Lyrics"));
    // Tab goes on to the next control, as in every other field.
    m_lyrics->setTabChangesFocus(true);
    // QPlainTextEdit has no editingFinished signal, so eventFilter() watches for the loss of focus
    // and commits the lyrics then.
    m_lyrics->installEventFilter(this);
    layout->addWidget(m_lyrics);
    return page;
}

QWidget* MetadataWindow::makeArtworkTab()
{
    auto* page = new QWidget;
    m_dropView = new QBAlbumArtworkDropView;
    m_dropView->setDelegate(this);
    m_imageView = new AlbumArtworkImageView;
    m_imageView->setAccessibleName(uiText("Album Artwork"));
    connect(m_imageView, &AlbumArtworkImageView::imageDidChange, this, &MetadataWindow::albumArtworkImageViewDidChange);
    m_dropText = new QLabel;
    m_dropText->setAlignment(Qt::AlignCenter);
    m_dropText->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Dimmed as a placeholder is, in whatever palette the desktop gives.
    m_dropText->setForegroundRole(QPalette::PlaceholderText);
    // The prompt lies over the picture; the drop view takes what is dragged onto either.
    auto* stack = new QStackedLayout(m_dropView);
    // StackAll shows both widgets at once with the current one, here the first added, on top. The
    // prompt therefore covers the picture, and it has to let mouse events pass for the image view
    // to get them.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(m_dropText);
    stack->addWidget(m_imageView);

    m_dimensions = new QLabel;
    m_dataSize = new QLabel;
    m_dataType = new QLabel;
    auto* texts = new QHBoxLayout;
    for (QLabel* label : {m_dimensions, m_dataSize, m_dataType}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(label);
    }
    auto* remove = new QPushButton(uiText("Remove Artwork"));
    connect(remove, &QPushButton::clicked, this, &MetadataWindow::clearSelectedAlbumArtwork);
    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch();
    removeRow->addWidget(remove);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_dropView, 1);
    layout->addLayout(texts);
    layout->addLayout(removeRow);
    return page;
}

QWidget* MetadataWindow::makeFileInformationTab()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Pairs a record property with a read-only label. The key serves fileInformationLabel() for
    // finding the label; refreshFields() uses just the label and the read function.
    auto add = [this, form](const QString& key, const char* title, std::function<QString(const AudioMetadata&)> read) {
        auto* label = new QLabel;
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        form->addRow(uiText(title), label);
        m_infoBindings.push_back({key, label, std::move(read)});
    };
    // An absent number skips the formatter and leaves the label blank, so an unknown size does not
    // show as zero.
    auto number = [](const OptionalNumber& n, const auto& formatter) {
        return n ? formatter.stringForObjectValue(QVariant::fromValue(*n)) : QString();
    };

    add("sourceKind", "Kind:", [](const AudioMetadata& m) { return textOf(m.sourceKind()); });
    add("sourceFormat", "Format:", [](const AudioMetadata& m) { return textOf(m.sourceFormat()); });
    add("sourceLength", "Length:", [](const AudioMetadata& m) {
        const auto length = m.sourceLength();
        // The parentheses go only when both are there: "(3:45)" has six characters, and mid(1, 4)
        // leaves "3:45".
        QString text =
            length ? SecondsFormatter().stringForObjectValue(QVariant::fromValue(quint32(*length))) : QString();
        // The formatter's parentheses suit a row's detail, not a labelled field.
        if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')')))
            text = text.mid(1, text.size() - 2);
        return text;
    });
    add("sourceFileSize",
        "Size:", [number](const AudioMetadata& m) { return number(m.sourceFileSize(), FileSizeFormatter()); });
    add("sourceSampleSize", "Sample Size:", [](const AudioMetadata& m) {
        return m.sourceSampleSize() ? uiText("%1 bits").arg(*m.sourceSampleSize()) : QString();
    });
    add("sourceSampleRate", "Sample Rate:", [number](const AudioMetadata& m) {
        return number(m.sourceSampleRate(), SampleRateFormatter());
    });
    add("sourceBitrate",
        "Bit Rate:", [number](const AudioMetadata& m) { return number(m.sourceBitrate(), BitrateFormatter()); });
    add("sourceBitrateMode", "Bit Rate Mode:", [](const AudioMetadata& m) { return textOf(m.sourceBitrateMode()); });
    add("sourceChannels", "Channels:", [](const AudioMetadata& m) { return numberText(m.sourceChannels()); });
    add("sourceChannelMode", "Channel Mode:", [](const AudioMetadata& m) { return textOf(m.sourceChannelMode()); });
    add("sourceTagFormat", "Tag Format:", [](const AudioMetadata& m) { return textOf(m.sourceTagFormat()); });
    add("sourceEncodedWith", "Encoded With:", [](const AudioMetadata& m) { return textOf(m.sourceEncodedWith()); });
    add("sourceDateModified", "Date Modified:", [](const AudioMetadata& m) {
        const auto date = m.sourceDateModified();
        return date ? QLocale().toString(date->toLocalTime(), QLocale::LongFormat) : QString();
    });
    add("sourceLocation", "Location:", [](const AudioMetadata& m) { return textOf(m.sourceLocation()); });
    // The source's other text fields, carried into the outputs as they are.
    add("extraFields", "Other Tags:", [](const AudioMetadata& m) {
        QStringList lines;
        // A record without extra fields is treated as one with an empty set. Each field gives one
        // "name: values" line, and with several records it is this joined text that is compared,
        // so one differing field makes the whole label read "Multiple Values".
        const TagFields extra = m.extraFields().value_or(TagFields());
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            lines.append(it.key() + QStringLiteral(": ") + AudioMetadata::joinedValues(it.value()));
        return lines.join(u'\n');
    });
    return page;
}

// Gives null when no field bears the tag, so callers have to check the result.
QBTextField* MetadataWindow::fieldWithTag(int tag) const
{
    for (const TextBinding& binding : m_textBindings)
        if (binding.field->tag() == tag)
            return binding.field;
    return nullptr;
}

QLabel* MetadataWindow::fileInformationLabel(const QString& key) const
{
    for (const InfoBinding& binding : m_infoBindings)
        if (binding.key == key)
            return binding.label;
    return nullptr;
}

void MetadataWindow::setSelectedRecords(std::vector<AudioMetadataPtr> records)
{
    // Must run while m_records still holds the old selection; after the swap the pending typing
    // would be written into the newly selected records.
    commitEditing();
    stopObservingRecords();
    m_records = std::move(records);
    // The title tells what is being edited.
    if (m_records.size() == 1 && m_records.front() && m_records.front()->sourceLocation())
        setWindowTitle(uiText("Metadata — %1").arg(QFileInfo(*m_records.front()->sourceLocation()).fileName()));
    else if (m_records.size() > 1)
        setWindowTitle(uiText("Metadata — %1 Files").arg(m_records.size()));
    else
        setWindowTitle(uiText("Metadata"));
    // refreshFields() passes over modified fields, so the flags have to be clear for every field
    // to take the new records' values.
    for (const TextBinding& binding : m_textBindings)
        binding.field->setModified(false);
    m_lyrics->document()->setModified(false);
    refreshFields();
    refreshDisplay();
    observeRecords();
}

void MetadataWindow::observeRecords()
{
    // Records change on whatever thread edits or re-reads them; the window
    // follows on the GUI thread, once per burst of changes.
    QPointer<MetadataWindow> window(this);
    for (const AudioMetadataPtr& record : m_records)
        for (const QString& key : observedKeys())
            m_observations.emplace_back(record, record->addObserver(key, [window](const QString&) {
                // The observer may run on any thread and merely passes the pointer on. Whether the
                // window still exists is tested inside the posted call, on the GUI thread where
                // widgets live, so the window cannot vanish between the test and the use.
                MainThread::perform([window] {
                    if (window)
                        window->scheduleRefresh();
                });
            }));
}

// Each observation keeps its record beside the token, so removal does not depend on what m_records
// holds. Clearing the list keeps a second call, such as the destructor's, from removing a token
// twice.
void MetadataWindow::stopObservingRecords()
{
    for (const auto& [record, token] : m_observations)
        record->removeObserver(token);
    m_observations.clear();
}

void MetadataWindow::scheduleRefresh()
{
    // A re-read that changes ten properties calls this ten times; while a refresh is waiting, the
    // later calls return here. The flag needs no lock because it is used on the GUI thread alone.
    if (m_refreshScheduled)
        return;
    // Set before the call is handed over, so that the flag would end up clear even if the refresh
    // ran at once.
    m_refreshScheduled = true;
    QPointer<MetadataWindow> window(this);
    MainThread::perform([window] {
        if (!window)
            return;
        // Cleared before the fields are read, so a change that arrives during the refresh can
        // schedule another one.
        window->m_refreshScheduled = false;
        window->refreshFields();
        window->refreshDisplay();
    });
}

void MetadataWindow::refreshFields()
{
    const QString multiple = uiText(kMultipleValues);
    bool same = true;
    for (const TextBinding& binding : m_textBindings) {
        if (binding.field->isModified())
            continue; // the user's typing wins until it is written
        const QString value = commonValue(m_records, binding.read, &same);
        // setText() also resets the modified flag, so a value loaded here is not taken for typing.
        // When the records differ the text is blank and the placeholder shows instead; a field
        // left that way is never written, and each record keeps its own value.
        binding.field->setText(value);
        binding.field->setPlaceholderText(same ? QString() : multiple);
        binding.field->setEnabled(!m_records.empty());
    }

    if (!m_lyrics->document()->isModified()) {
        const QString lyrics = commonValue(
            m_records, [](const AudioMetadata& m) { return textOf(m.lyrics()); }, &same);
        m_lyrics->setPlainText(lyrics);
        // Keeps the lyrics just loaded from counting as an edit, which the next loss of focus
        // would write to all selected records.
        m_lyrics->document()->setModified(false);
        m_lyrics->setPlaceholderText(same ? QString() : multiple);
    }
    m_lyrics->setEnabled(!m_records.empty());

    // An absent flag counts as 0 and a nonzero one as 1. Records with no flag and with 0 therefore
    // agree on unchecked, while 1 and 0 together give the partly checked box.
    const QString compilation = commonValue(
        m_records, [](const AudioMetadata& m) { return QString::number(m.partOfACompilation().value_or(0) != 0); },
        &same);
    m_compilation->setTristate(!same);
    m_compilation->setCheckState(!same ? Qt::PartiallyChecked
                                       : (compilation == QLatin1String("1") ? Qt::Checked : Qt::Unchecked));
    m_compilation->setEnabled(!m_records.empty());

    for (const InfoBinding& binding : m_infoBindings) {
        const QString value = commonValue(m_records, binding.read, &same);
        binding.label->setText(same ? value : multiple);
    }
}

void MetadataWindow::fieldTextEdited(QBTextField* field)
{
    if (!isNumericFieldTag(field->tag()))
        return;
    const QString text = field->text();
    const QString digits = digitsOnly(text);
    if (digits == text)
        return;
    // Keep the cursor after the same digits it followed.
    const int cursor = int(digitsOnly(text.left(field->cursorPosition())).size());
    // Typing "a" after the 2 in "123" gives "12a3" with the cursor at 3. The text goes back to
    // "123" and the cursor to 2, the number of digits before it.
    field->setText(digits);
    field->setCursorPosition(cursor);
    // setText() has just reset the flag; without this line commitEditing() would skip the field
    // and the next refresh would overwrite what was typed.
    field->setModified(true);
}

// Writes just the fields with unwritten typing, each to every selected record, and does nothing
// when there are none. It can therefore be called from several places for the same edit without
// writing it twice.
void MetadataWindow::commitEditing()
{
    for (const TextBinding& binding : m_textBindings) {
        if (!binding.field->isModified())
            continue;
        // The flag goes down before the records are written, so a refresh that follows from the
        // writes may update this field again.
        binding.field->setModified(false);
        for (const AudioMetadataPtr& record : m_records)
            binding.write(*record, binding.field->text());
    }
    if (m_lyrics->document()->isModified()) {
        m_lyrics->document()->setModified(false);
        const QString lyrics = m_lyrics->toPlainText();
        for (const AudioMetadataPtr& record : m_records)
            record->setLyrics(lyrics.isEmpty() ? OptionalText() : OptionalText(lyrics));
    }
}

bool MetadataWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The loss of focus is noted but not consumed: the event goes on to the editor, which needs it
    // for its own handling.
    if (watched == m_lyrics && event->type() == QEvent::FocusOut)
        commitEditing();
    return QWidget::eventFilter(watched, event);
}

// Takes the position of the tab, counted from 0, and not the identifier that
// currentTabIdentifier() returns.
void MetadataWindow::switchToMetadataWindowTab(int index)
{
    m_tabs->setCurrentIndex(index);
}

int MetadataWindow::currentTabIdentifier() const
{
    const int index = m_tabs->currentIndex();
    // Index 0 gives 1 and index 2 gives 3; with no current tab the index is -1 and the result is
    // 0, which is no tab's identifier.
    return index >= 0 && index < int(std::size(kTabIdentifiers)) ? kTabIdentifiers[index] : 0;
}

void MetadataWindow::refreshDisplay()
{
    const auto showNoPicture = [this](const QString& prompt) {
        m_imageView->setImage(QImage());
        m_dropText->setText(prompt);
        m_dropText->show();
        showArtworkTexts({m_dimensions, m_dataSize, m_dataType}, false);
    };
    const std::size_t n = m_records.size();
    if (n == 0) {
        showNoPicture(uiText("Nothing Selected"));
        return;
    }
    const AlbumArtworkPtr first = m_records.front()->albumArtwork();
    // If the first record has no artwork, the loop is skipped and the prompt shows, even when
    // other records have some. Pictures are compared by checksum, so equal data loaded separately
    // for each file still counts as one picture.
    bool same = first != nullptr;
    for (std::size_t i = 1; same && i < n; ++i) {
        const AlbumArtworkPtr other = m_records[i]->albumArtwork();
        same = other && other->md5() == first->md5();
    }
    if (!same) {
        // Reached both when artwork is lacking and when it differs, so three files with different
        // covers show "Drop Artwork For 3 Files".
        showNoPicture(n == 1 ? uiText("Drop Artwork For 1 File") : uiText("Drop Artwork For %1 Files").arg(n));
        return;
    }
    m_imageView->setImage(QImage::fromData(first->data()));
    m_dimensions->setText(first->dimensions());
    m_dataSize->setText(uiText("%1 bytes").arg(QLocale().toString(qint64(first->dataSize()))));
    m_dataType->setText(first->mimeType());
    m_dropText->hide();
    showArtworkTexts({m_dimensions, m_dataSize, m_dataType}, true);
}

// All selected records share the one artwork object, and null removes their artwork. The display
// is redrawn directly instead of waiting for the observers.
void MetadataWindow::setArtworkOfSelection(const AlbumArtworkPtr& artwork)
{
    for (const AudioMetadataPtr& record : m_records)
        record->setAlbumArtwork(artwork);
    refreshDisplay();
}

void MetadataWindow::clearSelectedAlbumArtwork()
{
    setArtworkOfSelection(nullptr);
}

void MetadataWindow::albumArtworkImageViewDidChange()
{
    // An emptied image view removes the artwork from every selected record; a view that holds a
    // picture changes nothing here.
    if (m_imageView->image().isNull())
        clearSelectedAlbumArtwork();
}

void MetadataWindow::recievedFile(QBAlbumArtworkDropView*, const QString& path)
{
    if (m_records.empty())
        return;
    const AlbumArtworkPtr artwork = AlbumArtwork::albumArtworkFromFile(path);
    if (!artwork) {
        QApplication::beep();
        return;
    }
    setArtworkOfSelection(artwork);
}

void MetadataWindow::recievedURL(QBAlbumArtworkDropView*, const QUrl& url)
{
    if (m_records.empty())
        return;
    const AlbumArtworkPtr artwork = AlbumArtwork::albumArtworkFromURL(url);
    if (!artwork) {
        QApplication::beep();
        return;
    }
    setArtworkOfSelection(artwork);
}

void MetadataWindow::recievedImageData(QBAlbumArtworkDropView*, const QByteArray& data)
{
    if (m_records.empty())
        return;
    // Data that cannot be decoded as an image is ignored without a beep, unlike a file or URL that
    // gives no artwork.
    const QImage image = QImage::fromData(data);
    if (image.isNull())
        return;
    QByteArray jpeg;
    // The buffer writes into `jpeg`, which is declared first so that it outlives the buffer.
    // Whatever format arrived, the records get a JPEG, so any transparency is lost.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", kJPEGQuality) || jpeg.isEmpty())
        return;
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(jpeg);
    setArtworkOfSelection(artwork);
}

void MetadataWindow::controlDidBecomeFirstResponder(const Notification& notification)
{
    // Remembers the field for restoreFocus(), provided it is one of the tag fields; a notification
    // from any other object leaves the last one in place.
    for (const TextBinding& binding : m_textBindings)
        if (binding.field == notification.object)
            m_lastSelectedControl = binding.field;
}

void MetadataWindow::nextButtonPressed()
{
    // The commit comes before the callback, which may change the selection. The callback is
    // optional, and without it the button still commits and restores the focus.
    commitEditing();
    if (m_selectNextItem)
        m_selectNextItem();
    restoreFocus();
}

void MetadataWindow::previousButtonPressed()
{
    commitEditing();
    if (m_selectPreviousItem)
        m_selectPreviousItem();
    restoreFocus();
}

void MetadataWindow::restoreFocus()
{
    // The lyrics editor is not among the bound fields and so is never the last selected control;
    // it is recognised by its tab. Until a tag field has had the focus, the other tabs leave the
    // focus where it is.
    if (currentTabIdentifier() == kLyricsTabIdentifier)
        m_lyrics->setFocus();
    else if (m_lastSelectedControl)
        m_lastSelectedControl->setFocus();
}
