/*
 * Shows one format's MP3 settings in a row of pop-ups and writes the user's choices back. Each
 * pop-up is made by popUp() with a setter of its own, which runs on a choice and is followed by
 * saving the whole settings as the ones last used for MP3. configureMenuItems() goes the other
 * way: it selects the items for the current values, replaces values that have no item, and decides
 * whether the bitrate or the VBR quality is visible.
 */
#include "MP3ListViewCell.h"

#include "gui/UIText.h"
#include "gui/WindowActions.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListView>

namespace {

// Whether the pop-up has a visible item for the value.
bool itemAvailable(QComboBox* popUp, qint64 value)
{
    const int index = popUp->findData(QVariant::fromValue<qint64>(value));
    if (index < 0)
        return false;
    // An item can exist and still be hidden in the drop-down list, which counts as unavailable
    // here. A view of another kind is taken to hide nothing.
    const auto* list = qobject_cast<QListView*>(popUp->view());
    return !list || !list->isRowHidden(index);
}

// Selects the item of value, or stores the fallback and selects its item.
template <typename Setter>
void selectOrFallBack(QComboBox* popUp, qint64 value, qint64 fallback, Setter store)
{
    // The settings are corrected along with the display, so what is shown is what will be used: a
    // bitrate of 100 has no item, so 192 is stored and selected. The fallback must itself be an
    // item, or the pop-up keeps its old selection.
    if (!EncoderListViewCell::selectItemWithTag(popUp, value)) {
        store(fallback);
        EncoderListViewCell::selectItemWithTag(popUp, fallback);
    }
}

std::vector<std::pair<QString, qint64>> numbered(std::initializer_list<qint64> values)
{
    std::vector<std::pair<QString, qint64>> items;
    for (const qint64 value : values)
        items.emplace_back(QString::number(value), value);
    return items;
}

} // namespace

