/*
 * Builds the menu from one table and translates tags to specifier texts with another. A chosen
 * item only emits its tag; the receiver gets the text from specifierForTag(). The tag is the sole
 * link between the tables: menu entries can be reordered freely, but a specifier's position in
 * kSpecifiers is its tag and must stay put.
 */
#include "FormatSpecifierPullDown.h"

#include "UIText.h"

#include <QMenu>

namespace {

// Separators also carry tag 0, so a null title has to be tested before the tag is looked at.
struct Item {
    const char* title; // nullptr: a separator
    int tag;
};

// The menu in order; the first item is the pull-down's title and is not listed.
constexpr Item kItems[] = {
    {"Insert Format Specifier", 0},
    {nullptr, 0},
    {"Track Title", 1},
    {"Track Artist", 2},
    {"Album Title", 5},
    {"Album Artist", 3},
    {"Composer", 4},
    {"Genre", 6},
    {"Grouping", 19},
    {"Year", 7},
    {"BPM", 18},
    {"Key", 27},
    {"ISRC", 28},
    {nullptr, 0},
    {"Track Number", 8},
    {"Track Total", 9},
    {"Disc Number", 10},
    {"Disc Total", 11},
    {nullptr, 0},
    {"Output Bitrate", 13},
    {"Output Bitrate Method", 14},
    {"Output Sample Rate", 17},
    {"Output Channels", 20},
    {nullptr, 0},
    {"Source Filename", 12},
    {"Source Bitrate", 21},
    {"Source Bitrate Method", 22},
    {"Source Sample Rate", 23},
    {"Source Channels", 24},
    {"Source Kind", 25},
    {"Source Format", 26},
    {"Source Encoded With", 29},
};

// Indexed by tag; tags 15 and 16 have no menu item.
const char* const kSpecifiers[] = {
    nullptr,
    "{trackTitle}",
    "{trackArtist}",
    "{albumArtist}",
    "{composer}",
    "{albumTitle}",
    "{genre}",
    "{year}",
    "{trackNumber}",
    "{trackTotal}",
    "{discNumber}",
    "{discTotal}",
    "{sourceFilename}",
    "{outputBitrate}",
    "{outputBitrateMethod}",
    "{outputFileFormat}",
    "{outputEncoding}",
    "{outputSampleRate}",
    "{bpm}",
    "{grouping}",
    "{outputChannels}",
    "{sourceBitrate}",
    "{sourceBitrateMethod}",
    "{sourceSampleRate}",
    "{sourceChannels}",
    "{sourceKind}",
    "{sourceFormat}",
    "{key}",
    "{ISRC}",
    "{sourceEncodedWith}",
};

} // namespace

FormatSpecifierPullDown::FormatSpecifierPullDown(QWidget* parent)
    : QToolButton(parent)
{
    auto* menu = new QMenu(this);
    for (const Item& item : kItems) {
        if (!item.title) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(uiText(item.title));
        action->setData(item.tag);
        if (item.tag == 0) {
            // The title item names the pull-down (for screen readers too,
            // which would read its "{…}" otherwise); it is never chosen.
            action->setVisible(false);
            setToolTip(action->text());
            setAccessibleName(action->text());
        }
        // The tag is captured by value because the loop's item is gone when the action fires.
        connect(action, &QAction::triggered, this, [this, tag = item.tag] { emit specifierChosen(tag); });
    }
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    setText(QStringLiteral("{…}"));
    // Clicking the button leaves the keyboard focus where it was, for instance in the text field
    // being edited.
    setFocusPolicy(Qt::NoFocus);
}

QString FormatSpecifierPullDown::specifierForTag(int tag)
{
    // Tag 5 gives "{albumTitle}", while 0, negative tags and 30, one past the last entry, give an
    // empty string. Tags 15 and 16 still resolve although the menu does not offer them.
    if (tag <= 0 || tag >= int(std::size(kSpecifiers)))
        return {};
    return QString::fromLatin1(kSpecifiers[tag]);
}
