// The list of output formats: adding, removing, duplicating, reordering, the
// default format, and the watch that keeps the table's descriptions and
// duplicate colours current.
#include "ApplicationController.h"

#include "conversion/EncoderSettings.h"
#include "platform/MainThread.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <algorithm>

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

} // namespace

// Writes the format field by field under separate settings keys, apart from the dictionary that
// useSelectedFormatAsDefault saves. Both that method and rememberFirstOutputFormat go through
// here, so a new field for the next launch belongs in this one place.
void ApplicationController::storeLaunchOutputFormat(const EncoderSettings& format)
{
    auto& store = defaults();
    store.setInteger(format.bitrate(), SettingsKeys::bitrate);
    store.setInteger(format.quality(), SettingsKeys::quality);
    store.setInteger(format.vbrQuality(), SettingsKeys::vbrQuality);
    store.setInteger(format.sampleRate(), SettingsKeys::sampleRate);
    SettingChoices::set(SettingChoices::BitrateMethod(format.bitrateMethod()));
    SettingChoices::set(SettingChoices::ChannelMode(format.channelMode()));
}

void ApplicationController::rememberFirstOutputFormat()
{
    // Without this flag, edits and reordering leave the stored launch format alone.
    if (!m_remembersFirstOutputFormat)
        return;
    // Only row 0 counts. An empty list writes nothing, so the values stored earlier stay.
    const auto formats = encoderSettings();
    if (!formats.isEmpty())
        storeLaunchOutputFormat(*formats.first());
}

void ApplicationController::watchOutputFormat(const std::shared_ptr<EncoderSettings>& format)
{
    // The token is filed under the format's raw pointer, one per format. Watching a format that is
    // already watched would overwrite its first token, and that observer could no longer be
    // removed. The callback holds this, so the watch must not outlive the controller.
    m_formatObservations[format.get()] = format->addObserver(EncoderSettings::kEncoderSetting, [this](const QString&) {
        // The cell changes formats on the main thread; a change from elsewhere
        // is shown from there.
        const auto reload = [this] {
            // Runs before the check for a user interface, so the settings are stored even when
            // there is none.
            rememberFirstOutputFormat();
            if (m_ui)
                m_ui->outputFormatsDidChange();
        };
        if (MainThread::isMainThread())
            reload();
        else
            MainThread::perform(reload);
    });
}

void ApplicationController::unwatchOutputFormat(const std::shared_ptr<EncoderSettings>& format)
{
    auto it = m_formatObservations.find(format.get());
    // A format that was never watched, or is no longer watched, is passed over.
    if (it == m_formatObservations.end())
        return;
    format->removeObserver(it->second);
    m_formatObservations.erase(it);
}

void ApplicationController::stopWatchingOutputFormats()
{
    // Goes by the current list, so it has to run before that list is replaced.
    for (const auto& format : encoderSettings())
        unwatchOutputFormat(format);
}

void ApplicationController::replaceOutputFormats(const QList<std::shared_ptr<EncoderSettings>>& formats)
{
    // The old list is still in place here. A format that is in both lists loses its old watch
    // first and then gets a new one.
    stopWatchingOutputFormats();
    for (const auto& format : formats)
        watchOutputFormat(format);
    setEncoderSettings(formats);
}

void ApplicationController::appendOutputFormat(const std::shared_ptr<EncoderSettings>& format)
{
    auto formats = encoderSettings();
    formats.append(format);
    watchOutputFormat(format);
    setEncoderSettings(formats);
}

void ApplicationController::addOutputFormat()
{
    MainThread::assertCurrent();
    const QVariantMap dictionary = defaults().dictionaryForKey(SettingsKeys::defaultEncoderSetting);
    // An empty dictionary, as when no default has been saved, is passed as a null pointer.
    appendOutputFormat(EncoderSettings::initWithDictionary(dictionary.isEmpty() ? nullptr : &dictionary));
    if (m_ui) {
        m_ui->outputFormatsDidChange();
        m_ui->selectOutputFormatRows({encoderSettings().size() - 1});
        m_ui->reloadEncoderSettingsList();
    }
}

void ApplicationController::removeOutputFormat(const QList<qsizetype>& selectedRows,
                                               std::optional<qsizetype> clickedRow, bool fromContextMenu)
{
    MainThread::assertCurrent();
    auto formats = encoderSettings();
    QList<qsizetype> rows;
    // The context menu acts on the clicked row alone and ignores the selection. Otherwise the
    // selected rows count, and those out of range are dropped.
    if (fromContextMenu) {
        if (!clickedRow || *clickedRow < 0 || *clickedRow >= formats.size())
            return;
        rows = {*clickedRow};
    } else {
        for (const qsizetype row : selectedRows)
            if (row >= 0 && row < formats.size())
                rows.append(row);
        if (rows.isEmpty() || formats.size() <= 1) {
            if (m_ui)
                m_ui->beep();
            return;
        }
    }
    std::sort(rows.begin(), rows.end());
    // A row listed twice would otherwise also remove the format that moved up into its place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Goes from the highest row down, so that the rows still to be removed keep their numbers.
    // With rows 1 and 3, removing 1 first would turn the old row 3 into row 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // Must come before removeAt, while the row still leads to this format.
        unwatchOutputFormat(formats.at(*it));
        formats.removeAt(*it);
    }
    setEncoderSettings(formats);
    if (m_ui) {
        m_ui->selectOutputFormatRows({});
        m_ui->outputFormatsDidChange();
        m_ui->reloadEncoderSettingsList();
    }
}