MP3ListViewCell::MP3ListViewCell(QWidget* parent)
    : EncoderListViewCell(parent)
{
    setObjectName(kReuseIdentifier);
    setFixedHeight(kHeight);

    m_sampleRate = popUp({{uiText("Automatic"), 0},
                          {"8 kHz", 8000},
                          {"11.025 kHz", 11025},
                          {"12 kHz", 12000},
                          {"16 kHz", 16000},
                          {"22.05 kHz", 22050},
                          {"24 kHz", 24000},
                          {"32 kHz", 32000},
                          {"44.1 kHz", 44100},
                          {"48 kHz", 48000}},
                         [](EncoderSettings& f, qint64 v) { f.setSampleRate(v); });
    m_bitrate = popUp(numbered({8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}),
                      [](EncoderSettings& f, qint64 v) { f.setBitrate(v); });
    // popUp() connects its storing slot first, and Qt runs slots in the order they were connected.
    // The second connection to this pop-up, made further down, therefore finds the new method
    // already in the settings when it calls configureMenuItems().
    m_bitrateMode = popUp({{uiText("CBR"), EncoderSettings::CBR},
                           {uiText("ABR"), EncoderSettings::ABR},
                           {uiText("VBR"), EncoderSettings::VBR}},
                          [](EncoderSettings& f, qint64 v) { f.setBitrateMethod(std::int32_t(v)); });
    m_vbrQuality = popUp(vbrQualityItems(), [](EncoderSettings& f, qint64 v) { f.setVbrQuality(v); });
    m_channels = popUp({{uiText("Automatic"), EncoderSettings::AutomaticChannels},
                        {uiText("Stereo"), EncoderSettings::Stereo},
                        {uiText("Joint Stereo"), EncoderSettings::JointStereo},
                        {uiText("Mono"), EncoderSettings::Mono}},
                       [](EncoderSettings& f, qint64 v) { f.setChannelMode(std::int32_t(v)); });
    m_quality = popUp(qualityItems(), [](EncoderSettings& f, qint64 v) { f.setQuality(v); });
    // Choosing another method shows the bitrate or the VBR-quality pop-up.
    connect(m_bitrateMode, &QComboBox::activated, this, [this] { configureMenuItems(); });
    // Each level says what it is in LAME's own terms when pointed at.
    for (int level = 0; level <= 10; ++level) {
        // Levels count upwards in quality and LAME's numbers downwards: 10 becomes 0, 8 becomes 2
        // and 1 becomes 9. Level 0 would give 10, beyond LAME's last number, so it is held at 9.
        // The level doubles as the item's index because both lists run from 0 to 10 without gaps.
        const int lameLevel = std::min(9, 10 - level);
        m_vbrQuality->setItemData(level, uiText("lame -V %1").arg(lameLevel), Qt::ToolTipRole);
        m_quality->setItemData(level, uiText("lame -q %1").arg(lameLevel), Qt::ToolTipRole);
    }

    m_bitrateLabel = new QLabel(uiText("Bitrate kbps"), this);
    m_bitrateModeLabel = new QLabel(uiText("Bitrate Method"), this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    // The label goes in the upper row and the control below it. A second control is put in the
    // same grid cell, which works only while at most one of the two is visible;
    // configureMenuItems() sees to that.
    const auto column = [&](int at, QWidget* label, QWidget* control, QWidget* second = nullptr) {
        grid->addWidget(label, 0, at);
        grid->addWidget(control, 1, at);
        if (second)
            grid->addWidget(second, 1, at);
    };
    auto* formatLabel = new QLabel(uiText("Output Format"), this);
    auto* sampleRateLabel = new QLabel(uiText("Sample Rate"), this);
    auto* channelsLabel = new QLabel(uiText("Channels"), this);
    auto* qualityLabel = new QLabel(uiText("Quality"), this);
    column(0, formatLabel, m_outputFormatPopupButton);
    column(1, sampleRateLabel, m_sampleRate);
    column(2, m_bitrateModeLabel, m_bitrateMode);
    column(3, m_bitrateLabel, m_bitrate, m_vbrQuality);
    column(4, channelsLabel, m_channels);
    column(5, qualityLabel, m_quality);

    // Tab goes through the pop-ups as they stand, left to right.
    WindowActions::setTabChain(
        {m_outputFormatPopupButton, m_sampleRate, m_bitrateMode, m_bitrate, m_vbrQuality, m_channels, m_quality});

    labelControl(formatLabel, m_outputFormatPopupButton);
    labelControl(sampleRateLabel, m_sampleRate);
    labelControl(m_bitrateModeLabel, m_bitrateMode);
    labelControl(m_bitrateLabel, m_bitrate);
    // The bitrate and the VBR-quality pop-ups share the place and the label.
    m_vbrQuality->setAccessibleName(uiText("VBR Quality"));
    labelControl(channelsLabel, m_channels);
    labelControl(qualityLabel, m_quality);

    m_outputFormatPopupButton->setToolTip(uiText("The kind of file each source is encoded to."));
    m_sampleRate->setToolTip(uiText("The sample rate of the MP3 file; Automatic keeps the source's rate where MP3 "
                                    "allows it."));
    m_bitrateMode->setToolTip(uiText("CBR: the same bitrate throughout. ABR: that bitrate on average. VBR: a "
                                     "quality level, the bitrate following the music."));
    m_bitrate->setToolTip(uiText("Kilobits per second of MP3 data (for ABR, the average)."));
    m_vbrQuality->setToolTip(uiText("Higher is better and larger: 10 is lame -V 0, 8 (recommended) is lame -V 2."));
    m_channels->setToolTip(uiText("Joint Stereo stores what both channels share once and suits almost all music."));
    m_quality->setToolTip(uiText("How hard the encoder searches: higher sounds better and encodes slower; 8 "
                                 "(lame -q 2) is recommended."));
}

std::vector<std::pair<QString, qint64>> MP3ListViewCell::vbrQualityItems()
{
    // The typical average bitrates of LAME's VBR levels on music.
    static const int averageKbps[] = {65, 65, 85, 100, 115, 130, 165, 175, 190, 225, 245};
    std::vector<std::pair<QString, qint64>> items;
    // The table needs one entry for each level: level 8 reads "8 — about 190 kbps". Levels 0 and 1
    // share 65 because both stand for lame -V 9.
    for (int quality = 0; quality <= 10; ++quality)
        items.emplace_back(uiText("%1 — about %2 kbps").arg(quality).arg(averageKbps[quality]), quality);
    return items;
}

std::vector<std::pair<QString, qint64>> MP3ListViewCell::qualityItems()
{
    std::vector<std::pair<QString, qint64>> items;
    for (int quality = 0; quality <= 10; ++quality) {
        // Only the two ends and the recommended level get a remark; level 7 is just "7".
        const char* meaning = quality == 10 ? "%1 — best, slowest"
            : quality == 8                  ? "%1 — recommended"
            : quality == 0                  ? "%1 — fastest"
                                            : "%1";
        items.emplace_back(uiText(meaning).arg(quality), quality);
    }
    return items;
}

QComboBox* MP3ListViewCell::popUp(const std::vector<std::pair<QString, qint64>>& items,
                                  std::function<void(EncoderSettings&, qint64)> store)
{
    auto* box = new QComboBox(this);
    for (const auto& [title, tag] : items)
        box->addItem(title, QVariant::fromValue<qint64>(tag));
    // Only a choice by the user emits activated, so the selections made in configureMenuItems() do
    // not come back through this slot. The settings are looked up when the slot runs, not when it
    // is connected, so the pop-up follows whichever object setEncoderSettings() last put in.
    connect(box, &QComboBox::activated, this, [this, box, store = std::move(store)] {
        if (!m_encoderSettings)
            return;
        store(*m_encoderSettings, selectedTag(box));
        // This has to follow the setter, or the saved dictionary would lack the choice just made.
        storePreviousMP3Settings();
    });
    return box;
}

void MP3ListViewCell::storePreviousMP3Settings()
{
    // The base class reads this dictionary in outputFormatChanged() when the MP3 item is chosen,
    // so a key has to mean the same in both places.
    if (m_encoderSettings)
        SettingsStore::standardUserDefaults().setObject(m_encoderSettings->settingsDictionary(),
                                                        SettingsKeys::previousMP3Settings);
}

void MP3ListViewCell::configureMenuItems()
{
    // setEncoderSettings() only stores the pointer, so this method must be called afterwards for
    // the pop-ups to show the new object. It can also change that object, since values without an
    // item are replaced.
    EncoderListViewCell::configureMenuItems();
    if (!m_encoderSettings)
        return;
    auto& format = *m_encoderSettings;

    selectOrFallBack(m_sampleRate, format.sampleRate(), 0, [&](qint64 v) { format.setSampleRate(v); });
    // An earlier pass may have left the VBR title here; only the VBR branch below sets it again.
    m_bitrateLabel->setText(uiText("Bitrate kbps"));

    // CBR is where every unusable method ends up, so its own case below selects it without asking
    // whether it is available.
    const auto methodFallsBack = [&] {
        format.setBitrateMethod(EncoderSettings::CBR);
        selectItemWithTag(m_bitrateMode, EncoderSettings::CBR);
    };
    switch (format.bitrateMethod()) {
    case EncoderSettings::VBR:
        if (itemAvailable(m_bitrateMode, EncoderSettings::VBR)) {
            selectItemWithTag(m_bitrateMode, EncoderSettings::VBR);
            m_bitrateLabel->setText(uiText("VBR Quality"));
        } else {
            methodFallsBack();
        }
        break;
    case EncoderSettings::ABR:
        if (itemAvailable(m_bitrateMode, EncoderSettings::ABR))
            selectItemWithTag(m_bitrateMode, EncoderSettings::ABR);
        else
            methodFallsBack();
        break;
    case EncoderSettings::CBR:
        selectItemWithTag(m_bitrateMode, EncoderSettings::CBR);
        break;
    default:
        methodFallsBack();
        break;
    }
    // The method is read again because the switch may have replaced it: a VBR format whose VBR
    // item is hidden is CBR by now and needs the bitrate pop-up.
    const bool variable = format.bitrateMethod() == EncoderSettings::VBR;
    m_bitrate->setVisible(!variable);
    m_vbrQuality->setVisible(variable);
    // The label names the pop-up that is shown.
    m_bitrateLabel->setBuddy(variable ? m_vbrQuality : m_bitrate);

    // Both the visible and the hidden pop-up are brought in line, so a later change of method
    // reveals one that already holds a valid value. A VBR quality of 12, for example, becomes 8
    // even while the format is CBR.
    selectOrFallBack(m_vbrQuality, format.vbrQuality(), 8, [&](qint64 v) { format.setVbrQuality(v); });
    selectOrFallBack(m_bitrate, format.bitrate(), 192, [&](qint64 v) { format.setBitrate(v); });
    selectOrFallBack(m_channels, format.channelMode(), 0, [&](qint64 v) { format.setChannelMode(std::int32_t(v)); });
    selectOrFallBack(m_quality, format.quality(), 8, [&](qint64 v) { format.setQuality(v); });
    // Merely showing a format therefore makes its settings, with any replacements, the ones last
    // used for MP3.
    storePreviousMP3Settings();
}