void ApplicationController::duplicateOutputFormat(std::optional<qsizetype> row)
{
    MainThread::assertCurrent();
    auto formats = encoderSettings();
    if (!row || *row < 0 || *row >= formats.size()) {
        if (m_ui)
            m_ui->beep();
        return;
    }
    const auto copy = formats.at(*row)->copy();
    // The copy takes the original's row and pushes the original down by one. For row 2, the copy
    // lands at 2 and the original at 3, which is the row selected below.
    formats.insert(*row, copy);
    watchOutputFormat(copy);
    setEncoderSettings(formats);
    if (m_ui) {
        m_ui->outputFormatsDidChange();
        m_ui->selectOutputFormatRows({*row + 1});
        m_ui->reloadEncoderSettingsList();
    }
}

void ApplicationController::useSelectedFormatAsDefault(std::optional<qsizetype> row)
{
    MainThread::assertCurrent();
    const auto formats = encoderSettings();
    if (!row || *row < 0 || *row >= formats.size()) {
        if (m_ui)
            m_ui->beep();
        return;
    }
    // addOutputFormat starts new formats from this dictionary.
    defaults().setObject(formats.at(*row)->settingsDictionary(), SettingsKeys::defaultEncoderSetting);
    // The next launch starts with it too.
    storeLaunchOutputFormat(*formats.at(*row));
}

bool ApplicationController::outputFormatIsDuplicate(qsizetype row) const
{
    const auto formats = encoderSettings();
    if (row < 0 || row >= formats.size())
        return false;
    const auto& format = formats.at(row);
    // Compares pointers first, so that a format does not count as its own duplicate.
    return std::any_of(formats.begin(), formats.end(),
                       [&](const auto& other) { return other != format && format->isDuplicateOf(*other); });
}

qsizetype ApplicationController::rowsAboveRow(qsizetype row, const QList<qsizetype>& indexes)
{
    // Counts strictly smaller indexes, in whatever order they are listed.
    return std::count_if(indexes.begin(), indexes.end(), [row](qsizetype index) { return index < row; });
}

void ApplicationController::moveOutputFormats(const QList<qsizetype>& rows, int step)
{
    MainThread::assertCurrent();
    const qsizetype count = encoderSettings().size();
    if (rows.isEmpty() || step == 0)
        return;
    // The rows may come unsorted. Only the sign of step matters: the rows move as one block, past
    // the neighbour of the outermost row.
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    // One row out of range cancels the whole move, while acceptOutputFormatDrop just leaves such
    // rows out.
    if (*low < 0 || *high >= count)
        return;
    // Above the row before the first, or above the second row after the last.
    if (step < 0 && *low > 0)
        acceptOutputFormatDrop(rows, *low - 1);
    else if (step > 0 && *high < count - 1)
        acceptOutputFormatDrop(rows, *high + 2);
}

void ApplicationController::acceptOutputFormatDrop(const QList<qsizetype>& rows, qsizetype dropRow)
{
    MainThread::assertCurrent();
    auto formats = encoderSettings();
    // Rows must be distinct, since both their number and the count above the drop row decide the
    // selection below.
    QList<qsizetype> valid;
    for (const qsizetype row : rows)
        if (row >= 0 && row < formats.size() && !valid.contains(row))
            valid.append(row);
    if (valid.isEmpty())
        return;
    // A drop row names the gap above that row, so the list's size is valid and means after the
    // last row.
    dropRow = std::clamp<qsizetype>(dropRow, 0, formats.size());
    moveObjectsFromIndexes(formats, valid, dropRow);
    setEncoderSettings(formats);
    if (m_ui) {
        // Moved rows that were above the gap no longer take up space there. Moving rows 1 and 2 of
        // five down by one gives drop row 4; two of them lie above it, so the block starts at 4 -
        // 2 = 2 and rows 2 and 3 are selected.
        const qsizetype first = dropRow - rowsAboveRow(dropRow, valid);
        QList<qsizetype> moved;
        for (qsizetype i = 0; i < valid.size(); ++i)
            moved.append(first + i);
        m_ui->outputFormatsDidChange();
        m_ui->selectOutputFormatRows(moved);
        m_ui->reloadEncoderSettingsList();
    }
}
